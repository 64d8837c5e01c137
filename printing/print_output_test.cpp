#include "printing/print_output.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/printer.h"
#include "printing/printing_test_support.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::printing {
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;

using PrintOutput = PrintingTest;

TEST_F(PrintOutput, ConstantsOfThePage) {
  // The wide rules are the 79-character rule plus its first 50 characters: 79 + 50 = 129.
  EXPECT_EQ(Report.WideDashRule, std::string(129, '-'));
  EXPECT_EQ(Report.WideEqualRule, std::string(129, '='));
  EXPECT_EQ(kNarrowDashRule, std::string(79, '-'));
  struct Case {
    int defPrt;
    std::string on, off;
    int pageLength;
  };
  // The strings are built with an explicit length of 10 because they contain NULs; without it they
  // would stop at the first one. The laser sequence has 6 bytes and so gets 4 NULs, the one-byte
  // IBM code gets 9.
  for (const Case& c : {
           Case{1, std::string("\x0F\0\0\0\0\0\0\0\0\0", 10),
                std::string("\x12\0\0\0\0\0\0\0\0\0", 10), 64},
           Case{2, std::string("\x1B(s17H\0\0\0\0", 10), std::string("\x1B(s10H\0\0\0\0", 10), 59},
           Case{3, std::string("\x1B[\0\0\0\0\0\0\0\0", 10),
                std::string("\x1B]\0\0\0\0\0\0\0\0", 10), 64},
           Case{7, std::string("\x0F\0\0\0\0\0\0\0\0\0", 10),  // out of range: IBM
                std::string("\x12\0\0\0\0\0\0\0\0\0", 10), 64},
       }) {
    EXPECT_EQ(CondensedOn(c.defPrt), c.on) << c.defPrt;
    EXPECT_EQ(CondensedOff(c.defPrt), c.off) << c.defPrt;
    EXPECT_EQ(PageLengthFor(c.defPrt), c.pageLength) << c.defPrt;
  }
}

TEST_F(PrintOutput, TextGoesToTheFileExactlyWhenTheProgramWaitsOrTheBufferFills) {
  TempDirectory dir;
  HeadlessSession s;
  // An empty text does not look at the printer: no file appears.
  EXPECT_TRUE(PrintString(""));
  EXPECT_FALSE(platform::PathExists("LPT1.PRN"));
  const std::string bytes("A\0\x1B(s17H\r\n\xFF\0", 12);
  EXPECT_TRUE(PrintString(bytes));
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), "");  // gathered in the channel's buffer
  // The program's next key wait writes it out.
  s.Press('k');
  platform::WaitForKey(0);
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), bytes);
  EXPECT_TRUE(PrintString(std::string(300, 'x')));  // cut to 255 characters
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), bytes + std::string(255, 'x'));
}

// A long report reaches its file a buffer at a time while it prints, without
// waiting for its end.
TEST_F(PrintOutput, ALongReportIsWrittenABufferAtATime) {
  TempDirectory dir;
  HeadlessSession s;
  std::string printed;
  const std::string line = std::string(253, 'y') + "\r\n";
  while (printed.size() + line.size() <= platform::kPrinterBufferBytes) {
    ASSERT_TRUE(PrintString(line));
    printed += line;
  }
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), "");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PrintString(line));
    printed += line;
  }
  const std::string early = ReadWholeText("LPT1.PRN");
  EXPECT_GE(early.size() + 3 * line.size(), platform::kPrinterBufferBytes);
  EXPECT_EQ(early, printed.substr(0, early.size()));
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), printed);
}

// A report taken away (moved, deleted) or a destination changed between two
// reports: the next report's check opens the destination named now.
TEST_F(PrintOutput, EachReportPrintsWhereTheDestinationNowLeads) {
  TempDirectory dir;
  HeadlessSession s;
  ASSERT_TRUE(PrinterReady());
  ASSERT_TRUE(PrintString("first"));
  ASSERT_EQ(rename("LPT1.PRN", "taken.prn"), 0);
  ASSERT_TRUE(PrinterReady());
  ASSERT_TRUE(PrintString("second"));
  setenv("KORU_LPT1", "other.prn", 1);
  ASSERT_TRUE(PrinterReady());
  ASSERT_TRUE(PrintString("third"));
  EXPECT_EQ(ReadPrinted("taken.prn"), "first");
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), "second");
  EXPECT_EQ(ReadPrinted("other.prn"), "third");
}

TEST_F(PrintOutput, PendingFileErrorRefusesAndClears) {
  TempDirectory dir;
  HeadlessSession s;
  platform::SetIOResult(2);
  EXPECT_FALSE(PrintString("lost"));
  EXPECT_TRUE(PrintString("kept"));
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), "kept");
}

TEST_F(PrintOutput, PageHeadersNarrowAndWide) {
  TempDirectory dir;
  HeadlessSession s;
  const std::string dash79(79, '-'), equal79(79, '=');
  Report.ReportPage = 0;
  ASSERT_TRUE(PrintPageHeader(std::string(44, 'T'), kNarrowHeader));
  EXPECT_EQ(Report.ReportLine, 3);
  ASSERT_TRUE(PrintPageHeader("Balance Sheet", kNarrowHeader));
  ASSERT_TRUE(PrintPageHeader(std::string(50, 'L'), kNarrowHeader));
  ASSERT_TRUE(PrintPageHeader("Wide", kWideHeader));
  ASSERT_TRUE(PrintPageHeader("none", 2));
  const std::string first = std::string(44, 'T') + "Print Date: 03/15/2024    Page:   1";
  ASSERT_EQ(first.size(), 79u);
  const std::string expected = dash79 + "\r\n" + first + "\r\n" + equal79 + "\r\n" +  //
                               "\r\x0C" + dash79 + "\r\n" + "Balance Sheet" + std::string(31, ' ') +
                               "Print Date: 03/15/2024    Page:   2\r\n" + equal79 + "\r\n" +  //
                               "\r\x0C" + dash79 + "\r\n" + std::string(50, 'L') +
                               "Print Date: 03/15/2024    Page:   3\r\n" + equal79 + "\r\n" +  //
                               "\r\x0C" + std::string(129, '-') + "\r\n" + "Wide" +
                               std::string(90, ' ') + "Print Date: 03/15/2024    Page:   4\r\n" +
                               std::string(129, '=') + "\r\n" +  //
                               "\r\x0C";
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), expected);
  EXPECT_EQ(Report.ReportPage, 5);
  EXPECT_EQ(Report.ReportLine, 3);
  // A new report starts at page 1 again, without a form feed.
  Report.ReportPage = 0;
  ASSERT_TRUE(PrintPageHeader("Again", 9));
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), expected);
}

TEST_F(PrintOutput, NotReadyDestinationAbortSendsNothingRetryGoesOn) {
  TempDirectory dir;
  setenv("KORU_LPT1", "OUT/report.txt", 1);  // its directory is missing
  HeadlessSession s;
  s.Start([] {
    screen::FastWrite(std::string(80, '-'), 24, 1, 0x1F);
    EXPECT_FALSE(PrinterReady());
    EXPECT_TRUE(PrinterReady());
    EXPECT_TRUE(PrintString("ok"));
  });
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  EXPECT_EQ(s.Attr(2, 24), screen::Settings.ErrorC);
  EXPECT_EQ(s.Bells(), 1);
  s.Press('x', 'a');  // other keys are ignored; A aborts
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  EXPECT_EQ(s.Bells(), 2);
  s.Press('R');  // still missing: asked again
  EXPECT_EQ(s.Bells(), 3);
  ASSERT_EQ(mkdir("OUT", 0755), 0);
  s.Press('r');
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(s.Row(24), std::string(80, '-'));  // the row is put back
  s.Finish();
  EXPECT_EQ(ReadPrinted("OUT/report.txt"), "ok");
}

TEST_F(PrintOutput, NotReadyInTheMiddleAbortStopsRetryContinues) {
  TempDirectory dir;
  setenv("KORU_LPT1", "OUT/x", 1);
  HeadlessSession s;
  s.Start([] {
    EXPECT_FALSE(PrintString("lost\r\n"));
    EXPECT_TRUE(PrintString("two\r\n"));
    EXPECT_TRUE(PrintString("three\r\n"));
  });
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  s.Press('A');
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  ASSERT_EQ(mkdir("OUT", 0755), 0);
  s.Press('R');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  EXPECT_EQ(ReadPrinted("OUT/x"), "two\r\nthree\r\n");
}

TEST_F(PrintOutput, EscAnsweredNoLosesNothingYesStops) {
  TempDirectory dir;
  HeadlessSession s;
  s.Press(kKeyEsc, 'n', 'q');  // the q is dropped with the buffer
  EXPECT_TRUE(PrintString("first\r\n"));
  EXPECT_EQ(s.PendingKeys(), 0u);
  s.Press('z', kKeyEsc, 'Y');
  EXPECT_FALSE(PrintString("second\r\n"));
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), "first\r\n");
  // The question was asked on row 24 and the row put back.
  EXPECT_EQ(s.Bells(), 2);
  EXPECT_EQ(s.RowTrimmed(24), "");
}

TEST_F(PrintOutput, EscQuestionIsShown) {
  TempDirectory dir;
  HeadlessSession s;
  // Pressed before the call so that the key is already waiting when PrintString looks; the
  // question then comes before the first write and no file is created.
  s.Press(kKeyEsc);
  s.Start([] { EXPECT_FALSE(PrintString("never")); });
  EXPECT_EQ(s.Row(24), ScreenRow(" Print cancel requested, Ok to stop? (Y/N)"));
  s.Press('y');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  EXPECT_FALSE(platform::PathExists("LPT1.PRN"));
}

TEST_F(PrintOutput, RenderedJobsAskNotReadyAndStopWithAWholeDocument) {
  TempDirectory dir;
  setenv("KORU_LPT1", "pdf:prints/", 1);  // the directory is missing
  HeadlessSession s;
  s.Start([] {
    EXPECT_TRUE(PrinterReady());
    EXPECT_TRUE(PrintString("page one\r\n\r\x0C"));
  });
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  ASSERT_EQ(mkdir("prints", 0755), 0);
  s.Press('R');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  s.Press(kKeyEsc, 'Y');  // stopped during the second page
  EXPECT_FALSE(PrintString("page two\r\n"));
  platform::PrinterCloseAll();  // the job ends at the next key wait
  std::string pdf;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("prints")) {
    pdf = entry.path();
    ++files;
  }
  ASSERT_EQ(files, 1);
  if (system("command -v pdftotext >/dev/null") == 0) {
    std::string text;
    FILE* pipe = popen(("pdftotext -layout " + pdf + " -").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    EXPECT_EQ(text, "page one\n\f");
  }
}

// A rendered job whose destination fails part way (a full disk, a device
// error), in the middle of the report or at its end, asks the not-ready
// question. Retry gives one whole document of the job, with the pages
// printed before the failure; Abort leaves no document at all.
TEST_F(PrintOutput, RetryAfterAFailurePartWayPrintsTheWholeJob) {
  const bool havePdfText = std::system("command -v pdftotext >/dev/null") == 0;
  struct Case {
    const char* destination;
    const char* document;  // the one file expected, "" for one in prints/
    char answer;
  };
  const Case cases[] = {
      {"text:prints/", "", 'R'},        {"text:prints/", "", 'A'},
      {"text:out.txt", "out.txt", 'R'},  // appended to, after what it held
      {"pdf:out.pdf", "out.pdf", 'R'},  {"pdf:out.pdf", "out.pdf", 'A'},
  };
  std::string expected;
  for (int page = 1; page <= 5; ++page) {
    expected += (page > 1 ? "\f" : "") + std::string("page ") + std::to_string(page) + "\n";
  }
  for (const Case& c : cases) {
    // The failure comes at every write of the job in turn, and then at none.
    for (int passing = 0;; ++passing) {
      SCOPED_TRACE(std::string(c.destination) + " " + c.answer + " after " +
                   std::to_string(passing) + " writes");
      TempDirectory dir;
      ASSERT_EQ(mkdir("prints", 0755), 0);
      std::ofstream("out.txt") << "old\n";
      std::ofstream("out.pdf") << "old";
      setenv("KORU_LPT1", c.destination, 1);
      HeadlessSession s;
      platform::InjectFileFaultForTest(EIO, 1, passing);
      s.Start([] {
        bool printing = PrinterReady();
        for (int page = 1; printing && page <= 5; ++page) {
          printing = PrintString((page > 1 ? "\x0C" : "") + std::string("page ") +
                                 std::to_string(page) + "\r\n");
        }
        screen::WaitKey();  // the job ends here
      });
      const bool failed = !platform::FileFaultPendingForTest();
      platform::InjectFileFaultForTest(0, 0);
      if (failed) {
        EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
        s.Press(c.answer);
      }
      EXPECT_EQ(s.RowTrimmed(24), "");  // asked once
      s.Press(' ');
      EXPECT_TRUE(s.Ended());
      s.Finish();
      platform::PrinterCloseAll();
      const bool whole = !failed || c.answer == 'R';
      std::vector<std::string> inPrints;
      for (const auto& entry : std::filesystem::directory_iterator("prints")) {
        inPrints.push_back(entry.path());
      }
      if (std::string(c.document).empty()) {
        ASSERT_EQ(inPrints.size(), whole ? 1u : 0u);
        if (whole) {
          EXPECT_EQ(ReadWholeText(inPrints[0]), expected);
        }
      } else {
        EXPECT_TRUE(inPrints.empty());
        if (std::string(c.document) == "out.txt") {
          EXPECT_EQ(ReadWholeText("out.txt"), "old\n" + expected);
        } else if (!whole) {
          EXPECT_EQ(ReadWholeText("out.pdf"), "old");
        } else if (havePdfText) {
          std::string pdf;
          FILE* pipe = popen("pdftotext -layout out.pdf -", "r");
          ASSERT_NE(pipe, nullptr);
          char buffer[4096];
          std::size_t n = 0;
          while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) pdf.append(buffer, n);
          pclose(pipe);
          EXPECT_EQ(pdf, expected + "\f");
        }
      }
      if (!failed) break;
    }
  }
}

TEST_F(PrintOutput, PipeReceivesTheSameBytesAsAFile) {
  TempDirectory dir;
  const std::string bytes = std::string("\x0F\0\0\0\0\0\0\0\0\0", 10) + "line\r\n\r\x0C";
  {
    HeadlessSession s;
    ASSERT_TRUE(PrinterReady());
    ASSERT_TRUE(PrintString(bytes));
    ASSERT_TRUE(PrintString(bytes));
    // Closes the file before the destination changes, so LPT1.PRN is complete when it is compared
    // with the piped copy.
    platform::PrinterCloseAll();
  }
  setenv("KORU_LPT1", "|cat > piped.txt", 1);
  {
    HeadlessSession s;
    ASSERT_TRUE(PrinterReady());
    ASSERT_TRUE(PrintString(bytes));
    ASSERT_TRUE(PrintString(bytes));
    // The program's next key wait ends the command's input and waits for it.
    s.Press('k');
    platform::WaitForKey(0);
  }
  EXPECT_EQ(ReadWholeText("piped.txt"), ReadWholeText("LPT1.PRN"));
  EXPECT_EQ(ReadWholeText("piped.txt"), bytes + bytes);
}

TEST_F(PrintOutput, EndedCommandIsNotReady) {
  TempDirectory dir;
  setenv("KORU_LPT1", "|exit 0", 1);
  HeadlessSession s;
  // Once the command has gone, writing out the buffer finds nobody to read.
  platform::PrinterState state = platform::PrinterState::kReady;
  for (int i = 0; i < 10000 && state == platform::PrinterState::kReady; ++i) {  // up to 10 s
    platform::PrinterWrite(platform::kLpt1, "x", 1, &state);
    if (state == platform::PrinterState::kReady) state = platform::PrinterFlush(platform::kLpt1);
    if (state == platform::PrinterState::kReady) usleep(1000);
  }
  EXPECT_EQ(state, platform::PrinterState::kNotReady);
}

// A FIFO whose reader does not read is a busy printer: after the time-out the
// not-ready prompt decides, and Retry sends what the printer had not taken,
// once.
TEST_F(PrintOutput, BusyPrinterTimesOutRetryNeitherLosesNorRepeats) {
  TempDirectory dir;
  ASSERT_EQ(mkfifo("printer", 0600), 0);
  // The reader has to be open first: opening a FIFO for writing with O_NONBLOCK fails while nobody
  // has it open for reading.
  const int reader = open("printer", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int filler = open("printer", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  std::string fill;
  for (;;) {
    char block[512];
    std::fill(std::begin(block), std::end(block), 'f');
    ssize_t w = write(filler, block, sizeof block);
    // A full pipe makes the non-blocking write fail, which ends the loop; fill records what was
    // really accepted.
    if (w <= 0) break;
    fill.append(block, static_cast<std::size_t>(w));
  }
  close(filler);
  setenv("KORU_LPT1", (dir.path() + "/printer").c_str(), 1);
  // Five polls instead of the normal limit bring the time-out quickly.
  platform::SetPrinterBusyPollsForTest(5);
  HeadlessSession s;
  s.Start([] { EXPECT_TRUE(PrintString("payload\r\n")); });
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  std::string got;
  char buffer[4096];
  // Emptying the pipe while the prompt waits gives Retry room to write. The read loop stops when
  // nothing is left at the moment, not at the end of the output, so a second drain follows after
  // Finish.
  for (ssize_t r; (r = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, r);
  s.Press('R');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  for (ssize_t r; (r = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, r);
  close(reader);
  // The payload is 7 letters plus CR LF, 9 bytes; any loss or repetition would change the total.
  EXPECT_EQ(got.size(), fill.size() + 9);
  EXPECT_EQ(got, fill + "payload\r\n");
}

// A report's job ends at the program's next key wait. A command that ends
// before its input is closed, or with a failure, gets the not-ready prompt
// there; one that takes its input and ends well does not.
TEST_F(PrintOutput, ACommandThatFailsIsNotReadyAtTheEndOfTheJob) {
  struct Case {
    const char* command;
    bool notReady;
  };
  for (const Case& c : {Case{"|false", true}, Case{"|cat > /dev/null; exit 3", true},
                        Case{"|cat > piped.txt", false}}) {
    SCOPED_TRACE(c.command);
    TempDirectory dir;
    setenv("KORU_LPT1", c.command, 1);
    HeadlessSession s;
    s.Start([] {
      if (PrinterReady()) PrintString("report\r\n");
      screen::WaitKey();
    });
    if (c.notReady) {
      EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
      s.Press('A');
    } else {
      EXPECT_EQ(s.RowTrimmed(24), "");
    }
    EXPECT_EQ(s.RowTrimmed(24), "");
    s.Press(' ');
    EXPECT_TRUE(s.Ended());
    s.Finish();
    if (!c.notReady) {
      EXPECT_EQ(ReadWholeText("piped.txt"), "report\r\n");
    }
    platform::PrinterCloseAll();
  }
}

// A command that ended without reading its input is not started again while
// the not-ready question is asked: Abort drops the report, sends it nowhere
// and asks nothing more.
TEST_F(PrintOutput, AbortAfterACommandEndedStartsItNoMore) {
  TempDirectory dir;
  setenv("KORU_LPT1", "|echo started >> starts.txt", 1);
  HeadlessSession s;
  s.Start([] {
    ASSERT_TRUE(PrinterReady());
    while (ReadWholeText("starts.txt").empty()) usleep(1000);
    usleep(50000);  // the command has ended
    const std::string line = std::string(253, 'r') + "\r\n";
    bool printed = true;
    for (int i = 0; printed && i < 1000; ++i) printed = PrintString(line);
    EXPECT_FALSE(printed);
    screen::WaitKey();
  });
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  s.Press('A');
  EXPECT_EQ(s.RowTrimmed(24), "");
  s.Press(' ');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  usleep(200000);  // a command started again would have written by now
  EXPECT_EQ(ReadWholeText("starts.txt"), "started\n");
}

// A PDF command that is busy when the job ends (it does not read yet) gets
// the not-ready question after the time-out, and Retry sends it the rest of
// the document; Abort gives the document up and asks nothing more.
TEST_F(PrintOutput, ABusyPdfCommandAtTheJobsEndGetsTheRestOnRetry) {
  if (std::system("command -v pdfinfo >/dev/null") != 0) GTEST_SKIP() << "no pdfinfo";
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retry" : "abort");
    TempDirectory dir;
    setenv("KORU_LPT1", "pdf|while [ ! -e go ]; do sleep 0.01; done; cat > out.pdf", 1);
    platform::SetPrinterBusyPollsForTest(5);
    HeadlessSession s;
    s.Start([] {
      ASSERT_TRUE(PrinterReady());
      for (int page = 1; page <= 300; ++page) {
        for (int line = 1; line <= 60; ++line) {
          ASSERT_TRUE(PrintString("Page " + std::to_string(page) + " line " + std::to_string(line) +
                                  std::string(50, '.') + "\r\n"));
        }
        ASSERT_TRUE(PrintString("\x0C"));
      }
      screen::WaitKey();
    });
    ASSERT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
    std::ofstream("go").close();
    usleep(50000);
    s.Press(retry ? 'R' : 'A');
    // A moment without reading makes the command busy again: ask again.
    for (int i = 0; retry && i < 100 && s.Row(24).find("not ready") != std::string::npos; ++i) {
      usleep(10000);
      s.Press('R');
    }
    EXPECT_EQ(s.RowTrimmed(24), "");
    s.Press(' ');
    EXPECT_TRUE(s.Ended());
    s.Finish();
    for (int i = 0; i < 200 && retry && std::system("pdfinfo out.pdf >/dev/null 2>&1") != 0; ++i) {
      usleep(10000);
    }
    FILE* info = popen("pdfinfo out.pdf 2>/dev/null | grep Pages:", "r");
    ASSERT_NE(info, nullptr);
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, info) != nullptr;
    pclose(info);
    if (retry) {
      EXPECT_TRUE(got);
      EXPECT_NE(std::string(line).find(" 300"), std::string::npos) << line;
    } else {
      EXPECT_FALSE(got) << line;  // a part of a document, never read as one
    }
    platform::PrinterCloseAll();
  }
}

// A command that keeps running after its input has ended is not waited for:
// the program goes on at once, and the command ends by itself.
TEST_F(PrintOutput, ACommandStillRunningIsNotWaitedFor) {
  TempDirectory dir;
  setenv("KORU_LPT1", "|cat > piped.txt; sleep 2; touch done", 1);
  HeadlessSession s;
  s.Start([] {
    ASSERT_TRUE(PrinterReady());
    ASSERT_TRUE(PrintString("report\r\n"));
    screen::WaitKey();
  });
  // The job has ended and the program waits for a key while the command runs.
  EXPECT_FALSE(platform::PathExists("done"));
  EXPECT_EQ(s.RowTrimmed(24), "");
  s.Press(' ');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  for (int i = 0; i < 20000 && !platform::PathExists("done"); ++i) usleep(1000);
  EXPECT_TRUE(platform::PathExists("done"));
  EXPECT_EQ(ReadWholeText("piped.txt"), "report\r\n");
}

// A command that fails after it was left to end is reported at a later key
// wait.
TEST_F(PrintOutput, ACommandFailingLaterIsReportedAtALaterKeyWait) {
  TempDirectory dir;
  setenv("KORU_LPT1", "|cat > /dev/null; sleep 1; touch done; exit 2", 1);
  HeadlessSession s;
  s.Start([] {
    ASSERT_TRUE(PrinterReady());
    ASSERT_TRUE(PrintString("report\r\n"));
    screen::WaitKey();
    while (!platform::PathExists("done")) usleep(1000);
    usleep(50000);
    screen::WaitKey();
  });
  EXPECT_EQ(s.RowTrimmed(24), "");
  s.Press(' ');
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  s.Press('R');  // nothing is left to send
  EXPECT_EQ(s.RowTrimmed(24), "");
  s.Press(' ');
  EXPECT_TRUE(s.Ended());
}

// A destination that refuses bytes (a full device) is not ready at once,
// although it opens again at once; Retry tries it again.
TEST_F(PrintOutput, ADestinationRefusingWritesIsNotReadyAtOnce) {
  TempDirectory dir;
  setenv("KORU_LPT1", "/dev/full", 1);
  HeadlessSession s;
  s.Start([] {
    ASSERT_TRUE(PrinterReady());
    EXPECT_FALSE(PrintString("report\r\n"));
  });
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  s.Press('R');
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready  --  A)bort or R)etry?"));
  EXPECT_EQ(s.Bells(), 2);
  s.Press('A');
  EXPECT_TRUE(s.Ended());
}

TEST_F(PrintOutput, LabelIsSixLinesOnTheChosenPort) {
  TempDirectory dir;
  HeadlessSession s;
  screen::Settings.DefLPort = 2;
  // The trailing blanks and the empty third line are there because a label prints its lines as
  // they stand, without trimming or skipping.
  LabelLines lines = {"Ann Smith", "12 Elm Street  ", "", "Springfield, IL", "x"};
  EXPECT_TRUE(PrintLabel(lines));
  // Five empty strings still give six line ends, so a blank label moves the paper as far as a full
  // one.
  EXPECT_TRUE(PrintLabel(LabelLines{}));
  EXPECT_EQ(ReadWholeText("LPT2.PRN"),
            "Ann Smith\r\n12 Elm Street  \r\n\r\nSpringfield, IL\r\nx\r\n\r\n"
            "\r\n\r\n\r\n\r\n\r\n\r\n");
  EXPECT_FALSE(platform::PathExists("LPT1.PRN"));
  screen::Settings.DefLPort = 1;
  EXPECT_TRUE(PrintLabel(lines));
  EXPECT_EQ(ReadWholeText("LPT1.PRN"),
            "Ann Smith\r\n12 Elm Street  \r\n\r\nSpringfield, IL\r\nx\r\n\r\n");
}

TEST_F(PrintOutput, LabelPortThatCannotBeOpenedIsNotReady) {
  TempDirectory dir;
  setenv("KORU_LPT1", "NODIR/labels", 1);
  HeadlessSession s;
  s.Start([] { EXPECT_FALSE(PrintLabel(LabelLines{"a", "b", "c", "d", "e"})); });
  // Unlike the report printer, the label port offers no Retry when it cannot be opened: one key
  // closes the message and PrintLabel returns false.
  EXPECT_EQ(s.Row(24), ScreenRow(" Printer not ready (press any key)"));
  s.Press(' ');
  EXPECT_TRUE(s.Ended());
}

// Fills a FIFO until it takes no more; returns what was written.
std::string FillFifo(const char* name) {
  // Needs a reader already open on the FIFO, and that reader must stay open so that the bytes
  // remain in the pipe after this end is closed.
  const int filler = open(name, O_WRONLY | O_NONBLOCK);
  std::string fill;
  char block[512];
  std::fill(std::begin(block), std::end(block), 'f');
  for (ssize_t w; (w = write(filler, block, sizeof block)) > 0;) fill.append(block, w);
  close(filler);
  return fill;
}

// Returns what the pipe holds now. The reader must be non-blocking, or the loop would hang on an
// empty pipe that still has a writer.
std::string DrainFifo(int reader) {
  std::string got;
  char buffer[4096];
  for (ssize_t r; (r = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, r);
  return got;
}

TEST_F(PrintOutput, LabelDeviceThatStaysBusyAsksAbortOrRetry) {
  TempDirectory dir;
  ASSERT_EQ(mkfifo("labels", 0600), 0);
  const int reader = open("labels", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string fill = FillFifo("labels");
  setenv("KORU_LPT1", (dir.path() + "/labels").c_str(), 1);
  platform::SetPrinterBusyPollsForTest(5);
  HeadlessSession s;
  screen::InstallCriticalHandler();
  s.Start([] {
    EXPECT_FALSE(PrintLabel(LabelLines{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(screen::Errors.CriticalError, 0);  // read and cleared by the check
    EXPECT_TRUE(PrintLabel(LabelLines{"v", "w", "x", "y", "z"}));
  });
  EXPECT_EQ(s.Row(24), ScreenRow("LPT1     not responding  --  A)bort or R)etry?"));
  s.Press('A');  // nothing of the first label was taken
  EXPECT_EQ(s.Row(24), ScreenRow("LPT1     not responding  --  A)bort or R)etry?"));
  std::string got = DrainFifo(reader);
  s.Press('R');
  EXPECT_TRUE(s.Ended());
  s.Finish();
  got += DrainFifo(reader);
  EXPECT_EQ(got, fill + "v\r\nw\r\nx\r\ny\r\nz\r\n\r\n");
  screen::RemoveCriticalHandler();
  close(reader);
}

}  // namespace
}  // namespace koru::printing
