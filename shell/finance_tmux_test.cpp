// The built program in a real terminal prints a finance schedule to a
// printer that takes its time: the printer is a FIFO that the test holds open
// without reading, so the report stops once the FIFO is full and the printer
// stays busy. Meanwhile the terminal must show what the report left on the
// screen: the option list gone and "Printing in progress - press [Esc] to
// abort" on the message row. Then the test reads the FIFO, the report runs to
// its end, and the FINANCE menu comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/headless.h"
#include "platform/test_support.h"
#include "shell/tmux_pane_test_support.h"

namespace {

using koru::platform::TempDirectory;
using koru::platform::testing::ReadWholeText;
using koru::shell::testing::TmuxInstalled;
using koru::shell::testing::TmuxPane;

// Reads the FIFO until its writer closes it (the program does when it next
// waits at its menu), for at most thirty seconds.
std::string ReadUntilClosed(int fd) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

TEST(FinanceInTerminal, ABusyPrinterShowsThePrintingMessageUntilTheScheduleIsDone) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  ASSERT_EQ(::mkfifo("printer.fifo", 0600), 0);
  // The reader end is open from the start (so the program can open the FIFO)
  // and read only once the screen has been checked.
  const int fifo = ::open("printer.fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  // The pane's waits last at most fifteen seconds, within the printer's
  // twenty-second busy time-out.
  TmuxPane pane(dir.path(), "koru-finance");
  pane.Start("KORU_LPT1=printer.fifo '" + std::string(KORU_BINARY) + "'; exec sleep 600");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Row(1).rfind("TAMARIND 2.0", 0) == 0; }))
      << pane.Screen();

  // Scenario 1: 100000 borrowed at 6 % over 999 months, a detail schedule of
  // about 99 kilobytes, more than the FIFO holds.
  pane.Keys("F");
  ASSERT_TRUE(pane.WaitForRow(
      4, "║   FINANCIAL CALCULATOR INSTRUCTIONS                                          ║"))
      << pane.Screen();
  pane.Keys("PgDn");
  pane.Keys("u");
  pane.Type("01012000");
  pane.Type("100000");
  pane.Keys("Enter");
  pane.Type("6");
  pane.Keys("Enter");
  pane.Type("999");
  pane.Keys("F10");
  ASSERT_TRUE(pane.WaitForRow(
      16, "║   be     503.45.  The interest charged each month would be  0.5000%  For     ║"))
      << pane.Screen();
  pane.Keys("r");
  ASSERT_TRUE(pane.WaitForRow(16,
                              "║ │ FINANCE REPORT OPTIONS │rest charged each month would be  "
                              "0.5000%  For     ║"))
      << pane.Screen();
  pane.Keys("d");

  // The FIFO is full and unread: the printer is busy, and the screen is the
  // one the report shows while it prints.
  EXPECT_TRUE(pane.WaitForRow(24, " Printing in progress - press [Esc] to abort")) << pane.Screen();
  EXPECT_EQ(pane.Row(16),
            "║   be     503.45.  The interest charged each month would be  0.5000%  For     ║");
  EXPECT_EQ(pane.Row(21),
            "╚══════════════════════════════════════════════════════════════════════════════╝");

  const std::string printed = ReadUntilClosed(fifo);
  ::close(fifo);
  EXPECT_EQ(printed.size(), 99106u);
  EXPECT_EQ(printed.substr(0, 24), "\r\nReport Description: __");
  const std::string tail =
      "  999   04/01/2083         500.95           2.50         503.45           0.00\r\n" +
      std::string(35, ' ') + " ------------   ------------   ------------\r\n" +
      std::string(17, ' ') + "Totals for 2083:          24.92        2013.81           0.00\r\n" +
      "\r\n\r\x0C";
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
  // Done: the command area is painted again, which clears the message.
  EXPECT_TRUE(pane.WaitUntil([&] { return pane.Row(24).empty(); })) << pane.Screen();
  EXPECT_EQ(pane.Row(22).substr(0, 31), " FINANCE:  Report  Update  Quit");
}

}  // namespace
