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
// is allocated for the pixels, and so are rows whose buffers would pass the memory budget
// (the whole budget for a whole decode, a band's share band-wise). Image data that ends
// before the last row fails at the row it stopped in. A whole-image load polls its stop
// control after every row libpng decodes (each pass of an interlaced file included) and
// leaves by libpng's own error jump when it says stop.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <new>
#include <vector>

#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "imagekit/source_file.h"
#include "imagekit/pixel_access.h"

namespace karvelo {

namespace {

// Widest and tallest image accepted at all (libpng's own ceiling too).
constexpr png_uint_32 kMaxDimension = static_cast<png_uint_32>(decode::kMaxDimension);
// Deflate cannot expand data by more than about 1032 to 1; a file that claims more pixel
// bytes than that (plus slack for small images) cannot hold them.
constexpr uint64_t kMaxInflateRatio = 1100;
constexpr uint64_t kInflateSlack = 1 << 20;
// Image data is read in pieces of at most this many bytes, so that data which ends early fails
// near the row where it ends, not at the row that began the chunk.
constexpr size_t kImageDataReadSize = 1024;
// Ancillary chunks that carry no pixels (texts, profiles, palettes of suggestions, metadata).
constexpr png_byte kSkippedChunks[] = "eXIf\0hIST\0iCCP\0iTXt\0pCAL\0sCAL\0sPLT\0tEXt\0zTXt";

enum class Layout {
  kDirect,       // libpng's rows are the bitmap's rows
  kTwoBitIndex,  // 2-bit indices, widened to 4 bits
  kGrayAlpha,    // gray, alpha: 8 bits plus alpha plane
  kBgrAlpha,     // blue, green, red, alpha: 24 bits plus alpha plane
};

struct PngReadState {
  ByteView file;  // the whole file in memory, or
  std::optional<SourceCursor> cursor;  // the source, read front to back
  uint64_t fileSize = 0;
  size_t position = 0;
  Image* image = nullptr;
  std::vector<uint8_t> staging;
  std::vector<png_bytep> rowPointers;
  const DecodeControl* control = nullptr;  // polled by a whole-image load; null = never stops
  bool bandWise = false;                   // rows are held a band at a time
  bool inRows = false;                     // the header is read: rows are being decoded
  bool endsEarly = false;                  // the data ran out
  uint32_t row = 0;                        // the image row being decoded
  char message[200] = {};
  char readError[200] = {};
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (state->file.size() - state->position < count) {
    state->endsEarly = true;
    png_error(png, kSourceEndsEarlyText);
  }
  std::memcpy(out, state->file.data() + state->position, count);
  state->position += count;
}

// The next `count` bytes of the source; false with the cause in state.readError.
bool ReadSourceBytes(PngReadState& state, png_bytep out, size_t count) {
  std::string error;
  if (state.cursor->Read(out, count, error)) return true;
  state.endsEarly = error == kSourceEndsEarlyText;
  std::snprintf(state.readError, sizeof state.readError, "%s", error.c_str());
  return false;
}

// libpng's read callback over the source. png_error leaves by a jump: this frame holds nothing
// with a destructor.
void ReadFromSource(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (!ReadSourceBytes(*state, out, count)) png_error(png, state->readError);
}

// libpng's text when the image data chunks end before the last row.
constexpr const char* kNotEnoughDataText = "Not enough image data";

// The failure's text into state.message: data that ran out while rows were being decoded
// names the row. A function of its own, so that no string lives in a frame that libpng's
// jump passes.
void PutErrorText(PngReadState& state, const char* text) {
  if (std::strcmp(text, kNotEnoughDataText) == 0) state.endsEarly = true;
  const std::string message = state.endsEarly && state.inRows
                                  ? decode::EndsEarlyText("png", state.row)
                                  : std::string("png: ") + text;
  std::snprintf(state.message, sizeof state.message, "%s", message.c_str());
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp text) {
  PutErrorText(*static_cast<PngReadState*>(png_get_error_ptr(png)), text);
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// Leaves through libpng's error jump with a text naming what could not be allocated.
[[noreturn]] void OutOfMemory(png_structp png, PngReadState& state, const char* what,
                              uint64_t bytes) {
  std::snprintf(state.message, sizeof state.message, "png: out of memory for %s (%llu bytes)",
                what, static_cast<unsigned long long>(bytes));
  png_longjmp(png, 1);
}

// Leaves through libpng's error jump when the control says stop. Only from guarded steps and
// libpng's callbacks.
void PollStop(png_structp png, PngReadState& state) {
  if (state.control == nullptr || !state.control->StopRequested()) return;
  std::snprintf(state.message, sizeof state.message, "%s", kStoppedText);
  png_longjmp(png, 1);
}

// libpng calls this after every row it has decoded, with the row that comes next (an image
// row: interlaced passes are walked over the whole height).
void OnRowDone(png_structp png, png_uint_32 next, int) {
  auto& state = *static_cast<PngReadState*>(png_get_io_ptr(png));
  state.row = next;
  PollStop(png, state);
}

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

// What the header decides.
struct PngLayout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colourType = 0;
  uint32_t bpp = 8;
  Layout layout = Layout::kDirect;
  int passes = 1;
  size_t rowBytes = 0;
};

// The bytes of one decoded row that ConvertRow reads for a staged layout.
uint64_t StagedRowBytes(const PngLayout& l) {
  switch (l.layout) {
    case Layout::kTwoBitIndex:
      return (uint64_t{l.width} + 3) / 4;
    case Layout::kGrayAlpha:
      return uint64_t{l.width} * 2;
    case Layout::kBgrAlpha:
      return uint64_t{l.width} * 4;
    case Layout::kDirect:
      break;
  }
  return 0;
}

// The pixel budget's verdict, its text into state.message; a function of its own, so that no
// string of it lives in a frame that libpng's jump passes.
bool PixelBudgetInto(png_uint_32 width, png_uint_32 height, PngReadState& state) {
  std::string error;
  if (decode::PixelBudgetOk(width, height, state.fileSize, kMaxInflateRatio * 8, "png", error)) {
    return true;
  }
  std::snprintf(state.message, sizeof state.message, "%s", error.c_str());
  return false;
}

// The memory budget's verdict on a whole decode that also holds `staging` bytes of decoded
// rows, its refusal into state.message. No control: no budget.
bool MemoryBudgetInto(const PngLayout& l, uint64_t staging, PngReadState& state) {
  if (state.control == nullptr) return true;
  const bool alpha = l.layout == Layout::kGrayAlpha || l.layout == Layout::kBgrAlpha;
  const uint64_t bytes = decode::WholeBytes(l.width, l.height, l.bpp, alpha,
                                            staging + uint64_t{l.height} * sizeof(png_bytep));
  std::string error;
  if (decode::WithinBudget(*state.control, bytes, "png", error)) return true;
  std::snprintf(state.message, sizeof state.message, "%s", error.c_str());
  return false;
}

// Bytes that decoding one row takes: libpng's two row buffers at the widest pixel its
// transforms pass through (16-bit samples before they are scaled, tRNS expanded to alpha),
// a staging row, and the bitmap row with its alpha (at most 4 bytes a pixel each).
uint64_t RowWorkBytes(png_uint_32 width, int colourType, int bitDepth, int channels, bool trns) {
  const uint64_t widestBits =
      colourType == PNG_COLOR_TYPE_PALETTE
          ? uint64_t(bitDepth)
          : uint64_t(channels + (trns ? 1 : 0)) * uint64_t(std::max(bitDepth, 8));
  const uint64_t libpngRow = (uint64_t{width} * widestBits + 7) / 8 + 49;
  return 2 * libpngRow + 8 * uint64_t{width};
}

// The budget's verdict on the row buffers libpng is about to reserve, before it does: a band's
// share of the budget band-wise, else the whole picture with them. Its refusal into
// state.message. No control: no budget.
bool RowBudgetInto(const PngLayout& l, uint64_t rowWork, bool alpha, PngReadState& state) {
  if (state.control == nullptr) return true;
  std::string error;
  if (state.bandWise) {
    if (rowWork <= decode::BandBudget(*state.control)) return true;
    error = decode::RowOverBudgetText("png", l.width, rowWork, *state.control);
  } else if (decode::WithinBudget(*state.control,
                                  decode::WholeBytes(l.width, l.height, l.bpp, alpha, rowWork),
                                  "png", error)) {
    return true;
  }
  std::snprintf(state.message, sizeof state.message, "%s", error.c_str());
  return false;
}

// The header steps: reads the chunks before the image data, checks the budget and sets the
// transforms. Called only from a guarded function; holds no object with a destructor, since an
// error leaves by a jump past this frame.
void HeaderSteps(png_structp png, png_infop info, PngReadState& state, PngLayout& l) {
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  // libpng allocates the whole of some ancillary chunks at the length their header claims,
  // before reading them; none of them matters for the pixels, so they are skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                              static_cast<int>(sizeof kSkippedChunks / 5));
  png_read_info(png, info);

  l.width = png_get_image_width(png, info);
  l.height = png_get_image_height(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  l.colourType = png_get_color_type(png, info);
  const int channels = png_get_channels(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  const uint64_t rawBytes =
      uint64_t{l.height} * (1 + (uint64_t{l.width} * channels * bitDepth + 7) / 8);
  if (rawBytes > state.fileSize * kMaxInflateRatio + kInflateSlack) {
    png_error(png, "image dimensions exceed what the file can hold");
  }
  if (!PixelBudgetInto(l.width, l.height, state)) png_longjmp(png, 1);

  // The transforms asked of libpng; the row layout of the other colour types follows below
  // from what it then says it will deliver.
  switch (l.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      l.bpp = bitDepth == 2 ? 4 : static_cast<uint32_t>(bitDepth);
      if (bitDepth == 2) l.layout = Layout::kTwoBitIndex;
      break;
    case PNG_COLOR_TYPE_GRAY:
      png_set_expand_gray_1_2_4_to_8(png);
      if (hasTrns) png_set_tRNS_to_alpha(png);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      l.bpp = 24;
      png_set_bgr(png);
      if (hasTrns) png_set_tRNS_to_alpha(png);
      break;
    default:
      png_error(png, "unknown colour type");
  }
  if (bitDepth == 16) png_set_scale_16(png);
  const bool alpha = (l.colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
                     (hasTrns && l.colourType != PNG_COLOR_TYPE_PALETTE);
  if (!RowBudgetInto(l, RowWorkBytes(l.width, l.colourType, bitDepth, channels, hasTrns), alpha,
                     state)) {
    png_longjmp(png, 1);
  }
  l.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  state.inRows = true;

  // libpng may drop what was asked of it (a tRNS chunk followed by a PLTE is not expanded to
  // alpha), so the row layout follows what it will deliver, never the request.
  if (l.colourType != PNG_COLOR_TYPE_PALETTE) {
    if (png_get_bit_depth(png, info) != 8) png_error(png, "unexpected sample depth");
    const bool colour = (l.colourType & PNG_COLOR_MASK_COLOR) != 0;
    const int base = colour ? 3 : 1;
    const int delivered = png_get_channels(png, info);
    if (delivered == base) {
      l.layout = Layout::kDirect;
    } else if (delivered == base + 1) {
      l.layout = colour ? Layout::kBgrAlpha : Layout::kGrayAlpha;
    } else {
      png_error(png, "unexpected channel count");
    }
  }
  l.rowBytes = png_get_rowbytes(png, info);
  if (l.rowBytes < StagedRowBytes(l)) png_error(png, "unexpected row size");
}

// Makes the bitmap, with an alpha plane when asked; false with the cause in state.message.
// Its results are gone before the caller may jump out of libpng.
bool CreateBitmap(Image& image, uint32_t width, uint32_t height, uint32_t bpp, bool alpha,
                  PngReadState& state) {
  Result<void> made = Ok();
  if (Result<uint8_t*> bits = image.Create(width, height, bpp); !bits) {
    made = std::move(bits).error();
  } else if (alpha) {
    made = image.AlphaCreate();
  }
  if (made) return true;
  std::snprintf(state.message, sizeof state.message, "png: %s", made.error().detail.c_str());
  return false;
}

// Makes the image (whole, or a one-row prototype for a band header) with its palette.
void CreateSteps(png_structp png, png_infop info, PngReadState& state, const PngLayout& l,
                 uint32_t height) {
  Image& image = *state.image;
  if (decode::BitmapBytes(l.width, height, l.bpp) > decode::kMaxBitmapBytes) {
    std::snprintf(state.message, sizeof state.message, "png: %s",
                  decode::TooLargeText(l.width, height, l.bpp).c_str());
    png_longjmp(png, 1);
  }
  const bool alpha = l.layout == Layout::kGrayAlpha || l.layout == Layout::kBgrAlpha;
  if (!CreateBitmap(image, l.width, height, l.bpp, alpha, state)) png_longjmp(png, 1);
  SetPalette(png, info, image, l.colourType);
}

// The decoding steps of the whole image. Called only from DecodeGuarded, with the same rule.
void DecodeSteps(png_structp png, png_infop info, PngReadState& state) {
  PngLayout l;
  HeaderSteps(png, info, state, l);
  const uint64_t staging = l.layout == Layout::kDirect ? 0
                           : l.passes == 1            ? l.rowBytes
                                                      : uint64_t{l.rowBytes} * l.height;
  if (!MemoryBudgetInto(l, staging, state)) png_longjmp(png, 1);
  CreateSteps(png, info, state, l, l.height);
  Image& image = *state.image;
  const png_uint_32 height = l.height;
  const size_t rowBytes = l.rowBytes;
  png_uint_32 xPpm = 0;
  png_uint_32 yPpm = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPpm, &yPpm, &unit) && unit == PNG_RESOLUTION_METER && xPpm > 0 &&
      yPpm > 0 && xPpm <= INT32_MAX && yPpm <= INT32_MAX) {
    image.SetPixelsPerMeter(static_cast<int32_t>(xPpm), static_cast<int32_t>(yPpm));
  }

  if (l.layout == Layout::kDirect) {
    if (rowBytes > image.RowBytes()) png_error(png, "unexpected row size");
    if (!TryResize(state.rowPointers, height)) OutOfMemory(png, state, "row pointers", uint64_t{height} * sizeof(png_bytep));
    for (png_uint_32 r = 0; r < height; ++r) state.rowPointers[r] = image.GetBits(height - 1 - r);
    png_read_image(png, state.rowPointers.data());
  } else if (l.passes == 1) {
    // One row at a time through a single buffer.
    if (!TryResize(state.staging, rowBytes)) OutOfMemory(png, state, "one row", rowBytes);
    for (png_uint_32 r = 0; r < height; ++r) {
      png_read_row(png, state.staging.data(), nullptr);
      ConvertRow(state.staging.data(), image, height - 1 - r, l.layout);
    }
  } else {
    // Interlaced passes fill the whole image before any row is final.
    if (!TryResize(state.staging, rowBytes * height) || !TryResize(state.rowPointers, height)) {
      OutOfMemory(png, state, "the interlaced rows", uint64_t{rowBytes} * height);
    }
    for (png_uint_32 r = 0; r < height; ++r) state.rowPointers[r] = &state.staging[r * rowBytes];
    png_read_image(png, state.rowPointers.data());
    for (png_uint_32 r = 0; r < height; ++r) {
      PollStop(png, state);
      ConvertRow(state.rowPointers[r], image, height - 1 - r, l.layout);
    }
  }
  state.inRows = false;
  png_read_end(png, nullptr);
}

// The one place that catches libpng's jump for a whole image. No local here has a destructor.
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

bool TestPng(const SourceHead& head) {
  const ByteView file = head.bytes;
  return file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0;
}

bool LoadPng(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  PngReadState state;
  state.file = file;
  state.fileSize = file.size();
  state.image = &image;
  state.control = &control;
  PngReadHandles handles(state);
  if (!handles.png || !handles.info) {
    error = "png: cannot create the decoder";
    return false;
  }
  png_set_read_fn(handles.png, &state, ReadFromMemory);
  png_set_read_status_fn(handles.png, OnRowDone);
  png_set_compression_buffer_size(handles.png, kImageDataReadSize);
  if (!DecodeGuarded(handles.png, handles.info, state)) {
    error = state.message[0] ? state.message : "png: cannot decode";
    image.Destroy();
    return false;
  }
  return true;
}

// Non-interlaced files row by row; an interlaced file is decoded whole.
class PngBandReader final : public decode::TextBandReader {
 public:
  PngBandReader() : handles_(state_) {}

  bool Open(ByteSource& source, BandHeader& header, std::string& error,
            const DecodeControl& control) {
    state_.cursor.emplace(source);
    state_.fileSize = source.Size();
    if (!handles_.png || !handles_.info) {
      error = "png: cannot create the decoder";
      return false;
    }
    png_set_read_fn(handles_.png, &state_, ReadFromSource);
    png_set_read_status_fn(handles_.png, OnRowDone);
    png_set_compression_buffer_size(handles_.png, kImageDataReadSize);
    Image prototype;
    state_.image = &prototype;
    state_.bandWise = true;
    state_.control = &control;  // for the budget only: bands are stopped between reads
    const bool opened = OpenGuarded(handles_.png, handles_.info, state_, layout_);
    state_.control = nullptr;
    if (!opened) {
      error = state_.message[0] ? state_.message : "png: cannot decode";
      return false;
    }
    state_.image = nullptr;
    if (layout_.passes != 1) return false;
    if (layout_.layout == Layout::kDirect &&
        layout_.rowBytes > EffWidth(layout_.bpp, layout_.width)) {
      error = "png: unexpected row size";
      return false;
    }
    if (layout_.layout != Layout::kDirect && !TryResize(state_.staging, layout_.rowBytes)) {
      error = "png: out of memory for a row of " + std::to_string(layout_.rowBytes) + " bytes";
      return false;
    }
    header.width = layout_.width;
    header.height = layout_.height;
    header.bpp = layout_.bpp;
    if (const RgbQuad* palette = prototype.GetPalette()) {
      header.palette.assign(palette, palette + prototype.GetNumColors());
    }
    header.alpha = prototype.HasAlpha();
    return true;
  }

  bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                  uint32_t& failedRow) override {
    state_.image = &band;
    next_ = firstRow;
    const bool ok = RowsGuarded(*this, firstRow + band.GetHeight());
    state_.image = nullptr;
    if (ok) return true;
    failedRow = next_;
    error = state_.message[0] ? state_.message : "png: cannot decode";
    return false;
  }

 private:
  // The header steps behind their own setjmp.
  static bool OpenGuarded(png_structp png, png_infop info, PngReadState& state, PngLayout& l) {
    if (setjmp(png_jmpbuf(png))) return false;
    HeaderSteps(png, info, state, l);
    CreateSteps(png, info, state, l, 1);
    return true;
  }

  // Rows up to `stop` into the band, and the chunks after the image data once the last row is
  // in (the whole-image load reads them too, and fails when they are damaged).
  static void RowSteps(PngBandReader& r, uint32_t stop) {
    Image& band = *r.state_.image;
    const uint32_t first = r.next_;
    const uint32_t rows = band.GetHeight();
    for (; r.next_ < stop; ++r.next_) {
      const uint32_t stored = rows - 1 - (r.next_ - first);
      if (r.layout_.layout == Layout::kDirect) {
        png_read_row(r.handles_.png, band.GetBits(stored), nullptr);
      } else {
        png_read_row(r.handles_.png, r.state_.staging.data(), nullptr);
        ConvertRow(r.state_.staging.data(), band, stored, r.layout_.layout);
      }
    }
    if (stop == r.layout_.height) {
      r.state_.inRows = false;
      png_read_end(r.handles_.png, nullptr);
    }
  }

  static bool RowsGuarded(PngBandReader& r, uint32_t stop) {
    if (setjmp(png_jmpbuf(r.handles_.png))) return false;
    RowSteps(r, stop);
    return true;
  }

  PngReadState state_;
  PngReadHandles handles_;
  PngLayout layout_;
  uint32_t next_ = 0;
};

std::unique_ptr<BandReader> OpenPngBands(ByteSource& source, BandHeader& header,
                                         std::string& error, const DecodeControl& control) {
  auto reader = std::make_unique<PngBandReader>();
  if (!reader->Open(source, header, error, control)) return nullptr;
  return reader;
}

}  // namespace

const Decoder kPngDecoder = {"png", TestPng, decode::Reported<LoadPng>,
                             decode::ReportedBands<OpenPngBands>};

}  // namespace karvelo
