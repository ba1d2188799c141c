// The program's arguments as UTF-8. POSIX passes them as they are; Windows takes the wide
// command line, so that a path outside the system's code page ("C:\Users\Zoë") arrives whole.
#pragma once

#include <string>
#include <vector>

namespace karvelo::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace karvelo::cli
