// The built program in a real terminal: a private tmux server runs koru in
// an 80 x 25 pane, the test sends keys and reads the pane back, text and
// colours. The pane's shell records the terminal modes before and after the
// run and the exit code, so the test can tell that the terminal was given
// back as it was found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/test_support.h"
#include "shell/tmux_pane_test_support.h"

namespace {

using koru::platform::TempDirectory;

using koru::platform::testing::ReadWholeText;
using koru::shell::testing::TmuxInstalled;
using koru::shell::testing::TmuxPane;

// One cell of the pane as tmux shows it: the character (UTF-8) and the SGR
// colours in force for it.
struct PaneCell {
  std::string ch;
  std::string fg = "default";
  std::string bg = "default";
};

// Reads one line of `capture-pane -e` output into cells, following the SGR
// sequences tmux puts between them. tmux sends only changes, also from one
// line to the next, so pen carries the colours over from the line before.
std::vector<PaneCell> ParseLine(const std::string& line, PaneCell& pen) {
  std::vector<PaneCell> cells;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const std::size_t end = line.find('m', i);
      if (end == std::string::npos) break;
      std::vector<std::string> codes;
      std::stringstream params(line.substr(i + 2, end - i - 2));
      for (std::string code; std::getline(params, code, ';');) codes.push_back(code);
      if (codes.empty()) codes.push_back("0");
      for (std::size_t k = 0; k < codes.size(); ++k) {
        const int n = std::atoi(codes[k].c_str());
        auto extended = [&](std::string& slot) {
          // 38;5;n / 48;5;n and 38;2;r;g;b / 48;2;r;g;b
          std::string value = codes[k];
          const std::size_t take = (k + 1 < codes.size() && codes[k + 1] == "2") ? 4 : 2;
          for (std::size_t t = 0; t < take && k + 1 < codes.size(); ++t) value += ";" + codes[++k];
          slot = value;
        };
        if (n == 0) {
          pen.fg = pen.bg = "default";
        } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
          pen.fg = codes[k];
        } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
          pen.bg = codes[k];
        } else if (n == 38) {
          extended(pen.fg);
        } else if (n == 48) {
          extended(pen.bg);
        } else if (n == 39) {
          pen.fg = "default";
        } else if (n == 49) {
          pen.bg = "default";
        }
      }
      i = end + 1;
      continue;
    }
    std::size_t len = 1;
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = 3;
    } else if (lead >= 0xC0) {
      len = 2;
    }
    PaneCell cell = pen;
    cell.ch = line.substr(i, len);
    cells.push_back(cell);
    i += len;
  }
  return cells;
}

// The cells of one row (1-25) of the pane with their colours.
std::vector<PaneCell> Cells(TmuxPane& pane, int row) {
  std::stringstream text(pane.ScreenWithColours());
  std::string line;
  PaneCell pen;
  std::vector<PaneCell> cells;
  for (int r = 1; r <= row && std::getline(text, line); ++r) cells = ParseLine(line, pen);
  cells.resize(80);
  return cells;
}

// The pane's script: terminal modes before and after, and the exit code.
// Each file is written under a temporary name and renamed when complete, so
// a test that sees the file also sees its whole content (after.txt comes
// last: once it is there, so is rc.txt).
void WriteRunScript() {
  std::ofstream script("run.sh");
  script << "stty -g > before.tmp && mv before.tmp before.txt\n"
         << "echo $$ > shell.tmp && mv shell.tmp shell.pid\n"
         << "'" << KORU_BINARY << "'\n"
         << "echo $? > rc.tmp && mv rc.tmp rc.txt\n"
         << "stty -g > after.tmp && mv after.tmp after.txt\n"
         << "exec sleep 600\n";
}

bool Exists(const std::string& name) { return std::ifstream(name).good(); }

TEST(KoruInTerminal, ShowsTheStartScreenMovesWithRightAndQuitsWithEsc) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  WriteRunScript();
  TmuxPane pane(dir.path(), "koru-test");
  pane.Start("sh run.sh");

  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Rows()[0].rfind("TAMARIND 2.0", 0) == 0; }))
      << "start screen never appeared";
  std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[1].substr(0, 3), "╔");
  EXPECT_EQ(rows[18].substr(0, 6), "╟─");
  EXPECT_EQ(rows[20].substr(0, 6), "╚═");
  EXPECT_NE(rows[19].find("Alt- Commands      Calculator    caLendar"), std::string::npos);
  EXPECT_EQ(rows[21],
            " MAIN MENU:  Account  Editor  Finance  Homework  Insurance  Labels  Phonebook");
  EXPECT_EQ(rows[24], " ACCOUNT - Work with the accounting system");
  EXPECT_NE(rows[0].find('m'), std::string::npos);  // the clock's am/pm

  // Account (column 14) is highlighted, Editor (column 23) is not.
  std::vector<PaneCell> before = Cells(pane, 22);
  EXPECT_EQ(before[13].ch, "A");
  EXPECT_EQ(before[22].ch, "E");
  EXPECT_NE(before[13].bg, before[22].bg);

  pane.Keys("Right");
  ASSERT_TRUE(pane.WaitUntil(
      [&] { return pane.Rows()[24] == " EDITOR - Simple text editor for short letters & notes"; }));
  std::vector<PaneCell> after = Cells(pane, 22);
  EXPECT_EQ(after[22].bg, before[13].bg);  // Editor now wears the highlight
  EXPECT_EQ(after[13].bg, before[22].bg);  // and Account the plain colours

  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitUntil([&] { return Exists("after.txt"); })) << "koru did not end";
  EXPECT_EQ(ReadWholeText("rc.txt"), "0\n");
  EXPECT_EQ(ReadWholeText("after.txt"), ReadWholeText("before.txt"));  // terminal modes restored
  EXPECT_EQ(pane.Format("#{alternate_on} #{cursor_flag}"), "0 1");
}

// Keys pressed while the window is too small are dropped: the program goes
// on from the main menu, where it was, once the window is large again.
TEST(KoruInTerminal, KeysPressedWhileTheWindowIsTooSmallAreDropped) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  WriteRunScript();
  TmuxPane pane(dir.path(), "koru-test");
  pane.Start("sh run.sh");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Rows()[0].rfind("TAMARIND 2.0", 0) == 0; }));
  pane.Tmux("resize-window -t 0 -x 70 -y 20");
  ASSERT_TRUE(pane.WaitForRow(1, "Please make the window at least 80 x 25.")) << pane.Screen();
  pane.Keys("p");
  pane.Keys("e");
  pane.Keys("Right");
  // The keys have arrived (the notice stays) before the window grows.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pane.Row(1), "Please make the window at least 80 x 25.");
  pane.Tmux("resize-window -t 0 -x 80 -y 25");
  ASSERT_TRUE(pane.WaitForRowStart(1, "TAMARIND 2.0")) << pane.Screen();
  EXPECT_EQ(pane.Row(22),
            " MAIN MENU:  Account  Editor  Finance  Homework  Insurance  Labels  Phonebook");
  EXPECT_EQ(pane.Row(25), " ACCOUNT - Work with the accounting system");
  pane.Keys("Right");  // keys count again
  EXPECT_TRUE(pane.WaitForRow(25, " EDITOR - Simple text editor for short letters & notes"));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitUntil([&] { return Exists("after.txt"); })) << "koru did not end";
  EXPECT_EQ(ReadWholeText("rc.txt"), "0\n");
}

TEST(KoruInTerminal, SigtermAndSighupRestoreTheTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  for (int signal : {SIGTERM, SIGHUP}) {
    TempDirectory dir;
    WriteRunScript();
    TmuxPane pane(dir.path(), "koru-test");
    pane.Start("sh run.sh");
    ASSERT_TRUE(pane.WaitUntil([&] { return pane.Rows()[0].rfind("TAMARIND 2.0", 0) == 0; }));

    // The program is the only child of the pane's shell.
    std::string shell = ReadWholeText("shell.pid");
    shell.pop_back();
    const std::string children = ReadWholeText("/proc/" + shell + "/task/" + shell + "/children");
    const pid_t koru = static_cast<pid_t>(std::atol(children.c_str()));
    ASSERT_GT(koru, 0);
    ASSERT_EQ(kill(koru, signal), 0);

    ASSERT_TRUE(pane.WaitUntil([&] { return Exists("after.txt"); })) << "signal " << signal;
    EXPECT_EQ(ReadWholeText("after.txt"), ReadWholeText("before.txt")) << "signal " << signal;
    EXPECT_EQ(pane.Format("#{alternate_on} #{cursor_flag}"), "0 1") << "signal " << signal;
  }
}

TEST(KoruInTerminal, ReadsItsSettingsFromItsOwnFile) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  // A copy of the program whose HeadC (settings byte 4) is yellow on red
  // instead of yellow on blue.
  std::string program = ReadWholeText(KORU_BINARY);
  const std::size_t marker = program.find(std::string("VELD INSTALL") + "ATION AREA");
  ASSERT_NE(marker, std::string::npos);
  const std::size_t headC = marker + 22 + 1 + 4;
  ASSERT_EQ(program[headC], '\x1E');
  program[headC] = '\x4E';
  {
    std::ofstream copy("koru", std::ios::binary);
    copy << program;
  }
  ASSERT_EQ(std::system("chmod +x koru"), 0);

  TmuxPane pane(dir.path(), "koru-test");
  pane.Start("./koru; sleep 600");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Rows()[0].rfind("TAMARIND 2.0", 0) == 0; }));
  const PaneCell title = Cells(pane, 1)[0];
  const PaneCell frame = Cells(pane, 2)[0];
  EXPECT_EQ(frame.ch, "╔");
  EXPECT_NE(title.bg, frame.bg);               // red title row over the blue box
  EXPECT_EQ(Cells(pane, 1)[60].bg, title.bg);  // the clock too
}

TEST(KoruInTerminal, WithoutATerminalEndsWithOneLineAndCodeOne) {
  struct Case {
    const char* what;
    const char* environment;
  };
  const Case cases[] = {
      {"no TERM", "env -u TERM"},
      {"TERM set but no terminal", "env TERM=xterm"},
  };
  for (const Case& c : cases) {
    TempDirectory dir;
    const std::string command = std::string(c.environment) + " '" + KORU_BINARY +
                                "' </dev/null >out.txt 2>err.txt; echo $? >rc.txt";
    std::system(command.c_str());
    EXPECT_EQ(ReadWholeText("rc.txt"), "1\n") << c.what;
    const std::string err = ReadWholeText("err.txt");
    EXPECT_FALSE(err.empty()) << c.what;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": " << err;
    EXPECT_EQ(ReadWholeText("out.txt"), "") << c.what;
  }
}

}  // namespace
