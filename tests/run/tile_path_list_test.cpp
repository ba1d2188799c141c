/*
 * Checks that a path list hands back by index the text added to it, grows its two buffers in fixed
 * steps and starts afresh after Clear. Entries and text have separate capacities, so each is
 * checked on its own. Both start at zero, and the first Add makes room in both.
 */
#include "run/tile_path_list.h"

#include <gtest/gtest.h>

#include <string>

namespace karvelo {
namespace {

TEST(TilePathList, AddReturnsIndexAndGetGivesTheTextBack) {
  TilePathList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add("/out/set/a_0_0.png"), 0);
  EXPECT_EQ(list.Add(""), 1);
  EXPECT_EQ(list.Add("/out/set/a_300_0.png"), 2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), "/out/set/a_0_0.png");
  EXPECT_EQ(list.Get(1), "");
  EXPECT_EQ(list.Get(2), "/out/set/a_300_0.png");
  // 18 + 0 + 20 characters: the empty entry takes no text bytes, and no terminator is counted.
  EXPECT_EQ(list.TextBytesUsed(), 38u);
}

TEST(TilePathList, GrowsInFixedSteps) {
  TilePathList list;
  EXPECT_EQ(list.EntryCapacity(), 0);
  EXPECT_EQ(list.TextCapacity(), 0u);

  const std::string path(100, 'p');
  struct Step {
    int adds;  // entries after this step
    int entryCapacity;
    size_t textCapacity;
  };
  // 100-byte entries: the text buffer grows whenever fewer than 100 bytes are free.
  const Step steps[] = {{1, 32, 4000},  {32, 32, 4000}, {33, 64, 4000},
                        {40, 64, 4000}, {41, 64, 8000}, {65, 96, 8000}};
  // The list is carried from step to step, so each row adds just the difference: 40 entries fill
  // 4,000 bytes exactly, and the 41st needs the next step.
  for (const Step& step : steps) {
    while (list.Count() < step.adds) ASSERT_GE(list.Add(path), 0);
    EXPECT_EQ(list.EntryCapacity(), step.entryCapacity) << step.adds;
    EXPECT_EQ(list.TextCapacity(), step.textCapacity) << step.adds;
  }
  // An entry longer than one step grows the buffer by as many steps as it needs.
  const std::string longPath(9000, 'q');
  ASSERT_EQ(list.Add(longPath), 65);
  EXPECT_EQ(list.TextCapacity(), 8000u + 2 * 4000u);  // 1,500 free + 8,000 >= 9,000
  EXPECT_EQ(list.Get(65), longPath);
  EXPECT_EQ(list.Get(64), path);
}

TEST(TilePathList, ClearReleasesEverything) {
  TilePathList list;
  for (int i = 0; i < 50; ++i) list.Add("/out/set/tile_" + std::to_string(i) + ".png");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.EntryCapacity(), 0);
  EXPECT_EQ(list.TextCapacity(), 0u);
  EXPECT_EQ(list.TextBytesUsed(), 0u);
  // Indexes start again at 0 once the list is cleared.
  EXPECT_EQ(list.Add("again"), 0);
  EXPECT_EQ(list.Get(0), "again");
}

}  // namespace
}  // namespace karvelo
