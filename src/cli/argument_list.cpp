/*
 * Walks the words once from left to right, filing each as an operand, a flag or an option with its
 * value. Long and short spellings are both looked up in the known table and stored under the long
 * name, so callers check one key. The first word that cannot be sorted sets the error and ends the
 * walk, leaving what was gathered so far.
 */
#include "cli/argument_list.h"

#include "cli/help_text.h"

namespace karvelo::cli {
namespace {

const OptionName* FindLong(std::string_view name, std::span<const OptionName> known) {
  for (const OptionName& option : known) {
    if (option.longName == name) return &option;
  }
  return nullptr;
}

const OptionName* FindShort(char name, std::span<const OptionName> known) {
  for (const OptionName& option : known) {
    // Zero marks an option without a short form, so it must not match.
    if (option.shortName != 0 && option.shortName == name) return &option;
  }
  return nullptr;
}

std::string UnknownOption(std::string_view word, std::span<const OptionName> known) {
  std::vector<std::string> names;
  for (const OptionName& option : known) names.emplace_back(option.longName);
  std::string line = "unknown option '" + std::string(word) + "'";
  // An empty answer means there is no suggestion to add.
  if (const std::string nearest = NearestOption(word, names); !nearest.empty()) {
    line += "; did you mean " + nearest + "?";
  }
  return line;
}

}  // namespace

ArgumentList SortArguments(std::span<const std::string> words, std::span<const OptionName> known) {
  ArgumentList list;
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" and an empty word are too short to be options, so they count as operands.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      list.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionName* option = nullptr;
    std::string value;
    bool valueAttached = false;
    if (word[1] == '-') {
      const size_t equals = word.find('=');
      // Without "=" the position is npos, and substr then takes the whole word.
      option = FindLong(std::string_view(word).substr(0, equals), known);
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
        valueAttached = true;
      }
    } else {
      // Short flags may run together ("-qo DIR"); the first that takes a value takes the rest
      // of the word, or the next word.
      size_t at = 1;
      for (; at < word.size(); ++at) {
        option = FindShort(word[at], known);
        // Stops at an unknown letter, an option that takes a value or the last letter; flags
        // passed on the way are recorded at once. In "-qo DIR", q is recorded, the loop stops at
        // o, and with no letters left DIR becomes the value.
        if (option == nullptr || option->takesValue || at + 1 == word.size()) break;
        list.options[std::string(option->longName)].clear();
      }
      if (option != nullptr && at + 1 < word.size()) {
        value = word.substr(at + 1);
        valueAttached = true;
      }
    }
    if (option == nullptr) {
      list.error = UnknownOption(word, known);
      return list;
    }
    const std::string name(option->longName);
    if (!option->takesValue) {
      // Only "--name=value" gets here: a short flag with letters after it never ends the loop
      // above. "--name=" is refused too, as an attached empty value.
      if (valueAttached) {
        list.error = name + " takes no value, not '" + value + "'";
        return list;
      }
      list.options[name].clear();
      continue;
    }
    if (!valueAttached) {
      if (i + 1 == words.size()) {
        list.error = name + " needs a value";
        return list;
      }
      // Moves the index on, so the value is not sorted again as a word of its own.
      value = words[++i];
    }
    list.options[name] = value;
  }
  return list;
}

}  // namespace karvelo::cli
