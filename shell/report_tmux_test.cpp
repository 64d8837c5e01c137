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

// Esc in the middle of a long report to a PDF destination asks at once
// whether to stop; Yes ends the report there, and the document holds every
// page printed so far, its last name the one the form shows.
TEST(ReportInTerminal, EscStopsAReportToPdfWithTheDocumentWhole) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (std::system("command -v pdfinfo >/dev/null && command -v pdftotext >/dev/null") != 0) {
    GTEST_SKIP() << "poppler-utils are not installed";
  }
  TempDirectory dir;
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  constexpr int kNames = 20000;  // 2,500 pages: far longer than the Esc takes
  {
    std::ofstream csv("names.csv");
    csv << "Name,City\n";
    for (int i = 0; i < kNames; ++i) csv << "Name " << i << ",Springfield\n";
  }
  ASSERT_EQ(
      std::system(
          ("'" + std::string(KORU_BINARY) + "' import phonebook names.csv >/dev/null").c_str()),
      0);
  std::filesystem::create_directory("prints");
  TmuxPane pane(dir.path(), "koru-report-esc");
  pane.Start("KORU_LPT1=pdf:prints '" + std::string(KORU_BINARY) + "'; exec sleep 600");
  ASSERT_TRUE(pane.WaitForRowStart(1, "TAMARIND 2.0")) << pane.Screen();
  pane.Keys("P");
  ASSERT_TRUE(pane.WaitForRowStart(24, " File: KORUPHON")) << pane.Screen();
  pane.Keys("R");
  ASSERT_TRUE(pane.WaitUntil([&] {
    return pane.Screen().find("NAME LIST REPORTS") != std::string::npos;
  })) << pane.Screen();
  pane.Keys("Enter");  // All Names Summary
  // Once the form follows the report, Esc.
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Row(24).find("Rec: 1:") == std::string::npos; }))
      << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForRowStart(24, " Print cancel requested, Ok to stop? (Y/N)"))
      << pane.Screen();
  pane.Keys("Y");
  ASSERT_TRUE(pane.WaitForRowStart(24, " File: KORUPHON")) << pane.Screen();
  const std::string shown = pane.Row(5);
  std::string pdf;
  ASSERT_TRUE(pane.WaitUntil([&] {
    for (const auto& entry : std::filesystem::directory_iterator("prints")) {
      if (entry.path().extension() == ".pdf") pdf = entry.path().string();
    }
    return !pdf.empty();
  }));
  auto output = [](const std::string& command) {
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
    return text;
  };
  const std::string info = output("pdfinfo '" + pdf + "'");
  const std::size_t pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  const int pages = std::atoi(info.c_str() + pagesAt + 6);
  EXPECT_GT(pages, 0);
  EXPECT_LT(pages, kNames / 8);
  // The form shows the record the report stopped at: the last one printed,
  // or the next when Esc came before any of its lines.
  const std::string text = output("pdftotext -layout '" + pdf + "' -");
  const std::size_t last = text.rfind("Name:");
  ASSERT_NE(last, std::string::npos);
  std::istringstream words(text.substr(last + 5));
  std::string word;
  int printed = -1;
  words >> word >> printed;
  ASSERT_EQ(word, "Name");
  const std::size_t at = shown.find("Name:  Name ");
  ASSERT_NE(at, std::string::npos) << shown;
  const int stopped = std::atoi(shown.c_str() + at + 12);
  EXPECT_TRUE(stopped == printed || stopped == printed + 1) << shown << "\n" << printed;
  EXPECT_EQ(pages, (printed + 8) / 8);
}

}  // namespace
