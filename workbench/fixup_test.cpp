#include "workbench/fixup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/database_claim.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/process_test_support.h"
#include "workbench/database_menu.h"
#include "workbench/store_record.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

namespace db = koru::dbengine;
namespace fs = std::filesystem;
using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

std::string Message(const std::string& text) { return " " + text + " (press any key)"; }
std::string Question(const std::string& text) { return " " + text + " (Y/N)"; }

std::vector<TestRow> Numbered(int count) {
  std::vector<TestRow> rows;
  for (int i = 1; i <= count; ++i) {
    rows.push_back({"Person " + std::to_string(1000 + i).substr(1), static_cast<double>(i)});
  }
  return rows;
}

// Seeds the test database with rows and then deletes the records listed
// (with their keys), as the Delete command would.
void SeedWithDeleted(const std::vector<TestRow>& rows, const std::vector<std::int32_t>& deleted) {
  SeedTestDatabase(rows);
  ASSERT_TRUE(db::OpenDatabase());
  std::vector<std::uint8_t> record(db::kRecordBufferBytes);
  for (std::int32_t n : deleted) {
    db::ReadRecord(db::Loaded.DataFile, n, record.data());
    RemoveRecord(n, record.data());
  }
  db::CloseDatabase();
}

// The names of the records in use of the data file, in record order.
std::vector<std::string> NamesOnDisk() {
  RecordFileImage data = ReadRecordFileImage(std::string(kTestBase) + ".DB", kTestRecordLength);
  std::vector<std::string> names;
  if (!data.error.empty()) return {"<" + data.error + ">"};
  for (std::int32_t n : testing::RecordsInUse(data))
    names.push_back(TextAt(data.records[n], kNameOffset));
  return names;
}

std::string Padded(const std::string& name) {
  std::string s = name;
  s.resize(20, ' ');
  return s;
}

std::vector<std::string> PaddedNames(const std::vector<TestRow>& rows) {
  std::vector<std::string> names;
  for (const TestRow& row : rows) names.push_back(Padded(row.name));
  return names;
}

// No file of the fixup's own is left beside the database.
void ExpectNoFixupFilesLeft() {
  EXPECT_FALSE(fs::exists("KORURECS.XDB"));
  EXPECT_FALSE(fs::exists("KORURECS.FIX"));
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".X0"), std::string::npos) << name;
  }
}

class FixupTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestDefinition(); }
  std::string Status() const { return session.RowTrimmed(24); }
  std::string Help() const { return session.RowTrimmed(25); }

  TempDirectory dir;
  HeadlessSession session;
};

TEST_F(FixupTest, CondensesADatabaseWithDeletedRecordsAndRebuildsItsKeys) {
  const std::vector<TestRow> rows = Numbered(10);
  session.Start([rows] {
    StartServices();
    SeedWithDeleted(rows, {2, 5, 6, 9});
    FixupDatabase(kTestBase);
  });
  EXPECT_EQ(Status(), Question("Are your backups for KORURECS.DBD current?"));
  session.Press('Y');
  EXPECT_EQ(Status(), Message("Database fixup successfully completed"));
  EXPECT_EQ(Help(), " Condensing database (second pass) -- DO NOT INTERRUPT!");
  // The form shows the last record taken.
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 1");
  EXPECT_EQ(session.Text(12, 5, 20), Padded("Person 010"));
  session.Press(kKeyEnter);
  EXPECT_TRUE(session.Ended());

  // Six records numbered 1-6 in their old order, no free record, key files
  // of six entries each.
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  RecordFileImage data = ReadRecordFileImage(std::string(kTestBase) + ".DB", kTestRecordLength);
  EXPECT_EQ(data.freeHead, -1);
  EXPECT_EQ(data.freeCount, 0);
  EXPECT_EQ(data.records.size(), 7u);
  EXPECT_EQ(NamesOnDisk(), (std::vector<std::string>{Padded("Person 001"), Padded("Person 003"),
                                                     Padded("Person 004"), Padded("Person 007"),
                                                     Padded("Person 008"), Padded("Person 010")}));
  EXPECT_EQ(StoredText(4, kNumberOffset), "000007");
  ExpectNoFixupFilesLeft();
}

TEST_F(FixupTest, DropsTheLaterOfTwoRecordsWithTheSameUniqueKey) {
  session.Start([] {
    StartServices();
    // Records 2 and 4 carry number 000001 of record 1; a stored key file
    // would refuse them, so the data file is written behind its back.
    SeedTestDatabase({{"Ann", 0, "1"}, {"Bob", 0, "2"}, {"Cy", 0, "3"}});
    ASSERT_TRUE(db::OpenDatabase());
    std::vector<std::uint8_t> record(db::kRecordBufferBytes);
    db::ReadRecord(db::Loaded.DataFile, 2, record.data());
    std::int32_t n = 0;
    db::AddRecord(db::Loaded.DataFile, n, record.data());  // record 4: Bob again, number 2
    db::CloseDatabase();
    FixupDatabase(kTestBase);
  });
  session.Press('Y');
  EXPECT_EQ(Status(), Message("Database fixup successfully completed"));
  session.Press(kKeyEnter);
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(NamesOnDisk(), (std::vector<std::string>{Padded("Ann"), Padded("Bob"), Padded("Cy")}));
}

TEST_F(FixupTest, ADatabaseWhoseKeyFilesWereDeletedOpensAgain) {
  const std::vector<TestRow> rows = Numbered(5);
  session.Start([rows] {
    StartServices();
    SeedTestDatabase(rows);
    fs::remove("KORURECS.K01");
    fs::remove("KORURECS.K02");
    DatabaseMenu(kTestDatabase);  // refused: the key files are missing
    FixupDatabase(kTestBase);
    DatabaseMenu(kTestDatabase);
  });
  EXPECT_EQ(Status(), Message("Key files for KORURECS.DB not found, use FIXUP command"));
  session.Press(kKeyEnter, 'Y');
  EXPECT_EQ(Status(), Message("Database fixup successfully completed"));
  session.Press(kKeyEnter);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 5, 5));
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  ExpectNoFixupFilesLeft();
}

TEST_F(FixupTest, NotSureOfTheBackupsOrNoDataFileChangesNothing) {
  session.Start([] {
    StartServices();
    SeedWithDeleted(Numbered(4), {2});
    FixupDatabase(kTestBase);
    fs::rename("KORURECS.DB", "KEPT.DB");
    FixupDatabase(kTestBase);
  });
  const std::vector<std::uint8_t> before = ReadWholeFile("KORURECS.DB");
  const std::vector<std::uint8_t> keysBefore = ReadWholeFile("KORURECS.K02");
  session.Press('N');  // the data file is then moved away, unchanged
  EXPECT_EQ(ReadWholeFile("KEPT.DB"), before);
  EXPECT_EQ(ReadWholeFile("KORURECS.K02"), keysBefore);
  EXPECT_EQ(Status(), Message("Database KORURECS.DB not found"));
  session.Press(kKeyEnter);
  EXPECT_TRUE(session.Ended());
  ExpectNoFixupFilesLeft();
}

// What another process gets when it claims the test database now.
platform::LockResult ClaimedElsewhere() {
  platform::testing::OtherProcess other([] {
    db::DatabaseClaim claim;
    return static_cast<int>(claim.Claim(kTestBase));
  });
  return static_cast<platform::LockResult>(other.result());
}

// A fixup of a database another copy of the program has open changes
// nothing; a fixup holds the database while it runs and lets go at the end.
TEST(FixupClaim, ADatabaseInUseIsLeftAloneAndAFixupLetsGoWhenDone) {
  TempDirectory dir;
  WriteTestDefinition();
  {
    HeadlessSession seed([] {
      StartServices();
      SeedWithDeleted(Numbered(4), {2});
    });
  }
  const std::vector<std::uint8_t> before = ReadWholeFile("KORURECS.DB");
  {
    platform::testing::OtherProcess other([] {
      static db::DatabaseClaim claim;
      return static_cast<int>(claim.Claim(kTestBase));
    });
    HeadlessSession session([] { FixupDatabase(kTestBase); });
    EXPECT_EQ(session.RowTrimmed(24),
              Message("Database KORURECS.DB is in use by another copy of the program"));
    session.Press(kKeyEnter);
    EXPECT_TRUE(session.Ended());
    EXPECT_EQ(ReadWholeFile("KORURECS.DB"), before);
  }
  platform::LockResult duringFixup = platform::LockResult::kFailed;
  HeadlessSession session([] { FixupDatabase(kTestBase); });
  EXPECT_EQ(session.RowTrimmed(24), Question("Are your backups for KORURECS.DBD current?"));
  duringFixup = ClaimedElsewhere();
  session.Press('Y');
  EXPECT_EQ(session.RowTrimmed(24), Message("Database fixup successfully completed"));
  session.Press(kKeyEnter);
  EXPECT_TRUE(session.Ended());
  EXPECT_EQ(duringFixup, platform::LockResult::kInUse);
  EXPECT_EQ(ClaimedElsewhere(), platform::LockResult::kLocked);
  EXPECT_EQ(ExpectTestFilesConsistent(), (std::vector<std::int32_t>{1, 2, 3}));
}

// A definition of long records with one small key: number (E 6, unique) and
// notes (A 60). Ten records need 10 x 7 x 2 = 140 bytes for the key file and
// 10 x 72 = 720 bytes for the condensed data file.
void WriteLongRecordDefinition() {
  std::vector<std::vector<std::uint8_t>> records;
  db::FieldDef field{};
  db::MakeFieldDef(field, "Number", 'E', 6, 0, 12, 4, 1, 7, 4, 'E', false, false, 'U',
                   CharsOf("0123456789"), "", false);
  records.push_back(FieldRecord(field));
  db::MakeFieldDef(field, "Notes", 'A', 60, 0, 12, 5, 1, 61, 11, 'E', false, false, 'N',
                   PrintableChars(), "", false);
  records.push_back(FieldRecord(field));
  for (int row = 1; row <= 20; ++row) records.push_back(ScreenLine(1, row, ""));
  std::ofstream out(std::string(kTestBase) + ".DBD", std::ios::binary);
  for (const auto& record : records) {
    out.write(reinterpret_cast<const char*>(record.data()),
              static_cast<std::streamsize>(record.size()));
  }
}

TEST_F(FixupTest, TooLittleDiskSpaceRefusesBeforeAnythingChanges) {
  WriteLongRecordDefinition();
  struct Case {
    std::uint64_t freeBytes;
    std::string message;
  };
  const std::vector<Case> cases = {{139, "Insufficient disk space to perform FIXUP"},
                                   {719, "Insufficient disk space to condense database"}};
  session.Start([] {
    StartServices();
    ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
    ASSERT_TRUE(db::CreateDatabase());
    ASSERT_TRUE(db::OpenDatabase());
    for (int i = 1; i <= 10; ++i) {
      std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
      db::StorePString(db::Loaded.CurrentRecord + 4, "00000" + std::to_string(i % 10), 6);
      std::int32_t n = 0;
      db::AddRecord(db::Loaded.DataFile, n, db::Loaded.CurrentRecord);
    }
    db::CloseDatabase();  // no key entries: a fixup is due
    for (std::uint64_t bytes : {std::uint64_t{139}, std::uint64_t{719}, std::uint64_t{720}}) {
      platform::SetFreeDiskSpaceForTest(bytes);
      FixupDatabase(kTestBase);
    }
  });
  const std::vector<std::uint8_t> data = ReadWholeFile("KORURECS.DB");
  const std::vector<std::uint8_t> keys = ReadWholeFile("KORURECS.K01");
  for (const Case& c : cases) {
    session.Press('Y');
    EXPECT_EQ(Status(), Message(c.message)) << c.freeBytes;
    session.Press(kKeyEnter);
    EXPECT_EQ(ReadWholeFile("KORURECS.DB"), data);
    EXPECT_EQ(ReadWholeFile("KORURECS.K01"), keys);
    ExpectNoFixupFilesLeft();
  }
  session.Press('Y');  // just enough room
  EXPECT_EQ(Status(), Message("Database fixup successfully completed"));
  session.Press(kKeyEnter);
  EXPECT_TRUE(session.Ended());
  KeyFileImage numbers = ReadKeyFileImage(std::string(kTestBase) + ".K01", 6);
  EXPECT_EQ(numbers.error, "");
  EXPECT_EQ(numbers.entries.size(), 10u);
}

// A fixup killed at any moment leaves a data file with every record that
// was in use, and the next fixup ends with a sound database. The fixup runs
// in a child process that is killed with SIGKILL after delays spread over
// the time a whole run takes.
TEST(FixupKilled, NeverLosesARecord) {
  TempDirectory dir;
  WriteTestDefinition();
  const std::vector<TestRow> rows = Numbered(3000);
  std::vector<std::int32_t> deleted;
  for (std::int32_t n = 7; n <= 3000; n += 10) deleted.push_back(n);
  std::vector<TestRow> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (std::find(deleted.begin(), deleted.end(), static_cast<std::int32_t>(i + 1)) ==
        deleted.end()) {
      kept.push_back(rows[i]);
    }
  }
  {
    HeadlessSession seed;
    seed.Start([&] {
      StartServices();
      SeedWithDeleted(rows, deleted);
    });
  }
  // The seeded database, put back before each killed fixup.
  const std::vector<std::string> files = {"KORURECS.DB", "KORURECS.K01", "KORURECS.K02"};
  std::vector<std::vector<std::uint8_t>> seeded;
  for (const std::string& file : files) seeded.push_back(ReadWholeFile(file));
  const std::vector<std::string> expected = PaddedNames(kept);
  ASSERT_EQ(NamesOnDisk(), expected);
  const std::vector<std::int32_t> oldUsed = ExpectTestFilesConsistent();  // with gaps

  // One fixup in a child process, killed after `delay` (never, when
  // negative); returns the child's wait status.
  auto runChild = [](std::chrono::microseconds delay) {
    const pid_t pid = fork();
    if (pid == 0) {
      {
        HeadlessSession child;
        child.PressKeys("Y\r");
        StartServices();
        platform::SetFreeDiskSpaceForTest(std::uint64_t{1} << 30);
        FixupDatabase(kTestBase);
        // Ended as it should: with the success message answered.
        if (child.PendingKeys() != 0 || child.Bells() != 2) _exit(3);
      }
      _exit(0);
    }
    if (delay.count() >= 0) {
      std::this_thread::sleep_for(delay);
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  };

  // A whole run first, to know how long one takes.
  const auto start = std::chrono::steady_clock::now();
  const int status = runChild(std::chrono::microseconds(-1));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(NamesOnDisk(), expected);
  std::vector<std::int32_t> numbers(kept.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::int32_t>(i + 1);
  ASSERT_EQ(ExpectTestFilesConsistent(), numbers);

  constexpr int kKills = 12;
  int interrupted = 0;  // kills that left the fixup's new files behind
  for (int k = 0; k < kKills; ++k) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::ofstream out(files[i], std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(seeded[i].data()),
                static_cast<std::streamsize>(seeded[i].size()));
    }
    runChild(whole * (k + 1) / (kKills + 1));
    if (fs::exists("KORURECS.XDB") || fs::exists("KORURECS.X01")) ++interrupted;
    SCOPED_TRACE("killed after " + std::to_string((k + 1) * 100 / (kKills + 1)) + "% of a run");
    {
      // The engine opens what was left (putting new files marked complete
      // in place, and checking the data file's header and free chain) and
      // counts every record.
      HeadlessSession check;
      StartServices();
      ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
      EXPECT_TRUE(db::OpenDatabase());
      EXPECT_EQ(db::UsedRecords(db::Loaded.DataFile), static_cast<std::int32_t>(kept.size()));
      db::CloseDatabase();
    }
    // Either the old database or the new one, whole: every record there,
    // and key files that match the data file.
    EXPECT_EQ(NamesOnDisk(), expected);
    const std::vector<std::int32_t> used = ExpectTestFilesConsistent();
    EXPECT_TRUE(used == numbers || used == oldUsed) << used.size();
    // The next fixup repairs whatever the killed one left.
    ASSERT_EQ(runChild(std::chrono::microseconds(-1)), 0);
    EXPECT_EQ(NamesOnDisk(), expected);
    EXPECT_EQ(ExpectTestFilesConsistent(), numbers);
  }
  std::cout << "fixups killed while their new files were being built: " << interrupted << " of "
            << kKills << "\n";
}

}  // namespace
}  // namespace koru::workbench
