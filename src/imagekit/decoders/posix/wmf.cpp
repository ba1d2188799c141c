// Windows metafiles (WMF), placeable or standard, rendered by libwmf to a 24-bit image at
// 96 dots per inch, over white. libwmf frames the picture by the extent of what it draws.
// The picture is scaled down to fit kMaxSide, the decoder's pixel cap, a canvas in proportion
// to the file's size, the memory budget, and a bound on what its records may paint (playback
// time): fills × canvas pixels. EMF (enhanced
// metafiles) are not recognised here: they fall through to "Decode: Unknown or wrong format".
//
// The test walks the whole record list before libwmf sees the bytes (metafile_records.h); the
// picture's size and bounds, and the nesting of saved drawing states, are those of every
// metafile renderer. libwmf reads the bytes through our reader, which polls the stop control
// every few kilobytes: its scan has no other hook, and its playback reports only per record.
//
// libwmf draws through its bundled gd and hands the result out as a PNG stream, which the PNG
// decoder reads; libwmf needs the URW base-35 fonts (Debian: fonts-urw-base35) even for
// pictures without text.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/metafile_records.h"

#if KARVELO_HAVE_WMF
#include <libwmf/api.h>
#include <libwmf/gd.h>
#endif

namespace karvelo {
namespace {

bool TestWmf(const SourceHead& head) {
  return metafile::IsWmf(head);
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

// libwmf calls this after every record it plays; non-zero ends the walk early.
int PollStop(void* context, float) {
  return static_cast<const DecodeControl*>(context)->StopRequested() ? 1 : 0;
}

// The metafile's bytes as libwmf reads them, a byte at a time. Once the control says stop,
// every read is the end of the data, which ends the scan or playback at once.
struct MetafileReader {
  ByteView file;
  size_t pos = 0;
  const DecodeControl* control = nullptr;
  uint32_t untilPoll = 0;
};

constexpr uint32_t kBytesPerPoll = 4096;

int ReadByte(void* context) {
  auto& r = *static_cast<MetafileReader*>(context);
  if (r.untilPoll-- == 0) {
    r.untilPoll = kBytesPerPoll;
    if (r.control->StopRequested()) return EOF;
  }
  if (r.control->Stopped() || r.pos >= r.file.size()) return EOF;
  return r.file[r.pos++];
}
int SeekTo(void* context, long pos) {
  auto& r = *static_cast<MetafileReader*>(context);
  if (pos < 0 || static_cast<size_t>(pos) > r.file.size()) return -1;
  r.pos = static_cast<size_t>(pos);
  return 0;
}
long Tell(void* context) {
  return static_cast<long>(static_cast<MetafileReader*>(context)->pos);
}

// Why libwmf could not read the records: damage, the renderer's memory, or what else it needs
// (its fonts).
std::string ScanError(wmf_error_t code) {
  switch (code) {
    case wmf_E_BadFormat:
    case wmf_E_EOF:
      return "wmf: the metafile is damaged: the renderer cannot read its records";
    case wmf_E_InsMem:
      return "wmf: out of memory while the renderer read the records";
    default:
      return "wmf: the renderer cannot read the metafile (are the URW base-35 fonts "
             "installed?)";
  }
}

using ApiPtr = std::unique_ptr<wmfAPI, ApiDestroy>;

// libwmf with the gd device, reading `reader`'s metafile and polling `control`.
ApiPtr StartRenderer(MetafileReader& reader, const DecodeControl& control, std::string& error) {
  wmfAPI* raw = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&raw, flags, &options) != wmf_E_None || raw == nullptr) {
    if (raw != nullptr) wmf_api_destroy(raw);
    error = "wmf: cannot start the metafile renderer";
    return nullptr;
  }
  ApiPtr api(raw);
  // libwmf hands the context back untouched.
  wmf_status_function(api.get(), const_cast<DecodeControl*>(&control), PollStop);
  if (wmf_bbuf_input(api.get(), ReadByte, SeekTo, Tell, &reader) != wmf_E_None) {
    error = "wmf: cannot open the metafile";
    return nullptr;
  }
  return api;
}

// The records' bounding box and the canvas they are drawn on, within the limits.
bool MeasureCanvas(wmfAPI* api, ByteView file, const DecodeControl& control, wmfD_Rect& bbox,
                   unsigned int& width, unsigned int& height, std::string& error) {
  if (const wmf_error_t code = wmf_scan(api, 0, &bbox); code != wmf_E_None) {
    error = control.Stopped() ? kStoppedText : ScanError(code);
    return false;
  }
  if (wmf_display_size(api, &width, &height, metafile::kDotsPerInch, metafile::kDotsPerInch) !=
          wmf_E_None ||
      width == 0 || height == 0) {
    error = "wmf: the metafile has no size";
    return false;
  }
  if (!metafile::FitCanvas(file, control, width, height, error)) {
    error = "wmf: " + error;
    return false;
  }
  return true;
}

// The records drawn by the gd device into a PNG file in memory.
bool RenderPng(wmfAPI* api, wmfD_Rect bbox, unsigned int width, unsigned int height,
               const DecodeControl& control, std::vector<uint8_t>& png, std::string& error) {
  wmf_gd_t* device = WMF_GD_GetData(api);
  device->type = wmf_gd_png;
  device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
  device->sink.context = &png;
  device->sink.function = AppendPng;
  device->width = width;
  device->height = height;
  device->bbox = bbox;
  if (wmf_play(api, 0, &bbox) != wmf_E_None || png.empty()) {
    error = control.Stopped() ? kStoppedText : "wmf: cannot render the metafile";
    return false;
  }
  return true;
}

// Over white: the result is 24 bits without an alpha plane.
bool FlattenOverWhite(Image& rendered, const DecodeControl& control, std::string& error) {
  const uint8_t* alpha = rendered.GetAlpha();
  if (alpha == nullptr) return true;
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
  return true;
}

bool LoadWmf(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  if (!TestWmf(file)) {
    error = "wmf: not a windows metafile";
    return false;
  }
  if (!metafile::SavedStatesWithinBound(file, error)) {
    error = "wmf: " + error;
    return false;
  }
  MetafileReader reader{file, 0, &control, kBytesPerPoll};
  const ApiPtr api = StartRenderer(reader, control, error);
  if (!api) return false;
  wmfD_Rect bbox{};
  unsigned int width = 0, height = 0;
  if (!MeasureCanvas(api.get(), file, control, bbox, width, height, error)) return false;
  std::vector<uint8_t> png;
  if (!RenderPng(api.get(), bbox, width, height, control, png, error)) return false;
  Image rendered;
  if (!kPngDecoder.load(png, rendered, control).ok() || rendered.BitsPerPixel() != 24) {
    error = control.Stopped() ? kStoppedText : "wmf: cannot read the rendered picture";
    return false;
  }
  if (!FlattenOverWhite(rendered, control, error)) return false;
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

const Decoder kWmfDecoder = {"wmf", TestWmf, decode::Reported<LoadWmf>};

}  // namespace karvelo
