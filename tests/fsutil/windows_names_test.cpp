/*
 * Runs a table of names through WindowsNameProblem, which gives a message for a name Windows would
 * not keep as written and nullopt for the others.
 */
#include "fsutil/windows_names.h"

#include <gtest/gtest.h>

namespace karvelo {
namespace {

TEST(WindowsNames, DevicesAndDroppedEndingsAreRefused) {
  const char* const device = "is reserved for a device on Windows";
  // A device name counts in either case and up to the first dot, less the spaces before it:
  // "Aux.tar.gz" and "con .txt" are refused, "com10" and "con_0_0.png" are not.
  const struct {
    const char* name;
    const char* rule;  // nullptr: the name is fine
  } cases[] = {
      {"con", device},
      {"CON", device},
      {"nul.png", device},
      {"Aux.tar.gz", device},
      {"prn", device},
      {"com1", device},
      {"COM9.set", device},
      {"lpt1", device},
      {"Lpt9.map", device},
      {"con .txt", device},
      {"north.", "ends in a dot"},
      {"north ", "ends in a space"},
      {"maps.", "ends in a dot"},
      {"com0", nullptr},
      {"com10", nullptr},
      {"console", nullptr},
      {"icon.png", nullptr},
      {"nulla.set", nullptr},
      {"con_0_0.png", nullptr},
      {".hidden", nullptr},
      {"north.map", nullptr},
      {"Käse.png", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> problem = WindowsNameProblem(c.name);
    if (c.rule == nullptr) {
      // "." and ".." come here although they end in a dot.
      EXPECT_EQ(problem, std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(problem.has_value()) << c.name;
      EXPECT_NE(problem->find(c.rule), std::string::npos) << *problem;
      // The message must quote the name as given; the wording around name and rule is left free.
      EXPECT_NE(problem->find(std::string("'") + c.name + "'"), std::string::npos) << *problem;
    }
  }
}

}  // namespace
}  // namespace karvelo
