/*
 * Turns one image row into the filter byte and filtered bytes that a PNG stream holds. Configure
 * decides from the image's shape which filters compete and sizes the buffers; Filter then builds
 * each competing row in scratch_, scores it with SignedMagnitudeSum and copies the winner to the
 * output. No row is remembered between calls, so the caller hands in the unfiltered row above each
 * time.
 */
#include "imagekit/png_filter.h"

#include <cstring>

namespace karvelo {

namespace {

enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The bytes read as two's complement, summed by magnitude: in blocks whose sum fits 16 bits
// (at most 128 a byte), which the compiler adds eight or sixteen bytes at a time, and the
// blocks in 64 bits, so that no row length can overflow.
uint64_t SignedMagnitudeSum(const uint8_t* p, size_t n) {
  constexpr size_t kBlock = 511;  // 511 * 128 < 65,536
  uint64_t sum = 0;
  for (size_t at = 0; at < n; at += kBlock) {
    const size_t end = n - at < kBlock ? n : at + kBlock;
    uint16_t block = 0;
    for (size_t i = at; i < end; ++i) {
      // The negation below happens in int, so byte 0x80, read as -128, counts 128 instead of
      // overflowing.
      const auto v = static_cast<int8_t>(p[i]);
      block = static_cast<uint16_t>(block + (v < 0 ? -v : v));
    }
    sum += block;
  }
  return sum;
}

// The first pixel has no left neighbour, which counts as zero, so its bytes are copied.
// Differences wrap modulo 256: 3 after 5 gives 254, and a decoder's addition wraps back to 3.
void SubRow(const uint8_t* row, size_t n, uint32_t bpp, uint8_t* out) {
  const size_t lead = n < bpp ? n : bpp;
  std::memcpy(out, row, lead);
  for (size_t i = lead; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
}

void UpRow(const uint8_t* row, const uint8_t* above, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
}

void AverageRow(const uint8_t* row, const uint8_t* above, size_t n, uint32_t bpp, uint8_t* out) {
  const size_t lead = n < bpp ? n : bpp;
  for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
  // The sum is taken in 32 bits so that its carry survives the halving: 255 and 255 average to
  // 255, not 127.
  for (size_t i = lead; i < n; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - ((uint32_t{row[i - bpp]} + above[i]) >> 1));
  }
}

void PaethRow(const uint8_t* row, const uint8_t* above, size_t n, uint32_t bpp, uint8_t* out) {
  const size_t lead = n < bpp ? n : bpp;
  // With left and upper-left both zero, the predictor comes down to the byte above.
  for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
  for (size_t i = lead; i < n; ++i) {
    const int a = row[i - bpp];
    const int b = above[i];
    const int c = above[i - bpp];
    const int pa = b > c ? b - c : c - b;  // |p - a| with p = a + b - c
    const int pb = a > c ? a - c : c - a;  // |p - b|
    const int pc = (a + b - 2 * c) < 0 ? 2 * c - a - b : a + b - 2 * c;  // |p - c|
    // Ties must go to a, then b, then c, as decoders choose, or the row decodes wrongly. For a =
    // 10, b = 20, c = 12 the distances are 8, 2 and 6, so b predicts.
    const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    out[i] = static_cast<uint8_t>(row[i] - predictor);
  }
}

}  // namespace

PngRowFilter::PngRowFilter(size_t rowBytes, uint32_t pixelBytes, uint32_t width, uint32_t height,
                           bool adaptive) {
  Configure(rowBytes, pixelBytes, width, height, adaptive);
}

void PngRowFilter::Configure(size_t rowBytes, uint32_t pixelBytes, uint32_t width, uint32_t height,
                             bool adaptive) {
  rowBytes_ = rowBytes;
  pixelBytes_ = pixelBytes;
  trySub_ = adaptive && width > 1;
  tryUp_ = adaptive && height > 1;
  tryAverage_ = tryPaeth_ = adaptive && width > 1 && height > 1;
  if (!adaptive) return;
  if (tryUp_ || tryAverage_ || tryPaeth_) zeros_.assign(rowBytes, 0);
  // Room for four candidates at once; a larger buffer from an earlier image is kept.
  if (scratch_.size() < rowBytes * 4) scratch_.resize(rowBytes * 4);
}

void PngRowFilter::Filter(const uint8_t* row, const uint8_t* previous, uint8_t* out) {
  const size_t n = rowBytes_;
  // The unfiltered row is the first candidate: only a strictly smaller sum displaces it.
  out[0] = kNone;
  std::memcpy(out + 1, row, n);
  // Average and Paeth are on only when both of these are, so this test covers all four.
  if (!trySub_ && !tryUp_) return;

  const uint8_t* above = previous ? previous : zeros_.data();
  uint64_t best = SignedMagnitudeSum(row, n);
  const uint8_t* bestRow = nullptr;
  uint8_t bestType = kNone;
  auto consider = [&](uint8_t type, const uint8_t* candidate) {
    const uint64_t sum = SignedMagnitudeSum(candidate, n);
    if (sum < best) {
      best = sum;
      bestRow = candidate;
      bestType = type;
    }
  };
  // Each candidate has its own row here, so bestRow stays intact while later filters are built.
  uint8_t* candidate = scratch_.data();
  if (trySub_) {
    SubRow(row, n, pixelBytes_, candidate);
    consider(kSub, candidate);
    candidate += n;
  }
  if (tryUp_) {
    UpRow(row, above, n, candidate);
    consider(kUp, candidate);
    candidate += n;
  }
  if (tryAverage_) {
    AverageRow(row, above, n, pixelBytes_, candidate);
    consider(kAverage, candidate);
    candidate += n;
  }
  if (tryPaeth_) {
    PaethRow(row, above, n, pixelBytes_, candidate);
    consider(kPaeth, candidate);
  }
  if (bestRow) {
    out[0] = bestType;
    std::memcpy(out + 1, bestRow, n);
  }
}

}  // namespace karvelo
