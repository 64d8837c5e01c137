#include "shell/shell.h"

#include <cstring>
#include <memory>
#include <vector>

#include "accessories/calculator.h"
#include "accessories/calendar.h"
#include "accounting/accounting_menu.h"
#include "dbengine/catalogue.h"
#include "dbengine/database.h"
#include "dbengine/engine.h"
#include "editor/editor_menu.h"
#include "finance/scenario_screens.h"
#include "platform/console.h"
#include "platform/program_file.h"
#include "platform/stored_files.h"
#include "platform/system.h"
#include "printing/labels.h"
#include "printing/print_output.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "setup/setup_screen.h"
#include "shell/wiring.h"
#include "workbench/database_menu.h"
#include "workbench/fixup.h"

namespace koru::shell {

PString StartDirectory;
char StartDrive = 'C';

namespace {

using screen::kColourChange;
using screen::Settings;

// The attribute the terminal shows text in when the program is not running:
// light grey on black. The screen is cleared in it at exit.
constexpr std::uint8_t kStartAttribute = 0x07;

constexpr char kInsufficientMemory[] = "Insufficient memory to run program....press any key";

constexpr int kBoxInnerWidth = 78;  // columns 2-79

// The main menu's database items and the database numbers they open.
struct DatabaseItem {
  int item;
  int database;
};
constexpr DatabaseItem kDatabaseItems[] = {
    {kItemHomework, dbengine::kHomeDatabase},       {kItemInsurance, dbengine::kInsuranceDatabase},
    {kItemPhonebook, dbengine::kPhonebookDatabase}, {kItemRecords, dbengine::kRecordsDatabase},
    {kItemVehicle, dbengine::kVehicleDatabase},
};

// The start-up state kept for the exit procedure.
struct ShellState {
  std::unique_ptr<screen::ScreenImage> popupImage;
  std::unique_ptr<screen::ScreenImage> accessoryImage;
  bool exitPending = false;  // RestoreOnExit has work to do
};
ShellState state;

// The number of screen columns a marked text takes (colour codes take none).
int VisibleLength(const PString& text) {
  int length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kColourChange) {
      ++i;
    } else {
      ++length;
    }
  }
  return length;
}

// A marked text padded with blanks (in its last colour) to width columns.
PString PadMarked(const PString& text, int width) {
  int length = VisibleLength(text);
  return length >= width ? text : text + PString(width - length, ' ');
}

// A marked text of one colour role centred in width columns.
PString CentredLine(int role, const PString& text, int width) {
  int left = (width - static_cast<int>(text.size())) / 2;
  return PString(left, ' ') + screen::ColourCode(role) + text;
}

// One feature line of the information text: a name in NormC, what it holds
// in LowC.
PString FeatureLine(const PString& name, const PString& description) {
  PString padded = "     " + name;
  padded.resize(26, ' ');
  return screen::ColourCode(screen::kNormC) + padded + screen::ColourCode(screen::kLowC) +
         description;
}

// One line of plain remarks in LowC.
PString RemarkLine(const PString& text) {
  return screen::ColourCode(screen::kLowC) + "     " + text;
}

// The information text of rows 3-18, as marked text between the borders.
const PString* InformationText() {
  static const PString lines[16] = {
      "",
      CentredLine(screen::kNormC, "T A M A R I N D   2.0", kBoxInnerWidth),
      CentredLine(screen::kLowC, "the home manager", kBoxInnerWidth),
      "",
      FeatureLine("Household books", "accounts, general ledger, posting and year-end"),
      FeatureLine("Seven databases", "home, insurance, phonebook, records, vehicles"),
      FeatureLine("Finance", "loan and savings questions, month by month"),
      FeatureLine("Letters and labels", "a small editor, mailing labels, envelopes"),
      FeatureLine("Desk accessories", "a calculator and a calendar over any prompt"),
      "",
      RemarkLine("Everything is kept in the working directory: one data file for each"),
      RemarkLine("database, and one key file for each of its keys."),
      "",
      RemarkLine("Choose an item with its capital letter, or move with the arrow keys,"),
      RemarkLine("Space and Backspace and press Enter.  Esc ends the program."),
      "",
  };
  return lines;
}

// Ends the program at start-up when a screen image cannot be allocated:
// the notice at row 12, column 10 in ErrorC, one key read straight from the
// console, exit code 0.
[[noreturn]] void InsufficientMemoryStop() {
  screen::FastWrite(kInsufficientMemory, 12, 10, Settings.ErrorC);
  platform::Present();
  platform::ReadKeyCode();
  platform::EndProgram(0);
}

// Allocates one long-lived screen image, or stops when the largest free
// block cannot hold it.
std::unique_ptr<screen::ScreenImage> AllocateScreenImage() {
  if (platform::LargestFreeBlock() <= screen::kImageBytes) InsufficientMemoryStop();
  return std::make_unique<screen::ScreenImage>();
}

}  // namespace

void LoadProgramSettings() {
  std::uint8_t block[platform::kProgramSettingsBytes];
  static_assert(sizeof(block) == sizeof(screen::SettingsBlock));
  platform::ReadProgramSettings(block);
  std::memcpy(&Settings, block, sizeof(block));
}

void InitScreenServices() {
  state.exitPending = true;
  InstallExitProcedure();

  // A terminal without colours is the monochrome display: its colour set
  // replaces the stored colours for the whole run.
  screen::DetectDisplay();

  state.popupImage = AllocateScreenImage();
  screen::Display.PopupImage = state.popupImage.get();
  state.accessoryImage = AllocateScreenImage();
  screen::Display.AccessoryImage = state.accessoryImage.get();

  InstallCriticalErrorPrompt();
  screen::ScrollWindow(1, 1, 80, 25, Settings.NormC, 0);
  screen::SetCursor(screen::kCursorHidden);
  screen::SetInsertActive(true);

  StartDirectory = platform::CurrentDirectory();
  StartDrive = 'C';

  screen::InitMenuState();

  // The calculator starts cleared and the calendar at the current month.
  accessories::ClearAll(accessories::Calc);
  accessories::ResetCalendar();
}

void ShowStartScreen() {
  screen::WriteMarked(1, 1,
                      screen::ColourCode(screen::kHeadC) + PString("TAMARIND 2.0").append(68, ' '));
  screen::Clock.ClockText.clear();
  screen::UpdateClock();

  const screen::FramePieces& frame = screen::kDoubleFrame;
  const PString horizontal(kBoxInnerWidth, frame.horizontal);
  screen::WriteMarked(1, 2, frame.topLeft + horizontal + frame.topRight);
  const PString* info = InformationText();
  for (int row = 3; row <= 18; ++row) {
    PString line = PadMarked(info[row - 3], kBoxInnerWidth);
    screen::WriteMarked(
        1, row, frame.vertical + line + screen::ColourCode(screen::kNormC) + frame.vertical);
  }
  screen::WriteMarked(
      1, 19,
      frame.ruleLeft + PString(kBoxInnerWidth, screen::kSingleFrame.horizontal) + frame.ruleRight);
  // The accessory summary: the capital C (column 23) and L (column 39) are
  // the letters that open the calculator (Alt-C) and the calendar (Alt-L).
  PString summary = PString(1, frame.vertical) + "  Alt- Commands      C" +
                    screen::ColourCode(screen::kLowC) + "alculator    ca" +
                    screen::ColourCode(screen::kNormC) + "L" + screen::ColourCode(screen::kLowC) +
                    "endar";
  screen::WriteMarked(1, 20,
                      PadMarked(summary, 79) + screen::ColourCode(screen::kNormC) + frame.vertical);
  screen::WriteMarked(1, 21, frame.bottomLeft + horizontal + frame.bottomRight);
}

void UtilityMenu() {
  if (screen::PickFromList("UTILITY OPTIONS", {"Fixup Databases"}, 50, 17) != 1) return;

  std::vector<PString> titles(dbengine::kDatabaseCount);
  for (const dbengine::CatalogueEntry& entry : dbengine::kCatalogue) {
    titles[static_cast<std::size_t>(entry.number - 1)] = entry.title;
  }
  int database = screen::PickFromList("DATABASE FIXUP", titles, 40, 11);
  if (!dbengine::IsDatabaseNumber(database)) return;
  workbench::FixupDatabase(dbengine::DatabaseBaseName(database));
}

void RunMainMenuItem(int item) {
  for (const DatabaseItem& entry : kDatabaseItems) {
    if (entry.item == item) {
      workbench::DatabaseMenu(entry.database);
      return;
    }
  }
  switch (item) {
    case kItemAccount:
      accounting::AccountingMenu();
      return;
    case kItemFinance:
      finance::FinanceMenu();
      return;
    case kItemEditor:
      editor::EditorMenu();
      return;
    case kItemSetup:
      setup::SetupScreen();
      return;
    case kItemUtility:
      UtilityMenu();
      return;
    case kItemLabels:
      printing::GenericLabelPrinter();
      return;
    case kItemQuit:
      platform::EndProgram(0);
    default:
      // Every item has its subsystem; any other number does nothing.
      return;
  }
}

void MainMenu() {
  const KeySet allowed = screen::MenuKeys();

  screen::ShowCommandArea(screen::kMainMenu);
  ShowStartScreen();
  screen::MenuMove(0);
  for (;;) {
    while (screen::Menu.MenuChoice == 0) {
      KeyCode key = screen::GetKey(allowed, screen::kCursorHidden);
      if (key == kKeyEsc) key = 'Q';
      if (key == kKeyBackspace || key == kKeyLeft) {
        screen::MenuMove(-1);
      } else if (key == kKeySpace || key == kKeyRight) {
        screen::MenuMove(+1);
      } else if (key == kKeyEnter || (key >= 33 && key <= 47) || (key >= 58 && key <= 126)) {
        screen::MenuSelect(key);
      }
      // A digit is accepted by the key reader and does nothing.
    }
    RunMainMenuItem(screen::Menu.MenuChoice);
    ShowStartScreen();
    screen::ShowCommandArea(screen::kMainMenu);
    screen::Menu.MenuChoice = 0;
    screen::MenuMove(0);
  }
}

void RestoreOnExit() {
  if (!state.exitPending) return;
  state.exitPending = false;
  dbengine::CloseDatabase();
  // Files a command held open beyond the database (posting holds both data
  // files) are closed too, so that no journal is left behind.
  platform::CloseAllStoredFiles();
  dbengine::ReleaseDatabaseLayer();
  screen::Display.PopupImage = nullptr;
  screen::Display.AccessoryImage = nullptr;
  state.popupImage.reset();
  state.accessoryImage.reset();
  screen::ScrollWindow(1, 1, 80, 25, kStartAttribute, 0);
  screen::SetCursor(screen::kCursorUnderline);
  screen::RemoveCriticalHandler();
}

int RunProgram() {
  LoadProgramSettings();
  InitScreenServices();
  dbengine::InitRecordLayer();
  dbengine::InitDatabaseLayer();
  InstallHooks();
  printing::InitReportRules();
  MainMenu();
  return 0;
}

}  // namespace koru::shell
