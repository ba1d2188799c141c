// The viewer JAR rebuild: every entry of the viewer JAR but folder entries, the built-in map
// and entries under the names the rebuild adds itself, passed one at a time through a
// temporary folder (the manifest renamed on the way), then the new map: the tile list, the
// calibration file and the tiles. The new JAR reaches its final name only when complete.
#include "package/jar_rebuild.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "fsutil/file_io.h"
#include "fsutil/folders.h"
#include "fsutil/path_parts.h"
#include "fsutil/replacing_file.h"
#include "package/entry_names.h"
#include "package/jar_reader.h"
#include "package/jar_writer.h"
#include "package/manifest.h"
#include "package/work_folder.h"

namespace karvelo {
namespace {

constexpr const char* kStatusText = "Inserting maps into JAR";
constexpr size_t kMaxEntryNameChars = 259;
constexpr size_t kMaxWarnings = 100;  // a hostile JAR may fail every entry, or repeat every name
// A phone's JAR holds classes and small resources. An entry that would expand past these
// bounds is no viewer's: carried over, it would fill the disk twice (copy and new JAR).
constexpr uint64_t kLargestViewerEntry = uint64_t{64} << 20;
constexpr uint64_t kMostExpansion = 1000;
constexpr uint64_t kExpansionCheckedFrom = uint64_t{1} << 20;  // small entries may pack tighter

// Collects warnings up to a bound and counts the rest.
class Warnings {
 public:
  void Add(std::string text) {
    if (list_.size() < kMaxWarnings) {
      list_.push_back(std::move(text));
    } else {
      ++dropped_;
    }
  }
  std::vector<std::string> Take() {
    if (dropped_ > 0) list_.push_back("... and " + std::to_string(dropped_) + " more warnings");
    dropped_ = 0;
    return std::move(list_);
  }

 private:
  std::vector<std::string> list_;
  size_t dropped_ = 0;
};

// "resources/world." and the calibration file name's extension; "resources/world" when the
// name has no '.' (the extension of the whole path could hold folder names).
std::string CalibrationEntryName(const std::string& calibrationPath) {
  const std::string_view name = FileNamePart(calibrationPath);
  if (name.find('.') == std::string_view::npos) return "resources/world";
  return "resources/world." + std::string(ExtensionPart(name));
}

// Removes the temporary folder however the rebuild ends.
class WorkFolderGuard {
 public:
  explicit WorkFolderGuard(std::string path) : path_(std::move(path)) {}
  ~WorkFolderGuard() { RemoveWorkFolder(path_); }
  WorkFolderGuard(const WorkFolderGuard&) = delete;
  WorkFolderGuard& operator=(const WorkFolderGuard&) = delete;

 private:
  std::string path_;
};

// The entries the rebuild adds after the viewer's, in order, under their names in the JAR:
// the tile list, the calibration file (when there is one) and the tiles.
class AddedEntries {
 public:
  AddedEntries(const JarRebuildInput& input, int32_t tileCount) {
    names_.reserve(static_cast<size_t>(tileCount) + 2);
    names_.push_back(JarEntryName("resources/world.set"));
    if (!input.calibrPath.empty()) {
      names_.push_back(JarEntryName(CalibrationEntryName(input.calibrPath)));
    }
    firstTile_ = names_.size();
    for (int32_t i = 0; i < tileCount; ++i) {
      names_.push_back(
          JarEntryName("resources/set/" + std::string(FileNamePart(input.tilePath(i)))));
    }
    // Views into names_, which no longer changes.
    taken_.reserve(names_.size());
    for (const std::string& name : names_) taken_.insert(name);
  }
  AddedEntries(const AddedEntries&) = delete;
  AddedEntries& operator=(const AddedEntries&) = delete;

  bool Contains(std::string_view name) const { return taken_.contains(name); }
  uint64_t Count() const { return names_.size(); }
  const std::string& TileList() const { return names_.front(); }
  const std::string& Calibration() const { return names_.at(1); }  // with a calibration file
  const std::string& Tile(int32_t i) const { return names_[firstTile_ + static_cast<size_t>(i)]; }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string_view> taken_;
  size_t firstTile_ = 0;
};

// What becomes of a viewer entry, decided on its central record alone.
struct EntryPlan {
  enum Kind { kCarry, kSkip, kRefuse } kind = kSkip;
  std::string name;      // cleaned
  std::string copyName;  // kCarry: the temporary copy's file name
  std::string why;       // kRefuse: why it is left out
};

EntryPlan PlanEntry(const JarEntry& entry, const AddedEntries& added) {
  EntryPlan plan;
  plan.name = CleanEntryName(entry.name);
  const std::optional<std::string_view> last = EntryLeafName(plan.name);
  if (!last) return plan;                    // a folder entry
  if (IsDroppedMapName(*last)) return plan;  // the viewer's built-in map: not even extracted
  // An entry under a name the new map takes (left by an earlier rebuild) would make a second
  // entry of that name, and the phone might read the old one.
  if (added.Contains(JarEntryName(plan.name))) return plan;
  plan.kind = EntryPlan::kRefuse;
  if (plan.name.size() > kMaxEntryNameChars) {
    plan.why = "name longer than 259 characters";
    return plan;
  }
  std::optional<std::string> copyName = TempCopyName(plan.name);
  if (!copyName) {
    plan.why = "no usable file name";
    return plan;
  }
  plan.kind = EntryPlan::kCarry;
  plan.copyName = std::move(*copyName);
  return plan;
}

// Why a viewer entry would expand too far to be a viewer's; nothing when it would not.
std::optional<std::string> ExpansionProblem(const JarEntry& entry) {
  const auto mb = [](uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); };
  if (entry.size > kLargestViewerEntry) {
    return "viewer JAR entry '" + Printable(entry.name) + "' would expand to " + mb(entry.size) +
           " MB; an entry may hold at most " + mb(kLargestViewerEntry) + " MB";
  }
  if (entry.size >= kExpansionCheckedFrom && entry.size / kMostExpansion > entry.packedSize) {
    return "viewer JAR entry '" + Printable(entry.name) + "' would expand " +
           std::to_string(entry.size / std::max<uint64_t>(entry.packedSize, 1)) +
           "-fold to " + mb(entry.size) + " MB; an entry may expand at most " +
           std::to_string(kMostExpansion) + "-fold";
  }
  return std::nullopt;
}

// Megabytes rounded up: whole ones from 10 MB, tenths below, where rounding would mislead.
std::string MegabytesText(uint64_t bytes) {
  constexpr uint64_t kMb = uint64_t{1} << 20;
  if (bytes >= 10 * kMb) return std::to_string(bytes / kMb + (bytes % kMb != 0)) + " MB";
  const uint64_t tenths = (bytes * 10 + kMb - 1) / kMb;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// Why the viewer's entries together would expand too far; nothing when they would not.
std::optional<std::string> TotalExpansionProblem(uint64_t total, uint64_t bound) {
  if (total <= bound) return std::nullopt;
  return "the viewer JAR's entries would expand to " + MegabytesText(total) +
         " together; a viewer JAR may expand to at most " + MegabytesText(bound);
}

// What the viewer JAR gives the new one, on one walk of its central directory: the entries
// carried over, their expanded size, whether the manifest is among them, names that occur
// more than once, and the first entry that rules the JAR out.
struct CarriedEntries {
  uint64_t count = 0;
  uint64_t expandedBytes = 0;
  bool manifest = false;
  std::vector<std::pair<std::string, uint64_t>> repeated;  // name as written, occurrences
  std::optional<std::string> problem;
};

CarriedEntries SurveyViewerEntries(JarReader& viewer, const AddedEntries& added,
                                   uint64_t entryBound) {
  CarriedEntries carried;
  std::unordered_map<std::string, uint64_t> seen;  // name -> occurrences
  std::vector<std::string> repeated;                // in the order their repeats were met
  JarEntry entry;
  bool positioned = viewer.First();
  for (uint64_t i = 0; i < viewer.EntryCount() && positioned && viewer.Current(entry); ++i) {
    const EntryPlan plan = PlanEntry(entry, added);
    if (plan.kind != EntryPlan::kSkip && !carried.problem) {
      carried.problem = ExpansionProblem(entry);
    }
    if (plan.kind == EntryPlan::kCarry) {
      ++carried.count;
      carried.expandedBytes += std::min(entry.size, UINT64_MAX - carried.expandedBytes);
      std::string name = JarEntryName(plan.name);
      carried.manifest = carried.manifest || IsManifestEntryName(name);
      // Past the bound the JAR is refused anyway; the names need not be kept.
      if (carried.count <= entryBound && ++seen[name] == 2) repeated.push_back(std::move(name));
    }
    if (i + 1 < viewer.EntryCount()) positioned = viewer.Next();
  }
  for (std::string& name : repeated) {
    const uint64_t times = seen[name];
    carried.repeated.emplace_back(std::move(name), times);
  }
  return carried;
}

// One rebuild, step by step. Each step returns false when the rebuild ends there; the outcome
// then says why (or that it was asked to stop).
class Rebuild {
 public:
  Rebuild(const JarRebuildInput& input, ProgressSink& progress, StatusLine& status)
      : input_(input), progress_(progress), status_(status) {}

  JarRebuildOutcome Run() {
    if (PrepareWorkFolder() && OpenViewer() && CheckReadFiles() && SurveyViewer() && CreateJar()) {
      StartProgress();
      // An archive whose central directory could not be written is no JAR: that is a failure.
      if (WriteEntries()) FinishJar();
      // Unclosed after a stop or a failure: the temporary JAR goes, the final name is untouched.
      writer_.reset();
      viewer_.reset();
      progress_.SetPos(0);
    }
    outcome_.ok = !outcome_.stopped && !outcome_.failure;
    outcome_.warnings = warnings_.Take();
    return std::move(outcome_);
  }

 private:
  bool Fail(JarStage stage, Error error, std::string entry = {}) {
    const std::string& subject = stage == JarStage::kOutputFolder || stage == JarStage::kWorkFolder
                                     ? input_.outPath
                                     : newJarPath_;
    outcome_.failure = JarFailure{stage, std::move(error), subject, std::move(entry)};
    return false;
  }

  bool StopRequested() {
    if (input_.stopRequested && input_.stopRequested()) outcome_.stopped = true;
    return outcome_.stopped;
  }

  // The output folder (made as needed) and a new work folder in it, removed however the
  // rebuild ends: it is new and the rebuild's alone, so that touches nothing else.
  bool PrepareWorkFolder() {
    if (input_.outPath.empty()) {
      return Fail(JarStage::kRefused, MakeError(ErrorCode::kRefused, "", "no output folder given"));
    }
    if (Result<void> made = MakeFolderPath(input_.outPath); !made) {
      return Fail(JarStage::kOutputFolder, std::move(made).error());
    }
    Result<std::string> folder = MakeWorkFolder(input_.outPath);
    if (!folder) return Fail(JarStage::kWorkFolder, std::move(folder).error());
    workFolder_ = std::move(folder).value();
    removeWorkFolder_.emplace(workFolder_);
    return true;
  }

  bool OpenViewer() {
    Result<JarReader> viewer = JarReader::Open(input_.jarPath);
    if (!viewer) return Fail(JarStage::kViewer, std::move(viewer).error());
    viewer_.emplace(std::move(viewer).value());
    newJarPath_ = JoinPath(input_.outPath, FileNamePart(input_.jarPath));
    outcome_.jarPath = newJarPath_;
    return true;
  }

  // The new JAR replaces whatever its final name leads to; the files the rebuild reads must
  // not be among them. Compared by identity, so other spellings of the same file are caught.
  bool CheckReadFiles() {
    const struct {
      const std::string& path;
      const char* what;
    } readFiles[] = {{input_.jarPath, "the viewer JAR itself (it lies in the output folder)"},
                     {input_.tileListPath, "the tile list"},
                     {input_.calibrPath, "the calibration file"}};
    for (const auto& read : readFiles) {
      if (IsSameFile(newJarPath_, read.path)) {
        return Fail(JarStage::kReplaces, MakeError(ErrorCode::kRefused, read.path, read.what));
      }
    }
    return true;
  }

  // Found before anything is written: a JAR that cannot hold the whole map is no JAR for it.
  bool SurveyViewer() {
    tileCount_ = input_.tilePath ? input_.tileCount : 0;
    added_.emplace(input_, tileCount_);
    carried_ = SurveyViewerEntries(*viewer_, *added_, input_.limits.maxEntries);
    std::optional<std::string>& problem = carried_.problem;
    ErrorCode code = ErrorCode::kLimit;
    if (!problem) {
      problem = TotalExpansionProblem(carried_.expandedBytes, input_.maxViewerExpansion);
    }
    if (!problem && !input_.midletName.empty() && !carried_.manifest) {
      code = ErrorCode::kRefused;
      problem = "the viewer JAR has no manifest (META-INF/MANIFEST.MF) to take the MIDlet name '" +
                Printable(input_.midletName) + "'";
    }
    const uint64_t jarEntries = carried_.count + added_->Count();
    if (!problem && jarEntries > input_.limits.maxEntries) {
      problem = "the new JAR would hold " + std::to_string(jarEntries) +
                " entries; a JAR without ZIP64 records holds at most " +
                std::to_string(input_.limits.maxEntries);
    }
    if (!problem) return true;
    return Fail(JarStage::kRefused, MakeError(code, input_.jarPath, std::move(*problem)));
  }

  bool CreateJar() {
    Result<JarWriter> writer = JarWriter::Create(newJarPath_, input_.limits);
    if (!writer) return Fail(JarStage::kNewJar, std::move(writer).error());
    writer_.emplace(std::move(writer).value());

    Warnings notices;
    if (!viewer_->CountNote().empty()) notices.Add(viewer_->CountNote());
    for (const auto& [name, times] : carried_.repeated) {
      notices.Add("the viewer JAR holds '" + Printable(name) + "' " + std::to_string(times) +
                  " times; each is carried over, and a phone may read any of them");
    }
    outcome_.notices = notices.Take();
    return true;
  }

  void StartProgress() {
    entryCount_ = static_cast<int64_t>(viewer_->EntryCount());
    status_.SetText(kStatusText);
    progress_.SetRange(entryCount_ + tileCount_ + 2);
    progress_.SetStep(1);
  }

  // Adds one file. A source that cannot be read is a warning; an archive that cannot take the
  // entry (its limits, a failed write) ends the rebuild.
  bool AddFile(const std::string& entryName, const std::string& sourcePath) {
    const Result<bool> added = writer_->Add(entryName, sourcePath);
    if (!added && writer_->Failed()) return Fail(JarStage::kEntry, added.error(), entryName);
    if (!added) {
      warnings_.Add("'" + entryName +
                    "' in the new JAR: " + DescribeWriterError(added.error(), sourcePath));
    } else if (!*added) {
      warnings_.Add("'" + entryName + "' in the new JAR: '" + sourcePath +
                    "' could not be read to its end");
    }
    return true;
  }

  // Gives the manifest copy at `copyPath` the new MIDlet name; a failure says which step of
  // the rewrite it was.
  bool NameMidlet(const std::string& copyPath) {
    ManifestRewriteStep step;
    Result<void> named = SetManifestMidletName(copyPath, input_.midletName, &step);
    if (named) return true;
    switch (step) {
      case ManifestRewriteStep::kOpen:
        return Fail(JarStage::kNameOpen, std::move(named).error());
      case ManifestRewriteStep::kCreate:
        return Fail(JarStage::kNameCreate, std::move(named).error());
      case ManifestRewriteStep::kRead:
        return Fail(JarStage::kNameRead, std::move(named).error());
      case ManifestRewriteStep::kWrite:
        break;
    }
    return Fail(JarStage::kNameWrite, std::move(named).error());
  }

  // Carries the viewer's manifest over: a JAR without its manifest, or with a part of it, is
  // no MIDlet suite, so every failure ends the rebuild.
  bool CarryManifest(const JarEntry& entry, const EntryPlan& plan, const std::string& copyPath) {
    Result<std::optional<Error>> extracted = viewer_->ExtractCurrent(entry, copyPath);
    if (!extracted) return Fail(JarStage::kManifestEntry, std::move(extracted).error(), entry.name);
    if (*extracted) return Fail(JarStage::kManifestCut, std::move(**extracted), entry.name);
    if (!input_.midletName.empty() && !NameMidlet(copyPath)) return false;
    if (!outcome_.manifest) ReadIdentity(copyPath);
    return AddFile(plan.name, copyPath);
  }

  // What the manifest copy at `copyPath` names the suite, for the JAD to be checked against;
  // when the copy cannot be read back, nothing is known (the JAR takes it or fails on it).
  void ReadIdentity(const std::string& copyPath) {
    Result<UniqueFd> opened = OpenRegularToRead(copyPath);
    if (!opened) return;
    ManifestLines lines(opened->get(), copyPath);
    SuiteIdentity identity = ReadSuiteIdentity(lines);
    if (lines.status()) outcome_.manifest = std::move(identity);
  }

  // Carries one viewer entry over: extract, add, delete the copy.
  bool CarryEntry(const JarEntry& entry) {
    const EntryPlan plan = PlanEntry(entry, *added_);
    if (plan.kind == EntryPlan::kSkip) return true;
    const std::string shown = "viewer JAR entry '" + Printable(entry.name) + "': ";
    if (plan.kind == EntryPlan::kRefuse) {
      warnings_.Add(shown + plan.why + "; left out");
      return true;
    }
    const std::string copyPath = JoinPath(workFolder_, plan.copyName);
    bool carried = true;
    if (IsManifestEntryName(JarEntryName(plan.name))) {
      carried = CarryManifest(entry, plan, copyPath);
    } else if (Result<std::optional<Error>> extracted = viewer_->ExtractCurrent(entry, copyPath);
               !extracted) {
      warnings_.Add(shown + DescribeExtractError(extracted.error(), false) + "; left out");
    } else {
      if (*extracted) {
        warnings_.Add(shown + DescribeExtractError(**extracted, true) +
                      "; carried over with what could be read");
      }
      carried = AddFile(plan.name, copyPath);
    }
    DeleteFileAt(copyPath);
    return carried;
  }

  // Every viewer entry, stepping the progress once per entry.
  bool CarryViewerEntries() {
    bool positioned = viewer_->First();
    for (int64_t i = 0; i < entryCount_; ++i) {
      JarEntry entry;
      if (!positioned || !viewer_->Current(entry)) {
        warnings_.Add("the viewer JAR's central directory ends after " + std::to_string(i) +
                      " of its " + std::to_string(entryCount_) + " entries");
        break;
      }
      if (StopRequested() || !CarryEntry(entry)) return false;
      progress_.StepIt();
      if (i + 1 < entryCount_) positioned = viewer_->Next();
    }
    return true;
  }

  // Writes every entry, stepping the progress once per viewer entry, once for the tile list,
  // once for the calibration slot and once per tile. False when the rebuild ended early.
  bool WriteEntries() {
    if (!CarryViewerEntries()) return false;
    if (StopRequested() || !AddFile(added_->TileList(), input_.tileListPath)) return false;
    progress_.StepIt();
    if (!input_.calibrPath.empty()) {
      if (StopRequested() || !AddFile(added_->Calibration(), input_.calibrPath)) return false;
    }
    progress_.StepIt();
    for (int32_t i = 0; i < tileCount_; ++i) {
      if (StopRequested() || !AddFile(added_->Tile(i), input_.tilePath(i))) return false;
      progress_.StepIt();
    }
    return true;
  }

  void FinishJar() {
    if (Result<void> closed = writer_->Close(); !closed) {
      Fail(JarStage::kFinish, std::move(closed).error());
    }
  }

  const JarRebuildInput& input_;
  ProgressSink& progress_;
  StatusLine& status_;
  JarRebuildOutcome outcome_;
  std::string workFolder_;
  std::optional<WorkFolderGuard> removeWorkFolder_;  // after the reader and writer it outlives
  std::optional<JarReader> viewer_;
  std::string newJarPath_;
  int32_t tileCount_ = 0;
  std::optional<AddedEntries> added_;
  CarriedEntries carried_;
  std::optional<JarWriter> writer_;
  int64_t entryCount_ = 0;
  Warnings warnings_;
};

}  // namespace

JarRebuildOutcome RebuildViewerJar(const JarRebuildInput& input, ProgressSink& progress,
                                   StatusLine& status) {
  return Rebuild(input, progress, status).Run();
}

}  // namespace karvelo
