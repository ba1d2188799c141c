// Load: decoding by content through the decoder registry.
#include <optional>
#include <string>
#include <vector>

#include "imagekit/band_source.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "imagekit/source_file.h"

namespace karvelo {

Result<void> DecodeBytes(ByteView bytes, Image& image, const DecodeControl& control) {
  // Each decoder whose test accepts the bytes gets a fresh image; the first that decodes wins.
  // A failure is reported by the first decoder that recognised the file: its cause is the
  // one that explains why this file did not load. A stop ends the search: no later decoder
  // gets its turn.
  std::optional<Error> firstError;
  for (const Decoder* decoder : DecoderRegistry()) {
    if (!decoder->test(bytes)) continue;
    if (control.StopRequested()) break;
    Image decoded;
    Result<void> loaded = decoder->load(bytes, decoded, control);
    if (control.Stopped()) break;
    if (loaded && decoded.IsValid()) {
      image = std::move(decoded);
      return Ok();
    }
    if (!firstError) {
      firstError = loaded ? MakeError(ErrorCode::kFormat, {}, {}) : std::move(loaded).error();
      if (firstError->detail.empty())
        firstError->detail = std::string(decoder->name) + ": cannot decode";
    }
  }
  if (control.Stopped()) return MakeError(ErrorCode::kStopped, {}, kStoppedText);
  if (firstError) return std::move(*firstError);
  return MakeError(ErrorCode::kFormat, {}, "Unknown or wrong format");
}

Result<void> ReadSource(ByteSource& source, const std::string& path, std::vector<uint8_t>& bytes,
                        size_t limit) {
  std::string cause;
  if (ReadHead(source, limit, bytes, cause) && (limit != 0 || source.Unchanged(cause))) {
    return Ok();
  }
  Error error = decode::Failure(std::move(cause), DecodeControl());
  error.path = path;
  return error;
}

Result<void> Image::Load(const std::string& path, ImageFormat format) {
  if (format != ImageFormat::kAuto) {
    return MakeError(ErrorCode::kRefused, path, "only recognition by content is supported");
  }
  SourceFile file;
  if (Result<void> opened = file.Open(path); !opened) return opened;
  std::vector<uint8_t> bytes;
  if (Result<void> read = ReadSource(file, path, bytes); !read) return read;
  Image decoded;
  if (Result<void> loaded = DecodeBytes(bytes, decoded); !loaded) {
    Error error = std::move(loaded).error();
    error.path = path;
    return error;
  }
  *this = std::move(decoded);
  lastValid_ = false;
  return Ok();
}

}  // namespace karvelo
