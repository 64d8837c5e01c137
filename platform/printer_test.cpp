#include "platform/printer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/test_support.h"

namespace koru::platform {

using ::koru::platform::testing::ReadWholeText;
using namespace std::string_literals;
namespace {

class Printer : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    PrinterCloseAll();
    unsetenv("KORU_LPT1");
    unsetenv("KORU_LPT2");
    ClearIOResult();
  }
};

TEST_F(Printer, DestinationsFromTheEnvironment) {
  EXPECT_EQ(PrinterDestination(kLpt1), "LPT1.PRN");
  EXPECT_EQ(PrinterDestination(kLpt2), "LPT2.PRN");
  setenv("KORU_LPT1", "", 1);  // empty counts as unset
  EXPECT_EQ(PrinterDestination(kLpt1), "LPT1.PRN");
  setenv("KORU_LPT2", "|lp -d office", 1);
  EXPECT_EQ(PrinterDestination(kLpt2), "|lp -d office");
  EXPECT_EQ(PrinterDestination(kLpt1), "LPT1.PRN");
}

TEST_F(Printer, FilesAreAppendedToAndAlwaysReady) {
  TempDirectory dir;
  {
    std::ofstream old("LPT1.PRN", std::ios::binary);
    old << "old";
  }
  EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  PrinterState state;
  EXPECT_EQ(PrinterWrite(kLpt1, "new\0x", 5, &state), 5u);
  EXPECT_EQ(state, PrinterState::kReady);
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), "old");  // in the buffer
  EXPECT_EQ(PrinterFlush(kLpt1), PrinterState::kReady);
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), std::string("oldnew\0x", 8));
  EXPECT_TRUE(PrinterWaitNotBusy(kLpt1, 0));
}

TEST_F(Printer, WhatCannotBeOpenedIsNotReady) {
  TempDirectory dir;
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(mkdir("folder", 0755), 0);
  struct Case {
    const char* destination;
    int dosCode;  // left by the label device's open
  };
  for (const Case& c : {Case{"NODIR/file", 3}, Case{"folder", 5}}) {
    setenv("KORU_LPT1", c.destination, 1);
    EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kNotReady) << c.destination;
    PrinterState state;
    EXPECT_EQ(PrinterWrite(kLpt1, "x", 1, &state), 0u);
    EXPECT_EQ(state, PrinterState::kNotReady);
    EXPECT_FALSE(PrinterDeviceOpen(kLpt1));
    EXPECT_EQ(ClearIOResult(), c.dosCode) << c.destination;
  }
  // A FIFO nobody reads is a printer switched off; once read, it is ready.
  setenv("KORU_LPT1", (dir.path() + "/fifo").c_str(), 1);
  EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kNotReady);
  const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  EXPECT_TRUE(PrinterDeviceWrite(kLpt1, "label\r\n", 7));
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "label\r\n");
  PrinterCloseAll();
  close(reader);
}

TEST_F(Printer, APipeEndsAtTheNextKeyWaitUnlessHeld) {
  TempDirectory dir;
  setenv("KORU_LPT2", "|cat > piped.txt", 1);
  HeadlessSession s;
  PrinterState state;
  ASSERT_EQ(PrinterWrite(kLpt2, "one", 3, &state), 3u);
  HoldPrinterChannels();
  internal::PrinterIdle();  // held: the command goes on
  ReleasePrinterChannels();
  ASSERT_EQ(PrinterWrite(kLpt2, "two", 3, &state), 3u);
  internal::PrinterIdle();  // its input ends and it is waited for
  EXPECT_EQ(ReadWholeText("piped.txt"), "onetwo");
}

// A print command starts with the default actions for SIGPIPE and SIGXFSZ,
// which the program itself ignores.
TEST_F(Printer, ACommandDoesNotInheritTheIgnoredSignals) {
  TempDirectory dir;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  setenv("KORU_LPT2", "|grep SigIgn /proc/self/status > ignored.txt", 1);
  HeadlessSession s;
  PrinterState state;
  ASSERT_EQ(PrinterWrite(kLpt2, "x", 1, &state), 1u);
  PrinterClose(kLpt2);
  std::string line;
  for (int i = 0; i < 500 && line.empty(); ++i) {
    line = ReadWholeText("ignored.txt");
    if (line.empty()) ::usleep(10000);
  }
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << line;
}

// ---- Rendered destinations ----

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* d = opendir(directory.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string PdfText(const std::string& path) {
  std::string out;
  FILE* pipe = popen(("pdftotext -layout '" + path + "' - 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Prints one job: the bytes, then the channel closes as at a key wait.
void PrintJobTo(int port, const std::string& bytes) {
  PrinterState state;
  ASSERT_EQ(PrinterStatus(port), PrinterState::kReady);
  ASSERT_EQ(PrinterWrite(port, bytes.data(), bytes.size(), &state), bytes.size());
  ASSERT_EQ(state, PrinterState::kReady);
  PrinterClose(port);
}

class RenderedPrinter : public Printer {
 protected:
  void SetUp() override {
    Printer::SetUp();
    const DateTime moment{2027, 1, 5, 0, 14, 30, 12, 0};
    SetFixedClock(&moment);
    SetPrinterType(1);
  }
  void TearDown() override {
    SetFixedClock(nullptr);
    SetPrinterType(1);
    Printer::TearDown();
  }
};

TEST_F(RenderedPrinter, ADirectoryGetsANewFilePerJobNeverReplacingOne) {
  TempDirectory dir;
  ASSERT_EQ(mkdir("prints", 0755), 0);
  setenv("KORU_LPT1", "pdf:prints", 1);
  setenv("KORU_LPT2", "text:prints", 1);
  PrintJobTo(kLpt1, "First\r\n");
  PrintJobTo(kLpt1, "Second\r\n");
  PrintJobTo(kLpt2,
             "Ca\x87\r\n\x0C"
             "Page 2\r\n");
  PrintJobTo(kLpt2, "again\r\n");
  const std::vector<std::string> expected = {
      "koru-20270105-143012-2.pdf", "koru-20270105-143012-2.txt", "koru-20270105-143012.pdf",
      "koru-20270105-143012.txt"};
  EXPECT_EQ(Names("prints"), expected);  // and no temporary file left
  EXPECT_EQ(ReadWholeText("prints/koru-20270105-143012.txt"), "Ca\u00e7\n\fPage 2\n");
  EXPECT_EQ(ReadWholeText("prints/koru-20270105-143012-2.txt"), "again\n");
  if (system("command -v pdftotext >/dev/null") == 0) {
    EXPECT_EQ(PdfText("prints/koru-20270105-143012.pdf"), "First\n\f");
    EXPECT_EQ(PdfText("prints/koru-20270105-143012-2.pdf"), "Second\n\f");
  }
  // Opened for a report that printed nothing: no file at all.
  ASSERT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  PrinterClose(kLpt1);
  EXPECT_EQ(Names("prints").size(), 4u);
}

TEST_F(RenderedPrinter, AFileIsReplacedOnlyByAWholeDocument) {
  TempDirectory dir;
  {
    std::ofstream("out.pdf") << "old";
    std::ofstream("out.txt") << "old\n";
  }
  setenv("KORU_LPT1", "pdf:out.pdf", 1);
  PrinterState state;
  ASSERT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  std::string page = "A page\r\n\x0C";
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(PrinterWrite(kLpt1, page.data(), page.size(), &state), page.size());
  EXPECT_EQ(ReadWholeText("out.pdf"), "old");  // pages so far are under another name
  EXPECT_EQ(Names(".").size(), 3u);
  PrinterClose(kLpt1);
  EXPECT_EQ(ReadWholeText("out.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(Names("."), (std::vector<std::string>{"out.pdf", "out.txt"}));
  // A FIFO (or a device) is written to, never replaced by a file.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  setenv("KORU_LPT1", "pdf:fifo", 1);
  PrintJobTo(kLpt1, "Through a FIFO\r\n");
  char head[5] = {};
  EXPECT_EQ(read(reader, head, sizeof head), 5);
  EXPECT_EQ(std::string(head, 5), "%PDF-");
  close(reader);
  struct stat st;
  ASSERT_EQ(stat("fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Names(".").size(), 3u);
  // A text file is appended to, the laser printer's codes left out.
  SetPrinterType(2);
  setenv("KORU_LPT1", "text:out.txt", 1);
  PrintJobTo(kLpt1, "\x1B(s17H\0\0\0\0new\r\n\x1B(s10H\r\x0C"s);
  EXPECT_EQ(ReadWholeText("out.txt"), "old\nnew\n");
  // Moved away while open: the next job makes the file afresh.
  ASSERT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  ASSERT_EQ(rename("out.txt", "moved.txt"), 0);
  PrintJobTo(kLpt1, "fresh\r\n");
  EXPECT_EQ(ReadWholeText("out.txt"), "fresh\n");
  EXPECT_EQ(ReadWholeText("moved.txt"), "old\nnew\n");
}

TEST_F(RenderedPrinter, PipesGetOneDocumentPerJob) {
  TempDirectory dir;
  setenv("KORU_LPT1", "pdf|cat > piped.pdf", 1);
  setenv("KORU_LPT2", "text|cat >> piped.txt", 1);
  HeadlessSession s;
  PrinterState state;
  ASSERT_EQ(PrinterWrite(kLpt1, "Piped\r\n", 7, &state), 7u);
  ASSERT_EQ(PrinterWrite(kLpt2, "one\r\n", 5, &state), 5u);
  internal::PrinterIdle();  // the job ends at the key wait
  ASSERT_EQ(PrinterWrite(kLpt2, "two\r\n", 5, &state), 5u);
  internal::PrinterIdle();
  EXPECT_EQ(ReadWholeText("piped.txt"), "one\ntwo\n");
  EXPECT_EQ(ReadWholeText("piped.pdf").substr(0, 5), "%PDF-");
  if (system("command -v pdftotext >/dev/null") == 0) {
    EXPECT_EQ(PdfText("piped.pdf"), "Piped\n\f");
  }
}

TEST_F(RenderedPrinter, BadDestinationsAreNotReadyAndLeaveNothing) {
  TempDirectory dir;
  ASSERT_EQ(mkdir("prints", 0755), 0);
  for (const char* destination :
       {"pdf:NODIR/", "pdf:NODIR/file.pdf", "text:NODIR/x.txt", "pdf:", "pdf|"}) {
    setenv("KORU_LPT1", destination, 1);
    EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kNotReady) << destination;
    PrinterState state;
    EXPECT_EQ(PrinterWrite(kLpt1, "x", 1, &state), 0u) << destination;
    EXPECT_EQ(state, PrinterState::kNotReady) << destination;
  }
  // A full disk.
  setenv("KORU_LPT1", "text:/dev/full", 1);
  PrinterState state;
  EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  std::string page = "A page\r\n\x0C";
  EXPECT_EQ(PrinterWrite(kLpt1, page.data(), page.size(), &state), 0u);
  EXPECT_EQ(state, PrinterState::kNotReady);
  // A command that has ended: the job is given up, its pages go nowhere, and
  // Retry starts the command and the document again with the same bytes.
  setenv("KORU_LPT1", "pdf|exit 0", 1);
  PrinterStatus(kLpt1);  // starts the command, which may have ended already
  usleep(100 * 1000);
  std::size_t taken = 1;
  state = PrinterState::kReady;
  for (int i = 0; i < 100 && state != PrinterState::kNotReady; ++i) {
    taken = PrinterWrite(kLpt1, page.data(), page.size(), &state);
    usleep(10 * 1000);  // a command started again has time to end
  }
  EXPECT_EQ(state, PrinterState::kNotReady);
  EXPECT_EQ(taken, 0u);
}

TEST_F(RenderedPrinter, LabelJobsAreOneLabelPerPage) {
  TempDirectory dir;
  setenv("KORU_LPT2", "text:labels.txt", 1);
  const std::string label = "Name\r\nStreet\r\n\r\nCity, ST\r\n     12345\r\n\r\n";
  SetPrinterLabelJob(kLpt2);
  ASSERT_TRUE(PrinterDeviceOpen(kLpt2));
  ASSERT_TRUE(PrinterDeviceWrite(kLpt2, label.data(), label.size()));
  SetPrinterLabelJob(kLpt2);
  ASSERT_TRUE(PrinterDeviceOpen(kLpt2));
  ASSERT_TRUE(PrinterDeviceWrite(kLpt2, label.data(), label.size()));
  PrinterClose(kLpt2);
  const std::string text = "Name\nStreet\n\nCity, ST\n     12345\n";
  EXPECT_EQ(ReadWholeText("labels.txt"), text + "\f" + text);
  // The next job on the port is sheets again.
  PrintJobTo(kLpt2, label + label);
  EXPECT_EQ(ReadWholeText("labels.txt"), text + "\f" + text + text + "\n" + text);
}

}  // namespace
}  // namespace koru::platform
