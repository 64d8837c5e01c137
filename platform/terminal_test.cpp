// The terminal backend on a pseudo-terminal: what it sends for a screen, how
// little it sends for a change, the keys it reads, and how it starts and
// stops.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/key_codes.h"
#include "platform/system.h"

namespace koru::platform {
namespace {

void SetCell(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  std::uint8_t* cell = ScreenCells() + ((row - 1) * kScreenCols + (col - 1)) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

void FillScreen(std::uint8_t ch, std::uint8_t attr) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) SetCell(col, row, ch, attr);
  }
}

// A pseudo-terminal with the backend started on its slave side. A reader
// thread drains the master side so the backend never blocks on a full pty.
class PtyTerminal : public ::testing::Test {
 protected:
  void Start(const char* term, int rows = 25, int cols = 80) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    file_ = fdopen(slave_, "r+");
    ASSERT_NE(file_, nullptr);
    reader_ = std::thread([this] { ReadMaster(); });
    std::string error;
    ASSERT_TRUE(StartTerminalOn(file_, file_, term, &error)) << error;
    Output();  // the start-up strings
  }

  void TearDown() override {
    StopTerminal();
    if (master_ >= 0) {
      if (file_) fclose(file_);  // closing the slave ends the reader's reads
      if (reader_.joinable()) reader_.join();
      close(master_);
    }
  }

  void ReadMaster() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;  // EIO once the slave is closed
      }
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
      total_ += static_cast<std::uint64_t>(n);
      arrived_.notify_all();
    }
  }

  // Everything the backend sent since the last call.
  std::string Output() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return total_ >= TerminalBytesSent(); });
    std::string out;
    out.swap(received_);
    return out;
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }

  int master_ = -1;
  int slave_ = -1;
  FILE* file_ = nullptr;
  termios original_{};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
  std::uint64_t total_ = 0;
};

TEST_F(PtyTerminal, ControlCharacterCellsAreDrawnAsGlyphsNeverAsControls) {
  Start("xterm-256color");
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    const int b = i % 33;  // 0x00-0x1F and 0x7F
    SetCell(i % kScreenCols + 1, i / kScreenCols + 1, b == 32 ? 0x7F : b,
            static_cast<std::uint8_t>(i % 256));
  }
  Present();
  const std::string out = Output();
  ASSERT_GT(out.size(), 2000u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(out[i]);
    ASSERT_TRUE(b >= 0x20 || b == 0x1B) << "control byte " << int(b) << " at " << i;
    ASSERT_NE(b, 0x7F) << "at " << i;
  }
  EXPECT_NE(out.find("\xE2\x98\xBA"), std::string::npos);  // 0x01, the smiling face
  EXPECT_NE(out.find("\xE2\x8C\x82"), std::string::npos);  // 0x7F, the house
}

TEST_F(PtyTerminal, OnlyChangedCellsAreSent) {
  Start("xterm-256color");
  FillScreen(' ', 0x1F);
  Present();
  const std::uint64_t full = TerminalBytesSent();
  Output();
  SetCell(40, 12, 0xC9, 0x1F);  // the top-left corner of a double frame
  Present();
  const std::string change = Output();
  EXPECT_LT(change.size(), 40u) << change;
  EXPECT_NE(change.find("\xE2\x95\x94"), std::string::npos);
  EXPECT_NE(change.find("\x1b[12;40H"), std::string::npos);

  // Two changes a few cells apart on a row: the cells between are written
  // again rather than addressing the cursor twice.
  SetCell(10, 5, 'a', 0x1F);
  SetCell(13, 5, 'b', 0x1F);
  Present();
  EXPECT_EQ(Output(), "\x1b[5;10Ha  b\x1b[1;1H");  // then the cursor back home

  // A new foreground alone sends only the new foreground.
  SetCell(41, 12, ' ', 0x1E);
  Present();
  const std::string colour = Output();
  EXPECT_NE(colour.find("\x1b[93m "), std::string::npos) << colour;
  EXPECT_EQ(colour.find("\x1b[44m"), std::string::npos) << colour;

  const std::uint64_t before = TerminalBytesSent();
  Present();
  EXPECT_EQ(TerminalBytesSent(), before);  // nothing changed, nothing sent

  ForceFullRepaint();
  Present();
  EXPECT_GT(TerminalBytesSent() - before, 2000u);
  EXPECT_GT(full, 2000u);
}

TEST_F(PtyTerminal, ColoursFollowTheAttributeBits) {
  Start("xterm-256color");
  EXPECT_TRUE(HasColours());
  FillScreen('x', 0x1F);     // bright white on blue
  SetCell(1, 1, 'b', 0xCE);  // blinking yellow on red
  Present();
  const std::string out = Output();
  EXPECT_NE(out.find("\x1b[97m\x1b[44m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[5m\x1b[93m\x1b[41m"), std::string::npos);
}

TEST_F(PtyTerminal, MonochromeTerminalUsesReverseAndBold) {
  Start("vt100");
  EXPECT_FALSE(HasColours());
  FillScreen('m', 0x70);
  SetCell(1, 1, 'i', 0x0F);
  SetCell(2, 1, 'h', 0x00);  // invisible
  Present();
  const std::string out = Output();
  EXPECT_NE(out.find("\x1b[7m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[1mi"), std::string::npos);
  EXPECT_EQ(out.find('h'), std::string::npos);
  EXPECT_EQ(out.find("$<"), std::string::npos);  // padding is not sent
}

TEST_F(PtyTerminal, ReadsKeysInRawMode) {
  Start("xterm-256color");
  Send("\x1b[A\x03\x13\x1a\x7f\r\xc3\xa9\x1b[21~");
  const KeyCode expected[] = {kKeyUp, 3, 19, 26, kKeyBackspace, kKeyEnter, CharacterKey(0x82),
                              kKeyF10};
  for (KeyCode key : expected) EXPECT_EQ(ReadKeyCode(), key);
  EXPECT_FALSE(KeyWaiting());
  Send("\x1b");
  EXPECT_EQ(ReadKeyCode(), kKeyEsc);  // decided after the Esc time-out
  EXPECT_FALSE(WaitForKey(1));
}

TEST_F(PtyTerminal, CursorShapeAndPositionAreSent) {
  Start("xterm-256color");
  Present();
  Output();
  SetCursorShape(2);
  SetCursorPosition(5, 3);
  Present();
  const std::string hidden = Output();
  EXPECT_NE(hidden.find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(hidden.find("\x1b[3;5H"), std::string::npos);  // a hidden cursor is not moved
  SetCursorShape(0);
  Present();
  const std::string thick = Output();
  EXPECT_NE(thick.find("\x1b[3;5H"), std::string::npos);
  // The terminal's cursor style (Ss): a blinking block, then a blinking
  // underline.
  EXPECT_NE(thick.find("\x1b[?25h\x1b[1 q"), std::string::npos);
  SetCursorPosition(6, 3);
  Present();
  EXPECT_EQ(Output(), "\x1b[3;6H");
  SetCursorShape(1);
  Present();
  EXPECT_NE(Output().find("\x1b[?25h\x1b[3 q"), std::string::npos);
  StopTerminal();
  EXPECT_NE(Output().find("\x1b[2 q"), std::string::npos);  // Se: the style put back
}

// Without a cursor style in its terminfo entry the terminal's very visible
// cursor stands for the thick one and its normal cursor for the underline.
TEST_F(PtyTerminal, CursorShapesWithoutACursorStyle) {
  Start("linux");
  SetCursorShape(0);
  Present();
  EXPECT_NE(Output().find("\x1b[?25h\x1b[?8c"), std::string::npos);
  SetCursorShape(1);
  Present();
  EXPECT_NE(Output().find("\x1b[?25h\x1b[?0c"), std::string::npos);
  StopTerminal();
  EXPECT_EQ(Output().find(" q"), std::string::npos);
}

// A terminal with a Meta key that sets the eighth bit (km) is asked to send
// Esc before Alt keys (xterm's modes 1036 and 1039, their values of before
// saved first) and gets those values back at the end; one without a Meta
// key is sent none of it.
TEST_F(PtyTerminal, AltKeysAreAskedToComeWithEscWhereTheTerminalHasAMetaKey) {
  struct Case {
    const char* term;
    bool asked;
  } const cases[] = {
      {"xterm-256color", true}, {"rxvt-unicode", true}, {"linux", false}, {"vt100", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    FILE* file = fdopen(slave, "r+");
    std::string error;
    ASSERT_TRUE(StartTerminalOn(file, file, c.term, &error)) << error;
    StopTerminal();
    fclose(file);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(master);
    const std::size_t save = out.find("\x1b[?1036;1039s");
    const std::size_t set = out.find("\x1b[?1036;1039h");
    const std::size_t restore = out.find("\x1b[?1036;1039r");
    if (c.asked) {
      ASSERT_NE(save, std::string::npos);
      EXPECT_LT(save, set);
      EXPECT_LT(set, restore);
      EXPECT_NE(restore, std::string::npos);
    } else {
      EXPECT_EQ(out.find("1036"), std::string::npos);
    }
  }
}

TEST_F(PtyTerminal, SmallWindowShowsANoticeUntilResized) {
  Start("xterm-256color", 20, 60);
  FillScreen('z', 0x07);
  Present();
  std::string out = Output();
  EXPECT_NE(out.find("80 x 25"), std::string::npos);
  EXPECT_EQ(out.find('z'), std::string::npos);
  Resize(25, 80);
  Present();
  out = Output();
  EXPECT_GE(std::count(out.begin(), out.end(), 'z'), kScreenRows * kScreenCols - 1);
}

// Keys typed while the notice is shown are dropped: the program goes on
// from where it was once the window is large enough, and takes the keys
// typed from then on.
TEST_F(PtyTerminal, KeysTypedWhileTheWindowIsTooSmallAreDropped) {
  Start("xterm-256color");
  FillScreen('z', 0x07);
  Present();
  Output();
  Resize(20, 70);
  EXPECT_FALSE(WaitForKey(50));  // shows the notice
  EXPECT_NE(Output().find("80 x 25"), std::string::npos);
  Send("pe[A");
  EXPECT_FALSE(WaitForKey(200));
  EXPECT_FALSE(KeyWaiting());
  Resize(25, 80);
  Send("x");
  EXPECT_EQ(ReadKeyCode(), 'x');
  const std::string out = Output();
  EXPECT_GE(std::count(out.begin(), out.end(), 'z'), kScreenRows * kScreenCols - 1);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(PtyTerminal, StopRestoresTheTerminal) {
  Start("xterm-256color");
  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  SetCursorShape(2);
  Present();
  Output();
  StopTerminal();
  EXPECT_FALSE(TerminalActive());
  const std::string out = Output();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);  // back to the normal screen
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);    // cursor shown
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag, original_.c_lflag);
  EXPECT_EQ(now.c_iflag, original_.c_iflag);
}

// Every signal that asks the program to end, a hang-up included, runs the
// exit procedure (the terminal restored, the open database closed).
TEST_F(PtyTerminal, EndSignalsRunTheExitProcedureAndEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Start("xterm-256color");
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          SetExitProcedure([] { std::fputs("exit procedure ran\n", stderr); });
          raise(sig);
          KeyWaiting();
          std::fputs("still running\n", stderr);
          std::exit(0);
        },
        ::testing::ExitedWithCode(128 + sig), "exit procedure ran");
  }
}

// The exit procedure of the program stops the terminal itself; the end of a
// terminal run must still end the process with the code given.
TEST_F(PtyTerminal, EndProgramEndsTheProcessEvenWhenTheExitProcedureStopsTheTerminal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Start("xterm-256color");
  EXPECT_EXIT(
      {
        SetExitProcedure([] {
          StopTerminal();
          EndProgram(9);  // a second end from inside: ends at once, no recursion
        });
        EndProgram(5);
      },
      ::testing::ExitedWithCode(9), "");
}

// A terminal that goes away (its master side closed) ends the program as a
// hang-up does.
TEST(Terminal, LostTerminalEndsTheProgramLikeAHangUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int master = -1;
        int slave = -1;
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::exit(2);
        FILE* file = fdopen(slave, "r+");
        std::string error;
        if (!StartTerminalOn(file, file, "xterm-256color", &error)) std::exit(3);
        SetExitProcedure([] { std::fputs("exit procedure ran\n", stderr); });
        close(master);
        ReadKeyCode();
        std::exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "exit procedure ran");
}

// A second end signal restores the terminal at once from the handler: the
// reset goes to the output terminal and the modes to the input terminal,
// also when they are different terminals and the input is read-only.
TEST(Terminal, SecondEndSignalRestoresTheOutputTerminal) {
  int inMaster = -1;
  int inSlave = -1;
  int outMaster = -1;
  int outSlave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&inMaster, &inSlave, nullptr, nullptr, &ws), 0);
  ASSERT_EQ(openpty(&outMaster, &outSlave, nullptr, nullptr, &ws), 0);
  const int readOnlyIn = open(ttyname(inSlave), O_RDONLY | O_NOCTTY);
  ASSERT_GE(readOnlyIn, 0);
  termios original{};
  ASSERT_EQ(tcgetattr(readOnlyIn, &original), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FILE* in = fdopen(readOnlyIn, "r");
    FILE* out = fdopen(outSlave, "w");
    std::string error;
    if (!StartTerminalOn(in, out, "xterm-256color", &error)) _exit(2);
    raise(SIGTERM);  // pending: the program would end at its next console call
    raise(SIGTERM);  // asked twice: the handler restores and ends at once
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);

  std::string out;
  char buffer[4096];
  pollfd p{outMaster, POLLIN, 0};
  while (poll(&p, 1, 200) > 0) {
    const ssize_t n = read(outMaster, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);       // back to the normal screen
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);         // cursor shown
  EXPECT_NE(out.find("\x1b[2 q"), std::string::npos);          // its style put back
  EXPECT_NE(out.find("\x1b[?1036;1039r"), std::string::npos);  // the Alt modes too
  termios now{};
  ASSERT_EQ(tcgetattr(readOnlyIn, &now), 0);
  EXPECT_EQ(now.c_lflag, original.c_lflag);

  close(readOnlyIn);
  for (int fd : {inMaster, inSlave, outMaster, outSlave}) close(fd);
}

// Every end gives the terminal back with the Alt modes and the cursor style
// as they were: SIGTERM and SIGHUP through the exit procedure, a crash from
// the handler (the process still ends by its signal).
TEST(Terminal, EveryEndRestoresTheAltModesAndTheCursorStyle) {
  for (int sig : {SIGTERM, SIGHUP, SIGABRT}) {
    SCOPED_TRACE(sig);
    int master = -1;
    int slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FILE* file = fdopen(slave, "r+");
      std::string error;
      if (!StartTerminalOn(file, file, "xterm-256color", &error)) _exit(2);
      raise(sig);
      KeyWaiting();  // an end signal ends the program here
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (sig == SIGABRT) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGABRT);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    }
    std::string out;
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t set = out.find("\x1b[?1036;1039h");
    ASSERT_NE(set, std::string::npos);
    EXPECT_NE(out.find("\x1b[?1036;1039r", set), std::string::npos);
    EXPECT_NE(out.find("\x1b[2 q", set), std::string::npos);
    close(slave);
    close(master);
  }
}

TEST(Terminal, RefusesToStartWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* in = fdopen(fds[0], "r");
  FILE* out = fdopen(fds[1], "w");
  std::string error;
  EXPECT_FALSE(StartTerminalOn(in, out, "xterm", &error));
  EXPECT_EQ(error, "koru: input and output must be a terminal");
  EXPECT_FALSE(TerminalActive());

  const char* saved = std::getenv("TERM");
  const std::string savedTerm = saved ? saved : "";
  unsetenv("TERM");
  EXPECT_FALSE(StartTerminalOn(in, out, nullptr, &error));
  EXPECT_EQ(error, "koru: TERM is not set; run the program in a terminal");
  if (saved) setenv("TERM", savedTerm.c_str(), 1);
  fclose(in);
  fclose(out);
}

TEST(Terminal, RefusesAnUnknownTerminalType) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  FILE* file = fdopen(slave, "r+");
  std::string error;
  EXPECT_FALSE(StartTerminalOn(file, file, "no-such-terminal-type", &error));
  EXPECT_EQ(error, "koru: unknown terminal type \"no-such-terminal-type\"");
  fclose(file);
  close(master);
}

}  // namespace
}  // namespace koru::platform
