// JPEG through libjpeg(-turbo): baseline, extended, progressive and arithmetic-coded files,
// restart markers, gray (8-bit image with a gray ramp), YCbCr/RGB (24-bit), CMYK and YCCK
// (24-bit; values taken as inverted when an Adobe marker is present, as Adobe writers store
// them). Pixels as stored: no EXIF orientation is applied. libjpeg repairs damaged data and
// says so in a warning (corrupt entropy data, data that ends early); such a warning fails the
// load, and band-wise the band that meets it, at the row being decoded. Extraneous bytes
// before a marker outside the image's entropy data are harmless and pass. Band-wise, the
// file is read through a source manager of our own, a buffer at a time.
//
// libjpeg reports fatal errors by calling error_exit, which must not return. Ours longjmps
// back into RunStep, the one function here that calls setjmp; the steps it runs hold only
// plain data, so no destructor is skipped. A stop request leaves the same way, from the
// progress monitor, which libjpeg calls for every iMCU row of a progressive file's coefficient
// pass and for every call that reads scanlines.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h: the warning codes it lists depend on the library's version and options.
#include <jerror.h>

#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/source_file.h"

namespace karvelo {
namespace {

// Every Huffman-coded block costs at least one bit of its DC code, and a block covers at most
// 32 × 32 pixels of the image (8 × 8 scaled by the largest sampling ratio), so a complete
// Huffman JPEG holds at most 8192 pixels per byte.
constexpr uint64_t kJpegPixelsPerByte = 8192;
// A progressive file may split its data into many scans; each one re-walks the coefficient
// buffer. Real encoders use about ten, hostile files thousands.
constexpr int kMaxScans = 500;
// libjpeg's working memory when reading band-wise (sequential files: row buffers only); a
// whole decode gives it what the memory budget leaves beside the bitmap.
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
  bool headerRead = false;
  bool endsEarly = false;  // the data ran out before the image's end
  ByteView file;                  // the whole file in memory, or
  ByteSource* source = nullptr;   // the source read a buffer at a time
  jpeg_source_mgr sourceManager{};
  uint64_t sourceOffset = 0;
  std::vector<JOCTET> sourceBuffer;
  // Row reading: where rows go and how. Rows up to stopLine (exclusive) are read; source row
  // r goes to stored row stopLine - 1 - r of *image (the whole image, or a band ending there).
  Image* image = nullptr;
  uint32_t stopLine = 0;
  uint8_t* cmykRow = nullptr;  // scratch row for 4-component output, else null
  bool adobeInverted = false;
  // Polled from the progress monitor; null when the decode is not to be stopped.
  const DecodeControl* control = nullptr;

  ~Session() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Whether a warning says libjpeg repaired damaged data: the rows it makes from there on are
// not the file's.
bool IsDamage(j_common_ptr cinfo, int code) {
  switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
      return true;
    case JWRN_EXTRANEOUS_DATA: {
      // Inside a scan's entropy data (before a restart marker) bytes were skipped; in the
      // headers or after a scan's last row they are only padding.
      const auto* session = static_cast<const Session*>(cinfo->client_data);
      const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
      return session != nullptr && session->headerRead && d->input_iMCU_row < d->total_iMCU_rows;
    }
    default:
      return false;
  }
}

// Warnings that tell of damage end the decode; the others pass.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level != -1) return;
  ++cinfo->err->num_warnings;
  if (!IsDamage(cinfo, cinfo->err->msg_code)) return;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && cinfo->client_data != nullptr) {
    static_cast<Session*>(cinfo->client_data)->endsEarly = true;
  }
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// The source manager over a ByteSource.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Refills the buffer from the source: the bytes read, or false with the cause in
// s.err.message.
bool ReadSourceBuffer(Session& s, size_t& got) {
  std::string error;
  if (s.source->ReadUpTo(s.sourceOffset, s.sourceBuffer.size(), s.sourceBuffer.data(), got,
                         error)) {
    return true;
  }
  std::snprintf(s.err.message, sizeof s.err.message, "%s", error.c_str());
  return false;
}

// Leaves by a jump on a failed read: this frame holds nothing with a destructor.
boolean FillFromSource(j_decompress_ptr cinfo) {
  auto* s = static_cast<Session*>(cinfo->client_data);
  size_t got = 0;
  if (!ReadSourceBuffer(*s, got)) std::longjmp(s->err.jump, 1);
  if (got == 0) {
    // The end of the file before the end of the image: an end marker in its place, as
    // libjpeg's own sources do, and the warning that marks it as damage.
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEnd;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
  }
  s->sourceOffset += got;
  cinfo->src->next_input_byte = s->sourceBuffer.data();
  cinfo->src->bytes_in_buffer = got;
  return TRUE;
}

void SkipInSource(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& m = *cinfo->src;
  const auto n = static_cast<size_t>(count);
  if (n <= m.bytes_in_buffer) {
    m.next_input_byte += n;
    m.bytes_in_buffer -= n;
    return;
  }
  static_cast<Session*>(cinfo->client_data)->sourceOffset += n - m.bytes_in_buffer;
  m.bytes_in_buffer = 0;
}

void UseSource(Session& s) {
  constexpr size_t kBufferSize = size_t{64} << 10;
  s.sourceBuffer.resize(kBufferSize);
  jpeg_source_mgr& m = s.sourceManager;
  m.init_source = InitSource;
  m.fill_input_buffer = FillFromSource;
  m.skip_input_data = SkipInSource;
  m.resync_to_restart = jpeg_resync_to_restart;
  m.term_source = TermSource;
  m.next_input_byte = nullptr;
  m.bytes_in_buffer = 0;
  s.cinfo.src = &m;
}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (d->input_scan_number > kMaxScans) {
    std::snprintf(err->message, sizeof err->message, "too many scans");
    std::longjmp(err->jump, 1);
  }
  const auto* session = static_cast<const Session*>(cinfo->client_data);
  if (session != nullptr && session->control != nullptr && session->control->StopRequested()) {
    std::snprintf(err->message, sizeof err->message, "%s", kStoppedText);
    std::longjmp(err->jump, 1);
  }
}

// The cause of a failed step. Data that ran out names the row it stopped in: the row being
// read, or while a file of several scans is taken in, the first row of the iMCU row reached.
std::string StepError(const Session& s) {
  if (!s.endsEarly) return std::string("jpeg: ") + s.err.message;
  if (!s.headerRead) return std::string("jpeg: ") + kSourceEndsEarlyText;
  const jpeg_decompress_struct& c = s.cinfo;
  const uint64_t row = s.image != nullptr
                           ? c.output_scanline
                           : uint64_t{c.input_iMCU_row} * c.max_v_samp_factor * DCTSIZE;
  return decode::EndsEarlyText("jpeg", std::min<uint64_t>(row, c.image_height - 1));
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
  s.cinfo.client_data = &s;
  if (s.source != nullptr) {
    UseSource(s);
  } else {
    jpeg_mem_src(&s.cinfo, s.file.data(), static_cast<unsigned long>(s.file.size()));
  }
  jpeg_read_header(&s.cinfo, TRUE);
  s.headerRead = true;
}

void StepStart(Session& s) {
  jpeg_start_decompress(&s.cinfo);
}

void StepReadRows(Session& s) {
  jpeg_decompress_struct& c = s.cinfo;
  Image& image = *s.image;
  const uint32_t stopLine = s.stopLine;
  const uint32_t width = c.output_width;
  while (c.output_scanline < stopLine) {
    uint8_t* dst = image.GetBits(stopLine - 1 - c.output_scanline);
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

bool TestJpeg(const SourceHead& head) {
  const ByteView file = head.bytes;
  return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

// Reads the header (from s.file, or s.source when set), checks the budget and chooses the
// output colours. False with the cause.
bool ReadHeader(Session& s, std::string& error) {
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = OnError;
  s.err.pub.emit_message = OnMessage;
  s.progress.progress_monitor = OnProgress;
  if (!RunStep(s, StepReadHeader)) {
    error = StepError(s);
    return false;
  }
  jpeg_decompress_struct& c = s.cinfo;
  const uint64_t fileSize = s.source != nullptr ? s.source->Size() : s.file.size();
  if (!decode::PixelBudgetOk(c.image_width, c.image_height, fileSize, kJpegPixelsPerByte, "jpeg",
                             error)) {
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
  c.progress = &s.progress;
  c.mem->max_memory_to_use = kMaxWorkMemory;
  return true;
}

bool StartRows(Session& s, std::vector<uint8_t>& cmykRow, std::string& error) {
  jpeg_decompress_struct& c = s.cinfo;
  if (!RunStep(s, StepStart)) {
    error = StepError(s);
    return false;
  }
  if (c.out_color_space == JCS_CMYK) {
    cmykRow.resize(size_t{c.output_width} * 4);
    s.cmykRow = cmykRow.data();
    s.adobeInverted = c.saw_Adobe_marker;
  }
  return true;
}

// libjpeg's working memory for a whole decode: the coefficients of every component when the
// file has several scans, plus row buffers and tables.
uint64_t WorkBytes(const jpeg_decompress_struct& c) {
  uint64_t bytes = (uint64_t{16} << 20) + uint64_t{c.image_width} * 64;
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&c))) return bytes;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& comp = c.comp_info[i];
    // Rounded up to whole iMCUs, as libjpeg allocates them.
    const uint64_t rows = (uint64_t{comp.height_in_blocks} + comp.v_samp_factor - 1) /
                          comp.v_samp_factor * comp.v_samp_factor;
    const uint64_t cols = (uint64_t{comp.width_in_blocks} + comp.h_samp_factor - 1) /
                          comp.h_samp_factor * comp.h_samp_factor;
    bytes += rows * cols * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

bool LoadJpeg(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  auto s = std::make_unique<Session>();
  s->control = &control;
  s->file = file;
  if (!ReadHeader(*s, error)) return false;
  // Refused before libjpeg sets up its buffers: the bitmap of the whole image must fit.
  const uint32_t bpp = s->cinfo.out_color_space == JCS_GRAYSCALE ? 8 : 24;
  if (decode::BitmapBytes(s->cinfo.image_width, s->cinfo.image_height, bpp) >
      decode::kMaxBitmapBytes) {
    error = "jpeg: " + decode::TooLargeText(s->cinfo.image_width, s->cinfo.image_height, bpp);
    return false;
  }
  // The bitmap and libjpeg's working memory (for a progressive file, every coefficient) must
  // fit the budget; libjpeg may then use what the bitmap leaves, so that a file within the
  // budget never needs a backing store.
  const uint64_t bitmapBytes =
      decode::WholeBytes(s->cinfo.image_width, s->cinfo.image_height, bpp, false);
  if (!decode::WithinBudget(control, bitmapBytes + WorkBytes(s->cinfo), "jpeg", error)) {
    return false;
  }
  s->cinfo.mem->max_memory_to_use = static_cast<long>(control.MemoryBudget() - bitmapBytes);
  std::vector<uint8_t> cmykRow;
  if (!StartRows(*s, cmykRow, error)) return false;
  jpeg_decompress_struct& c = s->cinfo;
  const bool gray = c.out_color_space == JCS_GRAYSCALE;
  if (decode::CreateImage(image, c.output_width, c.output_height, gray ? 8 : 24, error) ==
      nullptr) {
    return false;
  }
  if (gray) decode::SetGrayPalette(image, 256);
  s->image = &image;
  s->stopLine = c.output_height;
  if (!RunStep(*s, StepReadRows)) {
    image.Destroy();
    error = StepError(*s);
    return false;
  }
  return true;
}

// Sequential (baseline or extended) files by scanlines; a progressive file needs its whole
// coefficient buffer before the first row is final, so it is decoded whole.
class JpegBandReader final : public decode::TextBandReader {
 public:
  explicit JpegBandReader(std::unique_ptr<Session> s) : s_(std::move(s)) {}

  bool Begin(std::string& error) { return StartRows(*s_, cmykRow_, error); }

  bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                  uint32_t& failedRow) override {
    Session& s = *s_;
    s.image = &band;
    s.stopLine = firstRow + band.GetHeight();
    const bool ok = RunStep(s, StepReadRows);
    if (ok && s.cinfo.output_scanline == s.stopLine) return true;
    failedRow = s.cinfo.output_scanline;
    error = ok ? std::string("jpeg: cannot read the rows") : StepError(s);
    return false;
  }

 private:
  std::unique_ptr<Session> s_;
  std::vector<uint8_t> cmykRow_;
};

std::unique_ptr<BandReader> OpenJpegBands(ByteSource& source, BandHeader& header,
                                          std::string& error, const DecodeControl&) {
  auto s = std::make_unique<Session>();
  s->source = &source;
  if (!ReadHeader(*s, error)) return nullptr;
  if (jpeg_has_multiple_scans(&s->cinfo)) return nullptr;  // decoded whole
  const jpeg_decompress_struct& c = s->cinfo;
  auto reader = std::make_unique<JpegBandReader>(std::move(s));
  if (!reader->Begin(error)) return nullptr;
  header.width = c.output_width;
  header.height = c.output_height;
  header.bpp = c.out_color_space == JCS_GRAYSCALE ? 8 : 24;
  if (header.bpp == 8) header.palette = decode::GrayRamp(256);
  return reader;
}

}  // namespace

const Decoder kJpegDecoder = {"jpeg", TestJpeg, decode::Reported<LoadJpeg>,
                              decode::ReportedBands<OpenJpegBands>};

}  // namespace karvelo
