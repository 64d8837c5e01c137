#include "dbengine/database_claim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine_test_support.h"
#include "dbengine/replacement.h"
#include "platform/headless.h"
#include "platform/process_test_support.h"
#include "platform/test_support.h"

namespace koru::dbengine {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessSession;
using platform::LockResult;
using platform::TempDirectory;
using platform::testing::OtherProcess;
using platform::testing::ReadWholeText;
using platform::testing::RunAnswering;

constexpr char kInUse[] =
    " Database KORUPHON.DB is in use by another copy of the program (press any key)";

// Every file of the directory with its bytes.
std::map<std::string, std::string> Files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    files[name] = ReadWholeText(name);
  }
  return files;
}

// Another copy of the program that has the phonebook open.
struct OtherCopy {
  OtherProcess process{[] {
    static DatabaseClaim claim;
    return static_cast<int>(claim.Claim("KORUPHON"));
  }};
};

// What another process gets when it claims the phonebook now.
LockResult ClaimedElsewhere() {
  OtherProcess other([] {
    DatabaseClaim claim;
    return static_cast<int>(claim.Claim("KORUPHON"));
  });
  return static_cast<LockResult>(other.result());
}

class DatabaseClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEngine();
    InitDatabaseLayer();
    fs::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
    HeadlessSession session;
    ASSERT_TRUE(LoadDefinition("KORUPHON", false));
    ASSERT_TRUE(CreateDatabase());
    CloseDatabase();
  }
  void TearDown() override {
    HeadlessSession session;
    CloseDatabase();
  }
  TempDirectory dir_;
};

// The second copy is stopped with the message before it reads anything: a
// fixup's complete new files, which any open puts in place first, stay
// where they are, and no file of the directory changes.
TEST_F(DatabaseClaimTest, ASecondCopyReadsAndWritesNothing) {
  fs::copy_file("KORUPHON.DB", "KORUPHON.XDB");
  ASSERT_TRUE(WriteReplacementMarker("KORUPHON", {"KORUPHON.DB"}));
  const auto before = Files();
  OtherCopy other;
  ASSERT_EQ(other.process.result(), static_cast<int>(LockResult::kLocked));

  platform::testing::Outcome outcome =
      RunAnswering([] { return LoadDefinition("KORUPHON", true); });
  EXPECT_EQ(outcome.message, kInUse);
  EXPECT_TRUE(outcome.returned);
  EXPECT_FALSE(outcome.result);
  // A definition loaded before the other copy took the database does not
  // open it either.
  outcome = RunAnswering([] { return OpenDatabase(); });
  EXPECT_EQ(outcome.message, kInUse);
  EXPECT_FALSE(outcome.result);
  EXPECT_FALSE(Loaded.DatabaseOpen);
  EXPECT_EQ(Files(), before);

  other.process.End();
  HeadlessSession session;
  ASSERT_TRUE(LoadDefinition("KORUPHON", true));
  ASSERT_TRUE(OpenDatabase());
  EXPECT_FALSE(fs::exists("KORUPHON.XDB"));  // put in place now
}

// The claim lasts from the load to the close, and goes with a failed open or
// a failed load.
TEST_F(DatabaseClaimTest, TheClaimLastsFromTheLoadUntilTheClose) {
  {
    HeadlessSession session;
    ASSERT_TRUE(LoadDefinition("KORUPHON", true));
  }
  EXPECT_EQ(ClaimedElsewhere(), LockResult::kInUse);
  {
    HeadlessSession session;
    ASSERT_TRUE(OpenDatabase());
  }
  EXPECT_EQ(ClaimedElsewhere(), LockResult::kInUse);
  {
    // Claims of this process are counted: they never stop each other.
    DatabaseClaim again;
    EXPECT_EQ(again.Claim("KORUPHON"), LockResult::kLocked);
    HeadlessSession session;
    CloseDatabase();
  }
  EXPECT_EQ(ClaimedElsewhere(), LockResult::kLocked);

  // Loaded again, then the open fails (the data file is gone and creating
  // it is refused): the claim goes.
  fs::remove("KORUPHON.DB");
  {
    HeadlessSession session;
    ASSERT_TRUE(LoadDefinition("KORUPHON", true));
  }
  EXPECT_FALSE(RunAnswering([] { return OpenDatabase(); }, "N").result);
  EXPECT_EQ(ClaimedElsewhere(), LockResult::kLocked);

  // A definition that cannot be loaded holds no claim either.
  fs::remove("KORUPHON.DBD");
  EXPECT_FALSE(RunAnswering([] { return LoadDefinition("KORUPHON", true); }).result);
  EXPECT_EQ(ClaimedElsewhere(), LockResult::kLocked);
}

TEST_F(DatabaseClaimTest, AClaimOfAToolShowsNothingAndNamesTheLockFile) {
  OtherCopy other;
  DatabaseClaim claim;
  EXPECT_EQ(claim.Claim("KORUPHON"), LockResult::kInUse);
  EXPECT_FALSE(claim.Held());
  EXPECT_EQ(claim.Claim("KORUINS"), LockResult::kLocked);
  EXPECT_TRUE(claim.Held());
  EXPECT_TRUE(fs::exists("KORUINS.LCK"));
  EXPECT_EQ(InUseMessage("KORUVEH"),
            "Database KORUVEH.DB is in use by another copy of the program");
  // A lock file that cannot be made is a file error.
  EXPECT_EQ(claim.Claim("missing/KORUPHON"), LockResult::kFailed);
  EXPECT_NE(platform::ClearIOResult(), 0);
}

}  // namespace
}  // namespace koru::dbengine
