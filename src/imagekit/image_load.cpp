// Load: decoding by content through the decoder registry.
#include <string>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "imagekit/mapped_file.h"

namespace karvelo {

bool Image::Load(const std::string& path, uint32_t format) {
  if (format != kFormatAuto) {
    SetLastError("Load: only recognition by content is supported");
    return false;
  }
  MappedFile file;
  std::string error;
  if (!file.Open(path, error)) {
    SetLastError(std::move(error));
    return false;
  }
  const ByteView bytes = file.Bytes();
  // Each decoder whose test accepts the bytes gets a fresh image; the first that decodes wins.
  // A failure is reported by the first decoder that recognised the file: its cause is the
  // one that explains why this file did not load.
  std::string firstError;
  bool matched = false;
  for (const Decoder* decoder : DecoderRegistry()) {
    if (!decoder->test(bytes)) continue;
    Image decoded;
    std::string cause;
    if (decoder->load(bytes, decoded, cause) && decoded.IsValid()) {
      *this = std::move(decoded);
      lastValid_ = false;
      lastError_.clear();
      return true;
    }
    if (!matched) {
      matched = true;
      firstError = cause.empty() ? std::string(decoder->name) + ": cannot decode" : cause;
    }
  }
  SetLastError(matched ? std::move(firstError) : std::string("Decode: Unknown or wrong format"));
  return false;
}

}  // namespace karvelo
