// The full paths of the tiles written by the current run, in the order they were written.
// The run clears and appends; the JAR rebuild counts and reads by index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace karvelo {

class TilePathList {
 public:
  // Growth steps: the entry table by 32 entries when it is full, the text buffer by 4,000
  // bytes (as many steps as an entry needs) when its free room is smaller than the entry.
  static constexpr int32_t kEntryStep = 32;
  static constexpr size_t kTextStep = 4000;

  TilePathList() = default;
  TilePathList(const TilePathList&) = delete;
  TilePathList& operator=(const TilePathList&) = delete;

  // Releases both buffers; count, bytes in use and capacities become 0.
  void Clear();
  // Appends one entry and returns its index, or -1 (list unchanged) when a buffer cannot grow.
  int32_t Add(std::string_view text);
  int32_t Count() const { return count_; }
  // The characters of entry i; i must lie in 0 .. Count() - 1.
  std::string Get(int32_t i) const;

  size_t TextBytesUsed() const { return textUsed_; }
  size_t TextCapacity() const { return textCapacity_; }
  int32_t EntryCapacity() const { return entryCapacity_; }

 private:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };

  // End offset of each entry in the text buffer, so entry i starts where entry i - 1 ends.
  std::unique_ptr<size_t[], FreeDeleter> ends_;
  std::unique_ptr<char[], FreeDeleter> text_;
  int32_t count_ = 0;
  int32_t entryCapacity_ = 0;
  size_t textUsed_ = 0;
  size_t textCapacity_ = 0;
};

// The program's one list.
extern TilePathList g_tilePathList;

}  // namespace karvelo
