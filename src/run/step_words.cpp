/*
 * Holds the failure phrases as a constant table and finds a step's row by linear search, so row
 * order need not match the enum.
 */
#include "run/step_words.h"

#include <array>

namespace karvelo {
namespace {

constexpr std::array kStepWords{
    StepWords{RunStep::Settings, "", "", "", false},
    StepWords{RunStep::OutputFolder, "Output folder", "cannot make output folder ", ": ", true},
    StepWords{RunStep::SetFolder, "Tile folder", "cannot make tile folder ", ": ", true},
    StepWords{RunStep::Decode, "Source", "source ", ": ", true},
    StepWords{RunStep::ListFile, "Tile list", "cannot write tile list ", ": ", true},
    StepWords{RunStep::Tile, "Tile", "cannot make tile ", ": ", true},
    StepWords{RunStep::Calibration, "Calibration file", "calibration file ", " not copied: ",
              true},
    StepWords{RunStep::Jar, "", "JAR step failed: ", "", false},
};

}  // namespace

const StepWords& WordsOf(RunStep step) {
  for (const StepWords& words : kStepWords) {
    if (words.step == step) return words;
  }
  // Reached only for a value that has no row. The first row adds no words and no path, so the
  // failure's reason then stands alone.
  return kStepWords.front();
}

}  // namespace karvelo
