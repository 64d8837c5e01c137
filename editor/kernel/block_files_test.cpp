#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "editor/kernel/kernel.h"
#include "editor/kernel/kernel_test_fixture.h"
#include "platform/files.h"
#include "platform/printer.h"

namespace koru::editor {
namespace {

using namespace testing;

class BlockFilesTest : public KernelTest {
 protected:
  // Marks the block from line `first` column 1 to line `last` column 1.
  void MarkLines(int first, int last) {
    session->Press(kKeyCtrlHome);
    for (int i = 1; i < first; ++i) session->Press(kKeyDown);
    session->Press(CtrlKey('K'), 'b');
    for (int i = first; i < last; ++i) session->Press(kKeyDown);
    session->Press(CtrlKey('K'), 'k');
  }
  TempDirectory dir;
};

TEST_F(BlockFilesTest, WriteBlockWritesItsBytesAndACtrlZ) {
  Start("keep\r\nthis part\r\nnot this");
  session->Press(CtrlKey('K'), 'w');  // no block: nothing happens
  EXPECT_EQ(StatusRow().substr(0, 10), "      Line");
  MarkLines(2, 3);
  session->Press(CtrlKey('K'), 'w');
  EXPECT_EQ(StatusRow(), "Write block to file:");
  session->Type("part.txt");
  session->Press(kKeyEnter);
  EXPECT_EQ(ReadWholeText("PART.TXT"), "this part\r\n\x1a");
  // Again onto the same name: the question, No asks for the name again.
  session->Press(CtrlKey('K'), 'W', kKeyEnter);
  EXPECT_EQ(StatusRow(), "Overwrite old " + dir.path() + "/PART.TXT (Y/N)?");
  session->Press('n');
  EXPECT_EQ(StatusRow(), "Write block to file: part.txt");
  session->Press(kKeyEnter, 'y');
  EXPECT_EQ(StatusRow().substr(0, 10), "      Line");
  EXPECT_EQ(ReadWholeText("PART.TXT"), "this part\r\n\x1a");
  // Reading a block offers the same answer: one block file name for both.
  session->Press(CtrlKey('K'), 'r');
  EXPECT_EQ(StatusRow(), "Read block from file: part.txt");
  // ^U interrupts the prompt with a message, and Esc is needed to dismiss that message.
  session->Press(CtrlKey('U'), kKeyEsc);
  Leave();
  EXPECT_FALSE(EditModified(ec));
}

// A file name takes printable ASCII only: a letter beyond it beeps and is
// not taken, so no name on the disk holds a byte that is not UTF-8. The find
// text takes it.
TEST_F(BlockFilesTest, AFileNameTakesPrintableAsciiOnly) {
  Start("one\r\ntwo");
  MarkLines(1, 2);
  session->Press(CtrlKey('K'), 'w');
  const int bells = session->Bells();
  session->Type("pärt.txt");
  EXPECT_EQ(session->Bells(), bells + 1);
  EXPECT_EQ(StatusRow(), "Write block to file: prt.txt");
  session->Press(kKeyEnter);
  EXPECT_EQ(ReadWholeText("PRT.TXT"), "one\r\n\x1a");
  session->Press(CtrlKey('Q'), 'f');
  session->Type("tüo");
  EXPECT_EQ(StatusRow(), "Find: tüo");
  EXPECT_EQ(session->Bells(), bells + 1);
  session->Press(CtrlKey('U'), kKeyEsc);
  Leave();
}

TEST_F(BlockFilesTest, WriteBlockToAFileThatCannotBeCreatedAsksAgain) {
  Start("abc");
  MarkLines(1, 1);
  // MarkLines(1, 1) put both marks at offset 0, an empty block. Ctrl-Right and a second ^K K move
  // the end mark to offset 3, so abc is marked.
  session->Press(kKeyCtrlRight, CtrlKey('K'), 'k', CtrlKey('K'), 'w');
  session->Type("nodir\\x.txt");
  session->Press(kKeyEnter);
  EXPECT_EQ(StatusRow(), "Unable to create " + dir.path() + "/NODIR/X.TXT. Press <ESC>");
  session->Press(kKeyEsc);
  EXPECT_EQ(StatusRow(), "Write block to file: nodir\\x.txt");
  session->Press(CtrlKey('U'), kKeyEsc);
  Leave();
}

TEST_F(BlockFilesTest, ReadBlockInsertsUpToTheCtrlZAsTheMarkedBlock) {
  WriteFile("ADDR.TXT", std::string("12 High St\r\nTown\x1a") + "junk");
  Start("Dear\r\nBye");
  session->Press(kKeyDown, CtrlKey('K'), 'r');
  EXPECT_EQ(StatusRow(), "Read block from file:");
  session->Type("addr.txt");
  session->Press(kKeyEnter);
  EXPECT_EQ(TextRows(1, 3), (std::vector<std::string>{"Dear", "12 High St", "TownBye"}));
  EXPECT_EQ(session->Attr(2, 5), 0x1F);
  EXPECT_EQ(session->Attr(5, 6), 0x1F);
  EXPECT_EQ(session->Attr(6, 6), 0x13);  // "Bye" is not in the block
  session->Press(CtrlKey('K'), 'r');
  session->Type("none.txt");
  session->Press(kKeyEnter);
  EXPECT_EQ(StatusRow(), "File " + dir.path() + "/NONE.TXT not found. Press <ESC>");
  session->Press(kKeyEsc);
  Leave();
  EXPECT_EQ(ec.text, "Dear\r\n12 High St\r\nTownBye");
}

// A write that fails onto an existing block file says so and leaves the old
// file whole.
TEST_F(BlockFilesTest, AFailedWriteBlockKeepsTheOldFile) {
  WriteFile("PART.TXT", "old block\x1a");
  Start("newblock");
  MarkLines(1, 1);
  session->Press(kKeyCtrlRight, CtrlKey('K'), 'k', CtrlKey('K'), 'w');
  session->Type("part.txt");
  platform::InjectFileFaultForTest(ENOSPC, 1);
  session->Press(kKeyEnter, 'y');
  platform::InjectFileFaultForTest(0, 0);
  EXPECT_EQ(StatusRow(), "Disk full. Press <ESC>");
  session->Press(kKeyEsc);
  EXPECT_EQ(ReadWholeText("PART.TXT"), "old block\x1a");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
  Leave();
}

// ^K R of a FIFO or a directory is an error at once; it does not wait for a
// writer to open the FIFO.
TEST_F(BlockFilesTest, ReadBlockOfAFifoOrDirectoryIsAnError) {
  ASSERT_EQ(::mkfifo("PIPE.TXT", 0644), 0);
  ASSERT_EQ(::mkdir("SUB.TXT", 0755), 0);
  Start("text");
  for (const std::string name : {"PIPE.TXT", "SUB.TXT"}) {
    session->Press(CtrlKey('K'), 'r');
    session->Type(name);
    session->Press(kKeyEnter);
    EXPECT_EQ(StatusRow(), "Error reading file " + dir.path() + "/" + name + ". Press <ESC>");
    session->Press(kKeyEsc);
  }
  Leave();
  EXPECT_EQ(ec.text, "text");
}

TEST_F(BlockFilesTest, ReadBlockRefusesAFileThatFillsTheSpaceLessFiveHundred) {
  // 1000 bytes are free and 500 of them are held back, so a file has to be shorter than 500 bytes.
  // The 499 that fit bring the text to the capacity less 501.
  std::string text(kCapacity - 1000, 'a');
  WriteFile("FIVE.TXT", std::string(500, 'b'));
  WriteFile("LESS.TXT", std::string(499, 'c'));
  Start(text);
  session->Press(CtrlKey('K'), 'r');
  session->Type("five.txt");
  session->Press(kKeyEnter);
  EXPECT_EQ(StatusRow(), "ERROR: Out of space. Press <ESC>");
  session->Press(kKeyEsc, CtrlKey('K'), 'r');
  session->Type("less.txt");
  session->Press(kKeyEnter);
  Leave();
  EXPECT_EQ(ec.text.size(), kCapacity - 501);
}

TEST_F(BlockFilesTest, PrintBlockSendsTheBlockOrTheWholeText) {
  Start("first\r\nsecond\r\n");
  session->Press(CtrlKey('K'), 'p');
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), "first\r\nsecond\r\n");
  MarkLines(2, 3);
  session->Press(CtrlKey('K'), 'P');
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), "first\r\nsecond\r\nsecond\r\n");
  Leave();
  // A key waiting stops printing and is consumed.
  std::remove("LPT1.PRN");
  session.reset();
  // The keys are handed over as pending input: ^K P starts the job, x is still waiting at that
  // moment and stops it, and ^A ends the run.
  session = std::make_unique<HeadlessSession>(
      [this] { result = EditRun(ec, std::string("\x0bpx") + static_cast<char>(kKeyCtrlA)); });
  EXPECT_TRUE(session->Ended());
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), "");
  EXPECT_EQ(ec.text, "first\r\nsecond\r\n");
}

// What the critical-error handler was asked, and how it answers: Retry
// points the printer at a working file first.
int criticalCalls = 0;
std::string criticalDevice;
bool criticalRetry = false;

bool AnswerPrinterError(int /*code*/, const std::string& device) {
  ++criticalCalls;
  criticalDevice = device;
  if (criticalRetry) setenv("KORU_LPT1", "OUT.PRN", 1);
  return criticalRetry;
}

// A printer that refuses the bytes goes to the critical-error handler as
// LPT1; Retry prints the whole text, a long line and all, byte for byte, and
// Abort stops printing without anything printed.
TEST_F(BlockFilesTest, PrintBlockAtADeadPrinterRetriesOrAborts) {
  const std::string text = "first\r\n" + std::string(700, 'x') + "\r\n\r\nlast";
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retry" : "abort");
    std::remove("OUT.PRN");
    setenv("KORU_LPT1", "/dev/full", 1);
    criticalCalls = 0;
    criticalDevice.clear();
    criticalRetry = retry;
    platform::SetCriticalHandler(AnswerPrinterError);
    Start(text);
    session->Press(CtrlKey('K'), 'p');
    EXPECT_EQ(Leave(), kExitCtrlA);
    session.reset();
    platform::SetCriticalHandler(nullptr);
    platform::PrinterCloseAll();
    unsetenv("KORU_LPT1");
    EXPECT_EQ(criticalCalls, 1);
    EXPECT_EQ(criticalDevice, "LPT1    ");
    EXPECT_EQ(ReadWholeText("OUT.PRN"), retry ? text : "");
    EXPECT_EQ(ec.text, text);
  }
}

}  // namespace
}  // namespace koru::editor
