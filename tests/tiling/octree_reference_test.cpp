// The quantizer against a plain octree written straight from its rules (no pool, no colour
// cache, no inlined fast path): the same palettes and leaf counts after every bitmap of a run,
// with enough distinct colours to make the tree fold over and over.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tiling/octree_quantizer.h"

namespace karvelo {
namespace {

// leaves_ counts the leaves in the tree, and each reducible_ list chains the branches of one
// level, newest first. Nodes own their children; the list pointers own nothing, so a branch has to
// leave its list before it can be freed.
class PlainOctree {
 public:
  // The tree folds only above 16 leaves even when fewer colours are asked; wanted_ keeps the
  // request for the merge in Palette.
  PlainOctree(uint32_t maxColors, int colorBits)
      : limit_(maxColors < 16 ? 16 : maxColors), wanted_(maxColors), bits_(colorBits) {}

  void Add(uint8_t r, uint8_t g, uint8_t b) {
    std::unique_ptr<Node>* slot = &root_;
    for (int level = 0;; ++level) {
      // Make sets leaf at level bits_, so with 8 bits the loop breaks at level 8, before the shift
      // below could become -1. A folded branch is a leaf too and takes in later colours that reach
      // it.
      if (!*slot) *slot = Make(level);
      Node& node = **slot;
      if (node.leaf) {
        ++node.count;
        node.sum[0] += r;
        node.sum[1] += g;
        node.sum[2] += b;
        break;
      }
      const int shift = 7 - level;
      // One bit of each channel picks the child: red weighs 4, green 2, blue 1. Red 200, green
      // 100, blue 50 go to child 4 at level 0 and child 6 at level 1.
      slot = &node.child[((r >> shift) & 1) << 2 | ((g >> shift) & 1) << 1 | ((b >> shift) & 1)];
    }
    while (leaves_ > limit_) Reduce();
  }

  // Blue, green, red, fourth byte 0, as GetColorTable writes them; merged below 16 colours.
  std::vector<RgbQuad> Palette() const {
    std::vector<RgbQuad> colours;
    std::vector<uint64_t> counts;
    Collect(root_.get(), colours, counts);
    // With 16 or more asked, Add has already held the leaf count to the limit.
    if (wanted_ >= 16 || colours.size() <= wanted_) return colours;
    std::vector<RgbQuad> merged;
    const auto n = static_cast<uint32_t>(colours.size());
    for (uint32_t j = 0; j < wanted_; ++j) {
      uint64_t s[3] = {}, pixels = 0;
      // 10 leaves into 4 entries give the runs 0-1, 2-4, 5-6 and 7-9. There are more leaves than
      // entries here, so no run is empty and pixels is not 0.
      for (uint32_t i = j * n / wanted_; i < (j + 1) * n / wanted_; ++i) {
        s[0] += uint64_t{colours[i].blue} * counts[i];
        s[1] += uint64_t{colours[i].green} * counts[i];
        s[2] += uint64_t{colours[i].red} * counts[i];
        pixels += counts[i];
      }
      merged.push_back({static_cast<uint8_t>(s[0] / pixels), static_cast<uint8_t>(s[1] / pixels),
                        static_cast<uint8_t>(s[2] / pixels), 0});
    }
    return merged;
  }

  std::vector<uint64_t> Counts() const {
    std::vector<RgbQuad> colours;
    std::vector<uint64_t> counts;
    Collect(root_.get(), colours, counts);
    return counts;
  }

 private:
  struct Node {
    bool leaf = false;
    uint64_t count = 0;
    uint64_t sum[3] = {};  // red, green, blue
    std::array<std::unique_ptr<Node>, 8> child;
    Node* next = nullptr;  // older branch of the same level
  };

  std::unique_ptr<Node> Make(int level) {
    auto node = std::make_unique<Node>();
    if (level == bits_) {
      node->leaf = true;
      ++leaves_;
    } else {
      // Pushing at the head keeps the newest branch first, the one Reduce takes.
      node->next = reducible_[level];
      reducible_[level] = node.get();
    }
    return node;
  }

  // Folds the newest branch of the deepest level that has one. Deeper levels hold no branches
  // then, so the children are all leaves and freeing them leaves no list pointer dangling.
  void Reduce() {
    int level = bits_ - 1;
    while (level > 0 && !reducible_[level]) --level;
    Node* node = reducible_[level];
    reducible_[level] = node->next;
    uint32_t children = 0;
    for (auto& c : node->child) {
      if (!c) continue;
      for (int k = 0; k < 3; ++k) node->sum[k] += c->sum[k];
      node->count += c->count;
      c.reset();
      ++children;
    }
    node->leaf = true;
    // Folding three leaves into one takes 17 down to 15. A branch with a single leaf changes
    // nothing, so the loop in Add folds again.
    leaves_ -= children - 1;
  }

  static void Collect(const Node* node, std::vector<RgbQuad>& colours,
                      std::vector<uint64_t>& counts) {
    if (!node) return;
    if (!node->leaf) {
      for (const auto& c : node->child) Collect(c.get(), colours, counts);
      return;
    }
    // The sums are kept red first, while RgbQuad starts with blue.
    colours.push_back({static_cast<uint8_t>(node->sum[2] / node->count),
                       static_cast<uint8_t>(node->sum[1] / node->count),
                       static_cast<uint8_t>(node->sum[0] / node->count), 0});
    counts.push_back(node->count);
  }

  std::unique_ptr<Node> root_;
  uint32_t leaves_ = 0;
  std::array<Node*, 9> reducible_{};
  uint32_t limit_;
  uint32_t wanted_;
  int bits_;
};

// The rows of a bottom-up 24-bit bitmap of w x h pixels whose colours come from `colour`, in
// stored order.
template <class F>
std::vector<uint8_t> Rows24(int32_t w, int32_t h, F colour) {
  const size_t rowSize = EffWidth(24, static_cast<uint64_t>(w));
  std::vector<uint8_t> rows(rowSize * static_cast<size_t>(h), 0);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = rows.data() + rowSize * static_cast<size_t>(y);
    for (int32_t x = 0; x < w; ++x, p += 3) {
      const RgbQuad c = colour();
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
    }
  }
  return rows;
}

TEST(OctreeQuantizerReference, SamePalettesAsThePlainTreeOverARun) {
  for (uint32_t maxColors : {4u, 16u, 32u, 64u, 256u}) {
    for (int colorBits : {8, 5}) {
      SCOPED_TRACE(::testing::Message() << maxColors << " colours, " << colorBits << " bits");
      OctreeQuantizer quantizer(maxColors, colorBits);
      PlainOctree plain(maxColors, colorBits);
      // A fixed seed for each combination, 48 for 4 colours at 8 bits, makes a failure repeatable.
      std::mt19937 random(maxColors * 10 + static_cast<uint32_t>(colorBits));
      RgbQuad base{};
      // Map-like tiles: runs of one colour, grain around a few base colours, and now and then
      // a colour from anywhere, which makes the tree fold.
      auto colour = [&] {
        const uint32_t pick = random() % 100;
        if (pick < 30) return base;
        if (pick < 35) {
          base = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                  static_cast<uint8_t>(random()), 0};
          return base;
        }
        // Grain changes only the low three bits, so 200 becomes 200 to 207. At 5 bits the tree
        // never looks at those bits, and the grain stays within one leaf.
        auto grain = [&](uint8_t v) { return static_cast<uint8_t>(v ^ (random() % 8)); };
        return RgbQuad{grain(base.blue), grain(base.green), grain(base.red), 0};
      };
      for (int tile = 0; tile < 6; ++tile) {
        const std::vector<uint8_t> rows = Rows24(61 + tile, 40, colour);
        const size_t rowSize = EffWidth(24, 61 + tile);
        ASSERT_TRUE(quantizer.ProcessImage(
            PixelView{static_cast<uint32_t>(61 + tile), 40, 24, rowSize, rows, {}}));
        // The plain tree gets the pixels in stored order, left to right, because the order of
        // arrival decides which branch folds.
        for (int y = 0; y < 40; ++y) {
          const uint8_t* p = rows.data() + rowSize * y;
          for (int x = 0; x < 61 + tile; ++x, p += 3) plain.Add(p[2], p[1], p[0]);
        }
        const std::vector<RgbQuad> want = plain.Palette();
        std::vector<RgbQuad> got(want.size() + 256);
        quantizer.GetColorTable(got.data());
        got.resize(want.size());
        ASSERT_EQ(got, want) << "after tile " << tile;
        // These are counts per leaf, before any merge, so for 4 colours there can be more of them
        // than palette entries.
        std::vector<uint64_t> counts(quantizer.GetColorCount());
        quantizer.GetLeafPixelCounts(counts.data());
        ASSERT_EQ(counts, plain.Counts()) << "after tile " << tile;
      }
    }
  }
}

}  // namespace
}  // namespace karvelo
