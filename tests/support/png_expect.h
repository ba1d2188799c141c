// Checks a PNG tile written by Image::Save against the image it came from.
#pragma once

#include <cstddef>
#include <string>

#include "imagekit/image.h"

namespace karvelo::testing {

// Saves `image` as `path` and checks, with gtest expectations: the chunk list (IHDR, PLTE when
// the image has a palette, bKGD, pHYs, IDAT..., IEND) by our reader and by pngcheck when
// present; IHDR's size, colour type and bit depth; `expectedPlte` PLTE entries equal to the
// palette's; bKGD; pHYs 3780/3780/metre; and every pixel as libpng decodes it.
void ExpectSavedExactly(Image& image, const std::string& path, size_t expectedPlte);

}  // namespace karvelo::testing
