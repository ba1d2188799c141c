// How a run ended, for the front ends: the command line reports it, the dialog shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/geo_area.h"

namespace karvelo {

enum class RunStatus { Completed, Stopped, Failed };

// Where a run failed.
enum class RunStep {
  // Refused before cutting: a tile size or depth choice the run cannot use, an input it must
  // not open, outputs that would replace one another, an input or a folder of the run's own,
  // another run writing into the output folder. Nothing was written (the output folder may
  // have been made).
  Settings,
  OutputFolder,
  SetFolder,
  Decode,
  ListFile,
  Tile,         // a tile could not be made, brought to its depth or saved
  Calibration,  // the run went on to the JAR step after this one
  Jar,
};

struct RunFailure {
  RunStep step = RunStep::Settings;
  std::string path;    // the file or folder concerned, when there is one
  std::string reason;  // the operating system's or the decoder's text
};

struct RunOutcome {
  RunStatus status = RunStatus::Completed;
  // Empty unless status is Failed. Usually one entry; a failed calibration copy can be
  // followed by a failed JAR step.
  std::vector<RunFailure> failures;
  int64_t tilesWritten = 0;  // tiles saved, each named in the list file
  int64_t columns = 0;
  int64_t rows = 0;
  bool jarBuilt = false;
  // The tile list file, once the run has made it; and the full path of every tile it names,
  // in the order of its lines: what the JAR step carries into the viewer JAR.
  std::string listPath;
  std::vector<std::string> tilePaths;
  // Problems that did not end the run and left the output short: JAR entries left out, a full
  // tile table of the JAR step.
  std::vector<std::string> warnings;
  // What the run met and handled in full, worth a word all the same: a viewer JAR whose end
  // record miscounts its entries, or that holds a name more than once. The output is whole.
  std::vector<std::string> notices;
  // What the calibration tells about the map, whole or not: a calibration made for another
  // image, a calibration file that is not the format it claims, a georeferenced source whose
  // calibration could not be made. Shown like warnings; the output is as the user asked.
  std::vector<std::string> calibrationWarnings;
  // The calibration file the run made from the source's georeferencing (in the output
  // folder); empty when the user gave one or none could be made.
  std::string madeCalibration;
  // Where the map lies, from the calibration given or made; nothing when it does not say.
  std::optional<GeoArea> area;
  // The new JAR's size in bytes, once built.
  std::optional<uint64_t> jarSize;
  // The JAD written beside the new JAR, from the one beside the viewer JAR; empty: none.
  std::string jadPath;
};

// "source '/maps/x.pcx': Unknown or wrong format": one line naming what failed, as the
// command line words it (step_words.h).
std::string DescribeFailure(const RunFailure& failure);

}  // namespace karvelo
