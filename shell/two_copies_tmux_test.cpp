// Two copies of the built program in one working directory, each in a
// terminal of its own, as two users (or one user with two windows) would
// start them: while one has the phonebook open the other is told so and
// goes back to its main menu; once the first has left it, the second opens
// the phonebook and finds the first one's record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/headless.h"
#include "shell/tmux_pane_test_support.h"

namespace {

using koru::platform::TempDirectory;
using koru::shell::testing::TmuxInstalled;
using koru::shell::testing::TmuxPane;

constexpr char kInUse[] =
    " Database KORUPHON.DB is in use by another copy of the program (press any key)";

TEST(TwoCopiesInTerminals, OneDatabaseIsOpenInOneCopyAtATime) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  for (const auto& entry : std::filesystem::directory_iterator(KORU_DEFINITIONS_DIR)) {
    if (entry.path().extension() == ".DBD") {
      std::filesystem::copy_file(entry.path(), dir.path() + "/" + entry.path().filename().string());
    }
  }
  const std::string command = std::string("'") + KORU_BINARY + "'; exec sleep 600";
  TmuxPane first(dir.path(), "koru-first");
  TmuxPane second(dir.path(), "koru-second");
  first.Start(command);
  second.Start(command);
  ASSERT_TRUE(first.WaitForRowStart(22, " MAIN MENU:")) << first.Screen();
  ASSERT_TRUE(second.WaitForRowStart(22, " MAIN MENU:")) << second.Screen();

  first.Keys("P");
  ASSERT_TRUE(first.WaitForRow(24, " Database KORUPHON.DB not found, Ok to create? (Y/N)"))
      << first.Screen();
  // Asking counts as having it open: the second copy is kept out already.
  second.Keys("P");
  ASSERT_TRUE(second.WaitForRow(24, kInUse)) << second.Screen();
  second.Keys("Space");
  ASSERT_TRUE(second.WaitForRowStart(22, " MAIN MENU:")) << second.Screen();

  first.Keys("Y");
  ASSERT_TRUE(first.WaitForRowStart(24, " File: KORUPHON   Order: Sequential")) << first.Screen();
  first.Keys("E");
  ASSERT_TRUE(first.WaitForText(5, "Name: *")) << first.Screen();
  first.Type("Alice Alpha");
  first.Keys("F10");
  ASSERT_TRUE(
      first.WaitForRowStart(24, " File: KORUPHON   Order: Sequential   Page: 1:2   Rec: 1:1:1:"))
      << first.Screen();

  // Still open in the first copy.
  second.Keys("P");
  ASSERT_TRUE(second.WaitForRow(24, kInUse)) << second.Screen();
  second.Keys("Space");
  ASSERT_TRUE(second.WaitForRowStart(22, " MAIN MENU:")) << second.Screen();

  first.Keys("Q");
  ASSERT_TRUE(first.WaitForRowStart(22, " MAIN MENU:")) << first.Screen();
  second.Keys("P");
  ASSERT_TRUE(
      second.WaitForRowStart(24, " File: KORUPHON   Order: Sequential   Page: 1:2   Rec: 1:1:1:"))
      << second.Screen();
  EXPECT_NE(second.Row(5).find("Alice Alpha"), std::string::npos) << second.Screen();
  // Now the first copy is the one kept out.
  first.Keys("P");
  ASSERT_TRUE(first.WaitForRow(24, kInUse)) << first.Screen();
}

}  // namespace
