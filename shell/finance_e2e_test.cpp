// The financial calculator through the whole program, as a new user meets
// it: Finance on the main menu, a question answered with UPDATE and F10, its
// schedule printed to LPT1.PRN, and back to the main menu.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/printer.h"
#include "platform/test_support.h"
#include "shell/shell.h"

namespace koru::shell {

using ::koru::platform::testing::ReadWholeText;
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;

void Program() { RunProgram(); }

TEST(FinanceFromTheMainMenu, AnswersAQuestionAndPrintsItsSchedule) {
  unsetenv("KORU_LPT1");
  TempDirectory dir;
  {
    HeadlessSession s(Program);
    s.Press('F');
    EXPECT_EQ(s.Text(5, 4, 33), "FINANCIAL CALCULATOR INSTRUCTIONS");
    // Scenario 8: 12000 saved in 24 months at 6 % from 01/15/2025.
    for (int i = 0; i < 8; ++i) s.Press(kKeyPgDn);
    EXPECT_EQ(s.Text(5, 4, 46), "SCENARIO #8:  HOW MUCH MUST I SAVE EACH MONTH?");
    s.Press('U');
    s.Type("01152025");
    s.Type("12000");
    s.Press(kKeyEnter);
    s.Type("6");
    s.Press(kKeyEnter);
    s.Type("24");
    s.Press(kKeyF10);
    // 12000 * 0.005 / (1.005^24 - 1) = 471.85 a month.
    EXPECT_EQ(s.Text(59, 16, 10), "    471.85");
    EXPECT_EQ(s.Text(66, 18, 10), "01/15/2027");
    s.Press('R', 'A');
    s.Press(kKeyEsc);  // Esc in the FINANCE menu quits it
    EXPECT_EQ(s.Text(2, 22, 10), "MAIN MENU:");
    EXPECT_EQ(s.RowTrimmed(25), " FINANCE - Financial calculations");
  }
  platform::PrinterCloseAll();
  const std::string printed = ReadWholeText("LPT1.PRN");
  EXPECT_EQ(printed.substr(0, 2), "\r\n");
  EXPECT_NE(printed.find("Start  $        0.00     Start Date  01/15/2025     Payment Amount $"
                         "      471.85\r\n"),
            std::string::npos);
  EXPECT_NE(printed.find("Finish $    12000.00     Finish Date 01/15/2027"), std::string::npos);
  EXPECT_NE(printed.find("Totals for 2027:"), std::string::npos);
  EXPECT_EQ(printed.substr(printed.size() - 2), "\r\f");
}

}  // namespace
}  // namespace koru::shell
