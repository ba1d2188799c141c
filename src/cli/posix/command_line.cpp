/*
 * Copies the arguments byte for byte, the program's name included.
 */
#include "cli/command_line.h"

namespace karvelo::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace karvelo::cli
