// The built program in a real terminal prints a phonebook report: a name is
// entered, the Report command's "All Names Summary" sends the summary to the
// file KORU_LPT1 names, and the file holds exactly the printed bytes as soon
// as the report is done, while the program goes on running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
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

std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string Pad(const std::string& text, std::size_t width) {
  std::string padded = text;
  padded.resize(width, ' ');
  return padded;
}

std::string TodayText() {
  std::time_t now = std::time(nullptr);
  char text[11];
  std::strftime(text, sizeof text, "%m/%d/%Y", std::localtime(&now));
  return text;
}

TEST(ReportInTerminal, PhonebookSummaryGoesToTheFileKoruLpt1Names) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  std::filesystem::create_directory("printed");
  TmuxPane pane(dir.path(), "koru-report");
  pane.Start("KORU_LPT1=printed/report.prn '" + std::string(KORU_BINARY) + "'; exec sleep 600");
  ASSERT_TRUE(pane.WaitForRowStart(1, "TAMARIND 2.0")) << pane.Screen();

  pane.Keys("P");
  ASSERT_TRUE(pane.WaitForRowStart(24, " Database KORUPHON.DB not found")) << pane.Screen();
  pane.Keys("Y");
  ASSERT_TRUE(pane.WaitForRowStart(24, " File: KORUPHON")) << pane.Screen();
  pane.Keys("E");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Row(5).find("Name: *") != std::string::npos; }))
      << pane.Screen();
  pane.Type("Ann Smith");
  pane.Keys("Enter");
  pane.Type("12 Elm Street");
  pane.Keys("Enter");
  pane.Keys("Enter");
  pane.Type("Springfield");
  pane.Keys("F10");
  ASSERT_TRUE(
      pane.WaitForRowStart(24, " File: KORUPHON   Order: Sequential   Page: 1:2   Rec: 1:1:1:"))
      << pane.Screen();

  pane.Keys("R");
  ASSERT_TRUE(pane.WaitUntil([&] {
    return pane.Screen().find("NAME LIST REPORTS") != std::string::npos;
  })) << pane.Screen();
  pane.Keys("Enter");  // All Names Summary
  const std::string expected =
      std::string("\x0F\0\0\0\0\0\0\0\0\0", 10) + std::string(129, '-') + "\r\n" +
      Pad("Phonebook Database", 94) + "Print Date: " + TodayText() + "    Page:   1\r\n" +
      std::string(129, '=') + "\r\n" +                                                   //
      "\r\n     Name:     " + Pad("Ann Smith", 30) + "         Birthday:  00/00/0000" +  //
      "         Comments:  " + Sp(30) + "\r\n" +                                         //
      "     Address:  " + Pad("12 Elm Street", 30) + "         Phones:    (000) 000-0000" + Sp(16) +
      Sp(30) + "\r\n" +                                                         //
      Sp(15) + Sp(30) + Sp(20) + "(000) 000-0000" + Sp(16) + Sp(30) + "\r\n" +  //
      "     " + Pad("Springfield,     ", 80) + Sp(30) + "\r\n" +                //
      "\r\n" + std::string(129, '-') + "\r\n" + std::string("\x12\0\0\0\0\0\0\0\0\0", 10) +
      "\r\x0C";
  // The bytes are in the file while the program waits at its menu again.
  ASSERT_TRUE(pane.WaitUntil([&] { return ReadWholeText("printed/report.prn") == expected; }))
      << pane.Screen();
  EXPECT_TRUE(pane.WaitForRowStart(22, " DATABASE:")) << pane.Screen();
  EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));
}

}  // namespace
