#include "run/calibration_step.h"

#include <string>

#include "fsutil/file_io.h"
#include "fsutil/path_parts.h"
#include "geo/calibration_check.h"
#include "imagekit/band_source.h"
#include "run/output_plan.h"
#include "run/run_context.h"

namespace karvelo {
namespace {

// Up to `limit` + 1 bytes of `path`: one more than the limit tells a file that grew past it.
Result<std::string> ReadBounded(const std::string& path, uint64_t limit) {
  Result<UniqueFd> file = OpenRegularToRead(path);
  if (!file) return std::move(file).error();
  std::string bytes;
  char chunk[65536];
  while (bytes.size() <= limit) {
    const long got = ReadSome(file->get(), chunk, sizeof chunk);
    if (got < 0) return SystemError(path);
    if (got == 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace

void CheckCalibration(RunContext& run, const BandSource& source) {
  const std::string& calibration = run.job.calibration;
  const std::string_view name = FileNamePart(calibration);
  if (calibration.empty() || name.empty()) return;
  const Result<std::string> bytes = ReadBounded(calibration, kCalibrationFileLimit);
  if (!bytes || bytes->size() > kCalibrationFileLimit) return;
  CalibrationReview review =
      ReviewCalibration(name, *bytes, {source.GetWidth(), source.GetHeight()});
  for (std::string& warning : review.warnings) {
    run.events.Warning(warning);
    run.outcome.calibrationWarnings.push_back(std::move(warning));
  }
  run.outcome.area = review.area;
}

}  // namespace karvelo
