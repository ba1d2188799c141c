// Builders for JAR tests: viewer JARs written with minizip under any entry names (hostile
// ones included), a scratch folder that removes itself, and progress/status recorders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/progress.h"

namespace karvelo::testing {

struct FixtureEntry {
  std::string name;  // stored exactly as given; a name ending in '/' makes a folder entry
  std::string data;
  bool deflate = true;
  uint32_t dosDateTime = (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | 28u;
};

// Writes a zip archive with these entries, in this order; false when minizip fails.
bool WriteFixtureJar(const std::string& path, const std::vector<FixtureEntry>& entries);

// Every file and folder below `folder`, as paths relative to it, sorted.
std::vector<std::string> ListTree(const std::string& folder);

class RecordingProgress : public ProgressSink {
 public:
  void SetRange(int64_t upper) override { calls.push_back("range " + std::to_string(upper)); range = upper; }
  void SetStep(int32_t step) override { calls.push_back("step " + std::to_string(step)); }
  void StepIt() override { ++steps; }
  void SetPos(int64_t position) override { calls.push_back("pos " + std::to_string(position)); }
  std::vector<std::string> calls;
  int64_t range = -1;
  int64_t steps = 0;
};

class RecordingStatus : public StatusLine {
 public:
  void SetText(std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

}  // namespace karvelo::testing
