/*
 * Assembles metafiles as a list of records joined into one buffer. BuildEmf puts a header before
 * the caller's records and an end record after them, then fills in the totals, which are known
 * only once everything is joined.
 */
#include "support/emf_builder.h"

namespace karvelo::testing {
namespace {

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmrSelectObject = 37;
constexpr uint32_t kEmrCreateBrushIndirect = 39;
constexpr uint32_t kEmrRectangle = 43;
// The high bit marks a stock object, which is selected without being created first.
constexpr uint32_t kStockNullPen = 0x80000008;
// A reference device of 960 × 960 pixels on 254 × 254 mm: 96 dots per inch.
constexpr uint32_t kDevicePixels = 960;
constexpr uint32_t kDeviceMm = 254;

void Put32At(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The size counts the 8 bytes of type and size as well, so one parameter makes a record of 12
// bytes.
Bytes EmfRecord(uint32_t type, const std::vector<uint32_t>& params) {
  Bytes out(8 + 4 * params.size(), 0);
  Put32At(out, 0, type);
  Put32At(out, 4, static_cast<uint32_t>(out.size()));
  for (size_t i = 0; i < params.size(); ++i) Put32At(out, 8 + 4 * i, params[i]);
  return out;
}

// Width and height must be at least 1, because the bounds are inclusive and end at width - 1. A
// width of 240 gives a frame of 6350 hundredths of a millimetre.
Bytes BuildEmf(const std::vector<Bytes>& records, uint32_t width, uint32_t height) {
  // Hundredths of a millimetre at 96 dots per inch.
  const auto frame = [](uint32_t pixels) { return pixels * 2540 / 96; };
  std::vector<Bytes> all = {EmfRecord(kEmrHeader,
                                      {0, 0, width - 1, height - 1,         // bounds
                                       0, 0, frame(width), frame(height),  // frame
                                       0x464D4520, 0x10000,                // " EMF", version
                                       0, 0,                               // bytes, records
                                       4,                                  // handles
                                       0, 0, 0,                            // no description
                                       kDevicePixels, kDevicePixels, kDeviceMm, kDeviceMm})};
  all.insert(all.end(), records.begin(), records.end());
  // The last parameter repeats the size of this record, 8 + 3 * 4 = 20.
  all.push_back(EmfRecord(kEmrEof, {0, 16, 20}));
  Bytes out;
  for (const Bytes& record : all) out.insert(out.end(), record.begin(), record.end());
  // Parameters 10 and 11 of the header sit at 8 + 4 * 10 = 48 and at 52. The record count includes
  // the header and the end record.
  Put32At(out, 48, static_cast<uint32_t>(out.size()));
  Put32At(out, 52, static_cast<uint32_t>(all.size()));
  return out;
}

Bytes TwoHalvesEmf() {
  const auto brush = [](uint32_t handle, uint32_t colorRef) {
    return EmfRecord(kEmrCreateBrushIndirect, {handle, 0, colorRef, 0});  // solid
  };
  // With the null pen a rectangle loses its last column and row, so a right edge of 121 fills
  // columns 0 to 119 and the blue half starts cleanly at 120. Colours hold red in the low byte.
  return BuildEmf({EmfRecord(kEmrSelectObject, {kStockNullPen}),
                   brush(1, 0x000000FF),  // red
                   EmfRecord(kEmrSelectObject, {1}),
                   EmfRecord(kEmrRectangle, {0, 0, 121, 121}),
                   brush(2, 0x00FF0000),  // blue
                   EmfRecord(kEmrSelectObject, {2}),
                   EmfRecord(kEmrRectangle, {120, 0, 241, 121})},
                  240, 120);
}

}  // namespace karvelo::testing
