#include "editor/kernel/kernel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "editor/kernel/kernel_internal.h"
#include "editor/kernel/kernel_test_fixture.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "screen/screen.h"

namespace koru::editor {
namespace {

using namespace testing;
using platform::HeadlessSession;
using platform::TempDirectory;

// ---- Typing, the status line and the modes ----

TEST_F(KernelTest, TypingShowsTextAndTheStatusLine) {
  Start();
  // The status row has fixed places: "Line" starts at index 6, "Col" at 16, the insert mode at 24
  // and the indent mode at 31. Later tests cut out one field with substr(6, ...) or substr(16,
  // ...).
  EXPECT_EQ(StatusRow(), "      Line 1    Col 1   Insert Indent");
  session->Type("Dear Ann,");
  EXPECT_EQ(TextRow(1), "Dear Ann,");
  EXPECT_EQ(StatusRow(), "      Line 1    Col 10  Insert Indent");
  EXPECT_EQ(Cursor(), std::make_pair(10, 1));
  // Attr takes screen positions, not window ones: text column c of text row r is at (c + 1, r +
  // 3), so (2, 4) is the first character of the first text row.
  EXPECT_EQ(session->Attr(2, 4), 0x13);
  session->Press(kKeyEnter);
  session->Type("thanks");
  EXPECT_EQ(StatusRow(), "      Line 2    Col 7   Insert Indent");
  EXPECT_EQ(Leave(), kExitCtrlA);
  EXPECT_EQ(ec.text, "Dear Ann,\r\nthanks");
  EXPECT_TRUE(EditModified(ec));
  EXPECT_EQ(ec.cursorOffset, ec.text.size());
}

// Letters beyond ASCII are typed as their byte; the codes they share with
// command keys (« and Alt-C, ╚ and Up) do nothing else, and a character the
// set lacks beeps and leaves no trace.
TEST_F(KernelTest, TypingCharactersBeyondAscii) {
  Start();
  session->Type("Grüße « ╚ ½ €!");
  EXPECT_EQ(TextRow(1), "Grüße « ╚ ½ !");
  EXPECT_EQ(session->Bells(), 1);
  EXPECT_EQ(Leave(), kExitCtrlA);
  EXPECT_EQ(ec.text,
            "Gr\x81\xE1"
            "e \xAE \xC8 \xAB !");
}

TEST_F(KernelTest, OverwriteReplacesAndInsTogglesTheMode) {
  Start("abcdef");
  session->Press(kKeyIns);
  EXPECT_EQ(StatusRow(), "      Line 1    Col 1          Indent");
  session->Type("XY");
  EXPECT_EQ(TextRow(1), "XYcdef");
  session->Press(kKeyCtrlRight);
  // At the line's end there is nothing to replace, so overwrite mode appends.
  session->Type("gh");
  EXPECT_EQ(TextRow(1), "XYcdefgh");
  session->Press(kKeyIns);
  session->Press(kKeyCtrlLeft);
  session->Type("_");
  EXPECT_EQ(TextRow(1), "_XYcdefgh");
  Leave();
}

TEST_F(KernelTest, TypingBeyondTheLineFillsTheGapWithBlanks) {
  Start("ab");
  // Five steps from column 1 reach column 6, while "ab" ends before column 3. Moving alone adds
  // nothing; typing "c" first fills columns 3 to 5 with three blanks.
  for (int i = 0; i < 5; ++i) session->Press(kKeyRight);
  EXPECT_EQ(StatusRow().substr(16, 6), "Col 6 ");
  session->Type("c");
  Leave();
  EXPECT_EQ(ec.text, "ab   c");
}

TEST_F(KernelTest, ColumnTwoFortyNineRefusesTypingWithABeep) {
  Start();
  // More presses than there are columns, so the cursor must stop by itself at 249.
  for (int i = 0; i < 260; ++i) session->Press(kKeyRight);
  EXPECT_EQ(StatusRow().substr(16, 7), "Col 249");
  // The view has moved so that the cursor stands in the second-to-last
  // window column.
  EXPECT_EQ(Cursor().first, 77);
  const int bells = session->Bells();
  session->Type("x");
  EXPECT_EQ(session->Bells(), bells + 1);
  EXPECT_EQ(StatusRow().substr(16, 7), "Col 249");
  session->Press(kKeyLeft);
  session->Type("y");
  Leave();
  // The "y" went in at column 248, behind 247 blanks. Nothing follows it, which also shows that
  // the refused "x" did not pad the line: padding to column 249 would have left a blank after the
  // "y".
  EXPECT_EQ(ec.text, std::string(247, ' ') + "y");
}

TEST_F(KernelTest, TabsShowAsBlanksToTheNextTabStop) {
  Start("a\tb\r\n\tc");
  // Tab stops are eight columns apart: "a" is in column 1, its tab covers columns 2 to 8 and "b"
  // stands in column 9. A tab at the line's start covers columns 1 to 8.
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"a       b", "        c"}));
  session->Press(kKeyCtrlRight);
  EXPECT_EQ(StatusRow().substr(16, 6), "Col 10");
  Leave();
}

// Typing where a tab shows as blanks puts the character under the cursor:
// that tab becomes its blanks. On a tab's first column it is typed before
// the tab.
TEST_F(KernelTest, TypingInsideATabLandsUnderTheCursor) {
  Start("\tThank\r\n\tyou\r\n\tall");
  // Right moves by one column even inside a tab, so four presses reach column 5. The tab then
  // becomes eight blanks with the "D" after the fourth.
  session->Press(kKeyRight, kKeyRight, kKeyRight, kKeyRight);
  session->Type("D");
  EXPECT_EQ(TextRow(1), "    D    Thank");
  EXPECT_EQ(StatusRow().substr(16, 6), "Col 6 ");
  session->Press(kKeyDown, kKeyIns);
  session->Type("E");  // overwrite: the blank under the cursor
  EXPECT_EQ(TextRow(2), "     E  you");
  // The second Ins returns to insert mode. On column 1 the tab need not be broken up: it stays a
  // tab and now covers columns 2 to 8, so "all" does not shift.
  session->Press(kKeyDown, kKeyCtrlLeft, kKeyIns);
  session->Type("F");
  EXPECT_EQ(TextRow(3), "F       all");
  Leave();
  EXPECT_EQ(ec.text, "    D    Thank\r\n     E  you\r\nF\tall");
}

// ---- Enter, lines and deletion ----

TEST_F(KernelTest, EnterSplitsInInsertModeAndAutoIndents) {
  Start("   indented line");
  session->Press(kKeyCtrlRight);
  // The cursor goes from column 17 back to 13, the "l" of "line". The blank before it stays on the
  // first line; TextRow drops trailing blanks, so only the check of ec.text at the end shows it.
  for (int i = 0; i < 4; ++i) session->Press(kKeyLeft);
  session->Press(kKeyEnter);
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"   indented", "   line"}));
  EXPECT_EQ(Cursor(), std::make_pair(4, 2));
  // Without auto-indent the new line starts at column 1.
  session->Press(CtrlKey('Q'), 'i');
  EXPECT_EQ(StatusRow(), "      Line 2    Col 4   Insert");
  // The cursor stands in column 4, right behind the indent, so the three blanks stay behind as a
  // line of their own and "line" goes down unindented.
  session->Press(kKeyEnter);
  EXPECT_EQ(TextRows(2, 3), (std::vector<std::string>{"", "line"}));
  Leave();
  EXPECT_EQ(ec.text, "   indented \r\n   \r\nline");
}

TEST_F(KernelTest, EnterInOverwriteModeMovesToTheNextLineWithoutSplitting) {
  Start("first line\r\nsecond");
  session->Press(kKeyIns, kKeyRight, kKeyRight, kKeyEnter);
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"first line", "second"}));
  EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  Leave();
  // Switching the mode and moving, Enter included, must not count as changes of the text.
  EXPECT_FALSE(EditModified(ec));
}

TEST_F(KernelTest, LineCommandsAndDeletions) {
  Start("one\r\ntwo\r\nthree");
  session->Press(kKeyDown, kKeyRight);
  session->Press(CtrlKey('Y'));  // delete line
  EXPECT_EQ(TextRows(1, 3), (std::vector<std::string>{"one", "three", ""}));
  EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  // Now the deleted line is the last one. With no line to move up, an empty line remains, and the
  // typing that follows lands on it.
  session->Press(kKeyF8);  // the same
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"one", ""}));
  session->Type("xyz");
  session->Press(kKeyLeft, kKeyF7);  // insert line; the cursor stays
  EXPECT_EQ(TextRows(1, 3), (std::vector<std::string>{"one", "xy", "z"}));
  EXPECT_EQ(Cursor(), std::make_pair(3, 2));
  // The join leaves the cursor where the two parts meet, at column 3 on the "z", which is what the
  // next Del removes.
  session->Press(kKeyDown, kKeyCtrlLeft, kKeyBackspace);  // column 1: join
  EXPECT_EQ(TextRows(1, 3), (std::vector<std::string>{"one", "xyz", ""}));
  EXPECT_EQ(Cursor(), std::make_pair(3, 2));
  session->Press(kKeyDel);
  EXPECT_EQ(TextRow(2), "xy");
  session->Press(kKeyDel, kKeyDel);  // Del never removes the line end
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"one", "xy"}));
  Leave();
  EXPECT_EQ(ec.text, "one\r\nxy");
}

TEST_F(KernelTest, DeleteWordByWhatStandsUnderTheCursor) {
  Start("alpha  beta,gamma\r\nnext");
  session->Press(CtrlKey('T'));
  EXPECT_EQ(TextRow(1), "  beta,gamma");
  session->Press(CtrlKey('T'));
  EXPECT_EQ(TextRow(1), "beta,gamma");
  // One ^T takes one kind of thing: first the word without the blanks behind it, then the run of
  // blanks, and here, four columns on, the comma alone.
  session->Press(kKeyRight, kKeyRight, kKeyRight, kKeyRight, CtrlKey('T'));
  EXPECT_EQ(TextRow(1), "betagamma");
  session->Press(kKeyCtrlRight, CtrlKey('T'));  // beyond the end: join
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"betagammanext", ""}));
  Leave();
  // A tab is a delimiter, not a blank: it goes alone, and a line ending in
  // one is not joined from it.
  session.reset();
  // The old session's program works on ec, so the session is dropped before the record is
  // restarted and given a new text.
  EditRestart(ec);
  Start("a\t\t b\t\r\nc");
  session->Press(kKeyRight, CtrlKey('T'));
  // This reads ec.text while the kernel is still running, between two key presses. Of the two tabs
  // only the one under the cursor is gone.
  EXPECT_EQ(ec.text.substr(0, 4), "a\t b");
  session->Press(CtrlKey('T'), CtrlKey('T'));  // the tab, then the blank
  EXPECT_EQ(ec.text.substr(0, 3), "ab\t");
  session->Press(kKeyRight, CtrlKey('T'));
  EXPECT_EQ(ec.text, "ab\r\nc");
  Leave();
}

TEST_F(KernelTest, WordMovementCrossesLines) {
  Start("one two\r\n  three");
  // ^G goes to the next word's start and ^F to the previous one's. From "two" the next word is on
  // the second line, behind its indent, hence column 3.
  session->Press(CtrlKey('G'));
  EXPECT_EQ(Cursor(), std::make_pair(5, 1));
  session->Press(CtrlKey('G'));
  EXPECT_EQ(Cursor(), std::make_pair(3, 2));
  session->Press(CtrlKey('F'));
  EXPECT_EQ(Cursor(), std::make_pair(5, 1));
  session->Press(CtrlKey('F'));
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  Leave();
}

TEST_F(KernelTest, PagesAndScreenEndsMoveByTheWindowsRows) {
  std::string text;
  // Each of the 60 lines ends in CR LF, so the text has a 61st, empty line, where Ctrl-End goes.
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  Start(text);
  session->Press(kKeyEnd);
  EXPECT_EQ(StatusRow().substr(6, 8), "Line 16 ");
  session->Press(kKeyDown);  // the view scrolls one line
  EXPECT_EQ(TextRow(1), "line 2");
  EXPECT_EQ(Cursor(), std::make_pair(1, 16));
  session->Press(kKeyPgDn);
  EXPECT_EQ(StatusRow().substr(6, 8), "Line 33 ");
  EXPECT_EQ(TextRow(1), "line 18");
  session->Press(kKeyHome);
  EXPECT_EQ(StatusRow().substr(6, 8), "Line 18 ");
  session->Press(kKeyPgUp);
  EXPECT_EQ(TextRow(1), "line 2");
  EXPECT_EQ(StatusRow().substr(6, 8), "Line 2  ");
  session->Press(kKeyCtrlEnd);
  EXPECT_EQ(StatusRow().substr(6, 8), "Line 61 ");
  EXPECT_EQ(TextRow(15), "line 60");
  session->Press(kKeyCtrlHome);
  EXPECT_EQ(TextRow(1), "line 1");
  Leave();
}

// ---- Blocks ----

TEST_F(KernelTest, BlockMarkCopyMoveAndDelete) {
  Start("one two three\r\nfour");
  session->Press(CtrlKey('G'));  // at "two"
  session->Press(CtrlKey('K'), 'b');
  EXPECT_EQ(session->Attr(6, 4), 0x13);  // one mark alone shows nothing
  // The key after ^K may be a control key as well as a letter, and the letter may be in either
  // case, as the "b" above and the "C" below show.
  session->Press(CtrlKey('G'), CtrlKey('K'), CtrlKey('K'));
  // "two " fills text columns 5 to 8, which are screen columns 6 to 9; column 10 is the first one
  // outside the block.
  EXPECT_EQ(session->Attr(6, 4), 0x1F);  // "two " is marked
  EXPECT_EQ(session->Attr(9, 4), 0x1F);
  EXPECT_EQ(session->Attr(10, 4), 0x13);
  // Copy to the end of the second line.
  session->Press(kKeyDown, kKeyCtrlRight, CtrlKey('K'), 'C');
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"one two three", "fourtwo"}));
  EXPECT_EQ(session->Attr(6, 4), 0x13);  // the copy is the block now
  EXPECT_EQ(session->Attr(6, 5), 0x1F);
  // Move it to the start of the text.
  session->Press(kKeyCtrlHome, CtrlKey('K'), 'v');
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"two one two three", "four"}));
  EXPECT_EQ(session->Attr(2, 4), 0x1F);
  // The cursor inside the block: copy does nothing.
  session->Press(kKeyRight, CtrlKey('K'), 'c');
  EXPECT_EQ(TextRow(1), "two one two three");
  session->Press(CtrlKey('K'), 'y');
  EXPECT_EQ(TextRows(1, 2), (std::vector<std::string>{"one two three", "four"}));
  EXPECT_EQ(session->Attr(2, 4), 0x13);
  Leave();
}

TEST_F(KernelTest, IncompleteCommandShowsOnTheStatusLineAndUnknownOnesDoNothing) {
  Start("text");
  session->Press(CtrlKey('K'));
  EXPECT_EQ(StatusRow().substr(0, 2), "^K");
  // The unknown second key is used up with the prefix: it clears the "^K" and is not typed into
  // the text.
  session->Press('z');  // ^K Z is no command
  EXPECT_EQ(StatusRow().substr(0, 2), "  ");
  session->Press(kKeyEsc, CtrlKey('C'));
  EXPECT_EQ(TextRow(1), "text");
  Leave();
  EXPECT_FALSE(EditModified(ec));
}

TEST_F(KernelTest, ExitKeysAndSaveAndExit) {
  Start("abc");
  session->Press(CtrlKey('K'), CtrlKey('Q'));
  EXPECT_TRUE(session->Ended());
  EXPECT_EQ(result, kExitAbandon);
  Again();
  // ^K D is not among the fixture's exit keys; the kernel knows it itself and returns its own
  // number for it.
  session->Press(CtrlKey('K'), 'd');
  EXPECT_TRUE(session->Ended());
  EXPECT_EQ(result, kSaveAndExit);
}

TEST_F(KernelTest, PendingKeysAreTypedBeforeTheKeyboard) {
  // The closing ^A is a pending key too, so the run ends without a key from the session.
  Start("ab", std::string("xy") + static_cast<char>(kKeyCtrlA));
  EXPECT_TRUE(session->Ended());
  EXPECT_EQ(result, kExitCtrlA);
  EXPECT_EQ(ec.text, "xyab");
  EXPECT_EQ(ec.cursorOffset, 2u);
}

TEST_F(KernelTest, CursorBeyondTheLineComesBackAtTheLineEnd) {
  Start("abc\r\ndef");
  for (int i = 0; i < 8; ++i) session->Press(kKeyRight);
  EXPECT_EQ(Leave(), kExitCtrlA);
  // The cursor stood at column 9, but an offset cannot express a place beyond the line, so the
  // line's end is kept and the next run starts at column 4.
  EXPECT_EQ(ec.cursorOffset, 3u);
  Again();
  EXPECT_EQ(Cursor(), std::make_pair(4, 1));
  Leave();
}

// ---- Space ----

TEST_F(KernelTest, LowSpaceWarnsAndAFullBufferRefuses) {
  std::string text;
  while (text.size() + 18 <= kCapacity - 500) text += "0123456789abcdef\r\n";
  // Leaves exactly 500 bytes free: 62614 - 500 is 62114, which holds 3450 lines of 18 bytes and 14
  // more. The first typed byte brings the free space to 499, just under the limit for the warning.
  text += std::string(kCapacity - 500 - text.size(), 'z');
  Start(text);
  session->Press(kKeyCtrlEnd);
  session->Type("b");
  EXPECT_EQ(StatusRow(), "WARNING: 499 byte(s) left");
  EXPECT_EQ(session->Attr(2, 3), 0x4F);
  session->Press(kKeyLeft);  // the warning stays until the next key
  EXPECT_EQ(StatusRow().substr(0, 10), "      Line");
  Leave();

  ec.text = std::string(kCapacity, 'a');
  ec.cursorOffset = 0;
  Again();
  session->Type("c");
  EXPECT_EQ(StatusRow(), "ERROR: Out of space. Press <ESC>");
  session->Press('x');  // only Esc ends the message
  EXPECT_EQ(StatusRow(), "ERROR: Out of space. Press <ESC>");
  session->Press(kKeyEsc);
  Leave();
  // The refused key changed nothing, and this one very long line was not split either, since a
  // split would have added bytes.
  EXPECT_EQ(ec.text.size(), kCapacity);
}

TEST_F(KernelTest, ALineLongerThanTwoHundredFiftyColumnsIsSplit) {
  Start(std::string(250, 'a'));
  session->Press(kKeyRight);
  session->Type("b");
  EXPECT_EQ(StatusRow(), "Line too long - CR inserted. Press <ESC>");
  session->Press(kKeyEsc);
  Leave();
  // The insert makes 251 characters. The first 250 stay and the last one moves to a new line, so
  // the typed "b" keeps its place.
  EXPECT_EQ(ec.text, "a" + std::string("b") + std::string(248, 'a') + "\r\na");
}

// ---- Files ----

TEST(KernelFiles, SaveWritesTheTextAndOneCtrlZ) {
  TempDirectory dir;
  EditControl ec;
  ASSERT_EQ(
      EditInit(ec, kBuffer, 2, 79, 3, 20, false, kModeInsert, "", kExitKeys, nullptr, kAttributes),
      0);
  EXPECT_EQ(EditLoad(ec, "new.txt"), 1);  // not there: an empty text under that name
  EXPECT_EQ(ec.fileName, dir.path() + "/NEW.TXT");
  ec.text = "Line one\r\nLine two";
  // The text was assigned directly and not typed, so the flag is set by hand to let the save clear
  // it.
  ec.modified = true;
  EXPECT_EQ(EditSave(ec), 0);
  EXPECT_FALSE(EditModified(ec));
  EXPECT_EQ(ReadWholeText("NEW.TXT"), "Line one\r\nLine two\x1a");
  EXPECT_EQ(ReadWholeText("NEW.TXT").size(), ec.text.size() + 1);
  EXPECT_EQ(EditLoad(ec, "NEW.TXT"), 0);
  EXPECT_EQ(ec.text, "Line one\r\nLine two");
  EditRelease(ec);
}

TEST(KernelFiles, CtrlZEndsTheTextOnlyInTheLast512Bytes) {
  TempDirectory dir;
  EditControl ec;
  ASSERT_EQ(
      EditInit(ec, kBuffer, 2, 79, 3, 20, false, kModeInsert, "", kExitKeys, nullptr, kAttributes),
      0);
  // The literal is in two pieces because "d", "e" and "f" are hex digits and would otherwise be
  // read as part of the \x escape.
  WriteFile("SHORT.TXT",
            "abc\x1a"
            "def\x1a");
  EXPECT_EQ(EditLoad(ec, "SHORT.TXT"), 0);
  EXPECT_EQ(ec.text, "abc");
  // An early ^Z in a long file is kept; the first in the last 512 ends it.
  const std::string head = "x\x1ay";
  const std::string body(1000, 'b');
  // The file has 3 + 1000 + 1 + 4 = 1008 bytes, so the last 512 begin at offset 496. The ^Z at
  // offset 1 lies before that and is text; the one at 1003 ends the text and "tail" is dropped.
  WriteFile("LONG.TXT", head + body + "\x1a" + "tail");
  EXPECT_EQ(EditLoad(ec, "LONG.TXT"), 0);
  EXPECT_EQ(ec.text, head + body);
  EXPECT_EQ(TextOfFile(std::string(600, 'a') + "\x1a"), std::string(600, 'a'));
  EXPECT_EQ(TextOfFile("\x1a" + std::string(600, 'a')), "\x1a" + std::string(600, 'a'));
  EditRelease(ec);
}

TEST(KernelFiles, AFileOfTheCapacityLoadsAndOneByteMoreIsTooLarge) {
  TempDirectory dir;
  EditControl ec;
  ASSERT_EQ(
      EditInit(ec, kBuffer, 2, 79, 3, 20, false, kModeInsert, "", kExitKeys, nullptr, kAttributes),
      0);
  EXPECT_EQ(ec.capacity, 62614u);
  WriteFile("FULL.TXT", std::string(kCapacity, 'f'));
  WriteFile("OVER.TXT", std::string(kCapacity + 1, 'o'));
  EXPECT_EQ(EditLoad(ec, "FULL.TXT"), 0);
  EXPECT_EQ(ec.text.size(), kCapacity);
  // Set so that the failed load can be seen to leave the flag alone, along with the text and the
  // name.
  ec.modified = true;
  EXPECT_EQ(EditLoad(ec, "OVER.TXT"), 2);
  EXPECT_EQ(ec.text, std::string(kCapacity, 'f'));  // unchanged
  EXPECT_EQ(ec.fileName, dir.path() + "/FULL.TXT");
  EXPECT_TRUE(EditModified(ec));
  // A full text saved by the editor (capacity + its ^Z) loads again.
  EXPECT_EQ(EditSave(ec), 0);
  // These are as many bytes as OVER.TXT had, yet the file loads, because its last byte is the ^Z
  // and does not count as text.
  EXPECT_EQ(ReadWholeText("FULL.TXT").size(), kCapacity + 1);
  EXPECT_EQ(EditLoad(ec, "FULL.TXT"), 0);
  EXPECT_EQ(ec.text.size(), kCapacity);
  EditRelease(ec);
}

TEST(KernelFiles, InitRefusesABufferLargerThanFreeMemory) {
  HeadlessSession s;
  platform::SetLargestFreeBlockForTest(20000);
  EditControl ec;
  EXPECT_EQ(EditInit(ec, 20001, 2, 79, 3, 20, false, 0, "", kExitKeys, nullptr, kAttributes), 1);
  EXPECT_EQ(EditInit(ec, 11808, 2, 79, 3, 20, false, 0, "", kExitKeys, nullptr, kAttributes), 0);
  // The size passed to EditInit includes the kernel's working bytes; only the rest, here 8918
  // bytes, is for text.
  EXPECT_EQ(ec.capacity, 11808u - 2890u);
}

TEST(KernelFiles, SaveReportsAFileThatCannotBeCreated) {
  TempDirectory dir;
  EditControl ec;
  ASSERT_EQ(EditInit(ec, kBuffer, 2, 79, 3, 20, false, 0, "", kExitKeys, nullptr, kAttributes), 0);
  ec.fileName = dir.path() + "/NO/SUCH/DIR.TXT";
  EXPECT_EQ(EditSave(ec), 1);
}

// Names in the working directory: what a save left beside the letter.
std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A save that fails at the write (a full disk, a device fault) keeps the old
// letter whole and the new text in the editor; a save that succeeds keeps
// the file's mode.
TEST(KernelFiles, AFailedSaveKeepsTheOldFileAndTheText) {
  TempDirectory dir;
  EditControl ec;
  ASSERT_EQ(EditInit(ec, kBuffer, 2, 79, 3, 20, false, 0, "", kExitKeys, nullptr, kAttributes), 0);
  WriteFile("LETTER.TXT", "Dear Ann\x1a");
  ASSERT_EQ(::chmod("LETTER.TXT", 0600), 0);
  ASSERT_EQ(EditLoad(ec, "LETTER.TXT"), 0);
  ec.text = "Dear Ann,\r\nthank you";
  ec.modified = true;
  for (int err : {ENOSPC, EIO, EFBIG}) {
    SCOPED_TRACE(err);
    platform::InjectFileFaultForTest(err, 1);
    EXPECT_EQ(EditSave(ec), 2);
    platform::InjectFileFaultForTest(0, 0);
    EXPECT_EQ(ReadWholeText("LETTER.TXT"), "Dear Ann\x1a");
    EXPECT_EQ(Entries(), std::vector<std::string>{"LETTER.TXT"});
    EXPECT_EQ(ec.text, "Dear Ann,\r\nthank you");
    EXPECT_TRUE(EditModified(ec));
  }
  EXPECT_EQ(EditSave(ec), 0);
  EXPECT_EQ(ReadWholeText("LETTER.TXT"), "Dear Ann,\r\nthank you\x1a");
  struct stat st;
  ASSERT_EQ(::stat("LETTER.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"LETTER.TXT"});
  EditRelease(ec);
}

// Another process changing the file after it was loaded (or creating the
// file a new text is to be saved as) is noticed; the editor's own save is
// not.
TEST(KernelFiles, AChangeOnTheDiskSinceTheLoadIsNoticed) {
  TempDirectory dir;
  EditControl ec;
  ASSERT_EQ(EditInit(ec, kBuffer, 2, 79, 3, 20, false, 0, "", kExitKeys, nullptr, kAttributes), 0);
  auto inOtherProcess = [](const std::string& bytes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::ofstream("LETTER.TXT", std::ios::binary | std::ios::trunc) << bytes;
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  };
  ASSERT_EQ(EditLoad(ec, "LETTER.TXT"), 1);  // a new letter
  EXPECT_FALSE(EditFileChanged(ec));
  inOtherProcess("created meanwhile\x1a");
  EXPECT_TRUE(EditFileChanged(ec));
  ASSERT_EQ(EditLoad(ec, "LETTER.TXT"), 0);
  EXPECT_FALSE(EditFileChanged(ec));
  inOtherProcess("changed meanwhile\x1a");  // in place, the same size
  EXPECT_TRUE(EditFileChanged(ec));
  ASSERT_EQ(EditSave(ec), 0);
  EXPECT_FALSE(EditFileChanged(ec));
  EditRelease(ec);
}

// A directory or FIFO of the name is no text: loading it changes nothing and
// does not wait for a writer.
TEST(KernelFiles, LoadingAFifoOrDirectoryKeepsTheText) {
  TempDirectory dir;
  ASSERT_EQ(::mkfifo("PIPE.TXT", 0644), 0);
  ASSERT_EQ(::mkdir("SUB.TXT", 0755), 0);
  EditControl ec;
  ASSERT_EQ(EditInit(ec, kBuffer, 2, 79, 3, 20, false, 0, "", kExitKeys, nullptr, kAttributes), 0);
  WriteFile("LETTER.TXT", "Dear Ann\x1a");
  ASSERT_EQ(EditLoad(ec, "LETTER.TXT"), 0);
  for (const char* name : {"PIPE.TXT", "SUB.TXT"}) {
    EXPECT_EQ(EditLoad(ec, name), 3) << name;
    EXPECT_EQ(ec.text, "Dear Ann");
    EXPECT_EQ(ec.fileName, dir.path() + "/LETTER.TXT");
  }
  // Nor is a FIFO replaced by a save under its name.
  ec.fileName = dir.path() + "/PIPE.TXT";
  EXPECT_EQ(EditSave(ec), 1);
  struct stat st;
  ASSERT_EQ(::stat("PIPE.TXT", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EditRelease(ec);
}

TEST(KernelFiles, FileNamesAreExpandedTheDosWay) {
  TempDirectory dir;
  // A blank ends the name, and so does the plus sign below. That is why a name starting with a
  // blank comes out empty.
  EXPECT_EQ(ExpandFileName("letter.txt junk"), dir.path() + "/LETTER.TXT");
  EXPECT_EQ(ExpandFileName("c:memo"), dir.path() + "/MEMO");
  EXPECT_EQ(ExpandFileName("memo", "TXT"), dir.path() + "/MEMO.TXT");
  EXPECT_EQ(ExpandFileName("a+b"), dir.path() + "/A");
  EXPECT_EQ(ExpandFileName(" x"), "");
  WriteFile("lower.txt", "x");
  // An existing file is found whatever the case of its letters, and its own spelling is returned
  // instead of the upper-case one.
  EXPECT_EQ(ExpandFileName("LOWER.TXT"), dir.path() + "/lower.txt");
  EXPECT_EQ(ShortFileName(dir.path() + "/LETTER.TXT"), "C:LETTER.TXT");
  EXPECT_EQ(ShortFileName(""), "");
}

}  // namespace
}  // namespace koru::editor

namespace koru::editor {
namespace {

// Random keys from every key the kernel knows (and some it does not), over
// a small text in a small buffer: whatever the order, the kernel keeps its
// text within the capacity and its cursor and marks inside the text.
TEST(KernelRobustness, RandomKeysKeepTheTextAndPositionsSound) {
  // Some of these keys matter only in certain states: Y and n answer questions, Esc ends messages
  // and ^U abandons a prompt. ^A is left out, as it would end a run at once.
  const std::vector<KeyCode> keys = {
      'a',          'b',           ' ',          'Y',          'n',           'G',
      'L',          'U',           'W',          'B',          'S',           'N',
      '2',          '.',           kKeyEnter,    kKeyTab,      kKeyBackspace, kKeyEsc,
      kKeyDel,      kKeyIns,       kKeyLeft,     kKeyRight,    kKeyUp,        kKeyDown,
      kKeyPgUp,     kKeyPgDn,      kKeyHome,     kKeyEnd,      kKeyCtrlHome,  kKeyCtrlEnd,
      kKeyCtrlLeft, kKeyCtrlRight, kKeyF5,       kKeyF6,       kKeyF7,        kKeyF8,
      kKeyF3,       CtrlKey('K'),  CtrlKey('Q'), CtrlKey('O'), CtrlKey('F'),  CtrlKey('G'),
      CtrlKey('T'), CtrlKey('Y'),  CtrlKey('N'), CtrlKey('L'), CtrlKey('U'),  CtrlKey('R'),
      'k',          'c',           'v',          'y',          'r',           'w',
      'p',          'i',           't',          'f'};
  // The fixed seed makes every execution press the same keys. It is not set again between the
  // runs, so each run gets its own script.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The lowest bits of such a generator repeat quickly; bit 0 merely alternates. With 58 keys to
    // choose from, an unshifted value would switch strictly between even and odd places in the
    // list.
    return seed >> 8;
  };
  for (int run = 0; run < 12; ++run) {
    TempDirectory dir;
    HeadlessSession session;
    EditControl ec;
    // Room for only 600 bytes of text, so that 3000 keys can run into the space limit.
    ASSERT_EQ(EditInit(ec, kWorkingBytes + 600, 2, 79, 3, 20, false, kModeInsert | kModeIndent, "",
                       testing::kExitKeys, nullptr, testing::kAttributes),
              0);
    EditRestart(ec);
    ec.text = "  first line\r\nsecond\tline\r\n\r\nlast";
    std::string script;
    for (int i = 0; i < 3000; ++i) {
      script += static_cast<char>(keys[next() % keys.size()]);
    }
    // All keys are queued beforehand and EditRun is called right here, not in a program given to
    // the session as in the fixture.
    session.PressKeys(script);
    try {
      while (session.PendingKeys() > 0) EditRun(ec, "");  // ^K ^Q leaves; come back
    } catch (const platform::ProgramEnded&) {
    }
    // ProgramEnded can leave EditRun at any point where it waits for a key, even inside a prompt.
    // The checks below therefore need the record to be sound in mid-run, not just after a normal
    // return.
    EXPECT_EQ(session.PendingKeys(), 0u) << run;
    EXPECT_LE(ec.text.size(), ec.capacity) << run;
    EXPECT_LE(internal::CursorOffset(ec), ec.text.size()) << run;
    EXPECT_EQ(internal::StartOfLine(ec.text, ec.lineStart), ec.lineStart) << run;
    // CursorLineNumber counts on from the last number known, while LineNumberOf counts from the
    // text itself. A change that moved lines without correcting the known number would show here.
    EXPECT_EQ(internal::CursorLineNumber(ec), internal::LineNumberOf(ec.text, ec.lineStart)) << run;
    // The marks are checked one by one and not against each other: a begin behind the end is
    // allowed and just hides the block.
    EXPECT_LE(ec.blockBegin, ec.text.size()) << run;
    EXPECT_LE(ec.blockEnd, ec.text.size()) << run;
    EXPECT_GE(ec.column, 1) << run;
    EXPECT_LE(ec.column, kLastCursorColumn) << run;
  }
}

}  // namespace
}  // namespace koru::editor
