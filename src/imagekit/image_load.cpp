// Load: decoding by content through the decoder registry.
#include <string>
#include <vector>

#include "imagekit/band_source.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "imagekit/source_file.h"

namespace karvelo {

bool DecodeBytes(ByteView bytes, Image& image, std::string& error, const DecodeControl& control) {
  // Each decoder whose test accepts the bytes gets a fresh image; the first that decodes wins.
  // A failure is reported by the first decoder that recognised the file: its cause is the
  // one that explains why this file did not load. A stop ends the search: no later decoder
  // gets its turn.
  std::string firstError;
  bool matched = false;
  for (const Decoder* decoder : DecoderRegistry()) {
    if (!decoder->test(bytes)) continue;
    if (control.StopRequested()) break;
    Image decoded;
    std::string cause;
    const bool ok = decoder->load(bytes, decoded, cause, control);
    if (control.Stopped()) break;
    if (ok && decoded.IsValid()) {
      image = std::move(decoded);
      return true;
    }
    if (!matched) {
      matched = true;
      firstError = cause.empty() ? std::string(decoder->name) + ": cannot decode" : cause;
    }
  }
  if (control.Stopped()) {
    error = kStoppedText;
  } else {
    error = matched ? std::move(firstError) : std::string("Decode: Unknown or wrong format");
  }
  return false;
}

bool Image::Load(const std::string& path, uint32_t format) {
  if (format != kFormatAuto) {
    SetLastError("Load: only recognition by content is supported");
    return false;
  }
  SourceFile file;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!file.Open(path, error)) {
    SetLastError(std::move(error));
    return false;
  }
  if (!ReadHead(file, 0, bytes, error) || !file.Unchanged(error)) {
    SetLastError("Load: " + error);
    return false;
  }
  Image decoded;
  if (!DecodeBytes(bytes, decoded, error)) {
    SetLastError(std::move(error));
    return false;
  }
  *this = std::move(decoded);
  lastValid_ = false;
  lastError_.clear();
  return true;
}

}  // namespace karvelo
