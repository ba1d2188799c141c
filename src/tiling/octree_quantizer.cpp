#include "tiling/octree_quantizer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace karvelo {

namespace {

constexpr uint32_t kBiRgb = 0;  // uncompressed rows

uint32_t CacheSlot(uint32_t rgb, int bits) {
  return (rgb * 0x9E3779B1u) >> (32 - bits);
}

}  // namespace

OctreeQuantizer::OctreeQuantizer(uint32_t maxColors, int32_t colorBits)
    : colorLimit_(maxColors < 16 ? 16 : maxColors),
      outputColorCount_(maxColors),
      // Negative values compare as large unsigned numbers and so also mean 8.
      colorBits_(static_cast<uint32_t>(colorBits) >= 8 ? 8 : colorBits) {}

OctreeQuantizer::~OctreeQuantizer() = default;

uint32_t OctreeQuantizer::GetColorCount() const {
  return leafCount_;
}

// Takes a slot from the free list or from reserved pool capacity; never allocates, so a walk
// that has reserved its nodes beforehand cannot fail half-way and leave a childless branch.
uint32_t OctreeQuantizer::MakeNode(int level) {
  uint32_t index;
  if (!freeNodes_.empty()) {
    index = freeNodes_.back();
    freeNodes_.pop_back();
    nodes_[index] = Node{};
  } else {
    index = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  Node& node = nodes_[index];
  if (level == colorBits_) {
    node.isLeaf = true;
    ++leafCount_;
  } else {
    node.nextReducible = reducibleNodes_[level];
    reducibleNodes_[level] = index;
  }
  return index;
}

void OctreeQuantizer::ReleaseNode(uint32_t index) {
  freeNodes_.push_back(index);
}

// The common case, kept small enough to inline into the pixel loops: the colour's leaf is in
// the cache. A hit makes no leaf, so the limit still holds and nothing folds; a miss takes
// the full insertion.
inline void OctreeQuantizer::Add(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  const uint32_t rgb = (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
  const CacheEntry& cached = cache_[CacheSlot(rgb, kCacheBits)];
  if (cached.generation != generation_ || cached.rgb != rgb) {
    Insert(red, green, blue, alpha);
    return;
  }
  Node& leaf = nodes_[cached.leaf];
  ++leaf.pixelCount;
  leaf.redSum += red;
  leaf.greenSum += green;
  leaf.blueSum += blue;
  leaf.alphaSum += alpha;
}

void OctreeQuantizer::Insert(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  const uint32_t rgb = (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
  CacheEntry& cached = cache_[CacheSlot(rgb, kCacheBits)];
  uint32_t node;
  if (cached.generation == generation_ && cached.rgb == rgb) {
    node = cached.leaf;
  } else {
    // A walk makes at most one node per level. Reserving them first keeps MakeNode from
    // allocating, and the free list can then always take back every node of the pool.
    const size_t spare = freeNodes_.size() + (nodes_.capacity() - nodes_.size());
    if (spare < kLevels) {
      nodes_.reserve(std::max<size_t>(nodes_.capacity() * 2, nodes_.size() + 64));
      freeNodes_.reserve(nodes_.capacity());
      if (nodes_.empty()) nodes_.emplace_back();  // the placeholder behind kNone
    }
    if (root_ == kNone) root_ = MakeNode(0);
    node = root_;
    for (int level = 0; !nodes_[node].isLeaf; ++level) {
      // Slot from bit 7 - level of each channel: red × 4 + green × 2 + blue.
      const int shift = 7 - level;
      const uint32_t slot =
          (((red >> shift) & 1u) << 2) | (((green >> shift) & 1u) << 1) | ((blue >> shift) & 1u);
      uint32_t child = nodes_[node].children[slot];
      if (child == kNone) {
        child = MakeNode(level + 1);
        nodes_[node].children[slot] = child;
      }
      node = child;
    }
    cached = CacheEntry{rgb, node, generation_};
  }

  Node& leaf = nodes_[node];
  ++leaf.pixelCount;
  leaf.redSum += red;
  leaf.greenSum += green;
  leaf.blueSum += blue;
  leaf.alphaSum += alpha;

  // The limit holds between any two pixels, so which branch folds depends on pixel order.
  while (leafCount_ > colorLimit_) {
    if (!ReduceTree()) break;
  }
}

// Folds the newest branch of the deepest level that still has one. Starting at the deepest
// level keeps the merged colours as close as possible: the children of such a branch differ
// only in their lowest bits. All those children are leaves, since no deeper branch is left.
bool OctreeQuantizer::ReduceTree() {
  if (colorBits_ == 0) return false;
  int level = colorBits_ - 1;
  while (level > 0 && reducibleNodes_[level] == kNone) --level;
  const uint32_t index = reducibleNodes_[level];
  if (index == kNone) return false;

  Node& node = nodes_[index];
  reducibleNodes_[level] = node.nextReducible;
  node.nextReducible = kNone;

  uint64_t red = 0, green = 0, blue = 0, alpha = 0;
  uint32_t childCount = 0;
  for (uint32_t& slot : node.children) {
    if (slot == kNone) continue;
    const Node& child = nodes_[slot];
    red += child.redSum;
    green += child.greenSum;
    blue += child.blueSum;
    alpha += child.alphaSum;
    node.pixelCount += child.pixelCount;
    ReleaseNode(slot);
    slot = kNone;
    ++childCount;
  }
  node.isLeaf = true;
  node.redSum = red;
  node.greenSum = green;
  node.blueSum = blue;
  node.alphaSum = alpha;
  // A branch with one child turns into a leaf without lowering the count; the caller then
  // folds the next one.
  leafCount_ -= childCount - 1;

  // Folding released leaves that the colour cache may name.
  if (++generation_ == 0) {
    std::fill_n(cache_.get(), size_t{1} << kCacheBits, CacheEntry{});
    generation_ = 1;
  }
  return true;
}

bool OctreeQuantizer::ProcessImage(const PixelView& view) {
  const uint32_t bits = view.bpp;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
  const uint32_t width = view.width;
  const uint32_t height = view.height;
  if (width == 0 || height == 0) return true;
  const size_t rowSize = view.rowBytes;
  if (rowSize < EffWidth(bits, width) || view.pixels.size() / rowSize < height) return false;
  const uint8_t* pixels = view.pixels.data();

  // Indices past a short colour table read as black with a fourth byte of 0.
  std::array<RgbQuad, 256> table{};
  if (bits <= 8) {
    const size_t readable = std::min<size_t>(view.palette.size(), size_t{1} << bits);
    std::copy_n(view.palette.begin(), readable, table.begin());
  }

  try {
    if (!cache_) cache_ = std::make_unique<CacheEntry[]>(size_t{1} << kCacheBits);
    // Rows in stored order (bottom row first in a bottom-up bitmap), pixels left to right.
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = pixels + rowSize * y;
      switch (bits) {
        case 24:
          for (const uint8_t* p = row; p != row + 3 * size_t{width}; p += 3) {
            Add(p[2], p[1], p[0], 0);
          }
          break;
        case 8:
          for (uint32_t x = 0; x < width; ++x) {
            const RgbQuad& c = table[row[x]];
            Add(c.red, c.green, c.blue, c.reserved);
          }
          break;
        case 4:
          for (uint32_t x = 0; x < width; ++x) {
            const uint8_t byte = row[x >> 1];
            const RgbQuad& c = table[(x & 1) ? (byte & 0x0F) : (byte >> 4)];
            Add(c.red, c.green, c.blue, c.reserved);
          }
          break;
        default:  // 1
          for (uint32_t x = 0; x < width; ++x) {
            const RgbQuad& c = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
            Add(c.red, c.green, c.blue, c.reserved);
          }
          break;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Depth first, child slots 0 to 7: sorts the colours by the top bit of red, green, blue, then
// by each next bit.
void OctreeQuantizer::CollectLeaves(uint32_t node, RgbQuad* palette, uint64_t* counts,
                                    uint32_t capacity, uint32_t& index) const {
  if (node == kNone) return;
  const Node& n = nodes_[node];
  if (!n.isLeaf) {
    for (uint32_t child : n.children) CollectLeaves(child, palette, counts, capacity, index);
    return;
  }
  if (index >= capacity) return;
  if (palette != nullptr) {
    // Truncating averages; a leaf always holds at least one pixel.
    palette[index] = RgbQuad{static_cast<uint8_t>(n.blueSum / n.pixelCount),
                             static_cast<uint8_t>(n.greenSum / n.pixelCount),
                             static_cast<uint8_t>(n.redSum / n.pixelCount),
                             static_cast<uint8_t>(n.alphaSum / n.pixelCount)};
  }
  if (counts != nullptr) counts[index] = n.pixelCount;
  ++index;
}

void OctreeQuantizer::GetColorTable(RgbQuad* palette) const {
  uint32_t index = 0;
  if (outputColorCount_ >= 16) {
    CollectLeaves(root_, palette, nullptr, leafCount_, index);
    return;
  }

  // Fewer than 16 colours asked: the tree keeps up to 16 leaves, which are merged here into
  // runs of neighbours in tree order, each weighted by its pixel count.
  std::array<RgbQuad, 16> leaves{};
  std::array<uint64_t, 16> counts{};
  CollectLeaves(root_, leaves.data(), counts.data(), 16, index);
  const uint32_t leafCount = index;
  const uint32_t wanted = outputColorCount_;
  if (leafCount <= wanted) {
    std::copy_n(leaves.begin(), leafCount, palette);
    return;
  }
  for (uint32_t j = 0; j < wanted; ++j) {
    const uint32_t begin = j * leafCount / wanted;
    const uint32_t end = (j + 1) * leafCount / wanted;
    uint64_t blue = 0, green = 0, red = 0, alpha = 0, pixels = 0;
    for (uint32_t i = begin; i < end; ++i) {
      blue += uint64_t{leaves[i].blue} * counts[i];
      green += uint64_t{leaves[i].green} * counts[i];
      red += uint64_t{leaves[i].red} * counts[i];
      alpha += uint64_t{leaves[i].reserved} * counts[i];
      pixels += counts[i];
    }
    palette[j] = RgbQuad{static_cast<uint8_t>(blue / pixels), static_cast<uint8_t>(green / pixels),
                         static_cast<uint8_t>(red / pixels), static_cast<uint8_t>(alpha / pixels)};
  }
}

void OctreeQuantizer::GetLeafPixelCounts(uint64_t* counts) const {
  uint32_t index = 0;
  CollectLeaves(root_, nullptr, counts, leafCount_, index);
}

}  // namespace karvelo
