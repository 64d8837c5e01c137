#include "accounting/standard_entries.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "accounting/accounting_test_support.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/process_test_support.h"
#include "platform/test_support.h"
#include "screen/convert.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::accounting {
namespace {

using namespace koru::accounting::testing;
using platform::HeadlessSession;
using platform::TempDirectory;

std::vector<std::uint8_t> FileBytes() {
  return workbench::testing::ReadWholeFile(kStandardEntriesFile);
}

// Reads a Pascal string: the byte at `at` is the length n, and the n characters after it are the
// text, with any padding blanks included.
std::string TextIn(const std::vector<std::uint8_t>& bytes, int at) {
  return std::string(bytes.begin() + at + 1, bytes.begin() + at + 1 + bytes[at]);
}

// Writes entries (number, description, lines) into a fresh KORUSGL.DAT.
void WriteEntries(const std::vector<std::pair<int, TransactionSpec>>& entries) {
  // The totals of the written entries stay 0 even when lines have amounts; the editor computes
  // them when it shows an entry.
  StandardEntryTable table;
  for (int n = 1; n <= kStandardEntryCount; ++n) BlankStandardEntry(table.Entry(n));
  for (const auto& [n, spec] : entries) {
    std::uint8_t* e = table.Entry(n);
    std::string desc = spec.description;
    desc.resize(kDescLen, ' ');
    dbengine::StorePString(e + kStandardDesc, desc, kDescLen);
    // A spec may have at most five lines: a sixth would start at offset 196 and overwrite the
    // totals.
    for (std::size_t i = 0; i < spec.lines.size(); ++i) {
      const int j = static_cast<int>(i) + 1;
      std::string account = spec.lines[i].account;
      account.resize(kStandardAccountLen, ' ');
      dbengine::StorePString(e + StandardAccount(j), account, kStandardAccountLen);
      screen::StoreReal48(e + StandardDebit(j), spec.lines[i].debit);
      screen::StoreReal48(e + StandardCredit(j), spec.lines[i].credit);
    }
  }
  std::ofstream out(kStandardEntriesFile, std::ios::binary);
  out.write(reinterpret_cast<const char*>(table.bytes.data()), kStandardFileBytes);
}

TEST(StandardEntries, AMissingFileIsCreatedWithFifteenEmptyEntries) {
  TempDirectory dir;
  // This session has no program of its own; the test calls the load directly.
  HeadlessSession s;
  workbench::testing::StartServices();
  StandardEntryTable table;
  ASSERT_TRUE(LoadStandardEntries(table));
  const auto bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 3120u);
  for (int n = 1; n <= kStandardEntryCount; ++n) {
    const int at = (n - 1) * kStandardEntryBytes;
    EXPECT_EQ(TextIn(bytes, at), std::string(30, ' '));
    for (int j = 1; j <= 5; ++j) {
      EXPECT_EQ(TextIn(bytes, at + StandardAccount(j)), std::string(20, ' '));
      // Twelve bytes cover the debit and the credit, which lie next to each other with 6 bytes
      // each.
      for (int k = 0; k < 12; ++k) EXPECT_EQ(bytes[at + StandardDebit(j) + k], 0);
    }
    EXPECT_TRUE(StandardEntryEmpty(table.Entry(n)));
  }
  EXPECT_EQ(table.CurrentStandardEntry, 1);
}

TEST(StandardEntries, AShortFileIsReadPastItsEnd) {
  TempDirectory dir;
  {
    std::ofstream out(kStandardEntriesFile, std::ios::binary);
    // One byte less than the full size, the closest case that must still be refused.
    out << std::string(3119, ' ');
  }
  HeadlessSession s([] {
    workbench::testing::StartServices();
    EditStandardEntries();  // does nothing after the message
  });
  EXPECT_EQ(s.RowTrimmed(24), " Error: Attempt to read past end of file (press any key)");
  s.Press(kKeySpace);
  EXPECT_TRUE(s.Ended());
  // The refused file is left as it was, neither extended nor replaced by empty entries.
  EXPECT_EQ(FileBytes().size(), 3119u);
}

TEST(StandardEntries, TheEditorScreenPagesAndSaves) {
  TempDirectory dir;
  WriteEntries({{2, {"", "", "", "Second entry", {{"Cash", 0, 12.5}}}}});
  HeadlessSession s([] {
    workbench::testing::StartServices();
    EditStandardEntries();
  });
  // Two corners and 78 bars make the full 80 columns.
  EXPECT_EQ(
      s.Row(2), "╔" + [] {
        std::string r;
        for (int i = 0; i < 78; ++i) r += "═";
        return r;
      }() + "╗");
  EXPECT_EQ(s.Row(4),
            "║          STANDARD GENERAL LEDGER TRANSACTION #1                              ║");
  EXPECT_EQ(s.Row(8),
            "║             ┌─────┬──────────┬─────────┬───────┬──┬────────┬──┐              ║");
  EXPECT_EQ(s.Row(11),
            "║             │                               0.00        0.00  │              ║");
  EXPECT_EQ(s.Row(17),
            "║             │              TOTALS           0.00        0.00  │              ║");
  EXPECT_EQ(s.RowTrimmed(22),
            " [PgUp]                                                              Insert On");
  EXPECT_EQ(s.RowTrimmed(23),
            " [PgDn]                                            F8=Blank Field    F10=Accept");
  EXPECT_EQ(s.RowTrimmed(25),
            " Use the commands shown to update the screen fields, <Esc> to abort");

  // The cursor starts in the description, and Enter moves on in field order: description, account
  // 1, debit 1, credit 1, account 2.
  s.Type("Monthly rent");
  s.Press(kKeyEnter);
  s.Type("Rent");
  s.Press(kKeyEnter);
  s.Type("750");
  s.Press(kKeyEnter, kKeyEnter);  // past the credit to Account2
  s.Type("Cash");
  s.Press(kKeyEnter, kKeyEnter);
  s.Type("700");
  s.Press(kKeyEnter);
  // The totals follow every field; the entry need not balance.
  EXPECT_EQ(s.Text(41, 17, 22), "    750.00      700.00");
  s.Press(kKeyPgDn);
  // The cell after the digit is checked too, since it must be blank.
  EXPECT_EQ(s.Text(49, 4, 2), "2 ");
  EXPECT_EQ(s.Text(37, 6, 30), "Second entry                  ");
  // The file held 0 here; the total comes from the single credit of 12.5 when the entry is shown.
  EXPECT_EQ(s.Text(53, 17, 10), "     12.50");
  s.Press(kKeyPgUp);
  // The text returns from the table, which shows that paging away kept the edited entry.
  EXPECT_EQ(s.Text(37, 6, 12), "Monthly rent");
  s.Press(kKeyPgUp);  // on entry 1: nothing
  EXPECT_EQ(s.Text(49, 4, 2), "1 ");
  s.Press(kKeyF10);
  ASSERT_TRUE(s.Ended());

  const auto bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 3120u);
  EXPECT_EQ(TextIn(bytes, 0), "Monthly rent" + std::string(18, ' '));
  EXPECT_EQ(TextIn(bytes, StandardAccount(1)), "Rent" + std::string(16, ' '));
  EXPECT_EQ(DecodeAmount(&bytes[StandardDebit(1)]), 750);
  EXPECT_EQ(DecodeAmount(&bytes[StandardCredit(2)]), 700);
  EXPECT_EQ(DecodeAmount(&bytes[kStandardDTotal]), 750);
  EXPECT_EQ(DecodeAmount(&bytes[kStandardCTotal]), 700);
  // Entry 2 begins at offset 208. It was only looked at, and saving writes it back with its
  // description unchanged.
  EXPECT_EQ(TextIn(bytes, kStandardEntryBytes), "Second entry" + std::string(18, ' '));
}

// PgDn moves the first change into the table in memory, and the second is still in the record
// being edited. Neither may reach the file, because only F10 writes it.
TEST(StandardEntries, EscAbandonsEveryChange) {
  TempDirectory dir;
  WriteEntries({});
  const auto before = FileBytes();
  HeadlessSession s([] {
    workbench::testing::StartServices();
    EditStandardEntries();
  });
  s.Type("Changed");
  s.Press(kKeyPgDn);
  s.Type("Also changed");
  s.Press(kKeyEsc);
  EXPECT_EQ(s.RowTrimmed(24), " Abandon changes to standard G/L entries? (Y/N)");
  // Declining the question returns to the editor, so a second Esc is needed to leave.
  s.Press('N');
  EXPECT_FALSE(s.Ended());
  s.Press(kKeyEsc, 'Y');
  ASSERT_TRUE(s.Ended());
  EXPECT_EQ(FileBytes(), before);
}

void SetDescription(StandardEntryTable& table, int n, const std::string& text) {
  std::string desc = text;
  desc.resize(kDescLen, ' ');
  dbengine::StorePString(table.Entry(n) + kStandardDesc, desc, kDescLen);
}

std::string Description(const std::vector<std::uint8_t>& bytes, int n) {
  return screen::StripTrailing(TextIn(bytes, (n - 1) * kStandardEntryBytes + kStandardDesc), ' ');
}

// Two copies load the entries; the other copy changes and saves first, then
// this one. What each changed is in the file; an entry both changed is
// asked about.
TEST(StandardEntries, TwoCopiesSavingLoseNeitherCopysChanges) {
  struct Case {
    const char* what;
    int theirEntry;
    const char* theirText;
    int myEntry;
    const char* myText;
    const char* answer;                 // "" = no question
    std::vector<std::string> expected;  // descriptions of entries 1-4
  };
  const Case cases[] = {
      {"different entries", 2, "Rent", 4, "Petrol", "", {"One", "Rent", "", "Petrol"}},
      {"the same entry, overwritten", 1, "Theirs", 1, "Mine", "Y", {"Mine", "", "", ""}},
      {"the same entry, kept", 1, "Theirs", 1, "Mine", "N", {"Theirs", "", "", ""}},
      {"the same change", 3, "Both", 3, "Both", "", {"One", "", "Both", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    WriteEntries({{1, {"", "", "", "One", {}}}});
    StandardEntryTable mine;
    {
      HeadlessSession s;
      workbench::testing::StartServices();
      ASSERT_TRUE(LoadStandardEntries(mine));
    }
    {
      platform::testing::OtherProcess other([&] {
        StandardEntryTable theirs;
        if (!LoadStandardEntries(theirs)) return 1;
        SetDescription(theirs, c.theirEntry, c.theirText);
        return SaveStandardEntries(theirs) ? 0 : 2;
      });
      ASSERT_EQ(other.result(), 0);
    }
    SetDescription(mine, c.myEntry, c.myText);
    const platform::testing::Outcome saved =
        platform::testing::RunAnswering([&] { return SaveStandardEntries(mine); }, c.answer);
    EXPECT_TRUE(saved.result);
    EXPECT_EQ(saved.message,
              *c.answer == 0
                  ? ""
                  : " Standard entry #1 was changed by another copy, Ok to overwrite? (Y/N)");
    const std::vector<std::uint8_t> bytes = FileBytes();
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Description(bytes, n), c.expected[n - 1]) << n;
    EXPECT_EQ(std::vector<std::uint8_t>(mine.bytes.begin(), mine.bytes.end()), bytes);
  }
}

// A save waits while another copy holds the file's lock, then goes ahead.
TEST(StandardEntries, ASaveWaitsForTheOtherCopysLock) {
  TempDirectory dir;
  WriteEntries({});
  HeadlessSession s;
  workbench::testing::StartServices();
  StandardEntryTable mine;
  ASSERT_TRUE(LoadStandardEntries(mine));
  platform::testing::OtherProcess other([] {
    static platform::FileLock lock;
    return static_cast<int>(lock.TryLock("KORUSGL.LCK"));
  });
  ASSERT_EQ(other.result(), static_cast<int>(platform::LockResult::kLocked));
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.End();
  });
  SetDescription(mine, 7, "Waited");
  EXPECT_TRUE(SaveStandardEntries(mine));
  ender.join();
  EXPECT_EQ(Description(FileBytes(), 7), "Waited");
}

// F10 on a full disk reports the error and leaves the file as it was; no
// temporary file stays behind.
TEST(StandardEntries, AFailedSaveKeepsTheOldEntries) {
  TempDirectory dir;
  WriteEntries({{1, {"", "", "", "Monthly rent", {{"Rent", 900, 0}}}}});
  const auto before = FileBytes();
  HeadlessSession s([] {
    workbench::testing::StartServices();
    EditStandardEntries();
  });
  s.Type("Changed");
  platform::InjectFileFaultForTest(ENOSPC, 1, 1);  // past the read of the entries as they are
  s.Press(kKeyF10);
  platform::InjectFileFaultForTest(0, 0);
  EXPECT_EQ(s.RowTrimmed(24), " Error: Disk full (press any key)");
  s.Press(' ');
  ASSERT_TRUE(s.Ended());
  EXPECT_EQ(FileBytes(), before);
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".koru-"), std::string::npos) << name << " left behind";
  }
}

}  // namespace
}  // namespace koru::accounting
