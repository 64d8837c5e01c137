#include "setup/setup_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/engine.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/program_file.h"
#include "platform/test_support.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::setup {

using ::koru::platform::testing::ReadWholeText;
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;

// The setup screen on a program thread, over the engine's buffers, in a
// directory with a small program file "koru" holding the delivered area.
class SetupScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::Settings = screen::DeliveredSettings();
    screen::Display.MonoDisplay = false;
    screen::InitMenuState();
    screen::SetInsertActive(true);
    dbengine::InitRecordLayer();
    dbengine::InitDatabaseLayer();
    const std::string marker = platform::InstallationMarker();
    const screen::SettingsBlock delivered = screen::DeliveredSettings();
    program_ = std::string(500, 'x') + static_cast<char>(marker.size()) + marker + ' ' +
               std::string(reinterpret_cast<const char*>(&delivered), sizeof delivered) +
               std::string(500, 'y');
    std::ofstream("koru", std::ios::binary) << program_;
  }
  void TearDown() override {
    dbengine::ReleaseDatabaseLayer();
    screen::Settings = screen::DeliveredSettings();
    screen::Display.MonoDisplay = false;
  }

  void Start() {
    session_.Start([] { SetupScreen(); });
  }
  // The seven colour values as shown, "01 13 1F ...".
  std::string Colours() const {
    std::string text;
    for (int row = 5; row <= 11; ++row) text += session_.Text(18, row, 2) + (row < 11 ? " " : "");
    return text;
  }

  TempDirectory dir_;
  std::string program_;
  HeadlessSession session_;
};

TEST_F(SetupScreenTest, ShowsTheScreenWithTheSettingsAndTheSample) {
  screen::SetAddressLine(screen::Settings, 1, "Ann Lee");
  Start();
  const std::vector<std::string> picture = {
      "╔══════════════════════════════════════════════════════════════════════════════╗",
      "║                                                                              ║",
      "║                                                 DEFAULT RETURN ADDRESS       ║",
      "║    BACKGROUND *01     Headline Text         Ann Lee                          ║",
      "║    LOW TEXT    13     ╔═══════════╗                                          ║",
      "║    NORM TEXT   1F     ║ Low text  ║                                          ║",
      "║    INV TEXT    31     ║ Norm text ║                                          ║",
      "║    HEADLINE    1E     ╚═══════════╝                                          ║",
      "║    ERROR TEXT  4F      Menu Items                                            ║",
      "║    HELP LINE   3E      Help Text                                             ║",
      "║                                                                              ║",
      "║                                                                              ║",
      "║    BEEPER ON?   Y                                                            ║",
      "║    HOUR CHIME?  Y                                                            ║",
      "║                                                                              ║",
      "║    DEF PRINTER  1      LABEL PORT  1                                         ║",
      "║    1=IBM Graphics      1=LPT1                                                ║",
      "║    2=HP Laserjet       2=LPT2                                                ║",
      "║    3=Toshiba                                                                 ║",
      "╚══════════════════════════════════════════════════════════════════════════════╝",
  };
  std::vector<std::string> rows;
  for (int row = 2; row <= 21; ++row) rows.push_back(session_.Row(row));
  EXPECT_EQ(rows, picture);
  EXPECT_EQ(session_.RowTrimmed(22), " Color Selection:   ←→ Selects new color");
  EXPECT_EQ(session_.RowTrimmed(23), "                    ↑↓ Moves to new line");

  const std::uint8_t inv = 0x31, norm = 0x1F;
  for (int row : {5, 11}) EXPECT_EQ(session_.Attr(18, row), inv);
  EXPECT_EQ(session_.Attr(19, 14), inv);
  EXPECT_EQ(session_.Attr(38, 17), inv);
  EXPECT_EQ(session_.Attr(76, 5), inv);          // all 30 cells of an address line
  EXPECT_EQ(session_.Attr(17, 5), norm | 0x80);  // the blinking star
  EXPECT_EQ(session_.Attr(6, 5), norm);
  // The sample box in the working copy's colours, on black.
  EXPECT_EQ(session_.Attr(23, 4), 0x00);
  EXPECT_EQ(session_.Attr(39, 12), 0x00);
  EXPECT_EQ(session_.Attr(25, 5), 0x1E);  // headline
  EXPECT_EQ(session_.Attr(27, 7), 0x13);  // low text
  EXPECT_EQ(session_.Attr(27, 8), 0x1F);  // norm text
  EXPECT_EQ(session_.Attr(25, 10), 0x13);
  EXPECT_EQ(session_.Attr(26, 10), 0x1F);  // M
  EXPECT_EQ(session_.Attr(31, 10), 0x1F);  // I
  EXPECT_EQ(session_.Attr(25, 11), 0x3E);  // help text
}

TEST_F(SetupScreenTest, ColourSteppingAndWrapping) {
  screen::Settings.BackC = 0x07;
  screen::Settings.LowC = 0x73;
  screen::Settings.NormC = 0x7F;
  Start();
  // Right on BackC at 7 wraps to 0; LowC and NormC follow at once.
  session_.Press(kKeyRight);
  EXPECT_EQ(Colours(), "00 03 0F 30 1E 4F 3E");
  EXPECT_EQ(session_.Attr(27, 7), 0x03);
  EXPECT_EQ(session_.Attr(27, 8), 0x0F);
  session_.Press(kKeyLeft, kKeyRight, kKeyRight);  // 0 -> 7 -> 0 -> 1
  EXPECT_EQ(Colours(), "01 13 1F 31 1E 4F 3E");

  // LowC: Left at BackC x 16 wraps to BackC x 16 + 7; InvC is its halves
  // swapped.
  session_.Press(kKeyDown, kKeyRight);
  EXPECT_EQ(Colours(), "01 14 1F 41 1E 4F 3E");
  session_.Press(kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft);
  EXPECT_EQ(Colours(), "01 10 1F 01 1E 4F 3E");
  session_.Press(kKeyLeft);
  EXPECT_EQ(Colours(), "01 17 1F 71 1E 4F 3E");
  // The star moved with the field; the one before is gone.
  EXPECT_EQ(session_.Text(17, 5, 1), " ");
  EXPECT_EQ(session_.Text(17, 6, 1), "*");

  // NormC stays a bright foreground: 1F wraps to 18.
  session_.Press(kKeyDown, kKeyRight);
  EXPECT_EQ(Colours(), "01 17 18 71 1E 4F 3E");
  // InvC cannot be moved away from LowC.
  session_.Press(kKeyDown, kKeyRight, kKeyRight);
  EXPECT_EQ(Colours(), "01 17 18 71 1E 4F 3E");

  // HeadC steps through all 256 values, blink bit included.
  session_.Press(kKeyDown);
  for (int i = 0; i < 0xFF - 0x1E; ++i) session_.Press(kKeyRight);
  EXPECT_EQ(session_.Text(18, 9, 2), "FF");
  EXPECT_EQ(session_.Attr(25, 5), 0xFF);
  session_.Press(kKeyRight);
  EXPECT_EQ(session_.Text(18, 9, 2), "00");
  session_.Press(kKeyLeft);
  EXPECT_EQ(session_.Text(18, 9, 2), "FF");

  // The values are shown in the InvC in force, not the working copy's.
  EXPECT_EQ(session_.Attr(18, 6), 0x31);
  // Nothing is in force until F10.
  EXPECT_EQ(screen::Settings.LowC, 0x73);
  session_.Press(kKeyEsc);
  EXPECT_TRUE(session_.Ended());
  EXPECT_EQ(screen::Settings.BackC, 0x07);
  EXPECT_EQ(screen::Settings.HeadC, 0x1E);
  EXPECT_EQ(ReadWholeText("koru"), program_);
}

TEST_F(SetupScreenTest, FieldsBeeperToAddressAndF10) {
  Start();
  // From the last colour field into the other settings: the field commands.
  for (int i = 0; i < 7; ++i) session_.Press(kKeyDown);
  EXPECT_EQ(session_.Text(2, 22, 7), "F1=Date");
  EXPECT_EQ(session_.RowTrimmed(25),
            " Use the commands shown to update the screen fields, <Esc> to abort");
  session_.Press('n');       // Beeper: stored as no, on to Chime
  session_.Press('y', '3');  // Chime yes; DefPrt 3
  const int bells = session_.Bells();
  session_.Press('3');  // not a label port
  EXPECT_EQ(session_.Bells(), bells + 1);
  session_.Press('2');
  session_.Type("12 Elm Street");
  session_.Press(kKeyEnter);
  EXPECT_EQ(session_.Text(47, 5, 13), "12 Elm Street");
  session_.Press(kKeyF10);
  EXPECT_TRUE(session_.Ended());

  EXPECT_EQ(screen::Settings.Beeper, 0);
  EXPECT_EQ(screen::Settings.Chime, 1);
  EXPECT_EQ(screen::Settings.DefPrt, 3);
  EXPECT_EQ(screen::Settings.DefLPort, 2);
  EXPECT_EQ(screen::AddressLine(screen::Settings, 1), "12 Elm Street" + std::string(17, ' '));
  EXPECT_EQ(screen::Settings.BackC, 0x01);
  // The program file differs from before in exactly the block.
  std::string expected = program_;
  expected.replace(500 + 1 + 22 + 1, sizeof screen::Settings,
                   reinterpret_cast<const char*>(&screen::Settings), sizeof screen::Settings);
  EXPECT_EQ(ReadWholeText("koru"), expected);
}

// Another copy saved its return address and printer after this one read its
// settings: F10 here writes only what was changed on this screen, so both
// copies' changes are in the file, and this run goes on with them.
TEST_F(SetupScreenTest, F10KeepsWhatAnotherCopySavedMeanwhile) {
  screen::SettingsBlock theirs = screen::DeliveredSettings();
  screen::SetAddressLine(theirs, 1, "Ann Lee");
  theirs.DefPrt = 2;
  constexpr std::size_t kBlockAt = 500 + 1 + 22 + 1;
  std::string saved = program_;
  saved.replace(kBlockAt, sizeof theirs, reinterpret_cast<const char*>(&theirs), sizeof theirs);
  std::ofstream("koru", std::ios::binary | std::ios::trunc) << saved;

  Start();
  session_.Press(kKeyRight);  // background
  for (int i = 0; i < 7; ++i) session_.Press(kKeyDown);
  session_.Press('n');  // beeper
  session_.Press(kKeyF10);
  EXPECT_TRUE(session_.Ended());

  screen::SettingsBlock expected = theirs;
  std::memcpy(&expected, &screen::Settings, 7);  // this screen's colour set
  EXPECT_EQ(expected.BackC, 0x02);
  expected.Beeper = 0;
  std::string file = saved;
  file.replace(kBlockAt, sizeof expected, reinterpret_cast<const char*>(&expected),
               sizeof expected);
  EXPECT_EQ(ReadWholeText("koru"), file);
  EXPECT_EQ(std::memcmp(&screen::Settings, &expected, sizeof expected), 0);
}

// The return address takes the letters of the character set beyond ASCII.
TEST_F(SetupScreenTest, ReturnAddressTakesLettersBeyondAscii) {
  Start();
  for (int i = 0; i < 7; ++i) session_.Press(kKeyDown);
  session_.Press('n', 'y', '3', '2');  // beeper, chime, printer, label port
  session_.Type("Königstraße 5");
  session_.Press(kKeyEnter);
  EXPECT_EQ(session_.Text(47, 5, 13), "Königstraße 5");
  session_.Press(kKeyF10);
  EXPECT_TRUE(session_.Ended());
  EXPECT_EQ(screen::AddressLine(screen::Settings, 1),
            "K\x94nigstra\xE1"
            "e 5" +
                std::string(17, ' '));
}

TEST_F(SetupScreenTest, WrapsBetweenTheLastFieldAndTheFirst) {
  Start();
  session_.Press(kKeyUp);  // from BackC up to the last address line
  EXPECT_EQ(session_.Text(2, 22, 7), "F1=Date");
  session_.Type("X");
  session_.Press(kKeyDown);  // and down to BackC again
  EXPECT_EQ(session_.Text(17, 5, 1), "*");
  EXPECT_EQ(session_.RowTrimmed(22), " Color Selection:   ←→ Selects new color");
  session_.Press(kKeyEsc);
  EXPECT_TRUE(session_.Ended());
  EXPECT_EQ(screen::AddressLine(screen::Settings, 5), std::string(30, ' '));
}

TEST_F(SetupScreenTest, MonochromeKeepsTheCursorOffTheColours) {
  screen::Display.MonoDisplay = true;
  screen::ApplyMonochromeColours();
  Start();
  EXPECT_EQ(session_.Text(8, 4, 28), kMonoNotice);
  EXPECT_EQ(session_.Text(2, 22, 7), "F1=Date");  // on Beeper
  session_.Press(kKeyUp);                         // wraps to the last address line, not HelpC
  session_.Type("Z");
  EXPECT_EQ(session_.Text(47, 9, 1), "Z");
  session_.Press(kKeyDown);  // past the end: back on Beeper
  session_.Press('n');
  for (int row = 5; row <= 11; ++row) EXPECT_NE(session_.Text(17, row, 1), "*") << row;
  session_.Press(kKeyF10);
  EXPECT_TRUE(session_.Ended());
  EXPECT_EQ(screen::Settings.Beeper, 0);
  EXPECT_EQ(screen::Settings.NormC, 0x0F);  // the monochrome set stays in force
}

}  // namespace
}  // namespace koru::setup
