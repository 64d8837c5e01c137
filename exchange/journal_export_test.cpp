// The journal of the books against the program's own statements, read by
// hledger.
#include "exchange/journal_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "accounting/posting.h"
#include "accounting/statements.h"
#include "exchange/csv.h"
#include "exchange/exchange_test_support.h"
#include "platform/headless.h"
#include "platform/printer.h"
#include "printing/printing_test_support.h"
#include "workbench/navigation.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::exchange {
namespace {

using namespace koru::accounting::testing;
using koru::exchange::testing::CopyDefinitions;
using koru::exchange::testing::Export;
using platform::HeadlessSession;
using platform::TempDirectory;

// A chart with balances carried forward, history already in the months
// (before the ledger's entries), contra accounts on both sides, and titles
// the journal must clean (":" and a run of blanks).
const std::vector<AccountSpec> kChart = {
    {"Cash", "1000", 'A', 'D', 1500, 0, 0, 0, {{120.25, 20}}},
    {"Accum. Depreciation", "1500", 'A', 'C', 300},
    {"Visa: card  two", "2000", 'L', 'C', 200, 0, 0, 0, {{0, 100.25}}},
    {"Capital", "3000", 'O', 'C', 1100},
    {"(Drawings)", "3100", 'O', 'D', 100},
    {"Salary", "4000", 'R', 'C', 0, 0, 0, 0, {{0, 1000}}},
    {"Groceries", "5000", 'E', 'D', 0, 0, 0, 0, {{1000, 0}}},
};

// The rows of hledger's CSV output as name -> amount in cents.
std::map<std::string, long long> CsvAmounts(const std::string& csv) {
  std::vector<CsvRow> rows;
  CsvFault fault;
  EXPECT_TRUE(ParseCsv(csv, &rows, &fault)) << csv;
  std::map<std::string, long long> amounts;
  for (const CsvRow& row : rows) {
    if (row.fields.size() != 2 || row.fields[1].empty() || row.fields[0] == "account") continue;
    amounts[row.fields[0]] = std::llround(std::stod(row.fields[1]) * 100);
  }
  return amounts;
}

long long CentsOf(const std::string& text) { return std::llround(std::stod(text) * 100); }

class JournalExportTest : public printing::PrintingTest {
 protected:
  void SetUp() override {
    printing::PrintingTest::SetUp();
    CopyDefinitions();
  }
  TempDirectory dir;
};

TEST_F(JournalExportTest, HledgerGivesTheTrialBalanceAndTheBalanceSheet) {
  if (std::system("hledger --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no hledger";
  std::string trial;
  std::string sheet;
  {
    HeadlessSession s;
    workbench::testing::StartServices();
    printing::InitReportRules();
    printing::Report.ReportPageLength = printing::kPageLength;
    AddAccounts(kChart);
    AddTransactions({
        {"000001", "01/05/2024", "CHK 1", "Pay; January", {{"Cash", 1000, 0}, {"salary", 0, 1000}}},
        {"000002",
         "02/10/2024",
         "",
         "Food",
         {{" Groceries ", 50.5, 0}, {"Groceries", 5, 0}, {"Visa: card  two", 0, 55.5}}},
        {"000004", "00/00/0000", "", "Undated", {{"Cash", 0, 20}, {"Groceries", 20, 0}}},
        {"000003",
         "03/01/2024",
         "",
         "Depreciation",
         {{"Accum. Depreciation", 0, 25}, {"(Drawings)", 25, 0}}},
    });
    accounting::RunPosting(accounting::kPostNewTransactions);
    // One more, not posted: the books do not hold it yet.
    AddTransactions({{"000005", "03/20/2024", "", "Later", {{"Cash", 0, 9}, {"Groceries", 9, 0}}}});
    ASSERT_TRUE(db::LoadDefinition("KORUACCT", true));
    ASSERT_TRUE(db::OpenDatabase());
    workbench::ShowScreen(1);
    accounting::PrintTrialBalance();
    platform::PrinterCloseAll();
    trial = printing::ReadWholeText("LPT1.PRN");
    std::remove("LPT1.PRN");
    accounting::PrintBalanceSheet();
    platform::PrinterCloseAll();
    sheet = printing::ReadWholeText("LPT1.PRN");
    db::CloseDatabase();
  }
  const testing::RunResult journal = Export("accounts", "ledger");
  ASSERT_EQ(journal.code, 0) << journal.err;
  EXPECT_NE(journal.out.find("account Visa- card two  ; type: L, number: 2000\n"),
            std::string::npos)
      << journal.out;
  EXPECT_NE(journal.out.find("\n; (not posted) 2024-03-20 (000005) Later\n"), std::string::npos);
  EXPECT_NE(journal.out.find("\n2024-01-05 * (000004) Undated  ; undated in the ledger\n"),
            std::string::npos)
      << journal.out;
  EXPECT_NE(journal.out.find("\n2024-01-05 * (000001) CHK 1 | Pay, January\n"), std::string::npos);

  // hledger reads it without error, and account by account gives the trial
  // balance: debit balances positive, credit balances negative.
  const std::string balance =
      platform::testing::CommandOutput("hledger -f out.txt balance -O csv 2>&1");
  const std::map<std::string, long long> hledger = CsvAmounts(balance);
  int accounts = 0;
  std::size_t start = 0;
  while (start < trial.size()) {
    const std::size_t end = trial.find("\r\n", start);
    const std::string line = trial.substr(start, end - start);
    start = end == std::string::npos ? trial.size() : end + 2;
    // "          1000  Cash                       1500.00": the number at
    // column 11, the title at 17, the amount ending at column 50 (debit) or
    // 63 (credit).
    if (line.size() < 50 || line.compare(0, 10, std::string(10, ' ')) != 0 ||
        !std::isdigit(static_cast<unsigned char>(line[10]))) {
      continue;
    }
    std::string title = line.substr(16, 20);
    while (!title.empty() && title.back() == ' ') title.pop_back();
    const bool credit = line.size() == 63;
    const long long cents = CentsOf(line.substr(36)) * (credit ? -1 : 1);
    std::string name;
    for (char c : title) {
      if (c == ' ' && !name.empty() && name.back() == ' ') continue;
      name += c == ':' ? '-' : c;
    }
    // A title in brackets loses them: the journal reads "(name)" as a
    // posting outside the balance.
    if (name.size() > 2 && name.front() == '(' && name.back() == ')') {
      name = name.substr(1, name.size() - 2);
    }
    const auto found = hledger.find(name);
    EXPECT_EQ(found == hledger.end() ? 0 : found->second, cents) << line << "\n" << balance;
    ++accounts;
  }
  EXPECT_EQ(accounts, 7) << trial;
  EXPECT_EQ(hledger.at("total"), 0);
  EXPECT_EQ(hledger.count("Opening balances difference"), 0u) << balance;

  // The balance sheet's totals: assets, liabilities, and their difference.
  std::vector<long long> totals;
  for (std::size_t at = sheet.find("Total: "); at != std::string::npos;
       at = sheet.find("Total: ", at + 1)) {
    totals.push_back(CentsOf(sheet.substr(at + 7, 10)));
  }
  ASSERT_EQ(totals.size(), 3u) << sheet;
  const std::size_t net = sheet.find("TOTAL ASSETS-LIABILITIES: ");
  ASSERT_NE(net, std::string::npos);
  const std::string bs =
      platform::testing::CommandOutput("hledger -f out.txt balancesheet -O csv 2>&1");
  std::vector<CsvRow> rows;
  CsvFault fault;
  ASSERT_TRUE(ParseCsv(bs, &rows, &fault)) << bs;
  std::vector<long long> hledgerTotals;
  long long hledgerNet = 0;
  for (const CsvRow& row : rows) {
    if (row.fields.size() != 2) continue;
    if (row.fields[0] == "total") hledgerTotals.push_back(CentsOf(row.fields[1]));
    if (row.fields[0] == "Net:") hledgerNet = CentsOf(row.fields[1]);
  }
  ASSERT_EQ(hledgerTotals.size(), 2u) << bs;
  EXPECT_EQ(hledgerTotals[0], totals[0]) << bs << sheet;
  EXPECT_EQ(hledgerTotals[1], totals[1]) << bs << sheet;
  EXPECT_EQ(hledgerNet, CentsOf(sheet.substr(net + 26, 10))) << bs << sheet;
}

TEST_F(JournalExportTest, BooksNotCreatedAreSaidSo) {
  const testing::RunResult run = Export("ledger", "ledger");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("KORUACCT has not been created"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace koru::exchange
