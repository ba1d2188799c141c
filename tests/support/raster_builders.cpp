/*
 * Assembles small image files in memory, field after field, from values the tests fill in. Fields
 * are not checked against each other, while offsets, sizes and the WMF checksum are worked out
 * here. BuildPcx compresses its lines itself through PcxRle, but BuildTga stores its data
 * untouched, so a caller who wants packets runs TgaRle first. BuildIco takes finished images, such
 * as those from IconDib, and BuildWmf takes finished records from WmfRecord.
 */
#include "support/raster_builders.h"

#include <algorithm>

namespace karvelo::testing {

Bytes IconDib(BmpDesc xor_, const std::vector<uint8_t>& andMask) {
  const uint32_t w = static_cast<uint32_t>(xor_.width);
  const uint32_t h = static_cast<uint32_t>(xor_.height);
  // The header counts XOR and AND rows together, so a 32-row icon says 64. The mask is packed with
  // `h`, taken before the doubling.
  xor_.height *= 2;
  const Bytes mask = PackIndexRows(andMask, w, h, 1);
  xor_.pixels.insert(xor_.pixels.end(), mask.begin(), mask.end());
  return BuildDib(xor_);
}

Bytes BuildIco(const std::vector<IconEntry>& entries, uint16_t type) {
  Bytes out;
  Put16(out, 0);
  Put16(out, type);
  Put16(out, static_cast<uint32_t>(entries.size()));
  // Images start after the 6-byte header and the 16-byte entries: with two entries the first lies
  // at 38. The last loop must write the images in directory order, or these offsets point at the
  // wrong ones.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    out.push_back(e.width);
    out.push_back(e.height);
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, e.bpp);
    Put32(out, static_cast<uint32_t>(e.image.size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(e.image.size());
  }
  for (const IconEntry& e : entries) out.insert(out.end(), e.image.begin(), e.image.end());
  return out;
}

Bytes BuildTga(const TgaDesc& s) {
  Bytes out;
  out.push_back(static_cast<uint8_t>(s.id.size()));
  out.push_back(s.mapType);
  out.push_back(s.imageType);
  Put16(out, s.mapFirst);
  Put16(out, s.mapLength);
  out.push_back(s.mapBits);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, s.width);
  Put16(out, s.height);
  out.push_back(s.depth);
  out.push_back(s.descriptor);
  out.insert(out.end(), s.id.begin(), s.id.end());
  out.insert(out.end(), s.map.begin(), s.map.end());
  out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

// `bytes` must not be 0, and an incomplete pixel at the end is dropped. Row width is unknown here,
// so a packet may continue from one row into the next.
Bytes TgaRle(const Bytes& pixels, uint32_t bytes) {
  const size_t n = pixels.size() / bytes;
  auto same = [&](size_t a, size_t b) {
    return std::equal(pixels.begin() + a * bytes, pixels.begin() + (a + 1) * bytes, pixels.begin() + b * bytes);
  };
  Bytes out;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && same(i, i + run)) ++run;
    if (run > 1) {
      // The top bit marks a run and the low seven bits hold its length less one: 3 pixels give
      // 0x82, the limit of 128 gives 0xFF.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels.begin() + i * bytes, pixels.begin() + (i + 1) * bytes);
      i += run;
      continue;
    }
    // A raw packet ends before a pixel that equals its successor, leaving that pair to a run. A B
    // B becomes 0x00 A, then 0x81 B.
    size_t raw = 1;
    while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(static_cast<uint8_t>(raw - 1));
    out.insert(out.end(), pixels.begin() + i * bytes, pixels.begin() + (i + raw) * bytes);
    i += raw;
  }
  return out;
}

uint16_t PcxBytesPerLine(const PcxDesc& s) {
  if (s.bytesPerLine != 0) return s.bytesPerLine;
  const uint32_t bytes = (uint32_t{s.width} * s.bits + 7) / 8;
  // Rounds up to even: 5 pixels of 8 bits need 5 bytes and get 6.
  return static_cast<uint16_t>(bytes + (bytes & 1));
}

Bytes BuildPcx(const PcxDesc& s) {
  Bytes out;
  out.push_back(0x0A);
  out.push_back(s.version);
  out.push_back(s.encoding);
  out.push_back(s.bits);
  Put16(out, 0);
  Put16(out, 0);
  // The header holds the last column and row, not the size, with the first at 0.
  Put16(out, s.width - 1u);
  Put16(out, s.height - 1u);
  Put16(out, 72);
  Put16(out, 72);
  Bytes palette = s.headerPalette;
  palette.resize(48, 0);
  out.insert(out.end(), palette.begin(), palette.end());
  out.push_back(0);
  out.push_back(s.planes);
  Put16(out, PcxBytesPerLine(s));
  Put16(out, 1);
  // The fields above take 70 bytes; zeros fill the header to the 128 at which the scan lines
  // begin.
  out.resize(128, 0);
  const Bytes body = s.encoding == 1 ? PcxRle(s.lines) : s.lines;
  out.insert(out.end(), body.begin(), body.end());
  if (!s.vgaPalette.empty()) {
    out.push_back(0x0C);
    out.insert(out.end(), s.vgaPalette.begin(), s.vgaPalette.end());
  }
  return out;
}

Bytes PcxRle(const Bytes& data) {
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 63 && data[i + run] == data[i]) ++run;
    // A byte from 0xC0 up would be read as a count, so even a single one is written as a run: 0xC5
    // becomes 0xC1 0xC5. The count has six bits, so 100 equal bytes split into 63 and 37.
    if (run > 1 || data[i] >= 0xC0) {
      out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(data[i]);
    } else {
      out.push_back(data[i]);
    }
    i += run;
  }
  return out;
}

void PutWbmpInt(Bytes& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  // Collects seven bits at a time, lowest first, then writes them in reverse with the top bit set
  // on all but the last. 300 gives 0x82 0x2C. The loop runs at least once, so 0 still yields one
  // byte.
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

Bytes BuildWbmp(uint32_t width, uint32_t height, const Bytes& rows) {
  Bytes out = {0, 0};
  PutWbmpInt(out, width);
  PutWbmpInt(out, height);
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

Bytes WmfRecord(uint16_t function, const std::vector<uint16_t>& params) {
  Bytes out;
  // The size counts its own two words and the function word, so two parameters make 5.
  Put32(out, static_cast<uint32_t>(3 + params.size()));
  Put16(out, function);
  for (uint16_t p : params) Put16(out, p);
  return out;
}

Bytes BuildWmf(const std::vector<Bytes>& records, int16_t width, int16_t height, uint16_t inch) {
  Bytes body;
  // Starts at the size of the end record, which is added after the loop.
  size_t maxRecord = 3;
  for (const Bytes& r : records) {
    body.insert(body.end(), r.begin(), r.end());
    maxRecord = std::max(maxRecord, r.size() / 2);
  }
  const Bytes end = WmfRecord(0, {});
  body.insert(body.end(), end.begin(), end.end());
  Bytes out;
  if (width != 0) {
    Put32(out, 0x9AC6CDD7);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint16_t>(width));
    Put16(out, static_cast<uint16_t>(height));
    Put16(out, inch);
    Put32(out, 0);
    // The checksum is the XOR of the ten words before it, read low byte first. It indexes from the
    // start of `out`, so the placeable header has to come first.
    uint16_t sum = 0;
    for (size_t i = 0; i < 10; ++i) sum ^= static_cast<uint16_t>(out[2 * i] | (out[2 * i + 1] << 8));
    Put16(out, sum);
  }
  Put16(out, 1);
  Put16(out, 9);
  Put16(out, 0x0300);
  // Size in words of the 18-byte standard header and the records, without the placeable header: 12
  // when there are no records.
  Put32(out, static_cast<uint32_t>((18 + body.size()) / 2));
  Put16(out, 16);  // object table entries: room for every test's pens and brushes
  Put32(out, static_cast<uint32_t>(maxRecord));
  Put16(out, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace karvelo::testing
