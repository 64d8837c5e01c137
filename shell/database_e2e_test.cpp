// The record databases driven through the whole program, as a user would:
// from the main menu into the phonebook, creating it, entering, updating
// and deleting names over its two form screens, and reopening it. The files
// left on disk are read back with the workbench's independent reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/system.h"
#include "screen/settings.h"
#include "shell/shell.h"
#include "workbench/database_menu.h"
#include "workbench/disk_image_reader.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::shell {
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

constexpr int kPhonebookLength = 297;
constexpr int kNameOffset = 4;
constexpr int kAddressOffset = 35;
constexpr int kCommentOffset = 173;
constexpr int kNameWidth = 30;
// Free disk space the test reports: room for 1000 phonebook records.
constexpr std::uint64_t kFreeBytes = 1000 * kPhonebookLength;

void Program() { RunProgram(); }

// A fresh working directory holding the shipped phonebook definition.
class PhonebookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD",
                               dir.path() + "/KORUPHON.DBD");
    platform::SetFreeDiskSpaceForTest(kFreeBytes);
  }
  void TearDown() override { platform::SetFreeDiskSpaceForTest(UINT64_MAX); }

  std::string Status() const { return session.RowTrimmed(24); }
  std::string Name() const { return session.Text(18, 5, kNameWidth); }
  static std::string Padded(const std::string& text) {
    return text + std::string(kNameWidth - text.size(), ' ');
  }
  static std::string StatusLine(int page, int current, int inUse, int fileRecords) {
    return workbench::testing::StatusLineOf("KORUPHON", "Sequential", page, 2, current, inUse,
                                            fileRecords, 1000 + fileRecords - inUse - 1);
  }
  static bool Exists(const std::string& name) { return std::filesystem::exists(name); }

  TempDirectory dir;
  HeadlessSession session;
};

TEST_F(PhonebookTest, CreateEnterUpdateDeleteAndReopen) {
  session.Start(Program);
  // No: nothing is created and the main menu is back.
  session.Press('P');
  EXPECT_EQ(Status(), " Database KORUPHON.DB not found, Ok to create? (Y/N)");
  session.Press('N');
  EXPECT_FALSE(Exists("KORUPHON.DB"));
  EXPECT_FALSE(Exists("KORUPHON.K01"));
  EXPECT_EQ(session.Text(2, 22, 10), "MAIN MENU:");

  // Yes: the data file with its header only and one empty key file.
  session.Press('P', 'Y');
  EXPECT_EQ(std::filesystem::file_size("KORUPHON.DB"), std::uintmax_t{kPhonebookLength});
  EXPECT_EQ(ReadKeyFileImage("KORUPHON.K01", kNameWidth).error, "");
  EXPECT_EQ(std::filesystem::file_size("KORUPHON.K01"), std::uintmax_t{16 * (30 + 9) + 5});
  EXPECT_EQ(session.Text(2, 22, 9), "DATABASE:");
  EXPECT_EQ(Status(), StatusLine(1, 0, 0, 0));

  // Three names, each with a comment on the second screen.
  session.Press('E');
  EXPECT_EQ(session.Text(2, 22, 7), "F1=Date");
  session.Type("John Q. Smith, Jr.");
  session.Press(kKeyEnter);
  session.Type("12 Elm Street");
  session.Press(kKeyPgDn);
  EXPECT_EQ(Status(), StatusLine(2, 0, 0, 0));
  session.Type("Met at work");
  session.Press(kKeyF10);
  EXPECT_EQ(Status(), StatusLine(1, 1, 1, 1));
  EXPECT_EQ(Name(), Padded("John Q. Smith, Jr."));

  session.Press('E');
  session.Type("Ann Adams");
  session.Press(kKeyPgDn);
  session.Type("Neighbour");
  session.Press(kKeyF6);  // stored; a new blank record on the first screen
  EXPECT_EQ(Name(), Padded(""));
  EXPECT_EQ(Status(), StatusLine(1, 2, 2, 2));
  session.Type("Bob Brown");
  session.Press(kKeyF10);
  EXPECT_EQ(Status(), StatusLine(1, 3, 3, 3));

  // Update: F6 stores and steps on, F5 back; the address of Ann changes.
  session.Press(kKeyCtrlHome, 'U', kKeyF6);
  EXPECT_EQ(Name(), Padded("Ann Adams"));
  EXPECT_EQ(Status(), StatusLine(1, 2, 3, 3));
  session.Press(kKeyEnter, kKeyF8);
  session.Type("7 Oak Avenue");
  session.Press(kKeyF6);
  EXPECT_EQ(Name(), Padded("Bob Brown"));
  session.Press(kKeyF5);
  EXPECT_EQ(Name(), Padded("Ann Adams"));
  EXPECT_EQ(session.Text(18, 7, 12), "7 Oak Avenue");
  session.Press(kKeyF10);
  EXPECT_EQ(Status(), StatusLine(1, 2, 3, 3));
  EXPECT_EQ(session.Text(2, 22, 9), "DATABASE:");

  // Delete Ann: Bob, who followed, is shown.
  session.Press('D', 'Y');
  EXPECT_EQ(Name(), Padded("Bob Brown"));
  EXPECT_EQ(Status(), StatusLine(1, 3, 2, 3));

  // Quit and reopen: the first record in use is shown.
  session.Press('Q');
  EXPECT_EQ(session.Text(2, 22, 10), "MAIN MENU:");
  session.Press('P');
  EXPECT_EQ(Name(), Padded("John Q. Smith, Jr."));
  EXPECT_EQ(Status(), StatusLine(1, 1, 2, 3));
  session.Press(kKeyF6);
  EXPECT_EQ(Name(), Padded("Bob Brown"));
  session.Press('Q', 'Q');
  ASSERT_TRUE(session.Ended());

  RecordFileImage data = ReadRecordFileImage("KORUPHON.DB", kPhonebookLength);
  ASSERT_EQ(data.error, "");
  EXPECT_EQ(RecordsInUse(data), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(data.freeChain, std::vector<std::int32_t>{2});
  EXPECT_EQ(TextAt(data.records[1], kNameOffset), Padded("John Q. Smith, Jr."));
  EXPECT_EQ(TextAt(data.records[1], kAddressOffset), Padded("12 Elm Street"));
  EXPECT_EQ(TextAt(data.records[1], kCommentOffset), Padded("Met at work"));
  EXPECT_EQ(TextAt(data.records[3], kNameOffset), Padded("Bob Brown"));
  KeyFileImage names = ReadKeyFileImage("KORUPHON.K01", kNameWidth);
  ASSERT_EQ(names.error, "");
  EXPECT_EQ(names.entries, (std::vector<KeyEntry>{{NameKey("Bob Brown", kNameWidth), 3},
                                                  {NameKey("John Q. Smith, Jr.", kNameWidth), 1}}));
  EXPECT_EQ(names.entries[1].key, Padded("SMITH JOHN Q., JR."));
}

TEST_F(PhonebookTest, BlankNameAndImpossibleBirthdayAreRefused) {
  session.Start(Program);
  session.Press('P', 'Y', 'E', kKeyF10);
  EXPECT_EQ(Status(), " Entry must be made here (press any key)");
  session.Press(kKeyEnter);
  session.Type("Ann Adams");
  // Birthday is the ninth field, on row 15.
  for (int i = 0; i < 8; ++i) session.Press(kKeyEnter);
  session.Type("02301990");
  EXPECT_EQ(Status(), " Illegal date entered (press any key)");
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(18, 15, 10), "00/00/0000");
  session.Type("02281990");
  session.Press(kKeyF10);
  EXPECT_EQ(Status(), StatusLine(1, 1, 1, 1));
  EXPECT_EQ(session.Text(18, 15, 10), "02/28/1990");
  session.Press('Q', 'Q');
  ASSERT_TRUE(session.Ended());
  RecordFileImage data = ReadRecordFileImage("KORUPHON.DB", kPhonebookLength);
  ASSERT_EQ(data.error, "");
  EXPECT_EQ(TextAt(data.records[1], 162), "02/28/1990");
}

// Names with letters beyond ASCII, typed as a terminal sends them (UTF-8),
// are stored and shown as those letters; a character the set lacks is
// refused with a beep. The name key raises a-z only, as key files always
// have, so the key order of existing files stays as it is.
TEST_F(PhonebookTest, LettersBeyondAsciiAreStoredAndShown) {
  session.Start(Program);
  session.Press('P', 'Y', 'E');
  session.Type("José Núñez");
  session.Press(kKeyEnter);
  const int bells = session.Bells();
  session.Type("Straße 5 €");
  EXPECT_EQ(session.Bells(), bells + 1);
  session.Press(kKeyF6);
  session.Type("Zoë Müller");
  session.Press(kKeyF10);
  EXPECT_EQ(session.Text(18, 5, 10), "Zoë Müller");
  session.Press(kKeyCtrlHome);
  EXPECT_EQ(session.Text(18, 5, 10), "José Núñez");
  EXPECT_EQ(session.Text(18, 7, 9), "Straße 5 ");
  session.Press('Q', 'Q');
  ASSERT_TRUE(session.Ended());
  RecordFileImage data = ReadRecordFileImage("KORUPHON.DB", kPhonebookLength);
  ASSERT_EQ(data.error, "");
  EXPECT_EQ(TextAt(data.records[1], kNameOffset), Padded("Jos\x82 N\xA3\xA4"
                                                         "ez"));
  EXPECT_EQ(TextAt(data.records[1], kAddressOffset), Padded("Stra\xE1"
                                                            "e 5"));
  EXPECT_EQ(TextAt(data.records[2], kNameOffset), Padded("Zo\x89 M\x81ller"));
  KeyFileImage names = ReadKeyFileImage("KORUPHON.K01", kNameWidth);
  ASSERT_EQ(names.error, "");
  ASSERT_EQ(names.entries.size(), 2u);
  EXPECT_EQ(names.entries[0].key, Padded("M\x81LLER ZO\x89"));
  EXPECT_EQ(names.entries[1].key, Padded("N\xA3\xA4"
                                         "EZ JOS\x82"));
}

// The home maintenance form computes the total cost as the amounts are typed.
TEST(HomeworkTest, TotalCostIsComputedOnTheForm) {
  TempDirectory dir;
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUHOME.DBD",
                             dir.path() + "/KORUHOME.DBD");
  HeadlessSession session(Program);
  session.Press('H', 'Y', 'E');
  session.Type("Roof");
  session.Press(kKeyEnter, kKeyEnter, kKeyEnter, kKeyEnter);  // on to Mat Cost
  session.Type("10.50");
  session.Press(kKeyEnter, kKeyEnter);  // on to Lab Cost
  session.Type("4.25");
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(64, 15, 10), "     14.75");
  session.Press(kKeyF10);
  EXPECT_EQ(session.Text(22, 4, 10), "Roof      ");
  EXPECT_EQ(session.Text(64, 15, 10), "     14.75");
  session.Press('Q', 'Q');
  ASSERT_TRUE(session.Ended());
  EXPECT_EQ(RecordsInUse(ReadRecordFileImage("KORUHOME.DB", 147)), std::vector<std::int32_t>{1});
}

// The general ledger numbers its transactions and stores only balanced ones.
// (Its menu item belongs to the accounting menu, so the database menu is
// started directly.)
TEST(LedgerTest, TransactionsAreNumberedAndMustBalance) {
  TempDirectory dir;
  accounting::testing::CopyAccountingDefinitions();
  HeadlessSession session([] {
    StartServices();
    accounting::testing::AddAccounts({{"Cash", "1000", 'A', 'D'}});
    workbench::DatabaseMenu(dbengine::kLedgerDatabase);
  });
  session.Press('Y', 'E');
  EXPECT_EQ(session.Text(18, 4, 6), "000001");
  EXPECT_EQ(session.Text(14, 22, 9), "F3=Lookup");
  session.Type("03152024");  // Date, the first field that can be edited
  session.Press(kKeyEnter);  // Reference
  session.Type("Groceries");
  session.Press(kKeyEnter);
  session.Type("Cash");
  session.Press(kKeyEnter);
  session.Type("100.00");
  session.Press(kKeyEnter);  // on Credit 1
  session.Press(kKeyF10);
  EXPECT_EQ(session.RowTrimmed(24), " Debit and Credit totals must match (press any key)");
  session.Press(kKeyEnter);
  session.Type("100.00");
  session.Press(kKeyF10);
  EXPECT_EQ(session.Text(18, 4, 6), "000001");
  EXPECT_EQ(session.Text(44, 15, 10), "    100.00");
  session.Press('E');
  EXPECT_EQ(session.Text(18, 4, 6), "000002");
  session.Press(kKeyEsc, 'Y');
  EXPECT_EQ(session.Text(18, 4, 6), "000001");
  session.Press('Q');
  ASSERT_TRUE(session.Ended());
  RecordFileImage data = ReadRecordFileImage("KORUGL.DB", 240);
  ASSERT_EQ(data.error, "");
  ASSERT_EQ(RecordsInUse(data), std::vector<std::int32_t>{1});
  EXPECT_EQ(TextAt(data.records[1], 4), "000001");
  KeyFileImage entries = ReadKeyFileImage("KORUGL.K01", 6);
  EXPECT_EQ(entries.error, "");
  EXPECT_EQ(entries.entries, (std::vector<KeyEntry>{{"000001", 1}}));
}

TEST(LedgerTest, PostedTransactionCannotBeChanged) {
  TempDirectory dir;
  accounting::testing::CopyAccountingDefinitions();
  auto ledger = [] {
    StartServices();
    if (!std::filesystem::exists("KORUACCT.DB")) {
      accounting::testing::AddAccounts({{"Cash", "1000", 'A', 'D'}});
    }
    workbench::DatabaseMenu(dbengine::kLedgerDatabase);
  };
  {
    HeadlessSession session(ledger);
    session.Press('Y', 'E');
    session.Type("03152024");
    session.Press(kKeyEnter);  // past Reference to Description
    session.Type("Rent");
    session.Press(kKeyF10);
    session.Press('Q');
    ASSERT_TRUE(session.Ended());
  }
  // Posting marks the transaction; here the flag is set in the file.
  {
    std::fstream file("KORUGL.DB", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(240 + 239);
    file.put('\x01');
  }
  const std::vector<std::uint8_t> before = ReadWholeFile("KORUGL.DB");
  HeadlessSession session(ledger);
  session.Press('U', kKeyEnter, kKeyEnter, kKeyF8);  // Description
  session.Type("Changed");
  session.Press(kKeyF10);
  EXPECT_EQ(session.RowTrimmed(24),
            " Transaction already posted - no changes allowed (press any key)");
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(18, 6, 10), "Rent      ");  // the record as read is back
  session.Press(kKeyEsc, 'Y', 'Q');
  ASSERT_TRUE(session.Ended());
  EXPECT_EQ(ReadWholeFile("KORUGL.DB"), before);
}

}  // namespace
}  // namespace koru::shell
