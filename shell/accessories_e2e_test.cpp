// The desk accessories over the prompts of the whole program: Alt-C and
// Alt-L at the main menu, in a record form and at a value prompt; each time
// the screen, the cursor and the waiting prompt are exactly as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "accessories/calculator.h"
#include "dbengine/database.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/system.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "shell/shell.h"
#include "shell/wiring.h"

namespace koru::shell {
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;

void Program() { RunProgram(); }

struct ScreenState {
  std::vector<std::uint8_t> cells;
  int cursorShape = 0;
  std::pair<int, int> cursor;
  bool operator==(const ScreenState&) const = default;
};

ScreenState Capture(const HeadlessSession& s) {
  ScreenState state;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      state.cells.push_back(s.Char(col, row));
      state.cells.push_back(s.Attr(col, row));
    }
  }
  state.cursorShape = s.CursorShape();
  state.cursor = s.CursorPosition();
  return state;
}

// Opens the calculator (working a sum) and then the calendar over whatever
// waits, and checks that both leave the screen as they found it.
void OpenBothAccessories(HeadlessSession& s) {
  const ScreenState before = Capture(s);
  s.Press(kKeyAltC);
  EXPECT_EQ(s.Text(59, 7, 19), "CALCULATOR COMMANDS");
  s.Press('6', '*', '7', '=');
  EXPECT_EQ(s.Text(66, 4, 11), "         42");
  s.Press(kKeyEsc);
  EXPECT_EQ(Capture(s), before) << s.Screen();
  s.Press(kKeyAltL);
  EXPECT_EQ(s.Text(19, 5, 43), "║ Sun │ Mon │ Tue │ Wed │ Thu │ Fri │ Sat ║");
  EXPECT_EQ(s.Text(6, 5, 4), "2024");
  s.Press(kKeyRight, kKeyEsc);
  EXPECT_EQ(Capture(s), before) << s.Screen();
}

TEST(AccessoriesOverPrompts, MainMenuAndRecordForm) {
  TempDirectory dir;
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD",
                             dir.path() + "/KORUPHON.DBD");
  platform::SetFreeDiskSpaceForTest(1000000);
  HeadlessSession s(Program);
  OpenBothAccessories(s);
  s.Press(kKeyRight);  // the main menu goes on as before
  EXPECT_EQ(s.RowTrimmed(25), " EDITOR - Simple text editor for short letters & notes");

  // In the phonebook's record form, halfway through typing a name.
  s.Press(kKeyLeft, 'P', 'Y', 'E');
  s.Type("Ann");
  OpenBothAccessories(s);
  s.Type(" Lee");
  EXPECT_EQ(s.Text(18, 5, 8), "Ann Lee ");
  s.Press(kKeyEsc, 'Y', 'Q', 'Q');
  EXPECT_TRUE(s.Ended());
  EXPECT_EQ(accessories::Calc.display, "42");
  platform::SetFreeDiskSpaceForTest(UINT64_MAX);
}

TEST(AccessoriesOverPrompts, ValuePromptBox) {
  TempDirectory dir;
  std::uint8_t value[32] = {};
  bool answered = false;
  HeadlessSession s([&] {
    InitScreenServices();
    dbengine::InitRecordLayer();
    dbengine::InitDatabaseLayer();
    InstallHooks();
    ShowStartScreen();
    answered = dbengine::PromptForValue(value, "Equal to: ", 'A', 20, 12, 10, 0,
                                        screen::Settings.InvC, 'E', KeySet().set('x'));
  });
  s.Press('x');
  OpenBothAccessories(s);
  s.Press('x', kKeyEnter);
  s.Finish();
  EXPECT_TRUE(answered);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value + 1), value[0]), "xx        ");
}

}  // namespace
}  // namespace koru::shell
