#include "run/made_calibration_step.h"

#include <optional>
#include <string>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/path_parts.h"
#include "fsutil/replacing_file.h"
#include "geo/made_calibration.h"
#include "geo/small_file.h"
#include "geo/source_georeference.h"

namespace karvelo {
namespace {

// "'/maps/x.tfw': the world file holds 5 numbers, not six".
std::string ErrorWords(const Error& error) {
  return error.path.empty() ? error.detail : "'" + error.path + "': " + error.detail;
}

// True when `path` holds exactly `text`; a file too large to be one, or one that cannot be
// read, does not.
bool Holds(const std::string& path, const std::string& text) {
  Result<std::string> held = ReadSmallFile(path);
  return held && *held == text;
}

// Writes `text` to `path` unless a different file is there: that is the user's own, never
// replaced. True when `path` holds `text` at the end.
bool PlaceCalibration(RunContext& run, const std::string& path, const std::string& text) {
  sys::FileStatus status;
  if (sys::StatusOfEntry(path, status)) {
    if (status.kind == sys::FileKind::kRegular && Holds(path, text)) return true;
    run.WarnCalibration("'" + path +
                                "' is already there and differs from the calibration made from "
                                "the source's georeferencing: it is left as it is, and the map "
                                "has no calibration");
    return false;
  }
  if (Result<void> written = WriteWholeFile(path, text); !written) {
    run.WarnCalibration("the calibration made from the source's georeferencing cannot be "
                            "written: " + ErrorWords(written.error()));
    return false;
  }
  return true;
}

}  // namespace

void MakeCalibration(RunContext& run, const BandSource& source) {
  const MapJob& job = run.job;
  Result<std::optional<SourceGeoreference>> found =
      FindSourceGeoreference(job.source, source.Georeference(), job.crs);
  if (!found) {
    run.WarnCalibration("no calibration was made from the source's georeferencing: " +
                                ErrorWords(found.error()));
    return;
  }
  if (!found->has_value()) {
    if (!job.crs.empty()) {
      run.WarnCalibration("the coordinate system given is not used: the source has no "
                              "georeferencing (no GeoTIFF keys, no world file)");
    }
    return;
  }
  const SourceGeoreference& georeference = **found;
  Result<MadeCalibration> made =
      MakeMapCalibration(georeference.geo, source.GetWidth(), source.GetHeight(),
                         std::string(FileNamePart(job.source)), run.plan.base);
  if (!made) {
    run.WarnCalibration("no calibration was made from the georeferencing of '" +
                                georeference.from + "': " + made.error().detail);
    return;
  }
  const std::string path = JoinPath(job.outputFolder, run.plan.base + ".map");
  if (!PlaceCalibration(run, path, made->text)) return;
  run.outcome.madeCalibration = path;
  run.outcome.area = AreaOf(made->points);
  run.events.Status("calibration " + std::string(FileNamePart(path)) +
                    " made from the source's georeferencing");
}

}  // namespace karvelo
