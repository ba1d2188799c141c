// karvelo-band-run: one tiling run over SOURCE into OUT, with the source decoded band by band
// or whole, timed; for bench/band_bench.sh, which measures peak memory around it.
//
//   karvelo-band-run SOURCE OUT TILE_WIDTH TILE_HEIGHT DEPTH bands|whole
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/run_outcome.h"
#include "run/tiling_run.h"

namespace {

class Quiet : public karvelo::ProgressSink, public karvelo::StatusLine {
 public:
  void SetRange(int64_t) override {}
  void SetStep(int32_t) override {}
  void StepIt() override {}
  void SetPos(int64_t) override {}
  void SetText(std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 7 ? argv[6] : "";
  if (mode != "bands" && mode != "whole") {
    std::fprintf(stderr,
                 "usage: karvelo-band-run SOURCE OUT TILE_WIDTH TILE_HEIGHT DEPTH bands|whole\n");
    return 2;
  }
  karvelo::JobSettings settings;
  settings.SrcPath = argv[1];
  settings.OutPath = argv[2];
  settings.TileWidth = std::atoi(argv[3]);
  settings.TileHeight = std::atoi(argv[4]);
  settings.TileColorDepth = std::atoi(argv[5]);
  Quiet quiet;
  const auto start = std::chrono::steady_clock::now();
  const karvelo::RunOutcome outcome = karvelo::RunTiling(
      settings, quiet, quiet,
      mode == "bands" ? karvelo::SourceDecoding::kBands : karvelo::SourceDecoding::kWholeImage);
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
