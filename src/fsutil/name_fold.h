// File names as the file systems that ignore letter case compare them: Windows' NTFS, the FAT
// of a phone's memory card, macOS by default. A map folder travels to them, so two names that
// differ only in case are one file wherever it is made.
#pragma once

#include <string>
#include <string_view>

namespace karvelo {

// `name` with Unicode's simple case folding applied to each character ("Käse.PNG" gives
// "käse.png"); bytes that are not UTF-8 stay as they are.
std::string FoldedName(std::string_view name);

// True when `a` and `b` name one file where letter case is ignored.
inline bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a == b || FoldedName(a) == FoldedName(b);
}

}  // namespace karvelo
