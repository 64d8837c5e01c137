// The setup screen of the built program in a real terminal: a copy of the
// program in a fresh directory gets new settings with F10, its file then
// differs from before in exactly the settings block, and the program started
// again from that file shows the saved settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/headless.h"
#include "platform/test_support.h"
#include "shell/tmux_pane_test_support.h"

namespace {

using ::koru::platform::testing::ReadWholeText;

using koru::platform::TempDirectory;
using koru::shell::testing::TmuxInstalled;
using koru::shell::testing::TmuxPane;

// Saving finds the settings block by the first occurrence of the marker, so
// the program must hold the marker text in its installation area only.
TEST(ProgramFileOnDisk, HoldsTheMarkerExactlyOnce) {
  const std::string program = ReadWholeText(KORU_BINARY);
  const std::string marker = std::string("VELD INSTALL") + "ATION AREA";
  const std::size_t first = program.find(marker);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(program.find(marker, first + 1), std::string::npos);
  EXPECT_EQ(program[first - 1], '\x16');  // its length byte
}

TEST(SetupInTerminal, F10SavesIntoTheProgramFileAndTheNextStartShowsIt) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  const std::string original = ReadWholeText(KORU_BINARY);
  {
    std::ofstream copy("koru", std::ios::binary);
    copy << original;
  }
  std::filesystem::permissions("koru", std::filesystem::perms(0755));
  const std::size_t marker = original.find(std::string("VELD INSTALL") + "ATION AREA");
  ASSERT_NE(marker, std::string::npos);
  const std::size_t block = marker + 22 + 1;

  {
    TmuxPane pane(dir.path(), "koru-setup");
    pane.Start("./koru; sleep 600");
    ASSERT_TRUE(pane.WaitForRowStart(1, "TAMARIND 2.0")) << pane.Screen();
    pane.Keys("S");
    ASSERT_TRUE(pane.WaitForText(5, "BACKGROUND *01")) << pane.Screen();
    // A green background; down to the beeper, which is turned off.
    pane.Keys("Right");
    ASSERT_TRUE(pane.WaitForText(5, "BACKGROUND *02")) << pane.Screen();
    pane.Keys("Down Down Down Down Down Down Down n F10");
    ASSERT_TRUE(pane.WaitForRowStart(22, " MAIN MENU:")) << pane.Screen();
    pane.Keys("Q");
  }

  const std::string saved = ReadWholeText("koru");
  ASSERT_EQ(saved.size(), original.size());
  std::string expected = original;
  expected[block + 0] = '\x02';  // BackC
  expected[block + 1] = '\x23';  // LowC on the new background
  expected[block + 2] = '\x2F';  // NormC likewise
  expected[block + 3] = '\x32';  // InvC: LowC's halves swapped
  expected[block + 7] = '\x00';  // Beeper off
  EXPECT_TRUE(saved == expected) << "the program file differs elsewhere than in the block";
  EXPECT_EQ(std::filesystem::status("koru").permissions(), std::filesystem::perms(0755));

  TmuxPane again(dir.path(), "koru-setup");
  again.Start("./koru; sleep 600");
  ASSERT_TRUE(again.WaitForRowStart(1, "TAMARIND 2.0")) << again.Screen();
  // The frame of the start-up box in NormC, now white on green.
  EXPECT_NE(again.RowWithColours(2).find("\x1b[42m"), std::string::npos) << again.RowWithColours(2);
  again.Keys("S");
  ASSERT_TRUE(again.WaitForText(5, "BACKGROUND *02")) << again.Screen();
  EXPECT_EQ(again.Row(14).rfind("║    BEEPER ON?   N ", 0), 0u) << again.Row(14);
  again.Keys("Escape Q");
}

}  // namespace
