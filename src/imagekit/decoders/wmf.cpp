// Windows metafiles (WMF), placeable or standard, rendered by libwmf to a 24-bit image at
// 96 dots per inch, over white. libwmf frames the picture by the extent of what it draws.
// The picture is scaled down to fit kMaxSide, the decoder's pixel cap, a canvas in proportion
// to the file's size, the memory budget, and a bound on what its records may paint (playback
// time): fills × canvas pixels. EMF (enhanced
// metafiles) are not recognised here: they fall through to "Decode: Unknown or wrong format".
//
// The test walks the whole record list before libwmf sees the bytes: every record must fit in
// the file, the list must end with the end-of-file record, and the header's largest-record
// size (which libwmf allocates as given) must fit in the file too.
//
// libwmf draws through its bundled gd and hands the result out as a PNG stream, which the PNG
// decoder reads; libwmf needs the URW base-35 fonts (Debian: fonts-urw-base35) even for
// pictures without text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imagekit/decoders/decode_support.h"

#if KARVELO_HAVE_WMF
#include <libwmf/api.h>
#include <libwmf/gd.h>
#endif

namespace karvelo {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kStandardHeaderSize = 18;
constexpr double kDotsPerInch = 96.0;
// Longest side of a rendered metafile.
constexpr uint32_t kMaxSide = 8192;
// The rendered picture is one whole bitmap: at most 2^28 pixels (768 MiB at 24 bits).
constexpr uint64_t kMaxRenderPixels = uint64_t{1} << 28;

// Playback time: what the records may paint, in canvas pixels. An area-filling record may
// paint the whole canvas; any other record (lines, text, state) is counted as a 64th of it.
constexpr double kMaxPaintedPixels = double(uint64_t{1} << 32);
constexpr uint32_t kOtherRecordsPerCanvas = 64;
// Smallest canvas a metafile is scaled down to for the bounds above; below it, it is refused.
constexpr double kMinCanvasPixels = 256.0 * 256.0;
// A canvas of this many pixels is allowed whatever the file's size; past it, each byte of the
// file adds kCanvasPixelsPerByte. A tiny file cannot ask for a huge canvas.
constexpr double kFreeCanvasPixels = double(uint64_t{1} << 22);
constexpr double kCanvasPixelsPerByte = 4096;
// Peak bytes per canvas pixel: libwmf's true-colour canvas, its PNG stream, and the decoded
// 24-bit picture with its alpha plane.
constexpr double kBytesPerCanvasPixel = 4 + 4 + 3 + 1;

#if KARVELO_HAVE_WMF
// Records that fill an area (shapes, regions, bitmaps, floods).
bool FillsArea(uint16_t function) {
  switch (function) {
    case 0x041B:  // rectangle
    case 0x061C:  // round rectangle
    case 0x0418:  // ellipse
    case 0x0324:  // polygon
    case 0x0538:  // polypolygon
    case 0x081A:  // pie
    case 0x0830:  // chord
    case 0x061D:  // pattern blit
    case 0x0922:  // bit blit
    case 0x0940:  // device-independent bit blit
    case 0x0B23:  // stretch blit
    case 0x0B41:  // device-independent stretch blit
    case 0x0F43:  // stretch device-independent bitmap
    case 0x0D33:  // device-independent bitmap to device
    case 0x0419:  // flood fill
    case 0x0548:  // extended flood fill
    case 0x0228:  // fill region
    case 0x012B:  // paint region
    case 0x012A:  // invert region
    case 0x0429:  // frame region
      return true;
    default:
      return false;
  }
}

// Records of a metafile that TestWmf accepted, in canvases' worth of painting: fills count
// one each, other records a 64th.
double PaintWeight(ByteView file) {
  size_t pos = (decode::Le32(file.data()) == kPlaceableKey ? kPlaceableSize : 0) +
               kStandardHeaderSize;
  uint64_t fills = 0, others = 0;
  while (file.size() - pos >= 6) {
    const uint64_t words = decode::Le32(file.data() + pos);
    const uint16_t function = decode::Le16(file.data() + pos + 4);
    if (function == 0) break;
    (FillsArea(function) ? fills : others) += 1;
    pos += static_cast<size_t>(words * 2);
  }
  return static_cast<double>(fills) + static_cast<double>(others) / kOtherRecordsPerCanvas;
}
#endif

bool TestWmf(const SourceHead& head) {
  const ByteView file = head.bytes;
  size_t at = 0;
  if (file.size() >= 4 && decode::Le32(file.data()) == kPlaceableKey) {
    if (file.size() < kPlaceableSize + kStandardHeaderSize) return false;
    uint16_t sum = 0;
    for (size_t i = 0; i < 10; ++i) sum ^= decode::Le16(file.data() + 2 * i);
    if (sum != decode::Le16(file.data() + 20)) return false;
    const auto left = static_cast<int16_t>(decode::Le16(file.data() + 6));
    const auto top = static_cast<int16_t>(decode::Le16(file.data() + 8));
    const auto right = static_cast<int16_t>(decode::Le16(file.data() + 10));
    const auto bottom = static_cast<int16_t>(decode::Le16(file.data() + 12));
    if (left == right || top == bottom || decode::Le16(file.data() + 14) == 0) return false;
    at = kPlaceableSize;
  }
  if (file.size() < at + kStandardHeaderSize) return false;
  const uint8_t* h = file.data() + at;
  const uint16_t type = decode::Le16(h);
  const uint16_t headerWords = decode::Le16(h + 2);
  const uint16_t version = decode::Le16(h + 4);
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) {
    return false;
  }
  // libwmf allocates a buffer of the header's largest-record size up front: it must be a
  // record this file could hold.
  const uint64_t maxRecordWords = decode::Le32(h + 12);
  if (maxRecordWords * 2 > file.size() - at) return false;
  // Records: size in 16-bit words (at least 3), function; the last is the end record.
  size_t pos = at + kStandardHeaderSize;
  while (file.size() - pos >= 6) {
    const uint64_t words = decode::Le32(file.data() + pos);
    const uint16_t function = decode::Le16(file.data() + pos + 4);
    if (words < 3 || words * 2 > file.size() - pos) return false;
    if (function == 0) return true;
    pos += static_cast<size_t>(words * 2);
  }
  return false;
}

#if KARVELO_HAVE_WMF

struct ApiDestroy {
  void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};

int AppendPng(void* context, char* buffer, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), buffer, buffer + length);
  return length;
}

// libwmf calls this after every record it scans or plays; non-zero ends the walk early.
int PollStop(void* context, float) {
  return static_cast<const DecodeControl*>(context)->StopRequested() ? 1 : 0;
}

bool LoadWmf(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  if (!TestWmf(file)) {
    error = "wmf: not a windows metafile";
    return false;
  }
  wmfAPI* raw = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&raw, flags, &options) != wmf_E_None || raw == nullptr) {
    if (raw != nullptr) wmf_api_destroy(raw);
    error = "wmf: cannot start the metafile renderer";
    return false;
  }
  std::unique_ptr<wmfAPI, ApiDestroy> api(raw);
  // libwmf hands the context back untouched.
  wmf_status_function(api.get(), const_cast<DecodeControl*>(&control), PollStop);
  // libwmf reads the buffer only; its interface is not const-qualified.
  if (wmf_mem_open(api.get(), const_cast<unsigned char*>(file.data()),
                   static_cast<long>(file.size())) != wmf_E_None) {
    error = "wmf: cannot open the metafile";
    return false;
  }
  wmfD_Rect bbox{};
  if (wmf_scan(api.get(), 0, &bbox) != wmf_E_None) {
    error = control.Stopped()
                ? kStoppedText
                : "wmf: cannot read the metafile (are the URW base-35 fonts installed?)";
    return false;
  }
  unsigned int width = 0, height = 0;
  if (wmf_display_size(api.get(), &width, &height, kDotsPerInch, kDotsPerInch) != wmf_E_None ||
      width == 0 || height == 0) {
    error = "wmf: the metafile has no size";
    return false;
  }
  // Vector pictures scale: fit the longest side, the pixel cap, a canvas in proportion to the
  // file, the memory budget and the painting bound instead of refusing.
  double scale = std::min(1.0, static_cast<double>(kMaxSide) / std::max(width, height));
  const double weight = std::max(1.0, PaintWeight(file));
  const double cap = std::min(
      {static_cast<double>(std::min(decode::MaxDecodePixels().load(), kMaxRenderPixels)),
       kFreeCanvasPixels + kCanvasPixelsPerByte * static_cast<double>(file.size()),
       static_cast<double>(control.MemoryBudget()) / kBytesPerCanvasPixel,
       kMaxPaintedPixels / weight});
  const double pixels = static_cast<double>(width) * height * scale * scale;
  if (pixels > cap) {
    if (cap < std::min(kMinCanvasPixels, pixels)) {
      error = "wmf: " + std::to_string(static_cast<uint64_t>(weight)) +
              " canvases' worth of painting records; too many to draw even a picture of 256 x "
              "256 pixels";
      return false;
    }
    scale *= std::sqrt(cap / pixels);
  }
  width = std::max(1u, static_cast<unsigned int>(width * scale));
  height = std::max(1u, static_cast<unsigned int>(height * scale));

  std::vector<uint8_t> png;
  wmf_gd_t* device = WMF_GD_GetData(api.get());
  device->type = wmf_gd_png;
  device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
  device->sink.context = &png;
  device->sink.function = AppendPng;
  device->width = width;
  device->height = height;
  device->bbox = bbox;
  if (wmf_play(api.get(), 0, &bbox) != wmf_E_None || png.empty()) {
    error = control.Stopped() ? kStoppedText : "wmf: cannot render the metafile";
    return false;
  }
  Image rendered;
  std::string cause;
  if (!kPngDecoder.load(png, rendered, cause, control) || rendered.GetBpp() != 24) {
    error = control.Stopped() ? kStoppedText : "wmf: cannot read the rendered picture";
    return false;
  }
  // Over white: the result is 24 bits without an alpha plane.
  if (const uint8_t* alpha = rendered.GetAlpha()) {
    const uint32_t w = rendered.GetWidth();
    for (uint32_t y = 0; y < rendered.GetHeight(); ++y) {
      if (decode::ShouldStop(control, error)) return false;
      uint8_t* row = rendered.GetBits(y);
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t a = alpha[size_t{y} * w + x];
        for (int c = 0; c < 3; ++c) {
          row[3 * x + c] = static_cast<uint8_t>((row[3 * x + c] * a + 255 * (255 - a) + 127) / 255);
        }
      }
    }
    rendered.AlphaDelete();
  }
  image = std::move(rendered);
  return true;
}

#else

bool LoadWmf(ByteView, Image&, std::string& error, const DecodeControl&) {
  error = "wmf: this build has no metafile renderer";
  return false;
}

#endif

}  // namespace

const Decoder kWmfDecoder = {"wmf", TestWmf, LoadWmf};

}  // namespace karvelo
