#include "run/run_outcome.h"

namespace karvelo {

std::string DescribeFailure(const RunFailure& failure) {
  const std::string quoted = "'" + failure.path + "'";
  switch (failure.step) {
    case RunStep::Settings:
      return failure.reason;
    case RunStep::OutputFolder:
      return "cannot make output folder " + quoted + ": " + failure.reason;
    case RunStep::SetFolder:
      return "cannot make tile folder " + quoted + ": " + failure.reason;
    case RunStep::Decode:
      return "cannot decode " + quoted + ": " + failure.reason;
    case RunStep::ListFile:
      return "cannot write tile list " + quoted + ": " + failure.reason;
    case RunStep::Tile:
      return "cannot make tile " + quoted + ": " + failure.reason;
    case RunStep::Calibration:
      return "calibration file " + quoted + " not copied: " + failure.reason;
    case RunStep::Jar:
      return "JAR step failed: " + failure.reason;
  }
  return failure.reason;
}

}  // namespace karvelo
