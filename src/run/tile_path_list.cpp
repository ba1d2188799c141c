/*
 * Packs the paths end to end in one text buffer, without terminators, and finds them again through
 * a table of end offsets. Add makes room in both buffers before it writes anything, so a failed
 * growth leaves the stored entries and the count as they were. Clear drops both buffers, and the
 * next Add starts again from null blocks.
 */
#include "run/tile_path_list.h"

#include <cstring>
#include <limits>

namespace karvelo {

TilePathList g_tilePathList;

namespace {

// realloc keeps the old block when it fails; the caller hands ownership over only on success.
template <class T>
T* Grow(T* block, size_t newCount) {
  if (newCount > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return static_cast<T*>(std::realloc(block, newCount * sizeof(T)));
}

}  // namespace

void TilePathList::Clear() {
  ends_.reset();
  text_.reset();
  count_ = 0;
  entryCapacity_ = 0;
  textUsed_ = 0;
  textCapacity_ = 0;
}

int32_t TilePathList::Add(std::string_view text) {
  if (count_ == std::numeric_limits<int32_t>::max()) return -1;

  if (count_ == entryCapacity_) {
    if (entryCapacity_ > std::numeric_limits<int32_t>::max() - kEntryStep) return -1;
    const int32_t newCapacity = entryCapacity_ + kEntryStep;
    size_t* grown = Grow(ends_.get(), static_cast<size_t>(newCapacity));
    if (grown == nullptr) return -1;
    (void)ends_.release();
    // realloc has already dealt with the old block; without the release before this, reset would
    // free it a second time.
    ends_.reset(grown);
    entryCapacity_ = newCapacity;
  }

  const size_t room = textCapacity_ - textUsed_;
  if (room < text.size()) {
    const size_t missing = text.size() - room;
    // Rounds up to whole steps: 4,001 missing bytes take 2 steps, 8,000 bytes.
    const size_t steps = (missing + kTextStep - 1) / kTextStep;
    if (steps > (std::numeric_limits<size_t>::max() - textCapacity_) / kTextStep) return -1;
    const size_t newCapacity = textCapacity_ + steps * kTextStep;
    char* grown = Grow(text_.get(), newCapacity);
    if (grown == nullptr) return -1;
    (void)text_.release();
    text_.reset(grown);
    textCapacity_ = newCapacity;
  }

  // An empty first entry leaves the buffer null, which memcpy must not be given.
  if (!text.empty()) std::memcpy(text_.get() + textUsed_, text.data(), text.size());
  textUsed_ += text.size();
  ends_[count_] = textUsed_;
  return count_++;
}

std::string TilePathList::Get(int32_t i) const {
  if (i < 0 || i >= count_) return {};
  // After "ab" and "cde" the ends are 2 and 5, so entry 1 starts at 2 and is 3 long.
  const size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string(text_.get() + begin, ends_[i] - begin);
}

}  // namespace karvelo
