// The look the run takes at the user's calibration file before it cuts: its problems as
// calibration warnings, told as they are found, and the map's area. The file is copied later
// as it is, whatever this finds.
#pragma once

namespace karvelo {

struct RunContext;
class BandSource;

// Reviews the job's calibration file against the opened `source`. Nothing for a job without
// one; a file that cannot be read is left to the copy, which says why.
void CheckCalibration(RunContext& run, const BandSource& source);

}  // namespace karvelo
