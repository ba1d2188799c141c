#include "tiling/octree_quantizer.h"
#include "support/result_detail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace karvelo {
namespace {

RgbQuad Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) {
  return RgbQuad{b, g, r, a};
}
RgbQuad Blue(uint8_t b) {
  return RgbQuad{b, 0, 0, 0};
}

std::string Show(const RgbQuad& q) {
  return "(b" + std::to_string(q.blue) + " g" + std::to_string(q.green) + " r" +
         std::to_string(q.red) + " a" + std::to_string(q.reserved) + ")";
}

// A bitmap laid out by hand: the given rows verbatim, `rowBytes` apart (0: the padded row
// size of the depth), and a colour table of any length.
struct DibLayout {
  uint32_t bits = 24;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t rowBytes = 0;
  std::vector<RgbQuad> table{};
};

struct TestBitmap {
  DibLayout layout;
  std::vector<uint8_t> rows;
  PixelView View() const {
    const size_t rowBytes =
        layout.rowBytes != 0 ? layout.rowBytes : EffWidth(layout.bits, layout.width);
    return PixelView{layout.width, layout.height, layout.bits, rowBytes, rows, layout.table};
  }
};

TestBitmap BuildDib(const DibLayout& layout, const std::vector<uint8_t>& rowBytes) {
  return TestBitmap{layout, rowBytes};
}

// A 24-bit bitmap from rows of colours in stored order; fill bytes are 0xEE so that reading
// them as pixels shows as an extra colour.
TestBitmap Dib24(const std::vector<std::vector<RgbQuad>>& rows) {
  const uint32_t width = static_cast<uint32_t>(rows.at(0).size());
  const size_t rowSize = EffWidth(24, width);
  std::vector<uint8_t> bytes;
  for (const auto& row : rows) {
    for (const RgbQuad& c : row) bytes.insert(bytes.end(), {c.blue, c.green, c.red});
    bytes.resize(bytes.size() + rowSize - 3 * width, 0xEE);
  }
  return BuildDib({.bits = 24, .width = width, .height = static_cast<uint32_t>(rows.size())},
                  bytes);
}

TestBitmap Dib24Row(const std::vector<RgbQuad>& row) {
  return Dib24({row});
}

// An 8-bit bitmap of one row from a full 256-entry table.
TestBitmap Dib8Row(std::vector<RgbQuad> table, const std::vector<uint8_t>& indices) {
  table.resize(256);
  std::vector<uint8_t> bytes = indices;
  bytes.resize(EffWidth(8, indices.size()), 0);
  return BuildDib(
      {.bits = 8, .width = static_cast<uint32_t>(indices.size()), .height = 1, .table = table},
      bytes);
}

std::vector<RgbQuad> Blues(std::initializer_list<int> values) {
  std::vector<RgbQuad> out;
  for (int v : values) out.push_back(Blue(static_cast<uint8_t>(v)));
  return out;
}

// Blue 0, 1, 2, 3: two branches at level 7 with two leaves each (the older holding 0 and 1),
// then the branches of blue 4, 6, ..., 26 holding one leaf each: 16 leaves.
std::vector<RgbQuad> SixteenBlues() {
  std::vector<RgbQuad> out = Blues({0, 1, 2, 3});
  for (int b = 4; b <= 26; b += 2) out.push_back(Blue(static_cast<uint8_t>(b)));
  return out;
}

std::vector<RgbQuad> Concat(std::vector<RgbQuad> a, const std::vector<RgbQuad>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<RgbQuad> EvenBlues(int from, int to) {
  std::vector<RgbQuad> out;
  for (int b = from; b <= to; b += 2) out.push_back(Blue(static_cast<uint8_t>(b)));
  return out;
}

void ExpectPalette(const OctreeQuantizer& q, uint32_t room, const std::vector<RgbQuad>& expected,
                   const std::string& label) {
  const RgbQuad canary{0x5A, 0x5A, 0x5A, 0x5A};
  std::vector<RgbQuad> palette(room + 4, canary);
  q.GetColorTable(palette.data());
  for (size_t i = 0; i < palette.size(); ++i) {
    const RgbQuad want = i < expected.size() ? expected[i] : canary;
    EXPECT_EQ(palette[i], want) << label << ": entry " << i << " is " << Show(palette[i])
                                << ", want " << Show(want);
  }
}

struct PaletteCase {
  const char* name;
  uint32_t maxColors;
  std::vector<TestBitmap> dibs;  // fed in this order
  std::vector<RgbQuad> expected;
};

TEST(OctreeQuantizer, PaletteAfterFeeding) {
  std::vector<RgbQuad> truncTable = {Bgra(6, 4, 2, 1), Bgra(7, 5, 3, 2)};
  std::vector<uint8_t> truncIndices = {0, 1};
  for (int b = 16; b <= 44; b += 2) {
    truncIndices.push_back(static_cast<uint8_t>(truncTable.size()));
    truncTable.push_back(Blue(static_cast<uint8_t>(b)));
  }

  const PaletteCase cases[] = {
      {"one colour, with row padding",
       256,
       {Dib24(std::vector<std::vector<RgbQuad>>(3, std::vector<RgbQuad>(5, Bgra(30, 20, 10))))},
       {Bgra(30, 20, 10, 0)}},
      {"tree order: by top bit of red, green, blue, then the next bits",
       256,
       {Dib24Row({Bgra(255, 255, 255), Bgra(0, 0, 255), Bgra(255, 0, 0), Bgra(0, 255, 0),
                  Bgra(0, 0, 0), Bgra(0, 0, 127)})},
       {Bgra(0, 0, 0), Bgra(0, 0, 127), Bgra(255, 0, 0), Bgra(0, 255, 0), Bgra(0, 0, 255),
        Bgra(255, 255, 255)}},
      // The 17th leaf folds every single-leaf branch of level 7, newest first, without
      // lowering the count, then the newest two-leaf branch (2, 3): its average is truncated.
      {"17th colour folds the newest two-leaf branch of the deepest level",
       16,
       {Dib24Row(Concat(SixteenBlues(), Blues({28})))},
       Concat(Blues({0, 1, 2}), EvenBlues(4, 28))},
      // The 18th folds the new single branch, then the last two-leaf one (0, 1). The 19th
      // leaves level 7 without branches: level 6 folds its newest branch (32, single), then
      // the one holding 28 and 30.
      {"further colours fold older branches, then step up a level",
       16,
       {Dib24Row(Concat(SixteenBlues(), Blues({28}))), Dib24Row(Blues({30, 32}))},
       Concat(Concat(Blues({0, 2}), EvenBlues(4, 26)), Blues({29, 32}))},
      // Stored row 0 makes the branch of 2 and 3 first; row 1 then the one of 0 and 1, which
      // is the newest two-leaf branch when blue 28 arrives. Read the other way round, the
      // branch of 2 and 3 would fold instead.
      {"rows in stored order",
       16,
       {Dib24({Concat(Blues({2, 3}), EvenBlues(4, 26)),
               Concat(Blues({0, 1}), std::vector<RgbQuad>(12, Blue(28)))})},
       Concat(Blues({0, 2, 3}), EvenBlues(4, 28))},
      {"truncated averages of all four bytes, alpha from the table",
       16,
       {Dib8Row(truncTable, truncIndices)},
       Concat({Bgra(6, 4, 2, 1)}, EvenBlues(16, 44))},
  };
  for (const PaletteCase& c : cases) {
    OctreeQuantizer q(c.maxColors, 8);
    for (const auto& dib : c.dibs) ASSERT_TRUE(q.ProcessImage(dib.View())) << c.name;
    EXPECT_EQ(q.GetColorCount(), c.expected.size()) << c.name;
    ExpectPalette(q, c.maxColors, c.expected, c.name);
  }
}

TEST(OctreeQuantizer, ColorBitsSetTheLeafLevel) {
  // Blue 0 and 1 differ only in the last bit: 8 levels keep them apart, 7 do not.
  const struct {
    int32_t colorBits;
    uint32_t leaves;
  } cases[] = {{8, 2}, {9, 2}, {-1, 2}, {-100, 2}, {7, 1}, {0, 1}};
  const auto dib = Dib24Row(Blues({0, 1, 1}));
  for (const auto& c : cases) {
    OctreeQuantizer q(256, c.colorBits);
    ASSERT_TRUE(q.ProcessImage(dib.View()));
    EXPECT_EQ(q.GetColorCount(), c.leaves) << "colorBits " << c.colorBits;
  }
  OctreeQuantizer shallow(256, 7);
  shallow.ProcessImage(dib.View());
  ExpectPalette(shallow, 1, {Blue(0)}, "two of three pixels at 1 average to 0 (2 / 3)");
}

TEST(OctreeQuantizer, SameImageTwiceDoublesCounts) {
  const auto dib = Dib24({{Bgra(1, 2, 3), Bgra(200, 100, 50), Bgra(1, 2, 3)},
                          {Bgra(9, 9, 9), Bgra(1, 2, 3), Bgra(200, 100, 50)}});
  OctreeQuantizer q(256, 8);
  ASSERT_TRUE(q.ProcessImage(dib.View()));
  const std::vector<RgbQuad> expected = {Bgra(1, 2, 3), Bgra(9, 9, 9), Bgra(200, 100, 50)};
  ExpectPalette(q, 256, expected, "once");
  std::vector<uint64_t> counts(3);
  q.GetLeafPixelCounts(counts.data());
  EXPECT_EQ(counts, (std::vector<uint64_t>{3, 1, 2}));

  ASSERT_TRUE(q.ProcessImage(dib.View()));
  ExpectPalette(q, 256, expected, "twice");
  q.GetLeafPixelCounts(counts.data());
  EXPECT_EQ(counts, (std::vector<uint64_t>{6, 2, 4}));
}

TEST(OctreeQuantizer, FewerThanSixteenColoursMergeRunsByPixelCount) {
  // Ten colours with i + 1 pixels each; with alpha so that the fourth byte is merged too.
  // Their tree order is 7, 6, 8, 5, 9, 1, 4, 3, 0, 2, so 4 entries take the runs {7, 6},
  // {8, 5, 9}, {1, 4}, {3, 0, 2}, weighted by pixel count (not a plain mean: run 0's blue
  // is (21 × 8 + 52 × 7) / 15 = 35, while (21 + 52) / 2 = 36).
  std::vector<RgbQuad> table;
  std::vector<uint8_t> indices;
  for (int i = 0; i < 10; ++i) {
    table.push_back(Bgra(static_cast<uint8_t>(37 * i * i % 256), static_cast<uint8_t>(200 - 17 * i),
                         static_cast<uint8_t>(10 * i + 5), static_cast<uint8_t>(25 * i)));
    indices.insert(indices.end(), i + 1, static_cast<uint8_t>(i));
  }
  OctreeQuantizer q(4, 8);
  ASSERT_TRUE(q.ProcessImage(Dib8Row(table, indices).View()));
  EXPECT_EQ(q.GetColorCount(), 10u);
  ExpectPalette(
      q, 4,
      {Bgra(35, 88, 70, 163), Bgra(133, 69, 81, 192), Bgra(67, 146, 36, 78), Bgra(94, 161, 27, 56)},
      "10 leaves into 4");

  OctreeQuantizer few(4, 8);
  ASSERT_TRUE(few.ProcessImage(Dib24Row(Blues({9, 3, 3, 6})).View()));
  ExpectPalette(few, 4, Blues({3, 6, 9}), "3 leaves as they are");

  // Below 16 asked, the tree still keeps 16 leaves before folding.
  OctreeQuantizer sixteen(4, 8);
  ASSERT_TRUE(sixteen.ProcessImage(Dib24Row(SixteenBlues()).View()));
  EXPECT_EQ(sixteen.GetColorCount(), 16u);
  ExpectPalette(sixteen, 4, Blues({1, 7, 15, 23}), "16 leaves in runs of 4");
  ASSERT_TRUE(sixteen.ProcessImage(Dib24Row(Blues({28})).View()));
  EXPECT_EQ(sixteen.GetColorCount(), 16u);
}

TEST(OctreeQuantizer, EmptyQuantizerWritesNothing) {
  for (uint32_t maxColors : {256u, 16u, 4u, 0u}) {
    OctreeQuantizer q(maxColors, 8);
    EXPECT_EQ(q.GetColorCount(), 0u);
    ExpectPalette(q, maxColors, {}, "empty, " + std::to_string(maxColors) + " asked");
  }
}

TEST(OctreeQuantizer, RefusedBitmapsAddNothing) {
  const std::vector<uint8_t> rows(64, 0x77);
  const struct {
    const char* name;
    DibLayout layout;
  } cases[] = {
      {"16 bits", {.bits = 16, .width = 2, .height = 2}},
      {"32 bits", {.bits = 32, .width = 2, .height = 2}},
      {"2 bits", {.bits = 2, .width = 2, .height = 2, .table = std::vector<RgbQuad>(4, Blue(1))}},
      {"0 bits", {.bits = 0, .width = 2, .height = 2}},
      {"rows shorter than the height says", {.bits = 24, .width = 2, .height = 9}},
      {"row bytes shorter than a row", {.bits = 24, .width = 4, .height = 2, .rowBytes = 8}},
  };
  for (const auto& c : cases) {
    OctreeQuantizer q(256, 8);
    EXPECT_FALSE(q.ProcessImage(BuildDib(c.layout, rows).View())) << c.name;
    EXPECT_EQ(q.GetColorCount(), 0u) << c.name;
  }
  OctreeQuantizer q(256, 8);
  EXPECT_FALSE(q.ProcessImage(PixelView{}));
}

TEST(OctreeQuantizer, EmptyDimensionsFeedNothing) {
  const std::vector<uint8_t> rows(64, 0x77);
  for (auto [width, height] : {std::pair{0u, 2u}, {2u, 0u}}) {
    OctreeQuantizer q(256, 8);
    EXPECT_EQ(q.ProcessImage(BuildDib({.bits = 24, .width = width, .height = height}, rows).View()),
              1);
    EXPECT_EQ(q.GetColorCount(), 0u) << width << "x" << height;
  }
}

struct IndexedCase {
  const char* name;
  DibLayout layout;
  std::vector<uint8_t> rows;  // stored bytes, fill included
  std::vector<RgbQuad> expected;
  std::vector<uint64_t> counts;
};

TEST(OctreeQuantizer, ReadsPixelsOfEveryDepth) {
  // Table entries whose colours sort in index order; entries at fill positions carry colours
  // of their own, so that reading fill bits or the wrong half of a byte shows.
  std::vector<RgbQuad> table16;
  for (int i = 0; i < 16; ++i) table16.push_back(Bgra(static_cast<uint8_t>(16 * i + 1), 0, 0, 9));

  const IndexedCase cases[] = {
      // Width 3: pixels 1, 0, 1, then 0, 1, 1 from the top bits; the fill bits are all 1.
      {"1 bit, leftmost pixel in the top bit",
       {.bits = 1, .width = 3, .height = 2, .table = {Blue(10), Blue(20)}},
       {0xBF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF},
       {Blue(10), Blue(20)},
       {2, 4}},
      // Width 3: high nibble first; the fourth nibble and the fill bytes name entries 15, 14.
      {"4 bits, high nibble first",
       {.bits = 4, .width = 3, .height = 2, .table = table16},
       {0x12, 0x3F, 0xEE, 0xEE, 0x11, 0x1F, 0xEE, 0xEE},
       {table16[1], table16[2], table16[3]},
       {4, 1, 1}},
      {"8 bits, colour count 0 means the full table",
       {.bits = 8,
        .width = 3,
        .height = 1,
        .table =
            [] {
              std::vector<RgbQuad> t(256, Blue(99));
              t[200] = Bgra(1, 2, 3, 4);
              return t;
            }()},
       {200, 200, 0, 0xEE},
       {Bgra(1, 2, 3, 4), Blue(99)},
       {2, 1}},
      // A larger header: the table follows it and the rows follow the 3 entries; index 7 is
      // past the table and reads as black.
      {"8 bits, 108-byte header, short table",
       {.bits = 8, .width = 5, .height = 1, .table = {Blue(50), Blue(60), Bgra(0, 70, 0, 200)}},
       {2, 1, 7, 1, 1, 0xEE, 0xEE, 0xEE},
       {Blue(0), Blue(60), Bgra(0, 70, 0, 200)},
       {1, 3, 1}},
      {"24 bits after an optional colour table",
       {.bits = 24, .width = 1, .height = 1, .table = {Blue(1), Blue(2)}},
       {5, 6, 7, 0xEE},
       {Bgra(5, 6, 7)},
       {1}},
  };
  for (const IndexedCase& c : cases) {
    OctreeQuantizer q(256, 8);
    ASSERT_TRUE(q.ProcessImage(BuildDib(c.layout, c.rows).View())) << c.name;
    ASSERT_EQ(q.GetColorCount(), c.expected.size()) << c.name;
    ExpectPalette(q, 256, c.expected, c.name);
    std::vector<uint64_t> counts(c.counts.size());
    q.GetLeafPixelCounts(counts.data());
    EXPECT_EQ(counts, c.counts) << c.name;
  }
}

TEST(OctreeQuantizer, ManyColoursStayWithinTheLimit) {
  // Every 24-bit colour class of a gradient tile, fed twice: the tree never keeps more leaves
  // than asked, and every pixel stays counted.
  std::vector<std::vector<RgbQuad>> rows;
  for (int y = 0; y < 64; ++y) {
    std::vector<RgbQuad> row;
    for (int x = 0; x < 64; ++x) {
      row.push_back(Bgra(static_cast<uint8_t>(4 * x), static_cast<uint8_t>(4 * y),
                         static_cast<uint8_t>((x * y) & 0xFF)));
    }
    rows.push_back(row);
  }
  const auto dib = Dib24(rows);
  for (uint32_t limit : {16u, 64u, 256u}) {
    OctreeQuantizer q(limit, 8);
    ASSERT_TRUE(q.ProcessImage(dib.View()));
    ASSERT_TRUE(q.ProcessImage(dib.View()));
    ASSERT_LE(q.GetColorCount(), limit);
    std::vector<uint64_t> counts(q.GetColorCount());
    q.GetLeafPixelCounts(counts.data());
    uint64_t total = 0;
    for (uint64_t n : counts) {
      EXPECT_GT(n, 0u);
      total += n;
    }
    EXPECT_EQ(total, 2u * 64 * 64) << limit;
  }
}

}  // namespace
}  // namespace karvelo
