// karvelo-band-run: one tiling run over SOURCE into OUT, with the source decoded band by band
// or whole, timed; for bench/band_bench.sh, which measures peak memory around it.
//
//   karvelo-band-run SOURCE OUT TILE_WIDTH TILE_HEIGHT DEPTH bands|whole
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/job.h"
#include "run/run_outcome.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 7 ? argv[6] : "";
  if (mode != "bands" && mode != "whole") {
    std::fprintf(stderr,
                 "usage: karvelo-band-run SOURCE OUT TILE_WIDTH TILE_HEIGHT DEPTH bands|whole\n");
    return 2;
  }
  karvelo::MapJob job;
  job.source = argv[1];
  job.outputFolder = argv[2];
  job.tileWidth = std::atoi(argv[3]);
  job.tileHeight = std::atoi(argv[4]);
  job.colourDepth = std::atoi(argv[5]);
  karvelo::NoRunEvents quiet;
  const auto start = std::chrono::steady_clock::now();
  const karvelo::RunOutcome outcome = karvelo::RunJob(
      job,
      mode == "bands" ? karvelo::SourceDecoding::kBands : karvelo::SourceDecoding::kWholeImage,
      quiet, {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (outcome.status != karvelo::RunStatus::Completed) {
    for (const karvelo::RunFailure& failure : outcome.failures) {
      std::fprintf(stderr, "karvelo-band-run: %s\n", karvelo::DescribeFailure(failure).c_str());
    }
    return 1;
  }
  std::printf("%lld tiles in %.2f s\n", static_cast<long long>(outcome.tilesWritten), seconds);
  return 0;
}
