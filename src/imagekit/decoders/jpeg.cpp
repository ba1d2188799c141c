// JPEG through libjpeg(-turbo): baseline, extended, progressive and arithmetic-coded files,
// restart markers, gray (8-bit image with a gray ramp), YCbCr/RGB (24-bit), CMYK and YCCK
// (24-bit; values taken as inverted when an Adobe marker is present, as Adobe writers store
// them). Pixels as stored: no EXIF orientation is applied. Damaged entropy data is decoded as
// far as libjpeg can (it pads what is missing); fatal errors fail the load.
//
// libjpeg reports fatal errors by calling error_exit, which must not return. Ours longjmps
// back into RunStep, the one function here that calls setjmp; the steps it runs hold only
// plain data, so no destructor is skipped.
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "imagekit/decoders/decode_support.h"

namespace karvelo {
namespace {

// Every Huffman-coded block costs at least one bit of its DC code, and a block covers at most
// 32 × 32 pixels of the image (8 × 8 scaled by the largest sampling ratio), so a complete
// Huffman JPEG holds at most 8192 pixels per byte.
constexpr uint64_t kJpegPixelsPerByte = 8192;
// A progressive file may split its data into many scans; each one re-walks the coefficient
// buffer. Real encoders use about ten, hostile files thousands.
constexpr int kMaxScans = 500;
// libjpeg's working memory (the whole-image coefficient buffer of a progressive file).
constexpr long kMaxWorkMemory = 1L << 30;

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that a jpeg_error_mgr* is an ErrorManager*
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct Session {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  ByteView file;
  // Row reading: where rows go and how.
  Image* image = nullptr;
  uint8_t* cmykRow = nullptr;  // scratch row for 4-component output, else null
  bool adobeInverted = false;

  ~Session() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings (corrupt data, premature end) are not fatal

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "too many scans");
    std::longjmp(err->jump, 1);
  }
}

// The only setjmp of this decoder.
bool RunStep(Session& s, void (*step)(Session&)) {
  if (setjmp(s.err.jump) != 0) return false;
  step(s);
  return true;
}

void StepReadHeader(Session& s) {
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  jpeg_mem_src(&s.cinfo, s.file.data(), static_cast<unsigned long>(s.file.size()));
  jpeg_read_header(&s.cinfo, TRUE);
}

void StepStart(Session& s) { jpeg_start_decompress(&s.cinfo); }

void StepReadRows(Session& s) {
  jpeg_decompress_struct& c = s.cinfo;
  Image& image = *s.image;
  const uint32_t height = c.output_height;
  const uint32_t width = c.output_width;
  while (c.output_scanline < height) {
    uint8_t* dst = image.GetBits(height - 1 - c.output_scanline);
    JSAMPROW row = s.cmykRow != nullptr ? s.cmykRow : dst;
    if (jpeg_read_scanlines(&c, &row, 1) != 1) break;
    if (s.cmykRow == nullptr) continue;
    const uint8_t* p = s.cmykRow;
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      uint32_t cy = p[0], ma = p[1], ye = p[2], k = p[3];
      if (!s.adobeInverted) {
        cy = 255 - cy;
        ma = 255 - ma;
        ye = 255 - ye;
        k = 255 - k;
      }
      dst[3 * x] = static_cast<uint8_t>((ye * k + 127) / 255);
      dst[3 * x + 1] = static_cast<uint8_t>((ma * k + 127) / 255);
      dst[3 * x + 2] = static_cast<uint8_t>((cy * k + 127) / 255);
    }
  }
}

bool TestJpeg(ByteView file) {
  return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

bool LoadJpeg(ByteView file, Image& image, std::string& error) {
  auto s = std::make_unique<Session>();
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = OnError;
  s->err.pub.emit_message = OnMessage;
  s->progress.progress_monitor = OnProgress;
  s->file = file;
  if (!RunStep(*s, StepReadHeader)) {
    error = std::string("jpeg: ") + s->err.message;
    return false;
  }
  jpeg_decompress_struct& c = s->cinfo;
  if (!decode::PixelBudgetOk(c.image_width, c.image_height, file.size(), kJpegPixelsPerByte,
                             "jpeg", error)) {
    return false;
  }
  switch (c.jpeg_color_space) {
    case JCS_GRAYSCALE:
      c.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      c.out_color_space = JCS_CMYK;
      break;
    default:
      c.out_color_space = JCS_EXT_BGR;
      break;
  }
  c.progress = &s->progress;
  c.mem->max_memory_to_use = kMaxWorkMemory;
  if (!RunStep(*s, StepStart)) {
    error = std::string("jpeg: ") + s->err.message;
    return false;
  }
  const bool gray = c.out_color_space == JCS_GRAYSCALE;
  if (decode::CreateImage(image, c.output_width, c.output_height, gray ? 8 : 24, error) ==
      nullptr) {
    return false;
  }
  if (gray) decode::SetGrayPalette(image, 256);
  std::vector<uint8_t> cmykRow;
  if (c.out_color_space == JCS_CMYK) {
    cmykRow.resize(size_t{c.output_width} * 4);
    s->cmykRow = cmykRow.data();
    s->adobeInverted = c.saw_Adobe_marker;
  }
  s->image = &image;
  if (!RunStep(*s, StepReadRows)) {
    image.Destroy();
    error = std::string("jpeg: ") + s->err.message;
    return false;
  }
  return true;
}

}  // namespace

const Decoder kJpegDecoder = {"jpeg", TestJpeg, LoadJpeg};

}  // namespace karvelo
