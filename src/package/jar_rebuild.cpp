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

// Entry names come from the archive: control characters are shown as '?'.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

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

struct Rebuild {
  const JarRebuildInput& input;
  const std::string& newJarPath;
  const std::string& workFolder;
  const AddedEntries& added;
  JarReader& viewer;
  JarWriter& writer;
  ProgressSink& progress;
  Warnings& warnings;
  JarRebuildOutcome& outcome;

  bool StopRequested() {
    if (input.stopRequested && input.stopRequested()) outcome.stopped = true;
    return outcome.stopped;
  }

  // Adds one file. A source that cannot be read is a warning; an archive that cannot take the
  // entry (its limits, a failed write) ends the rebuild: false, with the failure.
  bool AddFile(const std::string& entryName, const std::string& sourcePath) {
    std::string why;
    if (!writer.Add(entryName, sourcePath, why) && writer.Failed()) {
      outcome.failure =
          "the new JAR '" + newJarPath + "' cannot take '" + Printable(entryName) + "': " + why;
      return false;
    }
    if (!why.empty()) warnings.Add("'" + entryName + "' in the new JAR: " + why);
    return true;
  }

  // Carries one viewer entry over: extract, rename the MIDlet, add, delete the copy.
  bool CarryEntry(const JarEntry& entry) {
    const EntryPlan plan = PlanEntry(entry, added);
    if (plan.kind == EntryPlan::kSkip) return true;
    const std::string shown = "viewer JAR entry '" + Printable(entry.name) + "': ";
    if (plan.kind == EntryPlan::kRefuse) {
      warnings.Add(shown + plan.why + "; left out");
      return true;
    }
    const std::string copyPath = JoinPath(workFolder, plan.copyName);
    const bool manifest = IsManifestEntryName(JarEntryName(plan.name));
    std::string why;
    const bool extracted = viewer.ExtractCurrent(entry, copyPath, why);
    // A JAR without its manifest, or with a part of it, is no MIDlet suite.
    if (manifest && !why.empty()) {
      outcome.failure = "the viewer JAR's manifest '" + Printable(entry.name) +
                        "' cannot be read: " + why;
      DeleteFileAt(copyPath);
      return false;
    }
    if (!extracted) {
      warnings.Add(shown + why + "; left out");
      return true;
    }
    if (!why.empty()) warnings.Add(shown + why + "; carried over with what could be read");
    if (manifest && !input.midletName.empty()) {
      const ManifestRewrite renamed = SetManifestMidletName(copyPath, input.midletName);
      if (!renamed.ok) {
        outcome.failure = "cannot give the manifest META-INF/MANIFEST.MF the MIDlet name: " +
                          renamed.failure;
        DeleteFileAt(copyPath);
        return false;
      }
    }
    const bool taken = AddFile(plan.name, copyPath);
    DeleteFileAt(copyPath);
    return taken;
  }

  // Writes every entry, stepping the progress once per viewer entry, once for the tile list,
  // once for the calibration slot and once per tile. False when the rebuild ended early.
  bool WriteEntries(int64_t entryCount, int32_t tileCount) {
    bool positioned = viewer.First();
    for (int64_t i = 0; i < entryCount; ++i) {
      JarEntry entry;
      if (!positioned || !viewer.Current(entry)) {
        warnings.Add("the viewer JAR's central directory ends after " + std::to_string(i) +
                     " of its " + std::to_string(entryCount) + " entries");
        break;
      }
      if (StopRequested() || !CarryEntry(entry)) return false;
      progress.StepIt();
      if (i + 1 < entryCount) positioned = viewer.Next();
    }

    if (StopRequested() || !AddFile(added.TileList(), input.tileListPath)) return false;
    progress.StepIt();
    if (!input.calibrPath.empty()) {
      if (StopRequested() || !AddFile(added.Calibration(), input.calibrPath)) return false;
    }
    progress.StepIt();
    for (int32_t i = 0; i < tileCount; ++i) {
      if (StopRequested() || !AddFile(added.Tile(i), input.tilePath(i))) return false;
      progress.StepIt();
    }
    return true;
  }
};

}  // namespace

JarRebuildOutcome RebuildViewerJar(const JarRebuildInput& input, ProgressSink& progress,
                                   StatusLine& status) {
  JarRebuildOutcome outcome;
  std::optional<std::string> workFolder = MakeWorkFolder(input.outPath, outcome.failure);
  if (!workFolder) return outcome;
  // The folder is new and ours alone, so removing it on every way out touches nothing else.
  WorkFolderGuard removeWorkFolder(*workFolder);

  std::string why;
  std::optional<JarReader> viewer = JarReader::Open(input.jarPath, why);
  if (!viewer) {
    outcome.failure = "cannot read the viewer JAR: " + why;
    return outcome;
  }

  const std::string jarName(FileNamePart(input.jarPath));
  const std::string newJarPath = JoinPath(input.outPath, jarName);
  // The new JAR replaces whatever its final name leads to; the files the rebuild reads must
  // not be among them. Compared by identity, so other spellings of the same file are caught.
  const struct {
    const std::string& path;
    const char* what;
  } readFiles[] = {{input.jarPath, "the viewer JAR itself (it lies in the output folder)"},
                   {input.tileListPath, "the tile list"},
                   {input.calibrPath, "the calibration file"}};
  for (const auto& read : readFiles) {
    if (IsSameFile(newJarPath, read.path)) {
      outcome.failure = "the new JAR '" + newJarPath + "' would replace " + read.what;
      return outcome;
    }
  }

  const int32_t tileCount = input.tilePath ? input.tileCount : 0;
  const AddedEntries added(input, tileCount);
  // Found before anything is written: a JAR that cannot hold the whole map is no JAR for it.
  CarriedEntries carried = SurveyViewerEntries(*viewer, added, input.limits.maxEntries);
  if (!carried.problem) {
    carried.problem = TotalExpansionProblem(carried.expandedBytes, input.maxViewerExpansion);
  }
  if (!carried.problem && !input.midletName.empty() && !carried.manifest) {
    carried.problem = "the viewer JAR has no manifest (META-INF/MANIFEST.MF) to take the "
                      "MIDlet name '" + Printable(input.midletName) + "'";
  }
  if (carried.problem) {
    outcome.failure = *carried.problem;
    return outcome;
  }
  const uint64_t jarEntries = carried.count + added.Count();
  if (jarEntries > input.limits.maxEntries) {
    outcome.failure = "the new JAR would hold " + std::to_string(jarEntries) +
                      " entries; a JAR without ZIP64 records holds at most " +
                      std::to_string(input.limits.maxEntries);
    return outcome;
  }

  std::optional<JarWriter> writer = JarWriter::Create(newJarPath, why, input.limits);
  if (!writer) {
    outcome.failure = "cannot create the new JAR: " + why;
    return outcome;
  }

  Warnings notices;
  if (!viewer->CountNote().empty()) notices.Add(viewer->CountNote());
  for (const auto& [name, times] : carried.repeated) {
    notices.Add("the viewer JAR holds '" + Printable(name) + "' " + std::to_string(times) +
                " times; each is carried over, and a phone may read any of them");
  }
  outcome.notices = notices.Take();

  Warnings warnings;
  const int64_t entryCount = static_cast<int64_t>(viewer->EntryCount());
  status.SetText(kStatusText);
  progress.SetRange(entryCount + tileCount + 2);
  progress.SetStep(1);

  Rebuild rebuild{input,   newJarPath, *workFolder, added,  *viewer,
                  *writer, progress,   warnings,    outcome};
  // An archive whose central directory could not be written is no JAR: that is a failure.
  if (rebuild.WriteEntries(entryCount, tileCount) && !writer->Close(why)) {
    outcome.failure = "cannot finish the new JAR '" + newJarPath + "': " + why;
  }
  // Unclosed after a stop or a failure: the temporary JAR goes, the final name is untouched.
  writer.reset();
  viewer.reset();
  progress.SetPos(0);
  outcome.ok = !outcome.stopped && outcome.failure.empty();
  outcome.warnings = warnings.Take();
  return outcome;
}

}  // namespace karvelo
