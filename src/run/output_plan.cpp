#include "run/output_plan.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/name_fold.h"
#include "fsutil/path_parts.h"
#include "fsutil/utf8_path.h"
#include "fsutil/windows_names.h"
#include "package/work_folder.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;

// The source's file name without its extension (from the last '.' on); a file name without
// '.' is taken whole.
std::string BaseName(std::string_view sourcePath) {
  const std::string_view fileName = FileNamePart(sourcePath);
  const size_t dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

bool HoldsControlCharacter(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Where a path leads once every link on the way is followed; the path itself when that cannot
// be told. Outputs replace the entry at their path, so an input whose link ends there is lost.
std::string Resolved(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(PathOfUtf8(path), error), error);
  return error ? path : Utf8OfPath(resolved);
}

struct Named {
  std::string path;
  std::string what;
  bool calibration = false;  // the calibration file, or its copy
};

// True when both folders are one, however their paths are spelled.
bool SameFolder(const std::string& a, const std::string& b) {
  return a == b || IsSameFile(a, b);
}

// True when the outputs' or the inputs' paths name one entry where letter case is ignored:
// Windows, and the FAT card the map folder is copied to, would keep only one of them.
bool SameEntryIgnoringCase(const std::string& a, const std::string& b) {
  const fs::path pa = PathOfUtf8(a);
  const fs::path pb = PathOfUtf8(b);
  return SameNameIgnoringCase(Utf8OfPath(pa.filename()), Utf8OfPath(pb.filename())) &&
         SameFolder(Utf8OfPath(pa.parent_path()), Utf8OfPath(pb.parent_path()));
}

std::string Describe(const Named& named) {
  return named.what + " '" + named.path + "'";
}

// True when `name` is a tile name of `base`: "<base>_<digits>_<digits>.png", letter case
// ignored.
bool IsTileNameOf(const std::string& fileName, const std::string& fileBase) {
  const std::string folded = FoldedName(fileName);
  const std::string base = FoldedName(fileBase);
  std::string_view name = folded;
  if (name.size() <= base.size() + 1 || name.substr(0, base.size()) != base) return false;
  std::string_view rest = name.substr(base.size());
  for (int field = 0; field < 2; ++field) {
    if (rest.empty() || rest.front() != '_') return false;
    rest.remove_prefix(1);
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0) return false;
    rest.remove_prefix(digits);
  }
  return rest == ".png";
}

std::optional<std::string> NotRegular(const std::string& path, const char* what) {
  sys::FileStatus info;
  // A missing or unreadable file is the step's own failure, with its own words.
  if (!sys::StatusOfPath(path, info)) return std::nullopt;
  if (info.kind == sys::FileKind::kRegular) return std::nullopt;
  return std::string(what) + " '" + path + "' is not a regular file";
}

std::optional<std::string> TooLarge(const std::string& path, const char* what, uint64_t limit,
                                    const char* limitText) {
  sys::FileStatus info;
  if (!sys::StatusOfPath(path, info) || info.size <= limit) return std::nullopt;
  return std::string(what) + " '" + path + "' is " + std::to_string(info.size) +
         " bytes long; at most " + limitText + " (" + std::to_string(limit) + " bytes) is taken";
}

std::optional<std::string> NotOwnFolder(const std::string& path, const char* what) {
  sys::FileStatus info;
  if (path.empty() || !sys::StatusOfEntry(path, info)) return std::nullopt;
  if (info.kind == sys::FileKind::kFolder) return std::nullopt;
  return std::string(what) + " '" + path + "' is " +
         (info.kind == sys::FileKind::kLink ? "a symbolic link" : "not a folder") +
         "; the run writes only into a folder it made there";
}

}  // namespace

std::string OutputPlan::TileName(uint64_t x, uint64_t y) const {
  return base + "_" + std::to_string(x) + "_" + std::to_string(y) + ".png";
}

OutputPlan PlanOutputs(const MapJob& job) {
  OutputPlan plan;
  plan.base = BaseName(job.source);
  plan.setFolder = JoinPath(job.outputFolder, "set");
  plan.listPath = JoinPath(job.outputFolder, plan.base + ".set");
  if (!job.calibration.empty()) {
    plan.calibrationCopy = JoinPath(job.outputFolder, FileNamePart(job.calibration));
  }
  if (job.jar) {
    plan.newJarPath = JoinPath(job.outputFolder, FileNamePart(job.jar->viewerJar));
    plan.workFolder = JoinPath(job.outputFolder, kWorkFolderName);
  }
  return plan;
}

std::optional<std::string> InputProblem(const MapJob& job) {
  if (HoldsControlCharacter(FileNamePart(job.source))) {
    return "the source's file name holds a control character, which the tile list cannot hold";
  }
  // A pipe or device could block the run for good or never end.
  if (auto problem = NotRegular(job.source, "the source")) return problem;
  if (!job.calibration.empty()) {
    if (auto problem = NotRegular(job.calibration, "the calibration file")) return problem;
    if (auto problem = TooLarge(job.calibration, "the calibration file", kCalibrationFileLimit,
                                kCalibrationFileLimitText)) {
      return problem;
    }
  }
  if (job.jar) {
    if (auto problem = NotRegular(job.jar->viewerJar, "the viewer JAR")) return problem;
  }
  return std::nullopt;
}

std::optional<std::string> WindowsNamesProblem(const MapJob& job,
                                               const OutputPlan& plan) {
  if (!kWindowsNameRules) return std::nullopt;
  const std::vector<Named> paths = {
      {job.source, "the source"},
      {job.calibration, "the calibration file"},
      {job.jar ? job.jar->viewerJar : "", "the viewer JAR"},
      {plan.listPath, "the tile list"},
      {plan.calibrationCopy, "the calibration copy"},
      {plan.newJarPath, "the new JAR"}};
  for (const Named& named : paths) {
    if (named.path.empty()) continue;
    if (auto problem = WindowsNameProblem(FileNamePart(named.path))) {
      return Describe(named) + ": " + *problem;
    }
  }
  // Every folder on the way out that the run may have to make.
  for (const fs::path& part : PathOfUtf8(job.outputFolder).relative_path()) {
    if (auto problem = WindowsNameProblem(Utf8OfPath(part))) {
      return "the output folder '" + job.outputFolder + "': " + *problem;
    }
  }
  return std::nullopt;
}

std::optional<std::string> OwnFolderProblem(const OutputPlan& plan) {
  if (auto problem = NotOwnFolder(plan.setFolder, "the tile folder")) return problem;
  return NotOwnFolder(plan.workFolder, "the JAR step's working folder");
}

std::optional<std::string> CollisionProblem(const MapJob& job, const OutputPlan& plan) {
  std::vector<Named> outputs = {{plan.listPath, "the tile list"}};
  if (!plan.calibrationCopy.empty()) {
    outputs.push_back({plan.calibrationCopy, "the calibration copy", true});
  }
  if (!plan.newJarPath.empty()) outputs.push_back({plan.newJarPath, "the new JAR"});
  std::vector<Named> inputs = {{job.source, "the source"}};
  if (!job.calibration.empty()) {
    inputs.push_back({job.calibration, "the calibration file", true});
  }
  if (job.jar) inputs.push_back({job.jar->viewerJar, "the viewer JAR"});

  // Outputs lie side by side in the output folder: one name for two, in any letter case,
  // would lose one of them. The run's own folders (set, and tmp for the JAR step) are among
  // those names.
  std::vector<Named> names = {{plan.setFolder, "the tile folder"}};
  if (!plan.workFolder.empty()) {
    names.push_back({plan.workFolder, "the JAR step's working folder"});
  }
  names.insert(names.end(), outputs.begin(), outputs.end());
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      if (SameNameIgnoringCase(FileNamePart(names[i].path), FileNamePart(names[j].path))) {
        return Describe(names[i]) + " and " + Describe(names[j]) + " would have the same name";
      }
    }
  }
  const std::string setFolder = Resolved(plan.setFolder);
  for (const Named& input : inputs) {
    const std::string at = Resolved(input.path);
    for (const Named& output : outputs) {
      // The calibration file copied onto itself is no loss: the copy leaves it as it is.
      if (input.calibration && output.calibration) continue;
      if (at == Resolved(output.path) || SameEntryIgnoringCase(at, Resolved(output.path))) {
        return Describe(output) + " would replace " + Describe(input);
      }
    }
    const fs::path inputPath = PathOfUtf8(at);
    if (SameFolder(Utf8OfPath(inputPath.parent_path()), setFolder) &&
        IsTileNameOf(Utf8OfPath(inputPath.filename()), plan.base)) {
      return "a tile of this run would replace " + Describe(input);
    }
  }
  return std::nullopt;
}

}  // namespace karvelo
