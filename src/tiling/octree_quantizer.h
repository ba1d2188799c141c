// Octree colour quantizer: builds a palette of at most the asked number of colours from every
// pixel it has been fed, cumulatively over many bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagekit/dib.h"
#include "imagekit/image.h"

namespace karvelo {

class OctreeQuantizer {
 public:
  // maxColors below 16 keeps up to 16 leaves and merges them when the palette is read.
  // colorBits of 8 or more (or negative) means 8.
  OctreeQuantizer(uint32_t maxColors, int32_t colorBits);
  virtual ~OctreeQuantizer();
  OctreeQuantizer(const OctreeQuantizer&) = delete;
  OctreeQuantizer& operator=(const OctreeQuantizer&) = delete;

  // Adds every pixel of `pixels`. True for 1/4/8/24 bits per pixel; false (nothing added) for
  // other depths, for rows or a palette shorter than the sizes say, and when memory for the
  // tree runs out (the pixels fed before stay counted). Indices past the palette read as
  // black with a fourth byte of 0.
  bool ProcessImage(const PixelView& pixels);
  // Writes the current palette into `palette` (room for the asked number of colours).
  void GetColorTable(RgbQuad* palette) const;
  uint32_t GetColorCount() const;
  // Writes each leaf's pixel count, in the order of the unmerged palette (GetColorCount()
  // entries).
  void GetLeafPixelCounts(uint64_t* counts) const;

 private:
  static constexpr uint32_t kNone = 0;  // node index 0 is never used, so 0 means "no node"
  static constexpr int kLevels = 9;     // tree levels 0 to 8

  struct Node {
    uint64_t redSum = 0;
    uint64_t greenSum = 0;
    uint64_t blueSum = 0;
    uint64_t alphaSum = 0;
    uint64_t pixelCount = 0;
    std::array<uint32_t, 8> children{};
    uint32_t nextReducible = kNone;
    bool isLeaf = false;
  };

  // Remembers which leaf a colour reached, so that runs of one colour skip the walk. Entries
  // are valid only for the generation they were made in; each reduction starts a new one,
  // since folding may release the leaves they name.
  struct CacheEntry {
    uint32_t rgb = 0;
    uint32_t leaf = kNone;
    uint32_t generation = 0;
  };
  static constexpr int kCacheBits = 12;

  uint32_t MakeNode(int level);
  void ReleaseNode(uint32_t index);
  void Add(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);  // cache hit inline
  void Insert(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  bool ReduceTree();  // false when there is no branch left to fold
  void CollectLeaves(uint32_t node, RgbQuad* palette, uint64_t* counts, uint32_t capacity,
                     uint32_t& index) const;

  uint32_t root_ = kNone;
  uint32_t leafCount_ = 0;
  std::array<uint32_t, kLevels> reducibleNodes_{};
  uint32_t colorLimit_;
  uint32_t outputColorCount_;
  int32_t colorBits_;

  std::vector<Node> nodes_;          // the pool; index 0 is a placeholder
  std::vector<uint32_t> freeNodes_;  // released pool slots, reused first
  std::unique_ptr<CacheEntry[]> cache_;
  uint32_t generation_ = 1;
};

}  // namespace karvelo
