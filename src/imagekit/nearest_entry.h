// The palette entry nearest to a colour, for lowering a whole image onto one palette: the
// entry at the smallest squared distance on blue, green and red, the lowest index among equals
// (what an ordered search over all entries gives, with or without its stop at distance 0).
//
// A search over every entry costs 256 distances a pixel, which is all the time on scanned
// maps, where grain makes almost every pixel a colour of its own. So the colour cube is cut
// into cells, and each cell, the first time a colour in it is asked, gets the list of entries
// that can be nearest to some colour inside it: an entry farther from the whole cell than some
// entry is from the cell's farthest corner never wins there. Lists are made in two steps, for
// cells of 32 values a side from the whole palette, then for cells of 16 from the list of the
// big cell around them, so that pure noise, which asks for every cell, pays little for them.
// A map's colours keep to few cells, and a small cell holds a handful of candidates. A cell
// asked for only a few colours is not worth its list: those are searched over the whole
// palette. Colours asked again are answered from a small direct-mapped memo.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imagekit/dib.h"

namespace karvelo {

class NearestEntryFinder {
 public:
  // `count` entries of `palette`, 1 to 256. Holds a copy: the palette may change afterwards.
  NearestEntryFinder(const RgbQuad* palette, uint32_t count);

  uint8_t Find(uint8_t blue, uint8_t green, uint8_t red) {
    const uint32_t key = (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
    const uint32_t slot = (key * 0x9E3779B1u) >> (32 - kMemoBits);
    if (memoKeys_[slot] != key) {
      memoKeys_[slot] = key;
      memoValues_[slot] = Search(blue, green, red);
    }
    return memoValues_[slot];
  }

 private:
  // Entries as parallel arrays, ascending by index.
  struct EntryList {
    std::vector<uint8_t> index;
    std::vector<int32_t> blue, green, red;
    void Reserve(size_t n);
    void Append(const EntryList& from, size_t i);
  };
  // A cell's candidates: `count` entries of a list from `start`.
  struct Cell {
    uint32_t start = kUnbuilt;
    uint32_t count = 0;
  };
  // Cells of 2^shift values a side, per axis 256 >> shift of them, numbered red, green, blue.
  template <uint32_t kShift>
  static uint32_t CellOf(uint32_t blue, uint32_t green, uint32_t red) {
    constexpr uint32_t kPerAxis = 256u >> kShift;
    return ((red >> kShift) * kPerAxis + (green >> kShift)) * kPerAxis + (blue >> kShift);
  }
  static constexpr uint32_t kBigShift = 5;
  static constexpr uint32_t kSmallShift = 4;
  static constexpr uint32_t kUnbuilt = 0xFFFFFFFFu;
  static constexpr uint8_t kSearchesBeforeList = 2;  // whole-palette searches of a small cell
  static constexpr uint32_t kMemoBits = 12;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit key has this value

  uint8_t Search(int32_t blue, int32_t green, int32_t red);
  // The first of the `count` entries of `list` from `start` at the smallest distance.
  static uint8_t FirstNearest(const EntryList& list, uint32_t start, uint32_t count, int32_t blue,
                              int32_t green, int32_t red);
  // Appends to `to` those of the `count` entries of `from` from `start` that can be nearest to
  // a colour of the cube of side `side` whose lowest corner is (blue, green, red).
  Cell Candidates(const EntryList& from, uint32_t start, uint32_t count, int32_t blue,
                  int32_t green, int32_t red, int32_t side, EntryList& to);

  // The distinct colours of the palette, each with the lowest index that holds it: a later
  // entry of the same colour always ties with it and never wins.
  EntryList palette_;
  std::array<Cell, (256u >> kBigShift) * (256u >> kBigShift) * (256u >> kBigShift)> bigCells_{};
  std::array<Cell, (256u >> kSmallShift) * (256u >> kSmallShift) * (256u >> kSmallShift)>
      smallCells_{};
  std::array<uint8_t, (256u >> kSmallShift) * (256u >> kSmallShift) * (256u >> kSmallShift)>
      smallSearches_{};
  EntryList bigLists_, smallLists_;
  std::array<int32_t, 256> floor_{};  // Candidates' scratch: distance to the cell's nearest point
  std::array<uint32_t, 1u << kMemoBits> memoKeys_;
  std::array<uint8_t, 1u << kMemoBits> memoValues_{};
};

}  // namespace karvelo
