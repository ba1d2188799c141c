// Save: writing the image as a PNG file.
#include "imagekit/image.h"

namespace karvelo {

bool Image::Save(const std::string& /*path*/, uint32_t /*format*/) {
  SetLastError("Save: not implemented yet");
  return false;
}

}  // namespace karvelo
