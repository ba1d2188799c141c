// Where a run's files go, worked out before anything is written, and the checks made then: the
// inputs must be regular files with names the tile list can hold, and no output may replace
// another output or an input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "run/map_job.h"

namespace karvelo {

struct OutputPlan {
  std::string base;             // the source's file name without its extension
  std::string setFolder;        // <out>/set
  std::string listPath;         // <out>/<base>.set
  std::string calibrationCopy;  // <out>/<calibration file name>; empty without a calibration file
  std::string newJarPath;       // <out>/<viewer JAR file name>; empty without the JAR step
  std::string workFolder;       // <out>/tmp, the JAR step's; empty without the JAR step

  // "<base>_<x>_<y>.png".
  std::string TileName(uint64_t x, uint64_t y) const;
};

OutputPlan PlanOutputs(const MapJob& job);

// Calibration files are a few lines of text, a few KB. A file far larger is not one, and
// copying it could fill the disk: it is refused before the run starts.
inline constexpr uint64_t kCalibrationFileLimit = uint64_t{1} << 20;
inline constexpr const char* kCalibrationFileLimitText = "1 MiB";

// Why the run cannot start with these inputs; nothing when it can.
std::optional<std::string> InputProblem(const MapJob& job);

// Why Windows could not make or open a path of the run as it is named (a device name, a name
// ending in a dot or a space), naming the path and the rule; nothing when it can, and always
// nothing on other systems.
std::optional<std::string> WindowsNamesProblem(const MapJob& job, const OutputPlan& plan);

// Why a folder the run writes into as its own (set, and tmp for the JAR step) cannot be used:
// a link or a file is in its place. A run writes into nothing it did not make there.
std::optional<std::string> OwnFolderProblem(const OutputPlan& plan);

// Why these outputs would replace one another, an input or one of the run's own folders,
// naming both; nothing when none do.
std::optional<std::string> CollisionProblem(const MapJob& job, const OutputPlan& plan);

}  // namespace karvelo
