#include "platform/printer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/print_job.h"
#include "platform/test_support.h"

namespace koru::platform {

using ::koru::platform::testing::ReadWholeText;
using namespace std::string_literals;
namespace {

class Printer : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // ClearIOResult drops a DOS code still pending, which the next test would otherwise read as its
  // own.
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
  // The missing directory NODIR gives 3, path not found; a directory cannot be opened for writing
  // and gives 5.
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
  // O_NONBLOCK lets this open return although no writer exists yet; a blocking open would wait
  // here forever.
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
  // Had the held idle call closed the pipe, the second write would have started a new cat, whose
  // redirection empties the file, leaving only "two".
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

// A job that never ended (the program killed while it printed) leaves its
// temporary file; the next job there removes it, but not the file of a job
// another copy of the program still prints (locked), nor a new one.
TEST_F(RenderedPrinter, TemporaryFilesOfJobsThatNeverEndedAreRemoved) {
  TempDirectory dir;
  ASSERT_EQ(mkdir("prints", 0755), 0);
  auto make = [](const std::string& name, bool old) {
    std::ofstream(name) << "%PDF-1.5 part";
    if (old) {
      const struct timeval past[2] = {{std::time(nullptr) - 3600, 0},
                                      {std::time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimes(name.c_str(), past), 0);
    }
  };
  make("prints/.koru-print-Stale1", true);
  make("prints/.koru-print-Inuse1", true);
  make("prints/.koru-print-Fresh1", false);
  make("prints/.koru-print-longer-name", true);  // not a name of the program's
  make(".out.pdf-Stale2", true);
  const int inUse = open("prints/.koru-print-Inuse1", O_RDONLY);
  ASSERT_GE(inUse, 0);
  ASSERT_EQ(flock(inUse, LOCK_EX), 0);
  setenv("KORU_LPT1", "pdf:prints", 1);
  setenv("KORU_LPT2", "pdf:out.pdf", 1);
  PrintJobTo(kLpt1, "job\r\n");
  PrintJobTo(kLpt2, "job\r\n");
  const std::vector<std::string> expected = {".koru-print-Fresh1", ".koru-print-Inuse1",
                                             ".koru-print-longer-name", "koru-20270105-143012.pdf"};
  EXPECT_EQ(Names("prints"), expected);
  EXPECT_FALSE(PathExists(".out.pdf-Stale2"));
  EXPECT_TRUE(PathExists("out.pdf"));
  close(inUse);
}

TEST_F(RenderedPrinter, AFileIsReplacedOnlyByAWholeDocument) {
  TempDirectory dir;
  {
    std::ofstream("out.pdf") << "old";
    std::ofstream("out.txt") << "old\n";
  }
  ASSERT_EQ(chmod("out.pdf", 0600), 0);  // private: the new document stays so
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
  struct stat replaced;
  ASSERT_EQ(stat("out.pdf", &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 0777, 0600u);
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

// A job's spool keeps every byte, a long job's in a file with no name in
// $TMPDIR, and reads them back from any offset.
TEST(JobSpool, KeepsEveryByteInAFileWithoutAName) {
  TempDirectory dir;
  ASSERT_EQ(mkdir("tmp", 0700), 0);
  const char* saved = getenv("TMPDIR");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TMPDIR", (std::filesystem::current_path() / "tmp").c_str(), 1);
  std::string all;
  {
    JobSpool spool;
    // Small pieces, one larger than the memory the spool keeps, and more.
    for (const std::size_t piece : {std::size_t{10}, std::size_t{40000}, std::size_t{30000},
                                    std::size_t{150000}, std::size_t{7}, std::size_t{70000}}) {
      std::string bytes(piece, '\0');
      for (std::size_t i = 0; i < piece; ++i) bytes[i] = static_cast<char>((all.size() + i) * 7);
      spool.Append(bytes.data(), bytes.size());
      all += bytes;
    }
    EXPECT_TRUE(spool.Whole());
    EXPECT_EQ(spool.Size(), all.size());
    EXPECT_TRUE(Names("tmp").empty());  // nothing named on the disk
    std::string back;
    char buffer[5000];
    for (std::size_t got; (got = spool.ReadAt(back.size(), buffer, sizeof buffer)) > 0;) {
      back.append(buffer, got);
    }
    EXPECT_TRUE(back == all);
    ASSERT_EQ(spool.ReadAt(all.size() - 3, buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), all.substr(all.size() - 3));
  }
  // Without a place for its file the spool says it is not whole.
  setenv("TMPDIR", "NODIR", 1);
  {
    JobSpool spool;
    const std::string bytes(100000, 'x');
    spool.Append(bytes.data(), bytes.size());
    EXPECT_FALSE(spool.Whole());
  }
  if (saved != nullptr) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// A command that ended part way through a job is started again on Retry and
// gets the whole job, the pages it was sent before included.
TEST_F(RenderedPrinter, ACommandStartedAgainGetsTheWholeJob) {
  TempDirectory dir;
  setenv("KORU_LPT1", "text|if [ -e once ]; then cat > piped.txt; else touch once; fi", 1);
  ASSERT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  for (int i = 0; i < 1000 && !PathExists("once"); ++i) usleep(1000);
  usleep(50 * 1000);  // the first command has ended, having read nothing
  std::string expected;
  int asked = 0;
  for (int page = 1; page <= 3; ++page) {
    const std::string bytes = (page > 1 ? "\x0C" : "") + "page "s + std::to_string(page) + "\r\n";
    expected += (page > 1 ? "\f" : "") + "page "s + std::to_string(page) + "\n";
    PrinterState state;
    while (PrinterWrite(kLpt1, bytes.data(), bytes.size(), &state) == 0) {
      ASSERT_EQ(state, PrinterState::kNotReady);
      ++asked;  // the not-ready question, answered Retry
      EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kNotReady);
      EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
    }
  }
  PrinterState end;
  while ((end = PrinterEndJob(kLpt1)) != PrinterState::kReady) {
    ASSERT_EQ(end, PrinterState::kNotReady);
    ++asked;
  }
  EXPECT_EQ(asked, 1);
  for (int i = 0; i < 1000 && ReadWholeText("piped.txt") != expected; ++i) usleep(1000);
  EXPECT_EQ(ReadWholeText("piped.txt"), expected);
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

// A long job (its spool in a file, fed again a piece at a time) whose file
// fails part way is one whole document after Retry.
TEST_F(RenderedPrinter, ALongJobPrintedAgainIsWhole) {
  TempDirectory dir;
  ASSERT_EQ(mkdir("prints", 0755), 0);
  setenv("KORU_LPT1", "text:prints", 1);
  ASSERT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  InjectFileFaultForTest(ENOSPC, 1, 40);  // after 40 pages
  std::string expected;
  int asked = 0;
  for (int line = 0; line < 6000; ++line) {
    std::string bytes = "line " + std::to_string(line) + std::string(70, '.') + "\r\n";
    expected += bytes.substr(0, bytes.size() - 2) + "\n";
    if (line % 60 == 59) {
      bytes += "\x0C";
      expected += "\f";
    }
    PrinterState state;
    while (PrinterWrite(kLpt1, bytes.data(), bytes.size(), &state) == 0) {
      ASSERT_EQ(state, PrinterState::kNotReady);
      ++asked;
      EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kNotReady);
      EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
    }
  }
  expected.pop_back();  // a form feed at the very end starts no page
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(PrinterEndJob(kLpt1), PrinterState::kReady);
  const std::vector<std::string> names = Names("prints");
  ASSERT_EQ(names.size(), 1u);
  const std::string got = ReadWholeText("prints/" + names[0]);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// A run of labels whose file fails part way is, after Retry at the device's
// critical error, one document of the whole run, still one label per page.
TEST_F(RenderedPrinter, LabelsPrintedAgainAfterAFailureStayLabels) {
  TempDirectory dir;
  ASSERT_EQ(mkdir("prints", 0755), 0);
  setenv("KORU_LPT2", "text:prints", 1);
  static int asked = 0;
  asked = 0;
  SetCriticalHandler([](int, const std::string&) { return ++asked < 5; });  // Retry
  const std::string label = "Name\r\nStreet\r\n\r\nCity, ST\r\n     12345\r\n\r\n";
  SetPrinterLabelJob(kLpt2);
  ASSERT_TRUE(PrinterDeviceOpen(kLpt2));
  ASSERT_TRUE(PrinterDeviceWrite(kLpt2, label.data(), label.size()));
  InjectFileFaultForTest(EIO, 1);  // the second label's page fails
  ASSERT_TRUE(PrinterDeviceWrite(kLpt2, label.data(), label.size()));
  ASSERT_TRUE(PrinterDeviceWrite(kLpt2, label.data(), label.size()));
  InjectFileFaultForTest(0, 0);
  SetCriticalHandler(nullptr);
  EXPECT_EQ(asked, 1);
  PrinterClose(kLpt2);
  const std::vector<std::string> names = Names("prints");
  ASSERT_EQ(names.size(), 1u);
  const std::string text = "Name\nStreet\n\nCity, ST\n     12345\n";
  EXPECT_EQ(ReadWholeText("prints/" + names[0]), text + "\f" + text + "\f" + text);
}

}  // namespace
}  // namespace koru::platform
