#include "dbengine/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/engine.h"
#include "dbengine/engine_test_support.h"
#include "dbengine/globals.h"
#include "dbengine/replacement.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/test_support.h"

namespace koru::dbengine {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessSession;
using platform::TempDirectory;
using platform::testing::Int32At;
using platform::testing::Outcome;
using platform::testing::RunAnswering;
using Bytes = std::vector<std::uint8_t>;

void InstallShipped(const std::string& base) {
  fs::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/" + base + ".DBD", base + ".DBD",
                fs::copy_options::overwrite_existing);
}

class Database : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatabaseLayer();
    InstallShipped("KORUPHON");
    HeadlessSession session;
    ASSERT_TRUE(LoadDefinition("KORUPHON", false));
  }
  void TearDown() override {
    HeadlessSession session;
    CloseDatabase();
  }
  TempDirectory dir_;
};

// The engine's code wins over the file layer's, and both are clear after,
// so nothing a caller has handled reaches the next engine check.
TEST(TakePendingError, TakesTheEngineCodeFirstAndClearsBoth) {
  struct Case {
    std::int16_t fileStatus;
    int ioResult;
    int taken;
  };
  const Case cases[] = {{0, 0, 0}, {0, 5, 5}, {2, 5, 2}, {kRecordSizeMismatch, 0, 197}};
  for (const Case& c : cases) {
    FileStatus = c.fileStatus;
    platform::SetIOResult(c.ioResult);
    EXPECT_EQ(TakePendingError(), c.taken) << c.fileStatus << " " << c.ioResult;
    EXPECT_EQ(FileStatus, 0);
    EXPECT_EQ(platform::ClearIOResult(), 0);
  }
}

TEST_F(Database, YesCreatesTheDataFileAndOneEmptyKeyFilePerKey) {
  const Outcome outcome = RunAnswering([] { return OpenDatabase(); }, "Y");
  EXPECT_EQ(outcome.message, " Database KORUPHON.DB not found, Ok to create? (Y/N)");
  ASSERT_TRUE(outcome.returned);
  ASSERT_TRUE(outcome.result);
  EXPECT_TRUE(Loaded.DatabaseOpen);
  EXPECT_EQ(Loaded.CurrentRecordNumber, 0);
  EXPECT_EQ(UsedRecords(Loaded.DataFile), 0);
  // The data file holds its header only; the phonebook has one key (the name).
  EXPECT_EQ(fs::file_size("KORUPHON.DB"), 297u);
  EXPECT_TRUE(fs::exists("KORUPHON.K01"));
  int files = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 4);  // .DBD, .DB, .K01 and the lock file .LCK
  const Bytes header = platform::testing::ReadWholeFile("KORUPHON.DB");
  EXPECT_EQ(Int32At(header, 0), -1);  // no free record
  EXPECT_EQ(Int32At(header, 4), 0);
}

TEST_F(Database, NoLeavesNoFileBehind) {
  const Outcome outcome = RunAnswering([] { return OpenDatabase(); }, "N");
  EXPECT_TRUE(outcome.returned);
  EXPECT_FALSE(outcome.result);
  EXPECT_FALSE(Loaded.DatabaseOpen);
  EXPECT_FALSE(fs::exists("KORUPHON.DB"));
  EXPECT_FALSE(fs::exists("KORUPHON.K01"));
}

TEST_F(Database, ReopensAnExistingDatabaseWithoutAsking) {
  {
    HeadlessSession session;
    ASSERT_TRUE(CreateDatabase());
    ASSERT_TRUE(OpenDatabase());  // no question: a question would end the run here
    EXPECT_TRUE(Loaded.DatabaseOpen);
    CloseDatabase();
    EXPECT_FALSE(Loaded.DatabaseOpen);
  }
}

void PutFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A repair's new files marked complete go in place at the next open only
// when they pass the open's checks with the definition's record lengths;
// otherwise the database opens with its old files and the marker is gone.
TEST_F(Database, OpeningPutsOnlySoundMarkedNewFilesInPlace) {
  HeadlessSession session;
  ASSERT_TRUE(CreateDatabase());
  Bytes data = platform::testing::ReadWholeFile("KORUPHON.DB");
  const std::size_t L = data.size();
  data.resize(2 * L, 0);  // one record in use
  data[L + 10] = 'R';
  PutFile("KORUPHON.DB", data);
  const Bytes key = platform::testing::ReadWholeFile("KORUPHON.K01");
  Bytes otherLength(100, 0);  // a sound record file of another record length
  for (int i = 0; i < 4; ++i) otherLength[static_cast<std::size_t>(i)] = 0xFF;
  otherLength[12] = 50;
  Bytes fresh(L, 0);  // the data file as a repair leaves it: no record
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(L), fresh.begin());
  struct Case {
    const char* what;
    Bytes newData;
    bool replaced;
  };
  const Case cases[] = {
      {"junk", Bytes{'j', 'u', 'n', 'k'}, false},
      {"another record length", otherLength, false},
      {"a sound file", fresh, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile("KORUPHON.DB", data);
    PutFile("KORUPHON.XDB", c.newData);
    PutFile("KORUPHON.X01", key);
    ASSERT_TRUE(WriteReplacementMarker("KORUPHON", {"KORUPHON.DB", "KORUPHON.K01"}));
    ASSERT_TRUE(OpenDatabase());
    EXPECT_EQ(UsedRecords(Loaded.DataFile), c.replaced ? 0 : 1);
    CloseDatabase();
    EXPECT_FALSE(fs::exists("KORUPHON.FIX"));
    EXPECT_EQ(platform::testing::ReadWholeFile("KORUPHON.DB"), c.replaced ? fresh : data);
  }
}

// Puts records 1 (in use) and 2 (free, the end of the chain) after the
// header of the empty KORUPHON.DB, with freeHead and freeCount in the header,
// and when cut a part of a third record.
void DamageHeader(std::int32_t freeHead, std::int32_t freeCount, bool cut) {
  Bytes file = platform::testing::ReadWholeFile("KORUPHON.DB");
  const std::size_t L = file.size();
  file.resize(3 * L + (cut ? 5 : 0), 0);
  for (std::size_t i = 2 * L; i < 2 * L + 4; ++i) file[i] = 0xFF;  // record 2 links to -1
  for (int i = 0; i < 4; ++i) {
    file[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(freeHead) >> (8 * i));
    file[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(freeCount) >> (8 * i));
  }
  std::ofstream out("KORUPHON.DB", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// Each refusal shows its message, opens nothing and leaves no file open.
TEST_F(Database, RefusalsNameTheFileAndLeaveTheDatabaseClosed) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"key file missing", [] { fs::remove("KORUPHON.K01"); },
       " Key files for KORUPHON.DB not found, use FIXUP command (press any key)"},
      {"data file cannot be opened",
       [] {
         fs::remove("KORUPHON.DB");
         fs::create_directory("KORUPHON.DB");
       },
       " Error opening database KORUPHON.DB (press any key)"},
      {"key file cannot be opened",
       [] {
         fs::remove("KORUPHON.K01");
         fs::create_directory("KORUPHON.K01");
       },
       " Error opening key file KORUPHON.K01, use FIXUP command (press any key)"},
      // Records 1 (in use) and 2 (free) after the header, and a header that
      // disagrees with them.
      {"free chain head on a record in use", [] { DamageHeader(1, 1, false); },
       " Error opening database KORUPHON.DB, use FIXUP command (press any key)"},
      {"free chain shorter than its count", [] { DamageHeader(2, 2, false); },
       " Error opening database KORUPHON.DB, use FIXUP command (press any key)"},
      {"a record cut short", [] { DamageHeader(2, 1, true); },
       " Error opening database KORUPHON.DB, use FIXUP command (press any key)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"KORUPHON.DB", "KORUPHON.K01"}) fs::remove_all(name);
    {
      HeadlessSession session;
      ASSERT_TRUE(CreateDatabase());
    }
    c.damage();
    const Outcome outcome = RunAnswering([] { return OpenDatabase(); });
    EXPECT_TRUE(outcome.returned);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(Loaded.DatabaseOpen);
    EXPECT_EQ(outcome.message, c.message);
  }
  // After the last refusal the data file was closed again, and no engine
  // error is left pending: a good database opens cleanly.
  for (const char* name : {"KORUPHON.DB", "KORUPHON.K01"}) fs::remove_all(name);
  HeadlessSession session;
  ASSERT_TRUE(CreateDatabase());
  EXPECT_TRUE(OpenDatabase());
}

TEST_F(Database, AFileThatAgreesWithItsHeaderOpens) {
  {
    HeadlessSession session;
    ASSERT_TRUE(CreateDatabase());
  }
  DamageHeader(2, 1, false);  // record 2 is the whole chain: sound
  const Outcome outcome = RunAnswering([] { return OpenDatabase(); });
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(UsedRecords(Loaded.DataFile), 1);
}

TEST_F(Database, CreatingTheDataFileCanFail) {
  // A link into a directory that does not exist: the data file is missing,
  // and creating it fails.
  fs::create_symlink("no/such/dir/KORUPHON.DB", "KORUPHON.DB");
  HeadlessSession session([] { EXPECT_FALSE(OpenDatabase()); });
  EXPECT_EQ(session.RowTrimmed(24), " Database KORUPHON.DB not found, Ok to create? (Y/N)");
  session.Press('Y');
  EXPECT_EQ(session.RowTrimmed(24), " Error creating database KORUPHON.DB (press any key)");
  session.Press(' ');
  session.Finish();
  EXPECT_FALSE(Loaded.DatabaseOpen);
  EXPECT_FALSE(fs::exists("KORUPHON.K01"));
}

// A key file that cannot be created ends the program; the data file created
// before it is on the disk with its header, so the next open points to FIXUP
// and the fixup finds a sound, empty data file to rebuild the keys from.
TEST_F(Database, AKeyFileThatCannotBeCreatedLeavesTheDataFileWhole) {
  fs::create_directory("KORUPHON.K01");
  {
    HeadlessSession session([] { OpenDatabase(); });
    session.Press('Y');
    EXPECT_EQ(session.RowTrimmed(24),
              " Error: Read-only or duplicate file, or non-empty directory (press any key)");
    session.Press(' ');
    EXPECT_EQ(session.RowTrimmed(24),
              " Fatal database error processing file KORUPHON.K01 at record #0 (press any key)");
    session.Press(' ');
    session.Finish();
  }
  EXPECT_FALSE(Loaded.DatabaseOpen);
  testing::ResetEngine();  // the run ended inside the fatal path
  InitDatabaseLayer();

  const Bytes header = platform::testing::ReadWholeFile("KORUPHON.DB");
  ASSERT_EQ(header.size(), 297u);
  EXPECT_EQ(Int32At(header, 0), -1);  // no free record
  EXPECT_EQ(Int32At(header, 4), 0);

  fs::remove("KORUPHON.K01");
  const Outcome outcome = RunAnswering([] { return OpenDatabase(); });
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.message,
            " Key files for KORUPHON.DB not found, use FIXUP command (press any key)");
}

TEST_F(Database, DatabaseWithoutKeysOpensWithItsDataFileOnly) {
  HeadlessSession session;
  for (int f = 1; f <= Loaded.FieldCount; ++f) Loaded.FieldList[f].KeyKind = kNotKey;
  ASSERT_TRUE(CreateDatabase());
  ASSERT_TRUE(OpenDatabase());
  EXPECT_TRUE(fs::exists("KORUPHON.DB"));
  EXPECT_FALSE(fs::exists("KORUPHON.K01"));
}

TEST_F(Database, CloseWithoutOpenDatabaseDoesNothing) {
  HeadlessSession session;
  Loaded.DatabaseOpen = false;
  CloseDatabase();
  EXPECT_FALSE(Loaded.DatabaseOpen);
}

// A fatal database error closes the open database through the hook, so the
// headers reach the disk: a record freed just before is on the free chain
// of the header.
TEST_F(Database, FatalErrorClosesTheOpenDatabase) {
  {
    HeadlessSession session;
    ASSERT_TRUE(CreateDatabase());
    ASSERT_TRUE(OpenDatabase());
  }
  EXPECT_EQ(FatalErrorHook, &CloseDatabase);
  std::int32_t n = 0;
  {
    HeadlessSession session;
    std::memcpy(Loaded.CurrentRecord, Loaded.BlankRecord, kRecordBufferBytes);
    AddRecord(Loaded.DataFile, n, Loaded.CurrentRecord);
    DeleteRecord(Loaded.DataFile, n);
  }
  EXPECT_EQ(Int32At(platform::testing::ReadWholeFile("KORUPHON.DB"), 0), -1);  // not yet written
  HeadlessSession session([] { FatalDatabaseError("KORUPHON.DB", 1); });
  session.Press(' ');
  session.Finish();
  EXPECT_FALSE(Loaded.DatabaseOpen);
  const Bytes header = platform::testing::ReadWholeFile("KORUPHON.DB");
  EXPECT_EQ(Int32At(header, 0), n);
  EXPECT_EQ(Int32At(header, 4), 1);
}

TEST(DatabaseLayer, EndsTheProgramWithoutMemoryForItsBuffers) {
  ReleaseDatabaseLayer();
  {
    HeadlessSession session([] {
      platform::SetLargestFreeBlockForTest(4100);  // one screen image fits, not three
      InitDatabaseLayer();
    });
    EXPECT_EQ(session.RowTrimmed(24), " Insufficient memory to run program (press any key)");
    session.Press(' ');
    session.Finish();
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_EQ(Loaded.FieldList, nullptr);
    platform::SetLargestFreeBlockForTest(0);
  }
  HeadlessSession again;
  InitDatabaseLayer();
  ASSERT_NE(Loaded.FieldList, nullptr);
  EXPECT_EQ(Loaded.FieldList[0].KeyKind, kNotKey);
  EXPECT_EQ(FieldName(Loaded.FieldList[0]), std::string(10, ' '));
  EXPECT_EQ(ActionText(Loaded.FieldList[0]), std::string(50, ' '));
}

}  // namespace
}  // namespace koru::dbengine
