#include "exchange/backup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/database_claim.h"
#include "exchange/check.h"
#include "exchange/check_test_support.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/process_test_support.h"
#include "platform/stored_files.h"
#include "platform/stored_files_crash_test_support.h"
#include "platform/test_support.h"

namespace koru::exchange {
namespace {

namespace fs = std::filesystem;
using check_testing::MakePhonebook;
using check_testing::Names;
using platform::TempDirectory;
using platform::testing::ReadWholeFile;
using platform::testing::ReadWholeText;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kFolder = "backups/koru-backup-20240315-103000";

void WriteText(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
}

// The files of a directory, by name, with their bytes.
std::map<std::string, Bytes> FilesOf(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    }
  }
  return files;
}

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePhonebook(Names(20), {3, 7});
    WriteText("KORUSGL.DAT", std::string(3120, '\0'));
    WriteText("LETTER.TXT", "Dear Ann,\r\n");
  }

  int Run(std::string* out = nullptr, std::string* err = nullptr) {
    BackupOptions options;
    options.moment = &moment_;
    std::ostringstream o;
    std::ostringstream e;
    const int code = RunBackup(options, o, e);
    if (out != nullptr) *out = o.str();
    if (err != nullptr) *err = e.str();
    return code;
  }

  int Restore(const std::string& folder, std::string* out = nullptr, std::string* err = nullptr) {
    std::ostringstream o;
    std::ostringstream e;
    const int code = RunRestore({folder}, o, e);
    if (out != nullptr) *out = o.str();
    if (err != nullptr) *err = e.str();
    return code;
  }

  platform::DateTime moment_{2024, 3, 15, 5, 10, 30, 0, 0};
  TempDirectory dir_;
};

TEST_F(Backup, CopiesTheDatabasesDefinitionsAndStandardEntriesIntoANewFolder) {
  std::string out;
  std::string err;
  ASSERT_EQ(Run(&out, &err), 0) << err;
  EXPECT_EQ(out, std::string("backup ") + kFolder + " (4 files)\nKORUPHON: ok (18 records)\n");
  EXPECT_EQ(err, "");
  const auto files = FilesOf(kFolder);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"KORUBACK.LST", "KORUPHON.DB", "KORUPHON.DBD",
                                             "KORUPHON.K01", "KORUSGL.DAT"}));
  for (const char* name : {"KORUPHON.DB", "KORUPHON.DBD", "KORUPHON.K01", "KORUSGL.DAT"}) {
    EXPECT_EQ(files.at(name), ReadWholeFile(name)) << name;
  }
  EXPECT_EQ(ReadWholeText(std::string(kFolder) + "/KORUBACK.LST"),
            "KORU BACKUP\n"
            "KORUPHON.DBD " +
                std::to_string(fs::file_size("KORUPHON.DBD")) +
                "\n"
                "KORUPHON.DB " +
                std::to_string(fs::file_size("KORUPHON.DB")) +
                "\n"
                "KORUPHON.K01 " +
                std::to_string(fs::file_size("KORUPHON.K01")) +
                "\n"
                "KORUSGL.DAT 3120\n"
                "END\n");
  // Nothing else is left in the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator("backups"), fs::directory_iterator()), 1);
}

TEST_F(Backup, ABackupThatFailsLeavesNoFolderBehind) {
  // The copy fails at the first, second ... write of a file's bytes.
  for (int passing : {0, 1, 2, 3}) {
    SCOPED_TRACE(passing);
    platform::InjectFileFaultForTest(ENOSPC, 1000, passing);
    std::string err;
    EXPECT_EQ(Run(nullptr, &err), 1);
    platform::InjectFileFaultForTest(0, 0);
    EXPECT_EQ(err.rfind("koru: ", 0), 0u) << err;
    EXPECT_TRUE(fs::is_empty("backups")) << err;
  }
  // A second backup within the same second does not replace the first.
  ASSERT_EQ(Run(), 0);
  const auto first = FilesOf(kFolder);
  std::string err;
  EXPECT_EQ(Run(nullptr, &err), 1);
  EXPECT_EQ(err, std::string("koru: ") + kFolder + " already exists\n");
  EXPECT_EQ(FilesOf(kFolder), first);
}

TEST_F(Backup, RestorePutsTheBackupBackAndLeavesNoJournalOrStagingFolder) {
  ASSERT_EQ(Run(), 0);
  const auto saved = FilesOf(kFolder);
  // Later work: the phonebook made again with other records, the books
  // started, the standard entries changed.
  MakePhonebook(Names(40), {1});
  check_testing::InstallDefinition("KORUACCT");
  WriteText("KORUACCT.DB", "later");
  WriteText("KORUSGL.DAT", std::string(3120, 'x'));
  std::string out;
  std::string err;
  ASSERT_EQ(Restore(kFolder, &out, &err), 0) << err;
  EXPECT_EQ(out, std::string("KORUPHON: ok (18 records)\n"
                             "KORUACCT: not in the backup, left as it is\n"
                             "restored 4 files from ") +
                     kFolder + "\n");
  for (const auto& [name, bytes] : saved) {
    if (name != kBackupList) {
      EXPECT_EQ(ReadWholeFile(name), bytes) << name;
    }
  }
  EXPECT_EQ(ReadWholeText("KORUACCT.DB"), "later");
  EXPECT_EQ(ReadWholeText("LETTER.TXT"), "Dear Ann,\r\n");
  EXPECT_FALSE(fs::exists(kRestoreStaging));
  EXPECT_FALSE(fs::exists("KORUPHON.JNL"));
}

TEST_F(Backup, RestoreRefusesABackupThatIsNotWholeOrNotSound) {
  ASSERT_EQ(Run(), 0);
  const std::string folder = kFolder;
  const auto saved = FilesOf(folder);
  MakePhonebook(Names(5));
  const auto current = FilesOf(".");
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no list", [&] { fs::remove(folder + "/KORUBACK.LST"); },
       "koru: " + folder + ": not a backup (no KORUBACK.LST)\n"},
      {"a list cut short",
       [&] {
         std::string text = ReadWholeText(folder + "/KORUBACK.LST");
         WriteText(folder + "/KORUBACK.LST", text.substr(0, text.size() - 4));
       },
       "koru: " + folder + ": KORUBACK.LST is not complete\n"},
      {"a file missing", [&] { fs::remove(folder + "/KORUPHON.K01"); },
       "koru: " + folder + ": KORUPHON.K01 is missing\n"},
      {"a file of another size", [&] { WriteText(folder + "/KORUSGL.DAT", "x"); },
       "koru: " + folder + ": KORUSGL.DAT has 1 bytes, the list says 3120\n"},
      {"a name that is not the program's",
       [&] {
         WriteText(folder + "/koru", "#!");
         WriteText(folder + "/KORUBACK.LST", "KORU BACKUP\nkoru 2\nEND\n");
       },
       "koru: " + folder + ": koru is not a file of the program\n"},
      {"a definition cut short",
       [&] {
         std::string text = ReadWholeText(std::string(KORU_DEFINITIONS_DIR) + "/KORUACCT.DBD");
         WriteText(folder + "/KORUACCT.DBD", text.substr(0, 100));
         text = ReadWholeText(folder + "/KORUBACK.LST");
         WriteText(folder + "/KORUBACK.LST",
                   text.substr(0, text.size() - 4) + "KORUACCT.DBD 100\nEND\n");
       },
       "koru: " + folder + ": a database in the backup is damaged\n"},
      {"a damaged database",
       [&] {
         std::string text = ReadWholeText(folder + "/KORUPHON.DB");
         text[12] = 0;  // the header's record length
         WriteText(folder + "/KORUPHON.DB", text);
       },
       "koru: " + folder + ": a database in the backup is damaged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    std::string err;
    EXPECT_EQ(Restore(folder, nullptr, &err), 1);
    EXPECT_EQ(err, c.message + "koru: nothing was restored\n");
    EXPECT_EQ(FilesOf("."), current);
    EXPECT_FALSE(fs::exists(kRestoreStaging));
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const auto& [name, bytes] : saved) {
      std::ofstream f(folder + "/" + name, std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    }
  }
}

TEST_F(Backup, ARestoreStoppedAfterItsCommitIsFinishedAndOneStoppedBeforeIsUndone) {
  ASSERT_EQ(Run(), 0);
  const Bytes backedUp = ReadWholeFile(std::string(kFolder) + "/KORUPHON.DB");
  MakePhonebook(Names(5));
  const Bytes current = ReadWholeFile("KORUPHON.DB");
  // Stopped while copying: the staging folder holds files but no list.
  fs::create_directory(kRestoreStaging);
  fs::copy_file(std::string(kFolder) + "/KORUPHON.DB",
                std::string(kRestoreStaging) + "/KORUPHON.DB");
  std::ostringstream err;
  EXPECT_TRUE(FinishRestore(err));
  EXPECT_FALSE(fs::exists(kRestoreStaging));
  EXPECT_EQ(ReadWholeFile("KORUPHON.DB"), current);
  // Stopped after the list was written, one file already in place.
  fs::create_directory(kRestoreStaging);
  fs::copy_file(std::string(kFolder) + "/KORUPHON.DB",
                std::string(kRestoreStaging) + "/KORUPHON.DB");
  fs::copy_file(std::string(kFolder) + "/KORUBACK.LST",
                std::string(kRestoreStaging) + "/" + kRestoreList);
  fs::copy_file(std::string(kFolder) + "/KORUPHON.K01", "KORUPHON.K01",
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(FinishRestore(err));
  EXPECT_FALSE(fs::exists(kRestoreStaging));
  EXPECT_EQ(ReadWholeFile("KORUPHON.DB"), backedUp);
  EXPECT_EQ(err.str(), "");
}

// Another copy of the program with the phonebook open: every subcommand
// says so, exits 1 and writes nothing.
TEST_F(Backup, ADatabaseInUseByAnotherCopyIsAClearErrorAndNothingIsWritten) {
  ASSERT_EQ(Run(), 0);
  fs::rename(kFolder, "saved");
  MakePhonebook(Names(5));
  const auto before = FilesOf(".");
  // The claim outlives the body: the child holds it until it ends.
  platform::testing::OtherProcess other([] {
    auto* claim = new dbengine::DatabaseClaim;
    return claim->Claim("KORUPHON") == platform::LockResult::kLocked ? 0 : 1;
  });
  ASSERT_EQ(other.result(), 0);
  const std::string inUse = "koru: Database KORUPHON.DB is in use by another copy of the program\n";

  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCheck({{5, 6}}, out, err), 1);
  EXPECT_EQ(out.str(), "KORURECS: not created\n");
  EXPECT_EQ(err.str(), inUse);
  std::string errText;
  EXPECT_EQ(Run(nullptr, &errText), 1);
  EXPECT_EQ(errText, inUse);
  EXPECT_TRUE(fs::is_empty("backups"));
  // A destination that does not exist yet is not made either.
  fs::remove("backups");
  EXPECT_EQ(Run(nullptr, &errText), 1);
  EXPECT_EQ(errText, inUse);
  EXPECT_FALSE(fs::exists("backups"));
  EXPECT_EQ(Restore("saved", nullptr, &errText), 1);
  EXPECT_EQ(errText, inUse + "koru: nothing was restored\n");
  EXPECT_EQ(FilesOf("."), before);
  EXPECT_FALSE(fs::exists(kRestoreStaging));
}

// A restore stopped at every write, sync, rename and deletion it makes on
// the disk, by a kill or a power loss, and then the next start of the
// program: the working directory holds the files from before or the
// backup's, each set whole, and no staging folder.
TEST_F(Backup, ARestoreStoppedAnywhereLeavesTheOldFilesOrTheBackupWhole) {
  ASSERT_EQ(Run(), 0);
  fs::rename(kFolder, "saved");
  MakePhonebook(Names(5));
  WriteText("KORUSGL.DAT", std::string(3120, 'x'));
  const std::vector<std::string> names = {"KORUPHON.DB", "KORUPHON.DBD", "KORUPHON.K01",
                                          "KORUSGL.DAT"};
  auto filesNow = [&](const std::string& dir) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : names) files[name] = ReadWholeFile(dir + "/" + name);
    return files;
  };
  const auto before = filesNow(".");
  const auto backup = filesNow("saved");
  for (bool powerLoss : {false, true}) {
    int point = 1;
    for (;; ++point) {
      SCOPED_TRACE(std::string(powerLoss ? "power loss" : "kill") + " at point " +
                   std::to_string(point));
      platform::ArmCrashForTest(point, powerLoss);
      std::ostringstream out;
      std::ostringstream err;
      RunRestore({"saved"}, out, err);
      const bool crashed = platform::CrashedForTest();
      platform::SimulateRestartForTest();
      std::ostringstream startErr;
      EXPECT_TRUE(FinishRestore(startErr)) << startErr.str();
      const auto after = filesNow(".");
      EXPECT_TRUE(after == before || after == backup);
      EXPECT_FALSE(fs::exists(kRestoreStaging));
      if (!crashed) {
        EXPECT_EQ(after, backup);
        break;
      }
      // Back to the files from before for the next point.
      for (const auto& [name, bytes] : before) {
        std::ofstream f(name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      }
    }
    EXPECT_GT(point, 10);  // the restore made that many changes before it was done
  }
}

// A backup stopped at every disk change: a folder under the backup's own
// name, if there is one, is always whole.
TEST_F(Backup, ABackupStoppedAnywhereIsNeverHalfUnderItsName) {
  for (bool powerLoss : {false, true}) {
    int point = 1;
    for (;; ++point) {
      SCOPED_TRACE(std::string(powerLoss ? "power loss" : "kill") + " at point " +
                   std::to_string(point));
      fs::remove_all("backups");
      platform::ArmCrashForTest(point, powerLoss);
      Run();
      const bool crashed = platform::CrashedForTest();
      platform::SimulateRestartForTest();
      if (fs::exists(kFolder)) {
        std::vector<ListedFile> files;
        ASSERT_TRUE(ParseFileList(ReadWholeText(std::string(kFolder) + "/KORUBACK.LST"), files));
        EXPECT_EQ(files.size(), 4u);
        for (const ListedFile& file : files) {
          EXPECT_EQ(ReadWholeFile(std::string(kFolder) + "/" + file.name), ReadWholeFile(file.name))
              << file.name;
        }
      }
      if (!crashed) {
        EXPECT_TRUE(fs::exists(kFolder));
        break;
      }
    }
    EXPECT_GT(point, 10);
  }
}

TEST(BackupList, ParsesOnlyWholeListsOfPlainNames) {
  std::vector<ListedFile> files;
  ASSERT_TRUE(ParseFileList("KORU BACKUP\nKORUPHON.DB 594\nEND\n", files));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "KORUPHON.DB");
  EXPECT_EQ(files[0].size, 594);
  EXPECT_TRUE(ParseFileList(EncodeFileList({}), files));
  EXPECT_TRUE(files.empty());
  for (const char* text :
       {"", "KORU BACKUP\n", "KORU BACKUP\nKORUPHON.DB 594\n", "KORU BACKUP\nEND",
        "KORU BACKUP\nEND\nmore\n", "OTHER\nEND\n", "KORU BACKUP\n../KORUPHON.DB 1\nEND\n",
        "KORU BACKUP\nKORUPHON.DB\nEND\n", "KORU BACKUP\nKORUPHON.DB -1\nEND\n",
        "KORU BACKUP\nKORUPHON.DB 99999999999999999\nEND\n"}) {
    EXPECT_FALSE(ParseFileList(text, files)) << text;
  }
}

}  // namespace
}  // namespace koru::exchange
