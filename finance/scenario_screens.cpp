#include "finance/scenario_screens.h"

#include <cassert>
#include <cstring>

#include "dbengine/definition.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "finance/finance_report.h"
#include "finance/scenario_solver.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::finance {

// CurrentScenario is 0 for the information screen and 1 to kScenarioCount for the scenarios.
// ScenarioIncomplete goes back to true whenever a screen is painted or a calculation begins.
FinanceState Finance;

namespace {

using screen::Settings;

// ---------------------------------------------------------------------------
// The screens
// ---------------------------------------------------------------------------

constexpr int kTextColumn = 5;
constexpr int kTitleRow = 4;
constexpr int kInputRow = 6;  // the input paragraph, rows 6-9
constexpr int kRuleRow = 11;  // 78 horizontal lines from column 2
constexpr int kResultsRow = 13;
constexpr int kResultRow = 15;  // the result paragraph, rows 15-19
constexpr std::uint8_t kHorizontalLine = 196;

// Where one field stands: column 0 means on no screen.
struct FieldPlace {
  // Column and row are absolute screen positions, not offsets into the paragraph text.
  int column;
  int row;
  int width;
  int decimals;
  // True for the figures under RESULTS, false for those in the input paragraph.
  bool result;
};

// F8 is used by scenario 5 alone. The other scenarios keep a hidden entry for it so that there are
// always ten fields and every index leads to the same record offset.
constexpr FieldPlace kHidden = {0, 0, 12, 2, true};

// The text lines leave gaps that the field values are painted over, so text and places must be
// changed together. In scenario 1, "loan (the APR) is " is 18 characters long and starts in column
// 5, which puts the rate in column 23, six wide, just before the percent sign. A null line is
// skipped when painting.
struct ScenarioScreen {
  const char* title;
  const char* input[4];    // rows 6-9
  const char* results[5];  // rows 15-19
  // D1, D2, F1 .. F8 in that order.
  FieldPlace fields[kScenarioFields];
};

constexpr FieldPlace In(int column, int row, int width, int decimals) {
  return {column, row, width, decimals, false};
}
constexpr FieldPlace Out(int column, int row, int width, int decimals) {
  return {column, row, width, decimals, true};
}
// Ten columns hold a date written like 11/15/1988.
constexpr FieldPlace InDate(int column, int row) { return In(column, row, 10, 0); }
constexpr FieldPlace OutDate(int column, int row) { return Out(column, row, 10, 0); }

// Entry n - 1 belongs to scenario n. What F1 to F8 mean differs between scenarios: F3 is the
// number of payments in scenario 1 but the payment amount in scenario 3. The solver and the report
// pick the figures by these numbers, so reordering the fields here means changing both of them
// too.
const ScenarioScreen kScreens[kScenarioCount] = {
    {"SCENARIO #1:  WHAT WOULD MY PAYMENTS BE ON A LOAN?",
     {"You are going to buy something (a car or house...) on           .  The",
      "amount you will borrow is            .  The annual interest rate on your",
      "loan (the APR) is       % and you will make     total montly payments", "on the loan."},
     {"According to the information you entered, each payment on the loan would",
      "be           .  The interest charged each month would be        %  For",
      "this loan, you will have paid a total of              dollars and the",
      "interest you would pay would be              dollars.  The loan will be",
      "paid off on           ."},
     {InDate(59, 6), OutDate(17, 19), In(31, 7, 11, 2), In(23, 8, 6, 3), In(49, 8, 3, 0),
      Out(8, 16, 10, 2), Out(62, 16, 7, 4), Out(46, 17, 12, 2), Out(37, 18, 12, 2), kHidden}},
    {"SCENARIO #2:  HOW MUCH CAN I AFFORD TO BORROW?",
     {"You are going to buy something (a car or house...) on           .  The",
      "annual interest rate on the loan (the APR) is       %  You will make    ",
      "total monthly payments on the loan.  The amount you can afford for each",
      "payment is            dollars."},
     {"According to the information you entered, the amount you can borrow would",
      "be             .  The interest charged each month would be        %  For",
      "this loan, you will have paid a total of              dollars and the",
      "interest you would pay would be              dollars.  The loan will be",
      "paid off on           ."},
     {InDate(59, 6), OutDate(17, 19), In(51, 7, 6, 3), In(74, 7, 3, 0), In(16, 9, 10, 2),
      Out(8, 16, 12, 2), Out(64, 16, 7, 4), Out(46, 17, 12, 2), Out(37, 18, 12, 2), kHidden}},
    {"SCENARIO #3:  HOW MANY PAYMENTS WOULD I MAKE?",
     {"You are going to buy something (a car or house...) on           .  The",
      "amount you need to borrow is             dollars.  The annual interest",
      "rate on your loan (the APR) is       %  The amount of each monthly",
      "payment on the loan will be            dollars."},
     {"According to the information you entered, you would make     total",
      "installment payments.  The interest charged each month would be        %",
      "For this loan, you will have paid a total of              dollars and the",
      "total amount of interest you would pay would be              dollars.",
      "The loan will be paid off on           ."},
     {InDate(59, 6), OutDate(34, 19), In(34, 7, 11, 2), In(36, 8, 6, 3), In(33, 9, 10, 2),
      Out(62, 15, 3, 0), Out(69, 16, 7, 4), Out(50, 17, 12, 2), Out(53, 18, 12, 2), kHidden}},
    {"SCENARIO #4:  WHAT WOULD THE INTEREST RATE BE?",
     {"You are going to buy something (a car or house...) on           .  The",
      "amount you need to borrow is             dollars.  You will make",
      "total monthly payments on the loan.  The amount of each monthly payment",
      "will be            dollars."},
     {"According to the information you entered, the annual interest rate on",
      "your loan (the APR) is       % which is equal to        % for each",
      "month.  You will have paid a total of              dollars for this loan",
      "and the total interest would be              dollars.  The loan will be",
      "paid off on           ."},
     {InDate(59, 6), OutDate(17, 19), In(34, 7, 11, 2), In(70, 7, 3, 0), In(13, 9, 10, 2),
      Out(28, 16, 6, 3), Out(54, 16, 7, 4), Out(43, 17, 12, 2), Out(37, 18, 12, 2), kHidden}},
    {"SCENARIO #5:  WHAT WILL MY SAVINGS BE WORTH?",
     {"On            you have a savings balance of              dollars.  The",
      "annual interest rate you earn on this account (the APR) is       %  You",
      "are interested in the balance at     months from now.  At the end of each",
      "month, you will make a deposit of            dollars."},
     {"According to the information you entered, on            you will have",
      "             dollars.  The interest rate earned each month is        %",
      "Counting the initial amount, you will have paid a total of",
      "into the account and the interest earned would be              dollars.", nullptr},
     {InDate(8, 6), OutDate(50, 15), In(49, 6, 12, 2), In(64, 7, 6, 3), In(38, 8, 3, 0),
      In(39, 9, 10, 2), Out(5, 16, 12, 2), Out(67, 16, 7, 4), Out(64, 17, 12, 2),
      Out(55, 18, 12, 2)}},
    {"SCENARIO #6:  HOW LONG WOULD MY SAVINGS LAST?",
     {"On            you have a savings balance of              dollars.  The",
      "annual interest rate you earn on this account (the APR) is       %  You",
      "wish to make a withdrawal of            dollars from this account each", "month."},
     {"According to the information you entered, the interest rate earned during",
      "each month is        %  You will be able to make     monthly withdrawals.",
      "The amount you will have withdrawn will be              dollars and the",
      "interest earned would be              dollars.  On            you will",
      "have exhausted all your savings."},
     {InDate(8, 6), OutDate(56, 18), In(49, 6, 12, 2), In(64, 7, 6, 3), In(34, 8, 10, 2),
      Out(19, 16, 7, 4), Out(54, 16, 3, 0), Out(48, 17, 12, 2), Out(30, 18, 12, 2), kHidden}},
    {"SCENARIO #7:  HOW MUCH CAN I TAKE FROM SAVINGS?",
     {"On            you have a savings balance of              dollars.  The",
      "annual interest rate you earn on this account (the APR) is       %  You",
      "wish to make     total monthly withdrawals this account.", nullptr},
     {"According to the information you entered, the interest rate earned during",
      "each month is        %  You will be able to withdraw            dollars",
      "from the account each month.  The total you will have withdrawn will be",
      "             dollars and interest would be             .  On           ",
      "you will have exhausted all your savings."},
     {InDate(8, 6), OutDate(66, 18), In(49, 6, 12, 2), In(64, 7, 6, 3), In(18, 8, 3, 0),
      Out(19, 16, 7, 4), Out(58, 16, 10, 2), Out(5, 18, 12, 2), Out(48, 18, 12, 2), kHidden}},
    {"SCENARIO #8:  HOW MUCH MUST I SAVE EACH MONTH?",
     {"Starting on            you wish to save              in a savings account",
      "The annual interest rate (APR) you can earn is       %  You will be",
      "making     total monthly payments into the account.", nullptr},
     {"According to the information you entered, the interest rate earned during",
      "each month is        %  and you would have to deposit            dollars",
      "into the account each month.  The total of all the deposits would be",
      "             dollars and interest would be             .  On ",
      "you will have saved the desired amount."},
     {InDate(17, 6), OutDate(66, 18), In(45, 6, 12, 2), In(52, 7, 6, 3), In(12, 8, 3, 0),
      Out(19, 16, 7, 4), Out(59, 16, 10, 2), Out(5, 18, 12, 2), Out(48, 18, 12, 2), kHidden}},
};

// The information screen, written as marked text from column 5: {2} starts
// NormC and {3} InvC, {1} goes back to LowC.
struct InfoLine {
  int row;
  const char* text;
};
// Each line begins with its own colour mark, so none depends on the colour in which another line
// ended. Missing row numbers are the blank rows between paragraphs.
const InfoLine kInformation[] = {
    {4, "{2}FINANCIAL CALCULATOR INSTRUCTIONS"},
    {6, "{1}To use the financial calculator you must first select a scenario that"},
    {7, "{1}represents a situation you are investigating with [{2}PgUp{1}] and [{2}PgDn{1}]."},
    {8, "{1}Each scenario has a separate screen that describes the scenario and has"},
    {9, "{1}places for you to enter information that the program needs to perform"},
    {10, "{1}the calculations (the {3} inverse {1} areas).  The {2}UPDATE{1} command allows you"},
    {11, "{1}to change information for each scenario."},
    {13, "{1}After you have entered the numbers that fit your situation, the [{2}F10{1}]"},
    {14, "{1}key will cause the program to calculate the results.  {2}UPDATE{1} may be"},
    {15, "{1}used again to change the numbers or {2}REPORT{1} may be used to print the"},
    {16, "{1}results.  If you would like to select a different scenario use the"},
    {17, "{1}[{2}PgUp{1}] or [{2}PgDn{1}] keys again."},
    {19, "{1}This information screen can be viewed at any time by pressing [{2}Home{1}]."},
};

// The marked text of an information line: each "{n}" becomes the colour
// change code of role n.
PString Marked(const char* text) {
  PString out;
  for (const char* p = text; *p != '\0'; ++p) {
    // The tests run from left to right and stop at the first that fails, so p[1] and p[2] are
    // never read beyond the end of the string. A brace that does not form a complete mark from {0}
    // to {6} is copied as ordinary text.
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '6' && p[2] == '}') {
      out += screen::ColourCode(p[1] - '0');
      // Skips two characters, and the loop's own step skips the third.
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Field definitions
// ---------------------------------------------------------------------------

const char* const kFieldNames[kScenarioFields] = {"D1", "D2", "F1", "F2", "F3",
                                                  "F4", "F5", "F6", "F7", "F8"};

// Index 0 is D1 and index 1 is D2. From index 2 on the F fields follow, numbered from 1, so index
// 2 gives FieldOffset(1) and index 9 gives FieldOffset(8).
int FieldRecordOffset(int index) {
  return index == 0 ? kD1Offset : index == 1 ? kD2Offset : FieldOffset(index - 1);
}

KeySet Digits() { return screen::KeyRange('0', '9'); }

// Registers the ten fields of scenario s (the information screen: those of
// scenario 1, on no screen) as FieldList entries 1-10.
void RegisterFields(int s) {
  const ScenarioScreen& layout = kScreens[(s >= 1 ? s : 1) - 1];
  for (int i = 0; i < kScenarioFields; ++i) {
    const FieldPlace& place = layout.fields[i];
    const bool date = i < 2;
    const bool shown = s >= 1 && place.column != 0;
    KeySet accepted = Digits();
    if (!date && !(place.width == 3 && place.decimals == 0 && !place.result)) {
      accepted |= screen::KeysOf({'-', '.'});
    }
    dbengine::MakeFieldDef(dbengine::Loaded.FieldList[i + 1], kFieldNames[i], date ? 'D' : 'R',
                           date ? 10 : place.width, date ? 0 : place.decimals, place.column,
                           place.row, shown ? 1 : 0, date ? kDateBytes : 6, FieldRecordOffset(i),
                           dbengine::kCaseAsTyped, false, place.result, dbengine::kNotKey, accepted,
                           "", i == kScenarioFields - 1);
  }
  dbengine::Loaded.FieldCount = kScenarioFields;
  dbengine::Loaded.CurrentScreen = 1;
  dbengine::Loaded.ScreenCount = 1;
}

void ClearValues() {
  std::memset(dbengine::Loaded.CurrentRecord, 0, kScenarioRecordBytes);
  StoreScenarioRecord(ScenarioRecord{}, dbengine::Loaded.CurrentRecord);
}

void PaintInformation() {
  for (const InfoLine& line : kInformation) {
    // The colour marks are turned into codes each time the screen is painted.
    screen::WriteMarked(kTextColumn, line.row, Marked(line.text));
  }
}

// Draws only the fixed wording. The values are painted later over the gaps, so this must run
// before ShowScenarioFields or the blanks in the text would erase them.
void PaintScenarioText(const ScenarioScreen& layout) {
  screen::WriteAt(kTextColumn, kTitleRow, Settings.NormC, layout.title);
  for (int i = 0; i < 4; ++i) {
    if (layout.input[i] != nullptr) {
      screen::WriteAt(kTextColumn, kInputRow + i, Settings.LowC, layout.input[i]);
    }
  }
  // 78 characters from column 2 end in column 79, just inside the frame that PaintScenario draws
  // from column 1 to 80.
  screen::WriteAt(2, kRuleRow, Settings.NormC, PString(78, static_cast<char>(kHorizontalLine)));
  screen::WriteAt(kTextColumn, kResultsRow, Settings.NormC, "RESULTS");
  for (int i = 0; i < 5; ++i) {
    if (layout.results[i] != nullptr) {
      screen::WriteAt(kTextColumn, kResultRow + i, Settings.LowC, layout.results[i]);
    }
  }
}

// ---------------------------------------------------------------------------
// The menu
// ---------------------------------------------------------------------------

KeySet FinanceKeys() {
  // The printable set includes the digits, which therefore reach the menu loop and are dropped
  // there.
  return screen::PrintableKeys() | screen::KeysOf({kKeyBackspace, kKeyEnter, kKeyEsc, kKeyLeft,
                                                   kKeyRight, kKeyHome, kKeyPgUp, kKeyPgDn});
}

// The numbers follow the order of the items on the menu line, Report, Update, Quit, and are
// compared with screen::MenuChoice.
enum FinanceItem { kItemReport = 1, kItemUpdate = 2, kItemQuit = 3 };

// Acts on the chosen menu item; returns false for Quit.
bool RunFinanceItem(int item) {
  switch (item) {
    case kItemReport:
      if (Finance.CurrentScenario == 0) {
        screen::PressAnyKey("You must select a scenario before printing a report");
      } else if (Finance.ScenarioIncomplete) {
        screen::PressAnyKey("Current scenario is incomplete...fix before printing");
      } else {
        PrintFinanceReport();
      }
      return true;
    case kItemUpdate:
      if (Finance.CurrentScenario == 0) {
        screen::PressAnyKey("You must select a scenario before entering data");
      } else {
        UpdateScenario();
        screen::ShowCommandArea(screen::kFinanceMenu);
      }
      return true;
    case kItemQuit:
    default:
      screen::Menu.MenuItem[screen::Menu.MenuContext] = 1;
      return false;
  }
}

}  // namespace

void ShowScenarioFields() {
  for (int f = 1; f <= dbengine::Loaded.FieldCount; ++f) {
    const dbengine::FieldDef& field = dbengine::Loaded.FieldList[f];
    if (field.Screen != 1) continue;
    screen::WriteAt(field.Column, field.Row, Settings.InvC,
                    screen::FormatFieldValue(dbengine::Loaded.CurrentRecord + field.Offset,
                                             field.Width, field.Decimals, field.Type, field.Size));
  }
}

// Starts the current screen afresh: whatever was typed or calculated is discarded, even when the
// user only pages away and comes back. The wording goes down before the values, and the fields are
// registered before ShowScenarioFields reads the list.
void PaintScenario() {
  ClearValues();
  Finance.ScenarioIncomplete = true;
  screen::DrawBox(1, 2, 80, 21, Settings.NormC, 2, 0, "");
  if (Finance.CurrentScenario >= 1 && Finance.CurrentScenario <= kScenarioCount) {
    PaintScenarioText(kScreens[Finance.CurrentScenario - 1]);
  } else {
    PaintInformation();
  }
  RegisterFields(Finance.CurrentScenario);
  ShowScenarioFields();
}

void CalculateScenario() {
  const int s = Finance.CurrentScenario;
  if (s >= 1 && s <= kScenarioCount) {
    RegisterFields(s);
    Finance.ScenarioIncomplete = true;
    ScenarioRecord values = LoadScenarioRecord(dbengine::Loaded.CurrentRecord);
    const ScenarioOutcome outcome = SolveScenario(s, values);
    StoreScenarioRecord(values, dbengine::Loaded.CurrentRecord);
    if (outcome == ScenarioOutcome::kSolved) {
      Finance.ScenarioIncomplete = false;
    } else {
      screen::PressAnyKey(OutcomeMessage(outcome));
    }
  }
  ShowScenarioFields();
}

void UpdateScenario() {
  std::memcpy(dbengine::Loaded.SavedRecord, dbengine::Loaded.CurrentRecord,
              dbengine::kRecordBufferBytes);
  screen::ShowCommandArea(screen::kScreenFieldsContext);
  int f = 1;
  KeyCode key = 0;
  std::uint8_t value[kDateBytes];
  do {
    const dbengine::FieldDef& field = dbengine::Loaded.FieldList[f];
    dbengine::GetField(f, value);
    dbengine::EditField(value, key, field, dbengine::kEditSetup, Settings.InvC, KeySet());
    dbengine::PutField(value, f);
    if (key != kKeyEsc) dbengine::MoveToField(f, key);
  } while (key != kKeyEsc && key != kKeyF10);

  if (key == kKeyEsc) {
    std::memcpy(dbengine::Loaded.CurrentRecord, dbengine::Loaded.SavedRecord,
                dbengine::kRecordBufferBytes);
    ShowScenarioFields();
  } else {
    CalculateScenario();
  }
}

void FinanceMenu() {
  assert(dbengine::Loaded.CurrentRecord != nullptr && dbengine::Loaded.SavedRecord != nullptr);
  const KeySet allowed = FinanceKeys();
  screen::ShowCommandArea(screen::kFinanceMenu);
  Finance.CurrentScenario = 0;
  PaintScenario();
  screen::MenuMove(0);
  for (;;) {
    if (screen::Menu.MenuChoice != 0) {
      const bool stay = RunFinanceItem(screen::Menu.MenuChoice);
      screen::Menu.MenuChoice = 0;
      if (!stay) break;
      screen::MenuMove(0);
      continue;
    }
    KeyCode key = screen::GetKey(allowed, screen::kCursorHidden);
    if (key == kKeyEsc) key = 'Q';
    if (key == kKeyHome) {
      Finance.CurrentScenario = 0;
      PaintScenario();
    } else if (key == kKeyPgUp) {
      if (Finance.CurrentScenario > 0) {
        --Finance.CurrentScenario;
        PaintScenario();
      }
    } else if (key == kKeyPgDn) {
      if (Finance.CurrentScenario < kScenarioCount) {
        ++Finance.CurrentScenario;
        PaintScenario();
      }
    } else if (key == kKeyBackspace || key == kKeyLeft) {
      screen::MenuMove(-1);
    } else if (key == kKeySpace || key == kKeyRight) {
      screen::MenuMove(+1);
    } else if (key == kKeyEnter || (key >= 33 && key <= 47) || (key >= 58 && key <= 126)) {
      screen::MenuSelect(key);
    }
    // Digits are read and ignored.
  }
  Finance.CurrentScenario = 0;
  Finance.ScenarioIncomplete = true;
}

}  // namespace koru::finance
