// Every cut of a valid file, for decoder tests: loaded at shorter and shorter lengths, a file
// must fail with a cause (never decode with the rest left blank) until the cut leaves out only
// what the picture does not need.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "imagekit/image.h"
#include "support/decoder_test_util.h"

namespace karvelo::testing {

struct CutRule {
  // Where the pixel data starts: a cut from here on (up to dataEnd) must say that the source
  // ends early and name the row. Past the end (the default): the cause is not checked.
  size_t dataFrom = static_cast<size_t>(-1);
  // Cuts this long or longer lose nothing the picture needs and must load. 0: none does.
  size_t intactFrom = 0;
  // Every length in the first and last stretch of kDenseCuts bytes is tried, every `step`th
  // one between.
  size_t step = 1;
  // Where the pixel data ends, when what follows it is needed too but is not pixel data.
  size_t dataEnd = static_cast<size_t>(-1);
  // A cut may also decode, to a whole picture (a file of several pictures that keeps one).
  bool mayDecode = false;
};

inline constexpr size_t kDenseCuts = 160;

// Decodes `bytes` into `image`.
using LoadBytesFn = std::function<Result<void>(const Bytes& bytes, Image& image)>;

// Loads `whole` cut at every length the rule asks for and checks each outcome: a failure with
// a cause (never a crash, never a picture with the rest left blank); `name` labels the
// failures.
void ExpectEveryCutFails(const std::string& name, const Bytes& whole, const CutRule& rule,
                         const LoadBytesFn& load);

}  // namespace karvelo::testing
