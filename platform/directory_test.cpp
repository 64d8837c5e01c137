/*
 * Checks mask matching against a table of cases, and listing against real entries made in a
 * temporary directory. The files are created under relative names but listed through dir.path(),
 * so that directory must be the current one.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "platform/headless.h"

namespace koru::platform {
namespace {

TEST(Directory, MatchesMasksTheDosWayIgnoringCase) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } const cases[] = {
      {"LETTER.TXT", "*.*", true},      {"README", "*.*", true},
      {"letter.txt", "*.TXT", true},    {"LETTER.DOC", "*.TXT", false},
      {"LETTER.TXT", "L*", false},      {"LETTER", "L*", true},
      {"LETTER.TXT", "L*.T?T", true},   {"AB.TXT", "A?.TXT", true},
      {"A.TXT", "A?.TXT", true},        {"ABC.TXT", "A?.TXT", false},
      {"NOTE.TX", "NOTE.TX?", true},    {"NOTE.TXT", "NOTE.TXT", true},
      {"NOTE.TXT", "NOTES.TXT", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " against " << c.mask;
  }
}

TEST(Directory, ListsOnlyPlainFiles) {
  TempDirectory dir;
  std::ofstream("ONE.TXT") << "1";
  std::ofstream("two.txt") << "2";
  // A directory with a file-like name shows that the entry's type, not its name, keeps it out.
  ASSERT_EQ(::mkdir("SUB.TXT", 0755), 0);
  std::vector<std::string> names = ListFiles(dir.path());
  // readdir promises no order, so the names are sorted before comparing; upper case sorts first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ONE.TXT", "two.txt"}));
  EXPECT_TRUE(ListFiles(dir.path() + "/missing").empty());
}

}  // namespace
}  // namespace koru::platform
