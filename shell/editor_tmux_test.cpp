// The letter editor of the built program in a real terminal: the keys a
// terminal sends for the function keys, Ctrl-Home and Ctrl-End, the two-key
// commands and Alt-X reach the editor, and the letter written as a block is
// on disk byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless.h"
#include "platform/test_support.h"
#include "shell/tmux_pane_test_support.h"

namespace {

using koru::platform::TempDirectory;
using koru::platform::testing::ReadWholeText;
using koru::shell::testing::TmuxInstalled;
using koru::shell::testing::TmuxPane;

std::string WindowRow(const std::string& text) {
  return "║" + text + std::string(78 - text.size(), ' ') + "║";
}

TEST(EditorInTerminal, WritesALetterWithTheDateAndSavesItAsABlock) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  {
    std::ofstream script("run.sh");
    script << "'" << KORU_BINARY << "'\nexec sleep 600\n";
  }
  TmuxPane pane(dir.path(), "koru-editor");
  pane.Start("sh run.sh");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Row(1).rfind("TAMARIND 2.0", 0) == 0; }))
      << pane.Screen();

  pane.Keys("E");
  ASSERT_TRUE(pane.WaitForRow(3, WindowRow("      Line 1    Col 1   Insert Indent")))
      << pane.Screen();
  pane.Type("Dear Ann,");
  pane.Keys("Enter");
  pane.Type("the roof is mended. ");
  pane.Keys("F1");
  char date[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%m/%d/%Y", std::localtime(&now));
  const std::string today = date;
  ASSERT_TRUE(pane.WaitForRow(5, WindowRow("the roof is mended. " + today))) << pane.Screen();

  // The whole text as the block, written to a file.
  pane.Keys("C-Home C-k b C-End C-k k C-k w");
  ASSERT_TRUE(pane.WaitForRow(3, WindowRow("Write block to file:"))) << pane.Screen();
  pane.Type("note.txt");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitUntil([] { return std::filesystem::exists("NOTE.TXT"); })) << pane.Screen();
  EXPECT_TRUE(pane.WaitUntil([&] {
    return ReadWholeText("NOTE.TXT") == "Dear Ann,\r\nthe roof is mended. " + today + "\x1a";
  })) << ReadWholeText("NOTE.TXT");

  // Alt-X on a changed text asks; Yes goes back to the main menu.
  pane.Keys("M-x");
  ASSERT_TRUE(pane.WaitForRow(24, " Abandon changes? (Y/N)")) << pane.Screen();
  pane.Keys("y");
  EXPECT_TRUE(pane.WaitUntil([&] { return pane.Row(22).rfind(" MAIN MENU:", 0) == 0; }))
      << pane.Screen();
}

// Two copies of the program edit one letter: the copy that saves second is
// asked before it overwrites the other's save; No keeps the other's letter.
TEST(EditorInTerminal, TwoCopiesSavingOneLetterAskBeforeOverwriting) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  {
    std::ofstream("NOTE.TXT", std::ios::binary) << "note\x1a";
    std::ofstream script("run.sh");
    script << "'" << KORU_BINARY << "'\nexec sleep 600\n";
  }
  TmuxPane first(dir.path(), "koru-letter-a");
  TmuxPane second(dir.path(), "koru-letter-b");
  for (TmuxPane* pane : {&first, &second}) {
    pane->Start("sh run.sh");
    ASSERT_TRUE(pane->WaitUntil([&] { return pane->Row(1).rfind("TAMARIND 2.0", 0) == 0; }))
        << pane->Screen();
    pane->Keys("E");
    ASSERT_TRUE(pane->WaitForRow(3, WindowRow("      Line 1    Col 1   Insert Indent")))
        << pane->Screen();
    pane->Keys("F4 Enter");
    ASSERT_TRUE(pane->WaitUntil([&] {
      return pane->Screen().find("NOTE.TXT") != std::string::npos;
    })) << pane->Screen();
    pane->Keys("Enter");
    ASSERT_TRUE(pane->WaitForRow(4, WindowRow("note"))) << pane->Screen();
  }
  second.Type("second ");
  second.Keys("F2");
  ASSERT_TRUE(second.WaitUntil([] { return ReadWholeText("NOTE.TXT") == "second note\x1a"; }))
      << second.Screen();

  first.Type("first ");
  first.Keys("F2");
  ASSERT_TRUE(first.WaitForRow(24, " File NOTE.TXT has changed on disk. Overwrite it? (Y/N)"))
      << first.Screen();
  first.Keys("n");
  ASSERT_TRUE(first.WaitUntil([&] { return first.Row(24).empty(); })) << first.Screen();
  EXPECT_EQ(ReadWholeText("NOTE.TXT"), "second note\x1a");
  first.Keys("F2");
  ASSERT_TRUE(first.WaitForRow(24, " File NOTE.TXT has changed on disk. Overwrite it? (Y/N)"))
      << first.Screen();
  first.Keys("y");
  EXPECT_TRUE(first.WaitUntil([] { return ReadWholeText("NOTE.TXT") == "first note\x1a"; }))
      << first.Screen();
  // Saved: the next save of the same copy asks nothing.
  first.Type("again ");
  first.Keys("F2");
  EXPECT_TRUE(first.WaitUntil([] { return ReadWholeText("NOTE.TXT") == "first again note\x1a"; }))
      << first.Screen();
}

// SIGXFSZ bit of a /proc/PID/status signal mask line ("SigIgn:\t...").
bool IgnoresFileSizeSignal(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGXFSZ - 1) & 1) != 0;
  }
  return false;
}

// Under a file-size limit (ulimit -f) the program ignores SIGXFSZ from its
// start, and a block that does not fit is a full disk on the status line,
// not the end of the program.
TEST(EditorInTerminal, AFileSizeLimitIsAFullDisk) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  {
    std::ofstream script("run.sh");
    script << "ulimit -f 1\nexec '" << KORU_BINARY << "'\n";
  }
  TmuxPane pane(dir.path(), "koru-editor-limit");
  pane.Start("sh run.sh");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Row(1).rfind("TAMARIND 2.0", 0) == 0; }))
      << pane.Screen();
  const std::string pid = pane.Format("#{pane_pid}");
  EXPECT_TRUE(IgnoresFileSizeSignal(pid));

  pane.Keys("E");
  ASSERT_TRUE(pane.WaitForRow(3, WindowRow("      Line 1    Col 1   Insert Indent")))
      << pane.Screen();
  for (int line = 0; line < 30; ++line) {
    pane.Type("a line of some fifty characters, to pass 1024 byt");
    pane.Keys("Enter");
  }
  pane.Keys("C-Home C-k b C-End C-k k C-k w");
  ASSERT_TRUE(pane.WaitForRow(3, WindowRow("Write block to file:"))) << pane.Screen();
  pane.Type("big.txt");
  pane.Keys("Enter");
  EXPECT_TRUE(pane.WaitForRow(3, WindowRow("Disk full. Press <ESC>"))) << pane.Screen();
  EXPECT_FALSE(std::filesystem::exists("BIG.TXT"));
  pane.Keys("Escape M-x y");
  EXPECT_TRUE(pane.WaitUntil([&] { return pane.Row(22).rfind(" MAIN MENU:", 0) == 0; }))
      << pane.Screen();
}

}  // namespace
