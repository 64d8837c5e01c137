// The letter editor driven through the whole program, as a new user would:
// a name entered in the phonebook, then from the main menu a letter with
// that address and today's date, written to a file as a block, loaded again,
// changed with find and replace and a moved block, saved, and printed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/system.h"
#include "platform/test_support.h"
#include "shell/shell.h"

namespace koru::shell {

using ::koru::platform::testing::ReadWholeText;
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;

TEST(EditorEndToEnd, ANewUserWritesFindsReplacesSavesReloadsAndPrintsALetter) {
  TempDirectory dir;
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  platform::SetFreeDiskSpaceForTest(1000 * 297);
  HeadlessSession s;
  s.Start([] { RunProgram(); });

  // One name in a new phonebook.
  s.Press('P', 'Y', 'E');
  s.Type("Ann Smith");
  s.Press(kKeyEnter);
  s.Type("12 Elm Street");
  s.Press(kKeyEnter, kKeyEnter);
  s.Type("Springfield");
  s.Press(kKeyEnter);
  s.Type("il");  // the state field is full: on to the zip code
  s.Type("62701");
  s.Press(kKeyF10, 'Q');
  ASSERT_EQ(s.Text(2, 22, 10), "MAIN MENU:");

  // The letter: address, date, text.
  s.Press('E');
  EXPECT_EQ(s.Text(3, 3, 36), "     Line 1    Col 1   Insert Indent");
  s.Press(kKeyF3);
  EXPECT_NE(s.Screen().find("Ann Smith"), std::string::npos);
  s.Press(kKeyEnter);
  s.Press(kKeyEnter);
  s.Type("Dear Ann, the roof of the shed is mended.");
  s.Press(kKeyEnter);
  s.Press(kKeyF1);
  EXPECT_EQ(s.Text(2, 4, 10), "Ann Smith ");
  EXPECT_EQ(s.Text(2, 6, 24), "Springfield, IL  62701  ");
  EXPECT_EQ(s.Text(2, 9, 10), "03/15/2024");

  // No name yet: F10 explains; ^K W writes the whole text as a block.
  s.Press(kKeyF10);
  EXPECT_EQ(s.RowTrimmed(24), " File has no name, use  ^K W  to write to a file (press any key)");
  s.Press(' ', kKeyCtrlHome, CtrlKey('K'), 'b', kKeyCtrlEnd, CtrlKey('K'), 'k');
  s.Press(CtrlKey('K'), 'w');
  s.Type("letter.txt");
  s.Press(kKeyEnter);
  const std::string letter =
      "Ann Smith\r\n12 Elm Street\r\nSpringfield, IL  62701\r\n\r\n"
      "Dear Ann, the roof of the shed is mended.\r\n03/15/2024";
  EXPECT_EQ(ReadWholeText("LETTER.TXT"), letter + "\x1a");
  s.Press(kKeyAltX, 'y');
  ASSERT_EQ(s.Text(2, 22, 10), "MAIN MENU:");

  // Reload it, replace a word everywhere, move the date to the top, save.
  s.Press('E', kKeyF4);
  s.Type("letter.txt");  // typed over the mask
  s.Press(kKeyEnter);
  EXPECT_NE(s.Screen().find("Directory: LETTER.TXT"), std::string::npos);
  s.Press(kKeyEnter);
  ASSERT_EQ(s.Text(44, 3, 12), "C:LETTER.TXT");
  s.Press(kKeyF6);
  s.Type("the");
  s.Press(kKeyEnter);
  s.Type("THE");
  s.Press(kKeyEnter);
  s.Type("GNW");
  s.Press(kKeyEnter);
  EXPECT_EQ(s.Text(2, 8, 41), "Dear Ann, THE roof of THE shed is mended.");
  s.Press(kKeyCtrlEnd, kKeyCtrlLeft, CtrlKey('K'), 'b', kKeyCtrlEnd, CtrlKey('K'), 'k');
  s.Press(kKeyCtrlHome, kKeyEnter, kKeyUp, CtrlKey('K'), 'v');
  EXPECT_EQ(s.Text(2, 4, 10), "03/15/2024");
  s.Press(kKeyF10);
  ASSERT_EQ(s.Text(2, 22, 10), "MAIN MENU:");
  const std::string changed =
      "03/15/2024\r\nAnn Smith\r\n12 Elm Street\r\nSpringfield, IL  62701\r\n\r\n"
      "Dear Ann, THE roof of THE shed is mended.\r\n";
  EXPECT_EQ(ReadWholeText("LETTER.TXT"), changed + "\x1a");

  // Print it: three blank lines, the text, CR FF.
  s.Press('E', kKeyF4);  // each start of the editor offers *.* again
  EXPECT_NE(s.Screen().find("Directory match: *.*"), std::string::npos);
  s.Type("letter.txt");
  s.Press(kKeyEnter, kKeyEnter);
  ASSERT_EQ(s.Text(44, 3, 12), "C:LETTER.TXT");
  s.Press(kKeyF9, kKeyEnter, kKeyEnter);
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), "\r\n\r\n\r\n" + changed + "\r\f");
  s.Press(CtrlKey('K'), 'q');
  EXPECT_EQ(s.Text(2, 22, 10), "MAIN MENU:");
  s.Finish();
  platform::SetFreeDiskSpaceForTest(UINT64_MAX);
}

}  // namespace
}  // namespace koru::shell
