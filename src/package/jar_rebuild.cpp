// The viewer JAR rebuild: every entry of the viewer JAR but folder entries and the built-in
// map, passed one at a time through a temporary folder (the manifest renamed on the way),
// then the new map: the tile list, the calibration file and the tiles.
#include "package/jar_rebuild.h"

#include <optional>
#include <string>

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
constexpr size_t kMaxWarnings = 100;  // a hostile JAR may fail every entry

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
  ~WorkFolderGuard() { RemoveFolderTree(path_); }
  WorkFolderGuard(const WorkFolderGuard&) = delete;
  WorkFolderGuard& operator=(const WorkFolderGuard&) = delete;

 private:
  std::string path_;
};

struct Rebuild {
  const JarRebuildInput& input;
  const std::string& workFolder;
  JarReader& viewer;
  JarWriter& writer;
  Warnings& warnings;

  void AddFile(const std::string& entryName, const std::string& sourcePath) {
    std::string why;
    writer.Add(entryName, sourcePath, why);
    if (!why.empty()) warnings.Add("'" + entryName + "' in the new JAR: " + why);
  }

  // Carries the current viewer entry over: extract, rename the MIDlet, add, delete the copy.
  void CarryCurrentEntry(const JarEntry& entry) {
    const std::string name = CleanEntryName(entry.name);
    const std::optional<std::string_view> last = EntryLeafName(name);
    if (!last) return;                    // a folder entry
    if (IsDroppedMapName(*last)) return;  // the viewer's built-in map: not even extracted
    const std::string shown = "viewer JAR entry '" + Printable(entry.name) + "': ";
    if (name.size() > kMaxEntryNameChars) {
      warnings.Add(shown + "name longer than 259 characters; left out");
      return;
    }
    const std::optional<std::string> copyName = TempCopyName(name);
    if (!copyName) {
      warnings.Add(shown + "no usable file name; left out");
      return;
    }
    // The declared size bounds what extraction writes; anything larger could not go into the
    // new JAR anyway, so it is not put on disk at all.
    if (entry.size > kLargestEntrySize) {
      warnings.Add(shown + "larger than a JAR without ZIP64 records can hold; left out");
      return;
    }
    const std::string copyPath = JoinPath(workFolder, *copyName);
    std::string why;
    if (!viewer.ExtractCurrent(entry, copyPath, why)) {
      warnings.Add(shown + why + "; left out");
      return;
    }
    if (!why.empty()) warnings.Add(shown + why + "; carried over with what could be read");
    if (IsManifestName(*last) && !input.midletName.empty()) {
      SetManifestMidletName(copyPath, input.midletName);
    }
    AddFile(name, copyPath);
    DeleteFileAt(copyPath);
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
  // Creating the new JAR empties any file at its path; the files the rebuild reads must not
  // be among them. Compared by identity, so other spellings of the same file are caught.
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
  std::optional<JarWriter> writer = JarWriter::Create(newJarPath, why);
  if (!writer) {
    outcome.failure = "cannot create the new JAR: " + why;
    return outcome;
  }

  Warnings warnings;
  const int64_t entryCount = static_cast<int64_t>(viewer->EntryCount());
  const int32_t tileCount = input.tilePath ? input.tileCount : 0;
  status.SetText(kStatusText);
  progress.SetRange(entryCount + tileCount + 2);
  progress.SetStep(1);

  Rebuild rebuild{input, *workFolder, *viewer, *writer, warnings};
  bool positioned = viewer->First();
  for (int64_t i = 0; i < entryCount; ++i) {
    JarEntry entry;
    if (!positioned || !viewer->Current(entry)) {
      warnings.Add("the viewer JAR's central directory ends after " + std::to_string(i) +
                   " of its " + std::to_string(entryCount) + " entries");
      break;
    }
    rebuild.CarryCurrentEntry(entry);
    progress.StepIt();
    if (i + 1 < entryCount) positioned = viewer->Next();
  }

  rebuild.AddFile("resources/world.set", input.tileListPath);
  progress.StepIt();
  if (!input.calibrPath.empty()) {
    rebuild.AddFile(CalibrationEntryName(input.calibrPath), input.calibrPath);
  }
  progress.StepIt();
  for (int32_t i = 0; i < tileCount; ++i) {
    const std::string tilePath = input.tilePath(i);
    rebuild.AddFile("resources/set/" + std::string(FileNamePart(tilePath)), tilePath);
    progress.StepIt();
  }

  // An archive whose central directory could not be written is no JAR: that is a failure.
  if (!writer->Close(why)) {
    outcome.failure = "cannot finish the new JAR '" + newJarPath + "': " + why;
  }
  writer.reset();
  viewer.reset();
  progress.SetPos(0);
  outcome.ok = outcome.failure.empty();
  outcome.warnings = warnings.Take();
  return outcome;
}

}  // namespace karvelo
