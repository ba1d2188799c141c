/*
 * Examines PNG files in three ways and encodes PNGs from a description. InspectPng walks the
 * chunks itself to record their order and raw fields, then has libpng decode the pixels from the
 * same bytes. PngcheckAccepts runs the external pngcheck and compares its chunk list with the
 * expected one, both sides seeing a run of IDATs as one. EncodePng goes the other way, from rows
 * and optional chunks to bytes. libpng errors come back by longjmp, which shapes both libpng
 * functions.
 */
#include "support/png_inspect.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "support/temp_dir.h"

namespace karvelo::testing {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reading position that libpng carries through its io pointer; it must outlive the reads.
struct ReadCursor {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

void ReadFromVector(png_structp png, png_bytep out, size_t count) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below runs only when enough bytes remain. `pos` never
  // passes the size, so the subtraction cannot wrap.
  if (cursor->bytes->size() - cursor->pos < count) png_error(png, "unexpected end of file");
  std::memcpy(out, cursor->bytes->data() + cursor->pos, count);
  cursor->pos += count;
}

// Keeps libpng from printing warnings to stderr.
void IgnoreWarning(png_structp, png_const_charp) {}

// Decodes every pixel into one byte per index (colour type 3) or red-green-blue-alpha.
bool DecodePixels(const std::vector<uint8_t>& bytes, PngInspection& out, std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp so that a longjmp does not skip their destructors; the error path
  // returns normally and frees them.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_bytep> pointers;
  // Static storage lets the captureless lambda below write to it, and being thread_local keeps
  // threads apart.
  static thread_local char message[256];
  message[0] = 0;
  png_set_error_fn(
      png, nullptr,
      [](png_structp p, png_const_charp m) {
        std::snprintf(message, sizeof message, "%s", m);
        // A libpng error handler must not return; this jumps to the setjmp below.
        png_longjmp(p, 1);
      },
      IgnoreWarning);
  // Zero on the first pass; a libpng error lands here again with 1, frees both structs and reports
  // the saved message.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = message;
    return false;
  }
  ReadCursor cursor{&bytes, 0};
  png_set_read_fn(png, &cursor, ReadFromVector);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // Spreads indices of 1, 2 or 4 bits to one byte each, so rows can be indexed by x.
  if (type == PNG_COLOR_TYPE_PALETTE && depth < 8) png_set_packing(png);
  if (type != PNG_COLOR_TYPE_PALETTE) {
    // Together these bring the non-palette types to 8-bit RGBA: low-depth grey and tRNS are
    // expanded, 16-bit samples cut to 8, grey tripled, and opaque alpha added where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Needed before the info update so that png_read_image runs all the passes of an interlaced
  // file.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const uint32_t w = png_get_image_width(png, info);
  const uint32_t h = png_get_image_height(png, info);
  // Asked for after png_read_update_info, so it counts the transformed row, such as 4 * w for
  // RGBA.
  const size_t rowBytes = png_get_rowbytes(png, info);
  rows.assign(h, std::vector<uint8_t>(rowBytes));
  for (auto& r : rows) pointers.push_back(r.data());
  png_read_image(png, pointers.data());
  // Reads on to IEND, so damage behind the pixel data is noticed too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out.pixels.clear();
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      if (type == PNG_COLOR_TYPE_PALETTE) {
        out.pixels.push_back(rows[y][x]);
      } else {
        const uint8_t* p = &rows[y][4 * x];
        out.pixels.push_back(p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
      }
    }
  }
  return true;
}

}  // namespace

std::optional<PngInspection> InspectPng(const std::string& path, std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  const std::vector<uint8_t> bytes = ReadBytes(path);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    why = "no PNG signature";
    return std::nullopt;
  }
  PngInspection out;
  size_t pos = 8;
  // A chunk has 12 bytes besides its data: length, type and CRC, 4 each.
  while (pos + 12 <= bytes.size()) {
    const uint32_t length = BigEndian32(&bytes[pos]);
    // Compared by subtraction, which the loop condition keeps from wrapping; adding to `length`
    // could overflow where size_t has 32 bits.
    if (length > bytes.size() - pos - 12) {
      why = "chunk runs past the end";
      return std::nullopt;
    }
    const std::string type(reinterpret_cast<const char*>(&bytes[pos + 4]), 4);
    const uint8_t* data = &bytes[pos + 8];
    out.chunks.push_back(type);
    if (type == "IHDR" && length == 13) {
      out.width = BigEndian32(data);
      out.height = BigEndian32(data + 4);
      out.bitDepth = data[8];
      out.colourType = data[9];
      // Bytes 10 and 11 are the compression and filter methods, which are not recorded.
      out.interlace = data[12];
    } else if (type == "PLTE") {
      for (uint32_t i = 0; i + 3 <= length; i += 3) out.plte.push_back({data[i], data[i + 1], data[i + 2]});
    } else if (type == "bKGD") {
      out.bkgd.assign(data, data + length);
    } else if (type == "pHYs") {
      out.phys.assign(data, data + length);
    }
    // An 8-byte signature and a 13-byte IHDR put the next chunk at 8 + 12 + 13 = 33.
    pos += 12 + length;
    if (type == "IEND") break;
  }
  // The chunk walk does not check CRCs or pixel data; libpng's decode does, and its message goes
  // to `why`.
  if (!DecodePixels(bytes, out, why)) return std::nullopt;
  return out;
}

// Searches the PATH folders in order and returns the first regular file of that name, or "" when
// there is none.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

std::optional<ToolResult> RunPngcheck(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return std::nullopt;  // no pngcheck beside a Windows test program
#else
  const std::string tool = FindProgram("pngcheck");
  if (tool.empty()) return std::nullopt;
  // The path is a test's own temporary file; quote it for the shell all the same.
  std::string quoted = "'";
  // Inside single quotes a quote must be closed, escaped and reopened: a'b becomes 'a'\''b'.
  for (char c : path) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // Standard error is merged in, so pngcheck's complaints reach the failure message.
  const std::string command = "'" + tool + "' -v " + quoted + " 2>&1";
  ToolResult result;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) result.output.append(buffer, n);
  // Ownership is released first so that pclose runs once and its status can be read here.
  const int status = pclose(pipe.release());
  // -1 stands for a program that did not exit normally, such as one ended by a signal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
#endif
}

namespace {
void WriteToVector(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}
// A null flush function would make libpng use its default, which treats the io pointer as a FILE.
void NoFlush(png_structp) {}
}  // namespace

std::vector<uint8_t> EncodePng(const PngSource& source) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // These vectors exist before setjmp, so the throw on the error path destroys them properly.
  std::vector<png_color> plte;
  std::vector<png_bytep> pointers;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("EncodePng failed");
  }
  png_set_write_fn(png, &out, WriteToVector, NoFlush);
  png_set_IHDR(png, info, source.width, source.height, source.bitDepth, source.colourType,
               source.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (const auto& c : source.plte) plte.push_back({c[0], c[1], c[2]});
  if (!plte.empty()) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
  // Per-entry palette alpha takes precedence; the single transparent colour is used only without
  // it.
  if (!source.trnsAlpha.empty()) {
    png_set_tRNS(png, info, source.trnsAlpha.data(), static_cast<int>(source.trnsAlpha.size()),
                 nullptr);
  } else if (source.trnsColour) {
    png_color_16 colour{};
    // The first value serves as grey or as red; libpng writes the fields that the colour type
    // needs.
    colour.gray = (*source.trnsColour)[0];
    colour.red = (*source.trnsColour)[0];
    colour.green = (*source.trnsColour)[1];
    colour.blue = (*source.trnsColour)[2];
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  if (source.physPerMetre) {
    png_set_pHYs(png, info, (*source.physPerMetre)[0], (*source.physPerMetre)[1],
                 PNG_RESOLUTION_METER);
  }
  for (const auto& r : source.rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  // libpng keeps these row pointers and reads through them in png_write_png, so `pointers` and the
  // source rows must live until then.
  png_set_rows(png, info, pointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace karvelo::testing

namespace karvelo::testing {

// Encoders may split the image data freely, so IHDR, IDAT, IDAT, IEND becomes IHDR, IDAT, IEND.
// Only neighbours merge: IDATs parted by another chunk stay separate and show up as a difference.
std::vector<std::string> CollapseIdat(const std::vector<std::string>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) {
    if (c == "IDAT" && !out.empty() && out.back() == "IDAT") continue;
    out.push_back(c);
  }
  return out;
}

::testing::AssertionResult PngcheckAccepts(const std::string& path,
                                           const std::vector<std::string>& chunks) {
#ifdef _WIN32
  // No pngcheck beside a Windows test program; the Linux suite runs it on the same writer.
  (void)path;
  (void)chunks;
  return ::testing::AssertionSuccess();
#endif
  const auto result = RunPngcheck(path);
  // A missing tool fails the check instead of skipping it.
  if (!result) {
    return ::testing::AssertionFailure()
           << "pngcheck is not installed (scripts/install-deps.sh installs it)";
  }
  if (result->status != 0) {
    return ::testing::AssertionFailure() << "pngcheck failed (" << result->status << "):\n"
                                         << result->output;
  }
  // Lines of the form "  chunk IHDR at offset 0x0000c, length 13".
  std::vector<std::string> listed;
  std::stringstream lines(result->output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("chunk ");
    // "chunk " has 6 characters and the type 4, so " at offset " must start 10 after the match;
    // other lines that mention chunks are passed over.
    if (at != std::string::npos && line.find(" at offset ") == at + 10) {
      listed.push_back(line.substr(at + 6, 4));
    }
  }
  if (CollapseIdat(listed) != chunks) {
    return ::testing::AssertionFailure() << "pngcheck lists other chunks:\n" << result->output;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace karvelo::testing
