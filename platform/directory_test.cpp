#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "platform/files.h"
#include "platform/headless.h"
#include "platform/test_support.h"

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

// Both with the exclusive rename and with the fallback taken where the file
// system refuses it: a file or a directory moves to a free name, and an
// existing target, file or directory, is never replaced.
TEST(Directory, RenamesWithoutEverReplacingTheTarget) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "flag refused" : "flag taken");
    TempDirectory dir;
    RefuseNoReplaceFlagForTest(refused);
    std::ofstream("A.DAT") << "alpha";
    std::ofstream("B.DAT") << "beta";
    ASSERT_EQ(::mkdir("OLD", 0755), 0);
    std::ofstream("OLD/IN.DAT") << "inside";
    ASSERT_EQ(::mkdir("TAKEN", 0755), 0);

    EXPECT_TRUE(RenameNoReplace("A.DAT", "C.DAT"));
    EXPECT_EQ(testing::ReadWholeText("C.DAT"), "alpha");
    struct stat info;
    EXPECT_NE(::stat("A.DAT", &info), 0);

    ClearIOResult();
    EXPECT_FALSE(RenameNoReplace("C.DAT", "B.DAT"));
    EXPECT_EQ(ClearIOResult(), 5);
    EXPECT_EQ(testing::ReadWholeText("B.DAT"), "beta");
    EXPECT_EQ(testing::ReadWholeText("C.DAT"), "alpha");

    EXPECT_FALSE(RenameNoReplace("OLD", "TAKEN"));
    EXPECT_EQ(ClearIOResult(), 5);
    EXPECT_EQ(testing::ReadWholeText("OLD/IN.DAT"), "inside");
    EXPECT_FALSE(RenameNoReplace("OLD", "B.DAT"));
    EXPECT_EQ(ClearIOResult(), 5);
    EXPECT_EQ(testing::ReadWholeText("B.DAT"), "beta");

    EXPECT_TRUE(RenameNoReplace("OLD", "NEW"));
    EXPECT_EQ(testing::ReadWholeText("NEW/IN.DAT"), "inside");
    EXPECT_NE(::stat("OLD", &info), 0);
    RefuseNoReplaceFlagForTest(false);
  }
}

}  // namespace
}  // namespace koru::platform
