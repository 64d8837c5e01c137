#include "finance/scenario_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "finance/scenario_solver.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/real48.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::finance {
namespace {

using platform::HeadlessSession;

// What start-up brings up before the main menu runs an item.
void StartServices() {
  screen::Settings = screen::DeliveredSettings();
  screen::InitMenuState();
  screen::SetInsertActive(true);
  screen::Errors.CriticalError = 0;
  screen::Errors.EngineError = 0;
  dbengine::InitRecordLayer();
  dbengine::InitDatabaseLayer();
}

// This is the program that a HeadlessSession runs. The services come first because the menu relies
// on them, and when FinanceMenu returns after Quit or Esc the session counts as ended.
void RunFinance() {
  StartServices();
  FinanceMenu();
}

// ---------------------------------------------------------------------------
// Whole rows of the screen
// ---------------------------------------------------------------------------

const std::string kTop = "╔" + [] {
  // Each box character takes three bytes in UTF-8, so it is appended as a string, not as a char.
  // With its two corners kTop is 80 columns wide but 240 bytes long.
  std::string s;
  for (int i = 0; i < 78; ++i) s += "═";
  return s;
}() + "╗";
// Dropping three bytes at each end removes the two corners and leaves the 78 double lines, 234
// bytes. kTop must be defined above this line, since constants in one source file are initialized
// in the order they are written.
const std::string kBottom = "╚" + kTop.substr(3, kTop.size() - 6) + "╝";
// The rule spans only columns 2 to 79; the row builders add the frame character on both sides of
// it.
const std::string kRule = [] {
  std::string s;
  for (int i = 0; i < 78; ++i) s += "─";
  return s;
}();

// A row inside the frame: text from column 5 (or from column `col`), blanks
// to column 79, the frame on columns 1 and 80.
std::string Framed(const std::string& text, int col = 5) {
  // The inner part starts in column 2, so text for column 5 gets 5 - 2 = 3 leading blanks. Sizes
  // count bytes, so the text must be plain ASCII, and it may hold at most 75 characters at the
  // default column. A longer text makes 78 - inner.size() wrap round to a huge unsigned number,
  // and building the padding then throws.
  std::string inner = std::string(col - 2, ' ') + text;
  inner += std::string(78 - inner.size(), ' ');
  return "║" + inner + "║";
}
// A blank row still carries the frame characters in columns 1 and 80.
std::string Empty() { return Framed(""); }

// Writes value into a framed row picture at column col (the row must hold
// only ASCII between the frame characters).
std::string Put(std::string row, int col, const std::string& value) {
  // The frame character in column 1 takes three bytes.
  row.replace(3 + (col - 2), value.size(), value);
  // As many bytes are replaced as the value has, so the row keeps its width and the text after the
  // blank stays in its column. For column 59 the byte index is 3 + 57 = 60. Returning the row lets
  // calls be nested when one row has two fields; their order doesn't matter as long as the fields
  // don't overlap.
  return row;
}

// The menu row as it stands in row 22. Padding the left part to 66 characters puts the first
// bracket of the paging hint in column 67, and the last padding fills the row to 80 columns
// because Row is compared with its trailing blanks.
std::string Menu22() {
  std::string row = " FINANCE:  Report  Update  Quit";
  row += std::string(66 - row.size(), ' ') + "[PgUp][PgDn]";
  return row + std::string(80 - row.size(), ' ');
}

// Compares rows from screen row first downwards, one for each entry, so a list must also hold the
// blank rows between its texts.
void ExpectRows(const HeadlessSession& s, int first, const std::vector<std::string>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row, each
    // with its number and a picture of the whole screen.
    EXPECT_EQ(s.Row(first + static_cast<int>(i)), rows[i]) << "row " << first + i << "\n"
                                                           << s.Screen();
  }
}

// ---------------------------------------------------------------------------
// The information screen and paging
// ---------------------------------------------------------------------------

TEST(FinanceMenu, OpensOnTheInformationScreen) {
  // No key is pressed in this test, so it sees the menu exactly as it opens.
  HeadlessSession s(RunFinance);
  // The list covers rows 2 to 22: the frame with its text fills rows 2 to 21 and the menu stands
  // directly below it.
  ExpectRows(s, 2,
             {kTop,
              Empty(),
              Framed("FINANCIAL CALCULATOR INSTRUCTIONS"),
              Empty(),
              Framed("To use the financial calculator you must first select a scenario that"),
              Framed("represents a situation you are investigating with [PgUp] and [PgDn]."),
              Framed("Each scenario has a separate screen that describes the scenario and has"),
              Framed("places for you to enter information that the program needs to perform"),
              Framed("the calculations (the  inverse  areas).  The UPDATE command allows you"),
              Framed("to change information for each scenario."),
              Empty(),
              Framed("After you have entered the numbers that fit your situation, the [F10]"),
              Framed("key will cause the program to calculate the results.  UPDATE may be"),
              Framed("used again to change the numbers or REPORT may be used to print the"),
              Framed("results.  If you would like to select a different scenario use the"),
              Framed("[PgUp] or [PgDn] keys again."),
              Empty(),
              Framed("This information screen can be viewed at any time by pressing [Home]."),
              Empty(),
              kBottom,
              Menu22()});
  // The menu opens with its highlight on Report, so row 25 explains that item. RowTrimmed keeps
  // the leading blank.
  EXPECT_EQ(s.RowTrimmed(25), " REPORT - Print a report based on the current scenario");

  // Attr takes the column first and then the row, the reverse of how screen rows are usually named
  // here. Comparing with Settings ties the checks to the role of a color and not to its number.
  const auto& set = screen::Settings;
  EXPECT_EQ(s.Attr(5, 4), set.NormC);   // the title
  EXPECT_EQ(s.Attr(5, 6), set.LowC);    // the text
  // The text before the bracket is 50 characters long and starts in column 5, which puts the
  // bracket in column 55. The next two checks sit on either side of the change to the key name and
  // back.
  EXPECT_EQ(s.Attr(55, 7), set.LowC);   // "["
  EXPECT_EQ(s.Attr(56, 7), set.NormC);  // "PgUp"
  EXPECT_EQ(s.Attr(60, 7), set.LowC);   // "]"
  EXPECT_EQ(s.Attr(26, 10), set.LowC);  // "the calculations (the "
  // The highlighted word includes one blank on each side and covers columns 27 to 35. Checking
  // both ends and their neighbours in columns 26 and 36 fixes its exact extent.
  EXPECT_EQ(s.Attr(27, 10), set.InvC);  // " inverse "
  EXPECT_EQ(s.Attr(35, 10), set.InvC);
  EXPECT_EQ(s.Attr(36, 10), set.LowC);   // " areas)"
  EXPECT_EQ(s.Attr(50, 10), set.NormC);  // "UPDATE"
  EXPECT_EQ(s.Attr(1, 2), set.NormC);    // the frame
  // The hint's brackets stand in LowC, the key names in NormC.
  EXPECT_EQ(s.Attr(67, 22), set.LowC);
  EXPECT_EQ(s.Attr(68, 22), set.NormC);
}

// Row 4 holds the title on the information screen and on the scenario screens alike, so that one
// row is enough to tell which page is showing.
TEST(FinanceMenu, PagesThroughTheScenariosAndHomeShowsTheInformation) {
  HeadlessSession s(RunFinance);
  // The title is taken from the screen itself, so the later comparisons show a return to the same
  // page without repeating its wording.
  const std::string info = s.Row(4);
  s.Press(kKeyPgUp);  // nothing before the information screen
  EXPECT_EQ(s.Row(4), info);
  const char* titles[] = {
      "SCENARIO #1:  WHAT WOULD MY PAYMENTS BE ON A LOAN?",
      "SCENARIO #2:  HOW MUCH CAN I AFFORD TO BORROW?",
      "SCENARIO #3:  HOW MANY PAYMENTS WOULD I MAKE?",
      "SCENARIO #4:  WHAT WOULD THE INTEREST RATE BE?",
      "SCENARIO #5:  WHAT WILL MY SAVINGS BE WORTH?",
      "SCENARIO #6:  HOW LONG WOULD MY SAVINGS LAST?",
      "SCENARIO #7:  HOW MUCH CAN I TAKE FROM SAVINGS?",
      "SCENARIO #8:  HOW MUCH MUST I SAVE EACH MONTH?",
  };
  for (int n = 1; n <= 8; ++n) {
    // The session starts on the information screen, scenario 0, so the nth PgDn must show scenario
    // n. Checking the title and CurrentScenario together catches a screen that is painted for a
    // different scenario than the state says.
    s.Press(kKeyPgDn);
    EXPECT_EQ(s.Row(4), Framed(titles[n - 1]));
    EXPECT_EQ(Finance.CurrentScenario, n);
  }
  s.Press(kKeyPgDn);  // nothing after scenario 8
  EXPECT_EQ(s.Row(4), Framed(titles[7]));
  // Going back one page gives scenario 7, which also shows that the extra PgDn at the end was not
  // counted beyond 8.
  s.Press(kKeyPgUp);
  EXPECT_EQ(s.Row(4), Framed(titles[6]));
  s.Press(kKeyHome);
  EXPECT_EQ(s.Row(4), info);
  // After Home a single PgDn and PgUp lead back to the information screen, so Home must have reset
  // the position and not only repainted the text.
  s.Press(kKeyPgDn, kKeyPgUp);
  EXPECT_EQ(s.Row(4), info);
  // Digits are read and ignored; Esc quits like the Quit item.
  s.Press('5');
  // Checked before Esc is pressed; otherwise a menu that had already quit on the digit would pass
  // the final check as well.
  EXPECT_FALSE(s.Ended());
  s.Press(kKeyEsc);
  EXPECT_TRUE(s.Ended());
}

TEST(FinanceMenu, UpdateAndReportOnTheInformationScreenOnlyShowTheirMessages) {
  HeadlessSession s(RunFinance);
  const std::string before = s.Screen();
  s.Press('U');
  EXPECT_EQ(s.RowTrimmed(24), " You must select a scenario before entering data (press any key)");
  s.Press(kKeySpace);
  s.Press('R');
  EXPECT_EQ(s.RowTrimmed(24),
            " You must select a scenario before printing a report (press any key)");
  s.Press(kKeySpace);
  // Only the highlight of the menu moved to the item chosen last.
  EXPECT_EQ(s.Row(4), Framed("FINANCIAL CALCULATOR INSTRUCTIONS"));
  EXPECT_EQ(s.RowTrimmed(24), "");
  s.Press('Q');
  EXPECT_TRUE(s.Ended());
  // Quit puts the highlight back on Report for the next visit.
  EXPECT_EQ(screen::Menu.MenuItem[screen::kFinanceMenu], 1);
}

// ---------------------------------------------------------------------------
// Scenario screens before and after F10
// ---------------------------------------------------------------------------

std::vector<std::string> Scenario1Rows(const std::string& d1, const std::string& f1,
                                       const std::string& f2, const std::string& f3,
                                       const std::string& f4, const std::string& f5,
                                       const std::string& f6, const std::string& f7,
                                       const std::string& d2) {
  // The rows are 2 to 21, the whole frame. Parameters follow the order in which the fields are
  // read on the screen, so D2 comes last. Each value must be passed in its full display width with
  // leading blanks, because Put replaces only as many characters as it is given; a shorter one
  // would land too far left.
  return {
      kTop,
      Empty(),
      Framed("SCENARIO #1:  WHAT WOULD MY PAYMENTS BE ON A LOAN?"),
      Empty(),
      Put(Framed("You are going to buy something (a car or house...) on           .  The"), 59, d1),
      Put(Framed("amount you will borrow is            .  The annual interest rate on your"), 31,
          f1),
      Put(Put(Framed("loan (the APR) is       % and you will make     total montly payments"), 23,
              f2),
          49, f3),
      Framed("on the loan."),
      Empty(),
      "║" + kRule + "║",
      Empty(),
      Framed("RESULTS"),
      Empty(),
      Framed("According to the information you entered, each payment on the loan would"),
      Put(Put(Framed("be           .  The interest charged each month would be        %  For"), 8,
              f4),
          62, f5),
      Put(Framed("this loan, you will have paid a total of              dollars and the"), 46, f6),
      Put(Framed("interest you would pay would be              dollars.  The loan will be"), 37,
          f7),
      Put(Framed("paid off on           ."), 17, d2),
      Empty(),
      kBottom,
  };
}

// Takes one scenario from the empty form to its answer and checks the whole frame both times, so a
// field that overwrites the sentence around it is noticed too.
TEST(ScenarioScreen, LoanPaymentBeforeAndAfterCalculating) {
  HeadlessSession s(RunFinance);
  s.Press(kKeyPgDn);
  ExpectRows(s, 2,
             Scenario1Rows("00/00/0000", "       0.00", " 0.000", "  0", "      0.00", " 0.0000",
                           "        0.00", "        0.00", "00/00/0000"));
  // Three roles are told apart on the form: sentence text in LowC, field contents in InvC and the
  // heading in NormC. The fields checked are an input, D1, and a result, F4, which look alike
  // although only the first can be edited.
  EXPECT_EQ(s.Attr(5, 6), screen::Settings.LowC);
  EXPECT_EQ(s.Attr(59, 6), screen::Settings.InvC);
  EXPECT_EQ(s.Attr(8, 16), screen::Settings.InvC);
  EXPECT_EQ(s.Attr(5, 13), screen::Settings.NormC);  // "RESULTS"

  s.Press('U');
  // The editing command lines replace the menu; the cursor is on the date.
  EXPECT_EQ(s.RowTrimmed(25),
            " Use the commands shown to update the screen fields, <Esc> to abort");
  // CursorPosition gives column and row, here the first character of D1.
  EXPECT_EQ(s.CursorPosition(), std::make_pair(59, 6));
  s.Type("12151988");  // the date ends when its last digit is typed
  // The date has already moved the cursor on to F1. An amount shorter than its field needs Enter
  // to get to the next one.
  s.Type("10000");
  s.Press(kKeyEnter);
  s.Type("12");
  s.Press(kKeyEnter);
  s.Type("12");
  // F10 is pressed while the cursor is still in the count field, so the value being typed must be
  // taken before the calculation; without it the count would still be 0.
  s.Press(kKeyF10);
  // At 1 % a month, 12 payments on 10000 come to 888.488 each, shown as 888.49. The total is 12
  // times the unrounded payment, 10661.85, and not 12 * 888.49 = 10661.88, so rounding happens
  // only for display. The end date is the start date plus 12 months.
  ExpectRows(s, 2,
             Scenario1Rows("12/15/1988", "   10000.00", "12.000", " 12", "    888.49", " 1.0000",
                           "    10661.85", "      661.85", "12/15/1989"));
  EXPECT_FALSE(Finance.ScenarioIncomplete);
  EXPECT_EQ(s.Row(22), Menu22());  // the FINANCE menu is back
}

// Gives rows 4 to 19 only, without the frame's top and bottom, so it is compared from row 4. D2
// stands before F5 among the parameters because it comes first in the sentences. F7 ends its row
// and is written over the padding that Framed added.
std::vector<std::string> Scenario5Rows(const std::string& d1, const std::string& f1,
                                       const std::string& f2, const std::string& f3,
                                       const std::string& f4, const std::string& d2,
                                       const std::string& f5, const std::string& f6,
                                       const std::string& f7, const std::string& f8) {
  return {
      Framed("SCENARIO #5:  WHAT WILL MY SAVINGS BE WORTH?"),
      Empty(),
      Put(Put(Framed("On            you have a savings balance of              dollars.  The"), 8,
              d1),
          49, f1),
      Put(Framed("annual interest rate you earn on this account (the APR) is       %  You"), 64,
          f2),
      Put(Framed("are interested in the balance at     months from now.  At the end of each"), 38,
          f3),
      Put(Framed("month, you will make a deposit of            dollars."), 39, f4),
      Empty(),
      "║" + kRule + "║",
      Empty(),
      Framed("RESULTS"),
      Empty(),
      Put(Framed("According to the information you entered, on            you will have"), 50, d2),
      Put(Put(Framed("             dollars.  The interest rate earned each month is        %"), 5,
              f5),
          67, f6),
      Put(Framed("Counting the initial amount, you will have paid a total of"), 64, f7),
      Put(Framed("into the account and the interest earned would be              dollars."), 55,
          f8),
      Empty(),
  };
}

TEST(ScenarioScreen, SavingsValueBeforeAndAfterCalculating) {
  HeadlessSession s(RunFinance);
  // One PgDn for each scenario number, starting from the information screen.
  s.Press(kKeyPgDn, kKeyPgDn, kKeyPgDn, kKeyPgDn, kKeyPgDn);
  ExpectRows(
      s, 4,
      Scenario5Rows("00/00/0000", "        0.00", " 0.000", "  0", "      0.00", "00/00/0000",
                    "        0.00", " 0.0000", "        0.00", "        0.00"));
  s.Press('U');
  s.Type("01012024");
  s.Type("1000");
  // Down accepts the typed value and moves on just as Enter does; this test uses it to cover that
  // way through the form.
  s.Press(kKeyDown);
  s.Type("6");
  s.Press(kKeyDown);
  s.Type("24");
  s.Press(kKeyDown);
  s.Type("100");
  s.Press(kKeyF10);
  // 1000 grows to 1127.16 in 24 months at 0.5 %; 24 deposits of 100 to
  // 2543.20: 3670.36 in all, of which 3400.00 was paid in.
  ExpectRows(
      s, 4,
      Scenario5Rows("01/01/2024", "     1000.00", " 6.000", " 24", "    100.00", "01/01/2026",
                    "     3670.36", " 0.5000", "     3400.00", "      270.36"));
}

// The other six scenarios, each solved once: the whole paragraph as it
// reads after F10, every field at its column, in its width and format.
struct SolvedScreen {
  // Also the number of PgDn presses needed to reach the screen.
  int scenario;
  const char* typed;              // the inputs from the start date on; "\r" is Enter
  std::vector<std::string> rows;  // rows 4-19
};

const SolvedScreen kSolvedScreens[] = {
    {2,
     "060120267.5\r3601250.5",
     {
         "║   SCENARIO #2:  HOW MUCH CAN I AFFORD TO BORROW?                             ║",
         "║                                                                              ║",
         "║   You are going to buy something (a car or house...) on 06/01/2026.  The     ║",
         "║   annual interest rate on the loan (the APR) is  7.500%  You will make 360   ║",
         "║   total monthly payments on the loan.  The amount you can afford for each    ║",
         "║   payment is    1250.50 dollars.                                             ║",
         "║                                                                              ║",
         "║──────────────────────────────────────────────────────────────────────────────║",
         "║                                                                              ║",
         "║   RESULTS                                                                    ║",
         "║                                                                              ║",
         "║   According to the information you entered, the amount you can borrow would  ║",
         "║   be    178843.54.  The interest charged each month would be  0.6250%  For   ║",
         "║   this loan, you will have paid a total of    450180.00 dollars and the      ║",
         "║   interest you would pay would be    271336.46 dollars.  The loan will be    ║",
         "║   paid off on 06/01/2056.                                                    ║",
     }},
    {3,
     "0131198810000\r12\r888.48",
     {
         "║   SCENARIO #3:  HOW MANY PAYMENTS WOULD I MAKE?                              ║",
         "║                                                                              ║",
         "║   You are going to buy something (a car or house...) on 01/31/1988.  The     ║",
         "║   amount you need to borrow is    10000.00 dollars.  The annual interest     ║",
         "║   rate on your loan (the APR) is 12.000%  The amount of each monthly         ║",
         "║   payment on the loan will be     888.48 dollars.                            ║",
         "║                                                                              ║",
         "║──────────────────────────────────────────────────────────────────────────────║",
         "║                                                                              ║",
         "║   RESULTS                                                                    ║",
         "║                                                                              ║",
         "║   According to the information you entered, you would make  13 total         ║",
         "║   installment payments.  The interest charged each month would be  1.0000%   ║",
         "║   For this loan, you will have paid a total of     11550.24 dollars and the  ║",
         "║   total amount of interest you would pay would be      1550.24 dollars.      ║",
         "║   The loan will be paid off on 03/03/1989.                                   ║",
     }},
    {4,
     "1215198810000\r12\r888.49",
     {
         "║   SCENARIO #4:  WHAT WOULD THE INTEREST RATE BE?                             ║",
         "║                                                                              ║",
         "║   You are going to buy something (a car or house...) on 12/15/1988.  The     ║",
         "║   amount you need to borrow is    10000.00 dollars.  You will make  12       ║",
         "║   total monthly payments on the loan.  The amount of each monthly payment    ║",
         "║   will be     888.49 dollars.                                                ║",
         "║                                                                              ║",
         "║──────────────────────────────────────────────────────────────────────────────║",
         "║                                                                              ║",
         "║   RESULTS                                                                    ║",
         "║                                                                              ║",
         "║   According to the information you entered, the annual interest rate on      ║",
         "║   your loan (the APR) is 12.001% which is equal to  1.0001% for each         ║",
         "║   month.  You will have paid a total of     10661.88 dollars for this loan   ║",
         "║   and the total interest would be       661.88 dollars.  The loan will be    ║",
         "║   paid off on 12/15/1989.                                                    ║",
     }},
    {6,
     "02292000250000\r6\r2000",
     {
         "║   SCENARIO #6:  HOW LONG WOULD MY SAVINGS LAST?                              ║",
         "║                                                                              ║",
         "║   On 02/29/2000 you have a savings balance of    250000.00 dollars.  The     ║",
         "║   annual interest rate you earn on this account (the APR) is  6.000%  You    ║",
         "║   wish to make a withdrawal of    2000.00 dollars from this account each     ║",
         "║   month.                                                                     ║",
         "║                                                                              ║",
         "║──────────────────────────────────────────────────────────────────────────────║",
         "║                                                                              ║",
         "║   RESULTS                                                                    ║",
         "║                                                                              ║",
         "║   According to the information you entered, the interest rate earned during  ║",
         "║   each month is  0.5000%  You will be able to make 197 monthly withdrawals.  ║",
         "║   The amount you will have withdrawn will be    394000.00 dollars and the    ║",
         "║   interest earned would be    144000.00 dollars.  On 07/29/2016 you will     ║",
         "║   have exhausted all your savings.                                           ║",
     }},
    {7,
     "12311999100000\r5.5\r120",
     {
         "║   SCENARIO #7:  HOW MUCH CAN I TAKE FROM SAVINGS?                            ║",
         "║                                                                              ║",
         "║   On 12/31/1999 you have a savings balance of    100000.00 dollars.  The     ║",
         "║   annual interest rate you earn on this account (the APR) is  5.500%  You    ║",
         "║   wish to make 120 total monthly withdrawals this account.                   ║",
         "║                                                                              ║",
         "║                                                                              ║",
         "║──────────────────────────────────────────────────────────────────────────────║",
         "║                                                                              ║",
         "║   RESULTS                                                                    ║",
         "║                                                                              ║",
         "║   According to the information you entered, the interest rate earned during  ║",
         "║   each month is  0.4583%  You will be able to withdraw    1085.26 dollars    ║",
         "║   from the account each month.  The total you will have withdrawn will be    ║",
         "║      130231.53 dollars and interest would be     30231.53.  On 12/31/2009    ║",
         "║   you will have exhausted all your savings.                                  ║",
     }},
    {8,
     "0704199020000\r3.333\r48",
     {
         "║   SCENARIO #8:  HOW MUCH MUST I SAVE EACH MONTH?                             ║",
         "║                                                                              ║",
         "║   Starting on 07/04/1990 you wish to save     20000.00 in a savings account  ║",
         "║   The annual interest rate (APR) you can earn is  3.333%  You will be        ║",
         "║   making  48 total monthly payments into the account.                        ║",
         "║                                                                              ║",
         "║                                                                              ║",
         "║──────────────────────────────────────────────────────────────────────────────║",
         "║                                                                              ║",
         "║   RESULTS                                                                    ║",
         "║                                                                              ║",
         "║   According to the information you entered, the interest rate earned during  ║",
         "║   each month is  0.2777%  and you would have to deposit     390.09 dollars   ║",
         "║   into the account each month.  The total of all the deposits would be       ║",
         "║       18724.14 dollars and interest would be      1275.86.  On 07/04/1994    ║",
         "║   you will have saved the desired amount.                                    ║",
     }},
};

// The cases also fix how answers are rounded. In scenario 3 a payment of 888.48 is just under the
// 888.488 that would clear the loan in 12 months, so 13 full payments are counted: 13 * 888.48 =
// 11550.24. In scenario 7 the total of 130231.53 comes from the unrounded withdrawal, since 120 *
// 1085.26 would be 130231.20.
TEST(ScenarioScreen, EveryOtherScenarioShowsItsAnswerInItsSentences) {
  for (const SolvedScreen& c : kSolvedScreens) {
    // The cases share one body, so the trace adds the scenario number to a failure message.
    SCOPED_TRACE("scenario " + std::to_string(c.scenario));
    // A new session for each case begins again on the information screen, which the PgDn count
    // below depends on.
    HeadlessSession s(RunFinance);
    for (int i = 0; i < c.scenario; ++i) s.Press(kKeyPgDn);
    s.Press('U');
    s.Type(c.typed);
    s.Press(kKeyF10);
    ExpectRows(s, 4, c.rows);
    EXPECT_FALSE(Finance.ScenarioIncomplete);
    EXPECT_EQ(s.Row(22), Menu22());
  }
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

TEST(UpdateScenario, TheCursorStopsOnlyOnInputFields) {
  HeadlessSession s(RunFinance);
  s.Press(kKeyPgDn, kKeyPgDn, kKeyPgDn);  // scenario 3: D1 59,6; F1 34,7; F2 36,8; F3 33,9
  s.Press('U');
  // The positions are column and row of the four inputs, in the order in which Down must visit
  // them.
  const std::pair<int, int> stops[] = {{59, 6}, {34, 7}, {36, 8}, {33, 9}};
  // The second lap proves that Down from the last input returns to D1 without stopping on a result
  // field.
  for (int lap = 0; lap < 2; ++lap) {
    for (const auto& stop : stops) {
      EXPECT_EQ(s.CursorPosition(), stop);
      s.Press(kKeyDown);
    }
  }
  // Backwards from D1 wraps to the last input.
  s.Press(kKeyUp);
  EXPECT_EQ(s.CursorPosition(), std::make_pair(33, 9));
  s.Press(kKeyLeft);  // Left at the first position goes to the previous field too
  EXPECT_EQ(s.CursorPosition(), std::make_pair(36, 8));
  // PgUp and PgDn end the edit but stay on the field: there is one screen.
  s.Press(kKeyPgDn);
  // The position alone could also mean that editing had ended; the Esc below, which brings the
  // menu back, completes the check.
  EXPECT_EQ(s.CursorPosition(), std::make_pair(36, 8));
  s.Press(kKeyPgUp);
  EXPECT_EQ(s.CursorPosition(), std::make_pair(36, 8));
  s.Press(kKeyEsc);
  EXPECT_EQ(s.Row(22), Menu22());
}

TEST(UpdateScenario, EscPutsBackEveryValueIncludingEarlierResults) {
  HeadlessSession s(RunFinance);
  s.Press(kKeyPgDn);
  s.Press('U');
  s.Type("12151988");
  s.Type("10000");
  s.Press(kKeyEnter);
  s.Type("12");
  s.Press(kKeyEnter);
  s.Type("12");
  s.Press(kKeyF10);
  const std::string solved = s.Screen();
  ASSERT_FALSE(Finance.ScenarioIncomplete);

  s.Press('U');
  s.Type("01011990");
  s.Type("25000");
  s.Press(kKeyEnter);
  s.Type("7");
  s.Press(kKeyEsc);
  EXPECT_EQ(s.Screen(), solved);
  EXPECT_FALSE(Finance.ScenarioIncomplete);
  const ScenarioRecord v = LoadScenarioRecord(dbengine::Loaded.CurrentRecord);
  EXPECT_EQ(v.D1, "12/15/1988");
  EXPECT_EQ(v.F[1], 10000);
  EXPECT_EQ(v.F[2], 12);
}

TEST(UpdateScenario, IncompleteDataIsReportedAndBlocksTheReport) {
  HeadlessSession s(RunFinance);
  s.Press(kKeyPgDn);
  s.Press('U');
  // Enter on an untouched field keeps its value, which leaves the date as the one missing input
  // while all the numbers are valid.
  s.Press(kKeyEnter);  // the date stays 00/00/0000
  s.Type("10000");
  s.Press(kKeyEnter);
  s.Type("12");
  s.Press(kKeyEnter);
  s.Type("12");
  s.Press(kKeyF10);
  EXPECT_EQ(s.RowTrimmed(24), " Data values are incomplete (press any key)");
  // The message waits for a key, so it has to be answered before the flag and the redisplayed
  // fields are checked.
  s.Press(kKeySpace);
  EXPECT_TRUE(Finance.ScenarioIncomplete);
  EXPECT_EQ(s.Text(8, 16, 10), "      0.00");  // nothing was computed
  // Report looks at the same flag and stops with its own message, so results that were never
  // calculated can't be printed.
  s.Press('R');
  EXPECT_EQ(s.RowTrimmed(24),
            " Current scenario is incomplete...fix before printing (press any key)");
}

TEST(UpdateScenario, PagingAwayFromASolvedScenarioEmptiesIt) {
  HeadlessSession s(RunFinance);
  s.Press(kKeyPgDn, kKeyPgDn);  // scenario 2: F1 rate, F2 count, F3 payment
  s.Press('U');
  s.Type("03102024");
  s.Type("9.5");
  s.Press(kKeyEnter);
  s.Type("48");
  s.Press(kKeyEnter);
  s.Type("350");
  s.Press(kKeyF10);
  // The scenario must really be solved here, or finding it empty later would prove nothing. The
  // screen is printed if it is not.
  ASSERT_FALSE(Finance.ScenarioIncomplete) << s.Screen();
  // Leads to scenario 3 and back, so the same form is on the screen again but newly painted with
  // cleared values.
  s.Press(kKeyPgDn, kKeyPgUp);
  EXPECT_EQ(s.Text(59, 6, 10), "00/00/0000");
  EXPECT_EQ(s.Text(8, 16, 12), "        0.00");
  // Emptying the fields must also withdraw the solved state; otherwise Report would accept a form
  // full of zeros.
  s.Press('R');
  EXPECT_EQ(s.RowTrimmed(24),
            " Current scenario is incomplete...fix before printing (press any key)");
}

TEST(UpdateScenario, ALimitShowsItsMessageAndTheCountItStoppedAt) {
  HeadlessSession s(RunFinance);
  s.Press(kKeyPgDn, kKeyPgDn, kKeyPgDn);  // scenario 3
  s.Press('U');
  s.Type("01012024");
  // Payments of 1000.01 on 100000 at 1 % a month would take 1157 months.
  s.Type("100000");
  // Interest in the first month is 1 % of 100000, or 1000.00, so the payment of 1000.01 typed
  // below reduces the debt by just one cent at first. That makes the loan last far beyond the
  // limit while still being payable.
  s.Press(kKeyEnter);
  s.Type("12");
  s.Press(kKeyEnter);
  s.Type("1000.01");
  s.Press(kKeyF10);
  EXPECT_EQ(s.RowTrimmed(24), " Number of payments exceeds program maximum of 999 (press any key)");
  s.Press(kKeySpace);
  // The count stops at 999, the largest number that its three columns can show.
  EXPECT_EQ(s.Text(62, 15, 3), "999");
  // The monthly rate is filled in although the calculation failed, while the total and the end
  // date keep their cleared values. A stopped calculation leaves the results it had reached and
  // sets the incomplete flag, which marks them as not valid for a report.
  EXPECT_EQ(s.Text(69, 16, 7), " 1.0000");
  EXPECT_EQ(s.Text(50, 17, 12), "        0.00");  // not reached
  EXPECT_EQ(s.Text(34, 19, 10), "00/00/0000");
  EXPECT_TRUE(Finance.ScenarioIncomplete);
}

TEST(UpdateScenario, CountFieldsTakeOnlyDigits) {
  HeadlessSession s(RunFinance);
  s.Press(kKeyPgDn);
  // Up from the first input wraps round to the last one, the shortest way to the count.
  s.Press('U', kKeyUp);  // from D1 back to F3, the count
  // The bell count is taken after the cursor has reached the field, so only the characters typed
  // from here on are measured.
  const int bells = s.Bells();
  s.Type("-.");
  // One bell for each refused character, minus sign and decimal point.
  EXPECT_EQ(s.Bells(), bells + 2);
  s.Press(kKeyUp);  // F2 the rate takes "-" and "."
  s.Type("-.");
  // The total has not risen since the count field, so the rate accepted both characters.
  EXPECT_EQ(s.Bells(), bells + 2);
}

TEST(UpdateScenario, AnEndDateBeyondTheMonthIsShownAsTheDayItMeans) {
  HeadlessSession s(RunFinance);
  s.Press(kKeyPgDn);
  s.Press('U');
  s.Type("01311988");
  s.Type("1000");
  s.Press(kKeyEnter);
  s.Type("12");
  s.Press(kKeyEnter);
  s.Type("1");
  s.Press(kKeyF10);
  ASSERT_FALSE(Finance.ScenarioIncomplete);
  // The record keeps the day: one month after 01/31/1988 is 02/31/1988,
  // which the date display reads as 03/02/1988.
  EXPECT_EQ(LoadScenarioRecord(dbengine::Loaded.CurrentRecord).D2, "02/31/1988");
  EXPECT_EQ(s.Text(17, 19, 10), "03/02/1988");
  EXPECT_EQ(s.Text(8, 16, 10), "   1010.00");
}

}  // namespace
}  // namespace koru::finance
