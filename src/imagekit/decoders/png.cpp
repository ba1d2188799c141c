// PNG through libpng: every colour type and bit depth, interlaced or not.
//
//   gray 1-16 bits              8 bits, palette a gray ramp (entry i = i, i, i)
//   palette 1, 4, 8 bits        the same depth and indices; 2 bits become 4
//   palette with tRNS           opacities in the entries' fourth byte, 255 past the table
//   RGB 8/16 bits               24 bits
//   gray+alpha, RGBA, or tRNS   8 or 24 bits plus an alpha plane
//   on gray or RGB
//
// 16-bit samples are scaled to 8. pHYs in pixels per metre is kept. Files whose claimed
// size is beyond what their compressed data could ever expand to are refused before anything
// is allocated for the pixels.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "imagekit/mapped_file.h"
#include "imagekit/pixel_access.h"

namespace karvelo {

namespace {

// Widest and tallest image accepted at all.
constexpr png_uint_32 kMaxDimension = 1000000;
// Deflate cannot expand data by more than about 1032 to 1; a file that claims more pixel
// bytes than that (plus slack for small images) cannot hold them.
constexpr uint64_t kMaxInflateRatio = 1100;
constexpr uint64_t kInflateSlack = 1 << 20;

enum class Layout {
  kDirect,        // libpng's rows are the bitmap's rows
  kTwoBitIndex,   // 2-bit indices, widened to 4 bits
  kGrayAlpha,     // gray, alpha: 8 bits plus alpha plane
  kBgrAlpha,      // blue, green, red, alpha: 24 bits plus alpha plane
};

struct PngReadState {
  ByteView file;
  size_t position = 0;
  size_t releasedUpTo = 0;
  Image* image = nullptr;
  std::vector<uint8_t> staging;
  std::vector<png_bytep> rowPointers;
  char message[200] = {};
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (state->file.size() - state->position < count) png_error(png, "truncated file");
  std::memcpy(out, state->file.data() + state->position, count);
  state->position += count;
  // The file is read once, front to back: hand back what has been read every few megabytes.
  constexpr size_t kReleaseStep = size_t{8} << 20;
  if (state->position - state->releasedUpTo >= kReleaseStep) {
    ReleaseConsumed(state->file, state->file.data() + state->position);
    state->releasedUpTo = state->position;
  }
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "png: %s", text);
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

template <class T>
bool TryResize(std::vector<T>& v, size_t n) {
  try {
    v.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void SetPalette(png_structp png, png_infop info, Image& image, int colourType) {
  RgbQuad* palette = image.GetPalette();
  const uint32_t count = image.GetNumColors();
  if (colourType != PNG_COLOR_TYPE_PALETTE) {
    for (uint32_t i = 0; i < count; ++i) {
      const auto v = static_cast<uint8_t>(i);
      palette[i] = {v, v, v, 0};
    }
    return;
  }
  png_colorp plte = nullptr;
  int plteCount = 0;
  png_get_PLTE(png, info, &plte, &plteCount);
  png_bytep trans = nullptr;
  int transCount = 0;
  const bool hasTrns = png_get_tRNS(png, info, &trans, &transCount, nullptr) != 0 && trans;
  for (uint32_t i = 0; i < count; ++i) {
    RgbQuad entry{};
    if (static_cast<int>(i) < plteCount) {
      entry = {plte[i].blue, plte[i].green, plte[i].red, 0};
    }
    if (hasTrns) entry.reserved = static_cast<int>(i) < transCount ? trans[i] : 255;
    palette[i] = entry;
  }
}

// Moves one decoded row from the staging layout into stored row `row` of the image.
void ConvertRow(const uint8_t* in, Image& image, uint32_t row, Layout layout) {
  const uint32_t width = image.GetWidth();
  uint8_t* out = image.GetBits(row);
  uint8_t* alpha = image.GetAlpha() ? image.GetAlpha() + static_cast<size_t>(row) * width : nullptr;
  switch (layout) {
    case Layout::kTwoBitIndex:
      for (uint32_t x = 0; x < width; ++x) {
        WriteIndex(out, x, 4, static_cast<uint8_t>((in[x >> 2] >> (6 - 2 * (x & 3))) & 3));
      }
      break;
    case Layout::kGrayAlpha:
      for (uint32_t x = 0; x < width; ++x) {
        out[x] = in[2 * x];
        alpha[x] = in[2 * x + 1];
      }
      break;
    case Layout::kBgrAlpha:
      for (uint32_t x = 0; x < width; ++x) {
        out[3 * x] = in[4 * x];
        out[3 * x + 1] = in[4 * x + 1];
        out[3 * x + 2] = in[4 * x + 2];
        alpha[x] = in[4 * x + 3];
      }
      break;
    case Layout::kDirect:
      break;
  }
}

// The decoding steps. Called only from DecodeGuarded; holds no object with a destructor,
// since an error leaves by a jump past this frame.
void DecodeSteps(png_structp png, png_infop info, PngReadState& state) {
  Image& image = *state.image;
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const int colourType = png_get_color_type(png, info);
  const int channels = png_get_channels(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  const uint64_t rawBytes = uint64_t{height} * (1 + (uint64_t{width} * channels * bitDepth + 7) / 8);
  if (rawBytes > uint64_t{state.file.size()} * kMaxInflateRatio + kInflateSlack) {
    png_error(png, "image dimensions exceed what the file can hold");
  }

  uint32_t bpp = 8;
  Layout layout = Layout::kDirect;
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      bpp = bitDepth == 2 ? 4 : static_cast<uint32_t>(bitDepth);
      if (bitDepth == 2) layout = Layout::kTwoBitIndex;
      break;
    case PNG_COLOR_TYPE_GRAY:
      png_set_expand_gray_1_2_4_to_8(png);
      if (hasTrns) {
        png_set_tRNS_to_alpha(png);
        layout = Layout::kGrayAlpha;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      layout = Layout::kGrayAlpha;
      break;
    case PNG_COLOR_TYPE_RGB:
      bpp = 24;
      png_set_bgr(png);
      if (hasTrns) {
        png_set_tRNS_to_alpha(png);
        layout = Layout::kBgrAlpha;
      }
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      bpp = 24;
      png_set_bgr(png);
      layout = Layout::kBgrAlpha;
      break;
    default:
      png_error(png, "unknown colour type");
  }
  if (bitDepth == 16) png_set_scale_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const size_t rowBytes = png_get_rowbytes(png, info);
  if (!image.Create(width, height, bpp)) {
    std::snprintf(state.message, sizeof state.message, "png: %s", image.GetLastError().c_str());
    png_longjmp(png, 1);
  }
  if (layout == Layout::kGrayAlpha || layout == Layout::kBgrAlpha) {
    if (!image.AlphaCreate()) png_error(png, "cannot allocate the alpha plane");
  }
  SetPalette(png, info, image, colourType);
  png_uint_32 xPpm = 0;
  png_uint_32 yPpm = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPpm, &yPpm, &unit) && unit == PNG_RESOLUTION_METER &&
      xPpm > 0 && yPpm > 0 && xPpm <= INT32_MAX && yPpm <= INT32_MAX) {
    image.SetPixelsPerMeter(static_cast<int32_t>(xPpm), static_cast<int32_t>(yPpm));
  }

  if (layout == Layout::kDirect) {
    if (rowBytes > image.GetEffWidth()) png_error(png, "unexpected row size");
    if (!TryResize(state.rowPointers, height)) png_error(png, "out of memory");
    for (png_uint_32 r = 0; r < height; ++r) state.rowPointers[r] = image.GetBits(height - 1 - r);
    png_read_image(png, state.rowPointers.data());
  } else if (passes == 1) {
    // One row at a time through a single buffer.
    if (!TryResize(state.staging, rowBytes)) png_error(png, "out of memory");
    for (png_uint_32 r = 0; r < height; ++r) {
      png_read_row(png, state.staging.data(), nullptr);
      ConvertRow(state.staging.data(), image, height - 1 - r, layout);
    }
  } else {
    // Interlaced passes fill the whole image before any row is final.
    if (!TryResize(state.staging, rowBytes * height) || !TryResize(state.rowPointers, height)) {
      png_error(png, "out of memory");
    }
    for (png_uint_32 r = 0; r < height; ++r) state.rowPointers[r] = &state.staging[r * rowBytes];
    png_read_image(png, state.rowPointers.data());
    for (png_uint_32 r = 0; r < height; ++r) {
      ConvertRow(state.rowPointers[r], image, height - 1 - r, layout);
    }
  }
  png_read_end(png, nullptr);
}

// The one place that catches libpng's jump. No local here has a destructor.
bool DecodeGuarded(png_structp png, png_infop info, PngReadState& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  DecodeSteps(png, info, state);
  return true;
}

class PngReadHandles {
 public:
  explicit PngReadHandles(PngReadState& state) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~PngReadHandles() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  PngReadHandles(const PngReadHandles&) = delete;
  PngReadHandles& operator=(const PngReadHandles&) = delete;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

bool TestPng(ByteView file) {
  return file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0;
}

bool LoadPng(ByteView file, Image& image, std::string& error) {
  PngReadState state;
  state.file = file;
  state.image = &image;
  PngReadHandles handles(state);
  if (!handles.png || !handles.info) {
    error = "png: cannot create the decoder";
    return false;
  }
  png_set_read_fn(handles.png, &state, ReadFromMemory);
  if (!DecodeGuarded(handles.png, handles.info, state)) {
    error = state.message[0] ? state.message : "png: cannot decode";
    image.Destroy();
    return false;
  }
  return true;
}

}  // namespace

const Decoder kPngDecoder = {"png", TestPng, LoadPng};

}  // namespace karvelo
