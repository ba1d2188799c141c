#include "imagekit/nearest_entry.h"

#include <algorithm>
#include <limits>

namespace karvelo {

void NearestEntryFinder::EntryList::Reserve(size_t n) {
  index.reserve(n);
  blue.reserve(n);
  green.reserve(n);
  red.reserve(n);
}

void NearestEntryFinder::EntryList::Append(const EntryList& from, size_t i) {
  index.push_back(from.index[i]);
  blue.push_back(from.blue[i]);
  green.push_back(from.green[i]);
  red.push_back(from.red[i]);
}

NearestEntryFinder::NearestEntryFinder(const RgbQuad* palette, uint32_t count) {
  memoKeys_.fill(kEmpty);
  count = std::min<uint32_t>(count, 256);
  // Colour key above index, sorted: the first of each run of one colour has the lowest index.
  std::array<uint32_t, 256> keyed{};
  for (uint32_t i = 0; i < count; ++i) {
    const RgbQuad& c = palette[i];
    keyed[i] = (uint32_t{c.red} << 24) | (uint32_t{c.green} << 16) | (uint32_t{c.blue} << 8) | i;
  }
  std::sort(keyed.begin(), keyed.begin() + count);
  std::array<bool, 256> kept{};
  for (uint32_t i = 0; i < count; ++i) {
    kept[keyed[i] & 0xFF] = i == 0 || (keyed[i] >> 8) != (keyed[i - 1] >> 8);
  }
  palette_.Reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!kept[i]) continue;
    palette_.index.push_back(static_cast<uint8_t>(i));
    palette_.blue.push_back(palette[i].blue);
    palette_.green.push_back(palette[i].green);
    palette_.red.push_back(palette[i].red);
  }
  bigLists_.Reserve(4096);
  smallLists_.Reserve(4096);
}

namespace {

// Squared distance along one channel from `v` to the farthest and to the nearest value of
// lo … lo + side - 1.
int32_t FarSquare(int32_t v, int32_t lo, int32_t side) {
  const int32_t d = std::max(v - lo, lo + side - 1 - v);
  return d * d;
}
int32_t NearSquare(int32_t v, int32_t lo, int32_t side) {
  const int32_t hi = lo + side - 1;
  const int32_t d = v < lo ? lo - v : (v > hi ? v - hi : 0);
  return d * d;
}

}  // namespace

// An entry can be nearest to a colour of the cell only when its distance to the cell's
// nearest point is at most the smallest distance any entry has to the cell's farthest point:
// beyond that, that entry is closer to every colour of the cell. Entries tied at a colour's
// smallest distance all pass, so the lowest index among them is kept. A list made from the
// list of a cell around this one is exact too: what cannot win in the big cell cannot win in
// a part of it.
NearestEntryFinder::Cell NearestEntryFinder::Candidates(const EntryList& from, uint32_t start,
                                                        uint32_t count, int32_t blue, int32_t green,
                                                        int32_t red, int32_t side, EntryList& to) {
  const int32_t* b = from.blue.data() + start;
  const int32_t* g = from.green.data() + start;
  const int32_t* r = from.red.data() + start;
  int32_t bound = std::numeric_limits<int32_t>::max();
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t far =
        FarSquare(b[i], blue, side) + FarSquare(g[i], green, side) + FarSquare(r[i], red, side);
    bound = std::min(bound, far);
    floor_[i] =
        NearSquare(b[i], blue, side) + NearSquare(g[i], green, side) + NearSquare(r[i], red, side);
  }
  Cell cell{static_cast<uint32_t>(to.index.size()), 0};
  for (uint32_t i = 0; i < count; ++i) {
    if (floor_[i] <= bound) to.Append(from, start + i);
  }
  cell.count = static_cast<uint32_t>(to.index.size()) - cell.start;
  return cell;
}

uint8_t NearestEntryFinder::FirstNearest(const EntryList& list, uint32_t start, uint32_t count,
                                         int32_t blue, int32_t green, int32_t red) {
  const int32_t* b = list.blue.data() + start;
  const int32_t* g = list.green.data() + start;
  const int32_t* r = list.red.data() + start;
  // Smallest distance first, in a loop the compiler can vectorise; then the first entry at it,
  // which has the lowest index.
  int32_t smallest = std::numeric_limits<int32_t>::max();
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t db = b[i] - blue;
    const int32_t dg = g[i] - green;
    const int32_t dr = r[i] - red;
    smallest = std::min(smallest, db * db + dg * dg + dr * dr);
  }
  uint32_t i = 0;
  for (; i + 1 < count; ++i) {
    const int32_t db = b[i] - blue;
    const int32_t dg = g[i] - green;
    const int32_t dr = r[i] - red;
    if (db * db + dg * dg + dr * dr == smallest) break;
  }
  return list.index[start + i];
}

uint8_t NearestEntryFinder::Search(int32_t blue, int32_t green, int32_t red) {
  const auto count = static_cast<uint32_t>(palette_.index.size());
  if (count == 0) return 0;
  const auto ub = static_cast<uint32_t>(blue);
  const auto ug = static_cast<uint32_t>(green);
  const auto ur = static_cast<uint32_t>(red);
  const uint32_t smallIndex = CellOf<kSmallShift>(ub, ug, ur);
  Cell& small = smallCells_[smallIndex];
  if (small.start == kUnbuilt) {
    if (smallSearches_[smallIndex] < kSearchesBeforeList) {
      ++smallSearches_[smallIndex];
      return FirstNearest(palette_, 0, count, blue, green, red);
    }
    Cell& big = bigCells_[CellOf<kBigShift>(ub, ug, ur)];
    constexpr uint32_t kBigMask = ~((1u << kBigShift) - 1);
    constexpr uint32_t kSmallMask = ~((1u << kSmallShift) - 1);
    if (big.start == kUnbuilt) {
      big = Candidates(palette_, 0, count, ub & kBigMask, ug & kBigMask, ur & kBigMask,
                       1 << kBigShift, bigLists_);
    }
    small = Candidates(bigLists_, big.start, big.count, ub & kSmallMask, ug & kSmallMask,
                       ur & kSmallMask, 1 << kSmallShift, smallLists_);
  }
  return FirstNearest(smallLists_, small.start, small.count, blue, green, red);
}

}  // namespace karvelo
