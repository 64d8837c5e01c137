// Stores, updates and deletes stopped at every write and sync they make.
//
// Each case starts from the same small test database, runs one operation
// with the file layer's crash seam armed at point N (the Nth disk write,
// truncation, sync or unlink, counted from the start of the operation up to
// the end of the close that follows it), then restarts as after a power loss
// (every file put back as it was at its last sync) or after a kill (what was
// written stays). The database is opened again, which applies a journal left
// behind, and closed; the independent reader then checks the files: data and
// keys agree, the free chain is exact, and the records in use are exactly
// those before the operation or exactly those after it, and after it once the
// operation's commit had reached the disk. No journal is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/stored_files.h"
#include "platform/stored_files_crash_test_support.h"
#include "workbench/database_menu.h"
#include "workbench/delete_record.h"
#include "workbench/fixup.h"
#include "workbench/keys_order.h"
#include "workbench/navigation.h"
#include "workbench/store_record.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

using namespace testing;
namespace db = koru::dbengine;
using platform::HeadlessSession;
using platform::TempDirectory;

// Records in use: number -> (Number field, Name field).
using Contents = std::map<std::int32_t, std::pair<std::string, std::string>>;

Contents ContentsOnDisk() {
  Contents contents;
  for (std::int32_t n : ExpectTestFilesConsistent()) {
    contents[n] = {StoredText(n, kNumberOffset), StoredText(n, kNameOffset)};
  }
  return contents;
}

// The database files of the test database, as bytes.
using Files = std::map<std::string, std::vector<std::uint8_t>>;
const char* const kFileNames[] = {"KORURECS.DB", "KORURECS.K01", "KORURECS.K02"};

Files SaveFiles() {
  Files files;
  for (const char* name : kFileNames) files[name] = ReadWholeFile(name);
  return files;
}

void RestoreFiles(const Files& files) {
  for (const auto& [name, bytes] : files) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::remove("KORURECS.JNL");
}

std::string Number(int i) {
  std::string digits = std::to_string(i);
  return std::string(6 - digits.size(), '0') + digits;
}

void Enter(const std::string& number, const std::string& name) {
  std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
  db::StorePString(db::Loaded.CurrentRecord + kNumberOffset, number, 6);
  db::StorePString(db::Loaded.CurrentRecord + kNameOffset, name, 20);
  StoreRecord(true, false);
}

struct CrashCase {
  const char* what;
  int records;               // entered by the setup, numbered 1..records
  std::vector<int> deleted;  // then deleted by the setup
  std::function<void(HeadlessSession&)> op;
};

// Runs c with the seam at point (0: not armed) and checks the reopened files.
// Returns the points the operation made when not armed.
void RunCase(const CrashCase& c) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
  s.Press('Y');
  ASSERT_TRUE(db::OpenDatabase());
  for (int i = 1; i <= c.records; ++i) Enter(Number(i), i % 3 == 0 ? "Ann Smith" : "Bob Jones");
  for (int n : c.deleted) {
    GoToRecord(n, false);
    s.Press('Y');
    DeleteCurrentRecord();
  }
  db::CloseDatabase();
  const Files start = SaveFiles();
  const Contents before = ContentsOnDisk();

  // One run through without a crash gives the state after and the points.
  ASSERT_TRUE(db::OpenDatabase());
  platform::ArmCrashForTest(1 << 30, false);
  c.op(s);
  db::CloseDatabase();
  const int points = platform::CrashPointsSeen();
  platform::SimulateRestartForTest();
  const Contents after = ContentsOnDisk();
  ASSERT_NE(before, after) << c.what;
  ASSERT_GT(points, 2) << c.what;

  for (bool powerLoss : {true, false}) {
    for (int point = 1; point <= points + 1; ++point) {
      SCOPED_TRACE(std::string(c.what) + (powerLoss ? ", power loss" : ", kill") + " at point " +
                   std::to_string(point) + " of " + std::to_string(points));
      RestoreFiles(start);
      db::InitRecordLayer();
      db::InitDatabaseLayer();
      ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
      ASSERT_TRUE(db::OpenDatabase());
      platform::ArmCrashForTest(point, powerLoss);
      c.op(s);
      db::CloseDatabase();
      const bool committed = platform::DurableCommitsSinceArming() > 0;
      platform::SimulateRestartForTest();

      db::InitRecordLayer();
      db::InitDatabaseLayer();
      ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
      ASSERT_TRUE(db::OpenDatabase());  // applies what the journal holds
      db::CloseDatabase();
      EXPECT_FALSE(platform::PathExists("KORURECS.JNL"));
      const Contents now = ContentsOnDisk();
      if (committed) {
        EXPECT_EQ(now, after) << "a committed operation was lost";
      } else {
        EXPECT_TRUE(now == before || now == after) << "neither the state before nor after";
      }
      EXPECT_EQ(s.RowTrimmed(24), "");
    }
  }
}

TEST(StoreCrash, EnterIntoANewRecord) {
  RunCase({"enter new", 5, {}, [](HeadlessSession&) { Enter("000100", "Cy Young"); }});
}

TEST(StoreCrash, EnterIntoAFreeRecord) {
  RunCase({"enter into free record", 6, {2, 4}, [](HeadlessSession&) {
             Enter("000100", "Cy Young");
             EXPECT_EQ(db::Loaded.CurrentRecordNumber, 4);
           }});
}

TEST(StoreCrash, UpdateChangesBothKeys) {
  RunCase({"update", 6, {}, [](HeadlessSession&) {
             GoToRecord(3, false);
             db::StorePString(db::Loaded.CurrentRecord + kNumberOffset, "000077", 6);
             db::StorePString(db::Loaded.CurrentRecord + kNameOffset, "Cy Zimmer", 20);
             StoreRecord(false, false);
           }});
}

TEST(StoreCrash, DeleteRemovesRecordAndKeys) {
  RunCase({"delete", 6, {}, [](HeadlessSession& s) {
             GoToRecord(3, false);
             s.Press('Y');
             DeleteCurrentRecord();
           }});
}

TEST(StoreCrash, EnterThatSplitsPagesInBothKeyFiles) {
  // Sixteen entries fill each key file's only page; the seventeenth splits it.
  RunCase({"page split", 16, {}, [](HeadlessSession&) { Enter("000017", "Bob Jones"); }});
}

TEST(StoreCrash, DeleteThatMergesPages) {
  // Seventeen entries: two leaves of eight under a root; removing one merges.
  RunCase({"page merge", 17, {}, [](HeadlessSession& s) {
             GoToRecord(2, false);
             s.Press('Y');
             DeleteCurrentRecord();
           }});
}

// The fixup stopped at every write and sync it makes: the old files stay
// whole until the new ones are synced and put in place, so after a restart
// the database holds the same records (renumbered or not), with data and keys
// agreeing.
TEST(StoreCrash, Fixup) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
  s.Press('Y');
  ASSERT_TRUE(db::OpenDatabase());
  for (int i = 1; i <= 20; ++i) Enter(Number(i), i % 3 == 0 ? "Ann Smith" : "Bob Jones");
  for (int n : {2, 5, 11}) {
    GoToRecord(n, false);
    s.Press('Y');
    DeleteCurrentRecord();
  }
  db::CloseDatabase();
  const Files start = SaveFiles();
  auto values = [](const Contents& contents) {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& [n, fields] : contents) v.push_back(fields);
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto before = values(ContentsOnDisk());

  auto runFixup = [&s] {
    s.Press('Y', kKeyEnter);  // backups current; the closing message
    try {
      FixupDatabase(kTestBase);
    } catch (const platform::ProgramEnded&) {
      ADD_FAILURE() << "the fixup ended the program\n" << s.Screen();
    }
    EXPECT_EQ(s.PendingKeys(), 0u);
  };
  platform::ArmCrashForTest(1 << 30, false);
  runFixup();
  const int points = platform::CrashPointsSeen();
  platform::SimulateRestartForTest();
  ASSERT_EQ(values(ContentsOnDisk()), before);
  ASSERT_GT(points, 2);

  for (bool powerLoss : {true, false}) {
    for (int point = 1; point <= points + 1; ++point) {
      SCOPED_TRACE(std::string("fixup, ") + (powerLoss ? "power loss" : "kill") + " at point " +
                   std::to_string(point) + " of " + std::to_string(points));
      RestoreFiles(start);
      db::InitRecordLayer();
      db::InitDatabaseLayer();
      platform::ArmCrashForTest(point, powerLoss);
      runFixup();
      platform::SimulateRestartForTest();
      db::InitRecordLayer();
      db::InitDatabaseLayer();
      ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
      try {
        ASSERT_TRUE(db::OpenDatabase());
        db::CloseDatabase();
      } catch (const platform::ProgramEnded&) {
        ADD_FAILURE() << "the database does not open\n" << s.Screen();
        for (const char* name : kFileNames) {
          ADD_FAILURE() << name << " " << ReadWholeFile(name).size() << " bytes";
        }
        continue;
      }
      EXPECT_FALSE(platform::PathExists("KORURECS.JNL"));
      EXPECT_EQ(values(ContentsOnDisk()), before);
    }
  }
}

// A full disk at every read and write that adding a key and the fixup make,
// one run per position: each run reports the error (or ends at the fatal
// database error) and leaves a database whose definition loads and whose
// records are those it had, with data and keys agreeing.
TEST(StoreFaults, DiskFullWhileAddingAKeyOrFixingUp) {
  TempDirectory dir;
  HeadlessSession s;
  WriteTestDefinition();
  StartServices();
  ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
  s.Press('Y');
  ASSERT_TRUE(db::OpenDatabase());
  for (int i = 1; i <= 12; ++i) Enter(Number(i), i % 3 == 0 ? "Ann Smith" : "Bob Jones");
  GoToRecord(4, false);
  s.Press('Y');
  DeleteCurrentRecord();
  db::CloseDatabase();
  Files start = SaveFiles();
  start["KORURECS.DBD"] = ReadWholeFile("KORURECS.DBD");
  // The fixup renumbers the records: they are compared by their values.
  auto values = [](const Contents& contents) {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& [n, fields] : contents) v.push_back(fields);
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto before = values(ContentsOnDisk());

  struct Operation {
    const char* what;
    std::function<void()> run;
  };
  const Operation operations[] = {
      {"add a key on Date",
       [] {
         if (db::OpenDatabase()) AddKeyField(3, false);
         db::CloseDatabase();
       }},
      {"fixup", [] { FixupDatabase(kTestBase); }},
  };
  for (const Operation& op : operations) {
    for (int passing = 0;; ++passing) {
      SCOPED_TRACE(std::string(op.what) + ", disk full after " + std::to_string(passing) +
                   " reads and writes");
      RestoreFiles(start);
      for (const char* extra : {"KORURECS.K03", "KORURECS.FIX", "KORURECS.XDB"}) std::remove(extra);
      db::InitRecordLayer();
      db::InitDatabaseLayer();
      ASSERT_TRUE(db::LoadDefinition(kTestBase, false));
      s.Press('Y', ' ', ' ', ' ');  // backups current; messages
      platform::InjectFileFaultForTest(ENOSPC, 1, passing);
      try {
        op.run();
      } catch (const platform::ProgramEnded&) {
        // the fatal database error ends the program
      }
      const bool faulted = !platform::FileFaultPendingForTest();
      platform::InjectFileFaultForTest(0, 0);
      platform::ClearIOResult();                            // what the ended run left pending
      while (s.PendingKeys() > 0) platform::ReadKeyCode();  // keys not asked for
      db::InitRecordLayer();
      db::InitDatabaseLayer();
      try {
        ASSERT_TRUE(db::LoadDefinition(kTestBase, false)) << s.Screen();
        ASSERT_TRUE(db::OpenDatabase()) << s.Screen();
        db::CloseDatabase();
      } catch (const platform::ProgramEnded&) {
        FAIL() << "the database does not open\n" << s.Screen();
      }
      EXPECT_EQ(values(ContentsOnDisk()), before);
      if (!faulted) break;
    }
  }
}

}  // namespace
}  // namespace koru::workbench
