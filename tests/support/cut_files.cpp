/*
 * Runs a loader over growing prefixes of one file and sorts each outcome by the rule: must load,
 * may load, or must fail with a usable cause.
 */
#include "support/cut_files.h"

#include <gtest/gtest.h>

namespace karvelo::testing {

void ExpectEveryCutFails(const std::string& name, const Bytes& whole, const CutRule& rule,
                         const LoadBytesFn& load) {
  const size_t size = whole.size();
  // Adding to n rather than subtracting from size keeps files shorter than kDenseCuts from
  // wrapping below zero.
  for (size_t n = 0; n < size; n += (n < kDenseCuts || n + kDenseCuts >= size) ? 1 : rule.step) {
    SCOPED_TRACE(name + " cut at " + std::to_string(n) + " of " + std::to_string(size));
    Image image;
    const Result<void> loaded =
        load(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), image);
    if (rule.intactFrom != 0 && n >= rule.intactFrom) {
      EXPECT_TRUE(loaded.ok()) << Detail(loaded);
      continue;
    }
    if (rule.mayDecode && loaded.ok()) {
      EXPECT_TRUE(image.IsValid());
      continue;
    }
    // The assertion leaves the function, since a successful result has no error to read below;
    // longer cuts are then not tried.
    ASSERT_FALSE(loaded.ok()) << "a cut file decoded as if whole";
    const std::string error = loaded.error().detail;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(loaded.error().code == ErrorCode::kFormat ||
                loaded.error().code == ErrorCode::kSystem)
        << error;
    if (n >= rule.dataFrom && n < rule.dataEnd) {
      EXPECT_NE(error.find("the source ends early at row "), std::string::npos) << error;
    }
  }
}

}  // namespace karvelo::testing
