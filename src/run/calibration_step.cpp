/*
 * Turns a review of the calibration file's bytes, made against the source's pixel size, into run
 * warnings and the outcome's area; it returns nothing and records no failure itself.
 */
#include "run/calibration_step.h"

#include <string>

#include "fsutil/path_parts.h"
#include "geo/calibration_check.h"
#include "geo/small_file.h"
#include "imagekit/band_source.h"
#include "run/output_plan.h"
#include "run/run_context.h"

namespace karvelo {
void CheckCalibration(RunContext& run, const BandSource& source) {
  const std::string& calibration = run.job.calibration;
  const std::string_view name = FileNamePart(calibration);
  if (calibration.empty() || name.empty()) return;
  // One that cannot be read is left to the copy, which names why.
  const Result<std::string> bytes = ReadSmallFile(calibration, kCalibrationFileLimit);
  if (!bytes) return;
  CalibrationReview review =
      ReviewCalibration(name, *bytes, {source.GetWidth(), source.GetHeight()});
  for (std::string& warning : review.warnings) run.WarnCalibration(std::move(warning));
  // Set even when there were warnings; the early returns above leave the area as it was.
  run.outcome.area = review.area;
}

}  // namespace karvelo
