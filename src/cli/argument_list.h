// The words of a command line sorted into options and their values, and the rest: the part
// of parsing that knows nothing of what the options mean.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::cli {

struct OptionName {
  std::string_view longName;  // "--output"
  char shortName = 0;         // 'o', or 0
  bool takesValue = true;
};

struct ArgumentList {
  std::map<std::string, std::string, std::less<>> options;  // by long name; a flag maps to ""
  std::vector<std::string> operands;
  std::string error;  // one line when the words cannot be sorted; the rest is then partial
};

// Sorts `words` (the program's name left out). "--name value", "--name=value", "-o value",
// "-ovalue" and "-q" are known forms; a value is the next word whatever it looks like, so that
// an empty name or one that starts with "-" can be given. "--" ends the options. The last of an
// option given twice wins. An unknown option is answered with the nearest known one.
ArgumentList SortArguments(std::span<const std::string> words, std::span<const OptionName> known);

}  // namespace karvelo::cli
