/*
 * Walks a zip archive from front to back with one cursor and copies its header fields into a
 * ZipLayout for tests to compare. InspectZip takes local entries while their signature is next,
 * then central records, then one end record, and the bytes must stop there. A failure sets the
 * error text and returns whatever was gathered before it. InflateRaw and Crc32Of use zlib, so a
 * caller can check the stored data against the sizes and checksums read here.
 */
#include "support/zip_inspect.h"

#include <zlib.h>


namespace karvelo::testing {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;

// U16, U32, Bytes and Text do not check bounds, so a Has call must cover them first. The vector is
// only referred to and must outlive the cursor.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Has(size_t count) const { return at_ + count <= bytes_.size(); }
  uint64_t at() const { return at_; }
  // Fewer than four bytes left read as 0, which matches none of the signatures, so both loops in
  // InspectZip stop at the end of input.
  uint32_t Peek32() const { return Has(4) ? Little32(&bytes_[at_]) : 0; }
  uint16_t U16() { const uint16_t v = Little16(&bytes_[at_]); at_ += 2; return v; }
  uint32_t U32() { const uint32_t v = Little32(&bytes_[at_]); at_ += 4; return v; }
  std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> out(bytes_.begin() + at_, bytes_.begin() + at_ + count);
    at_ += count;
    return out;
  }
  std::string Text(size_t count) {
    std::string out(bytes_.begin() + at_, bytes_.begin() + at_ + count);
    at_ += count;
    return out;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

}  // namespace

uint32_t Little32(const uint8_t* at) {
  // The casts come first because a byte of 0x80 or more shifted by 24 would overflow an int. Bytes
  // 50 4B 03 04 give 0x04034B50.
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

uint16_t Little16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

ZipLayout InspectZip(const std::vector<uint8_t>& bytes) {
  ZipLayout layout;
  Cursor in(bytes);
  while (in.Peek32() == kLocalSignature) {
    // The fixed part is 30 bytes with the signature, so this check covers the reads down to
    // extraLength.
    if (!in.Has(30)) return layout.error = "local header cut short", layout;
    ZipLocalHeader h;
    h.offset = in.at();
    in.U32();
    h.versionNeeded = in.U16();
    h.flags = in.U16();
    h.method = in.U16();
    h.dosDateTime = in.U32();
    h.crc = in.U32();
    h.compressedSize = in.U32();
    h.uncompressedSize = in.U32();
    const uint16_t nameLength = in.U16();
    const uint16_t extraLength = in.U16();
    if (!in.Has(size_t{nameLength} + extraLength + h.compressedSize)) {
      return layout.error = "local entry cut short", layout;
    }
    h.name = in.Text(nameLength);
    h.extra = in.Bytes(extraLength);
    h.data = in.Bytes(h.compressedSize);
    layout.locals.push_back(std::move(h));
  }
  while (in.Peek32() == kCentralSignature) {
    if (!in.Has(46)) return layout.error = "central record cut short", layout;
    ZipCentralRecord c;
    in.U32();
    c.versionMadeBy = in.U16();
    c.versionNeeded = in.U16();
    c.flags = in.U16();
    c.method = in.U16();
    c.dosDateTime = in.U32();
    c.crc = in.U32();
    c.compressedSize = in.U32();
    c.uncompressedSize = in.U32();
    const uint16_t nameLength = in.U16();
    const uint16_t extraLength = in.U16();
    const uint16_t commentLength = in.U16();
    c.diskStart = in.U16();
    c.internalAttributes = in.U16();
    c.externalAttributes = in.U32();
    c.localHeaderOffset = in.U32();
    if (!in.Has(size_t{nameLength} + extraLength + commentLength)) {
      return layout.error = "central record cut short", layout;
    }
    c.name = in.Text(nameLength);
    c.extra = in.Bytes(extraLength);
    c.comment = in.Text(commentLength);
    layout.centrals.push_back(std::move(c));
  }
  if (in.Peek32() != kEndSignature || !in.Has(22)) {
    return layout.error = "no end record where the central directory ends", layout;
  }
  in.U32();
  layout.end.disk = in.U16();
  layout.end.directoryDisk = in.U16();
  layout.end.entriesOnDisk = in.U16();
  layout.end.entries = in.U16();
  layout.end.directorySize = in.U32();
  layout.end.directoryOffset = in.U32();
  layout.end.commentLength = in.U16();
  // The end record's comment is not skipped, so an archive that has one fails here too.
  if (in.at() != bytes.size()) layout.error = "bytes after the end record";
  return layout;
}

std::string InflateRaw(const std::vector<uint8_t>& data, bool& ok) {
  z_stream z{};
  ok = false;
  // Negative window bits select raw deflate, without zlib's header and checksum.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return {};
  std::string out;
  std::vector<unsigned char> input(data.begin(), data.end());
  z.next_in = input.data();
  z.avail_in = static_cast<uInt>(input.size());
  unsigned char chunk[16384];
  int status = Z_OK;
  // Input that stops early makes inflate return Z_BUF_ERROR once no progress is possible, which
  // ends the loop.
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(chunk), sizeof chunk - z.avail_out);
  }
  // Bytes left over after the final block also count as failure.
  ok = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

uint32_t Crc32Of(std::string_view bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                     static_cast<uInt>(bytes.size())));
}

}  // namespace karvelo::testing
