#include "setup/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/headless.h"
#include "platform/process_test_support.h"
#include "platform/program_file.h"
#include "platform/system.h"
#include "platform/test_support.h"
#include "screen/globals.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::setup {

using ::koru::platform::testing::ReadWholeText;
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;

void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// n bytes of a pattern that never holds the marker.
std::string Filler(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// The installation area as the program file holds it: length byte, marker,
// spare byte, the delivered settings and the closing byte.
std::string DeliveredArea() {
  const std::string marker = platform::InstallationMarker();
  std::string area(1, static_cast<char>(marker.size()));
  area += marker;
  area += ' ';
  const screen::SettingsBlock delivered = screen::DeliveredSettings();
  area.append(reinterpret_cast<const char*>(&delivered), sizeof delivered);
  return area;
}

TEST(SearchBytes, FirstOccurrenceOrZero) {
  const std::string text = "xxABCxxABC";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(SearchBytes(bytes, text.size(), "ABC"), 2);
  EXPECT_EQ(SearchBytes(bytes, text.size(), "xxA"), 0);  // at offset 0: looks like none
  EXPECT_EQ(SearchBytes(bytes, text.size(), "ABD"), 0);
  EXPECT_EQ(SearchBytes(bytes, 4, "ABC"), 0);  // only the first 4 bytes count
  EXPECT_EQ(SearchBytes(bytes, 5, "ABC"), 2);
  EXPECT_EQ(SearchBytes(bytes, 2, "ABCDEF"), 0);
}

TEST(FindMarker, FindsTheMarkerWhereverItLies) {
  TempDirectory dir;
  const std::string marker = platform::InstallationMarker();
  const std::size_t chunk = kSearchChunk;
  const std::size_t keep = marker.size() + 1;
  const std::size_t places[] = {
      1,  // right after the first byte
      100,
      chunk - marker.size(),  // ends the first chunk
      chunk - 10,             // across the first two chunks
      chunk - 1,
      chunk,                       // begins in the second read
      chunk + (chunk - keep) - 5,  // across the second and third
      5 * chunk + 77,
  };
  for (std::size_t at : places) {
    WriteAll("prog", Filler(at) + marker + Filler(3000));
    EXPECT_EQ(FindMarker("prog", marker), at + marker.size()) << "marker at " << at;
  }
  // At the very end of the file.
  WriteAll("prog", Filler(40000) + marker);
  EXPECT_EQ(FindMarker("prog", marker), 40000 + marker.size());
  // Not in the file, or only a part of it at the end.
  WriteAll("prog", Filler(50000) + marker.substr(0, 10));
  EXPECT_EQ(FindMarker("prog", marker), 0u);
  // Too little memory for the search buffer.
  WriteAll("prog", Filler(100) + marker);
  platform::SetLargestFreeBlockForTest(kSearchChunk);
  EXPECT_EQ(FindMarker("prog", marker), 0u);
  platform::SetLargestFreeBlockForTest(0);
}

TEST(FindMarker, AgreesWithAPlainSearchOnRandomFiles) {
  TempDirectory dir;
  const std::string marker = platform::InstallationMarker();
  std::mt19937 random(20261220);
  for (int round = 0; round < 200; ++round) {
    // Mostly filler, with pieces of the marker (whole or cut short) dropped in
    // near the chunk boundaries, where the overlap matters.
    std::string bytes = Filler(std::uniform_int_distribution<std::size_t>(0, 60000)(random));
    const int pieces = std::uniform_int_distribution<int>(0, 3)(random);
    for (int i = 0; i < pieces && !bytes.empty(); ++i) {
      const std::size_t boundary =
          kSearchChunk + (kSearchChunk - marker.size() - 1) *
                             std::uniform_int_distribution<std::size_t>(0, 2)(random);
      std::size_t at = boundary + std::uniform_int_distribution<int>(-30, 30)(random);
      if (random() % 4 == 0) at = random() % bytes.size();
      if (at >= bytes.size()) at = bytes.size() - 1;
      const std::size_t length = random() % 3 == 0 ? random() % marker.size() : marker.size();
      bytes.replace(at, std::min(length, bytes.size() - at), marker.substr(0, length));
    }
    WriteAll("prog", bytes);
    const std::size_t found = bytes.find(marker);
    const std::uint32_t expected = found == std::string::npos || found == 0
                                       ? 0
                                       : static_cast<std::uint32_t>(found + marker.size());
    ASSERT_EQ(FindMarker("prog", marker), expected)
        << "round " << round << ", size " << bytes.size();
  }
}

TEST(NextPathEntry, TakesOneEntryAndAddsTheSlash) {
  struct Case {
    const char* list;
    const char* entry;
    const char* rest;
  };
  const Case cases[] = {
      {"/usr/bin:/bin", "/usr/bin/", "/bin"},
      {"/opt/koru/", "/opt/koru/", ""},
      {":/bin", "", "/bin"},
      {"", "", ""},
      {"a::b", "a/", ":b"},
  };
  for (const Case& c : cases) {
    PString list = c.list, entry = "old";
    NextPathEntry(list, entry);
    EXPECT_EQ(entry, c.entry) << c.list;
    EXPECT_EQ(list, c.rest) << c.list;
  }
}

TEST(FindProgramFile, SearchesStartDirectoryOwnDirectoryThenPath) {
  TempDirectory dir;
  const std::string& root = dir.path();
  for (const char* sub : {"own", "p1", "p2", "p3", "start"}) std::filesystem::create_directory(sub);
  WriteAll("own/koru", "x");
  WriteAll("p2/koru", "x");
  WriteAll("p3/koru", "x");
  std::filesystem::current_path(root + "/start");
  PString found;

  // Found only through PATH: the first directory that holds it, an entry
  // without a trailing slash and empty entries included.
  EXPECT_TRUE(FindProgramFileIn("koru", root + "/start", root + "/elsewhere/koru",
                                "::" + root + "/p1:" + root + "/p2:" + root + "/p3/", found));
  EXPECT_EQ(found, root + "/p2/");
  // The running program's own directory comes before PATH.
  EXPECT_TRUE(FindProgramFileIn("koru", root + "/start", root + "/own/koru", root + "/p2", found));
  EXPECT_EQ(found, root + "/own/");
  // A program file under another name is never found.
  EXPECT_FALSE(FindProgramFileIn("koru", root + "/start", root + "/p1/koru-1.0", "", found));
  EXPECT_FALSE(FindProgramFileIn("koru", root + "/start", "", root + "/p1", found));
  // A directory of that name is not the program file.
  std::filesystem::create_directory("koru");
  EXPECT_TRUE(FindProgramFileIn("koru", root + "/start", root + "/own/koru", root + "/p2", found));
  EXPECT_EQ(found, root + "/own/");
  std::filesystem::remove("koru");
  // The start directory comes first.
  WriteAll("koru", "x");
  EXPECT_TRUE(FindProgramFileIn("koru", root + "/start", root + "/own/koru", "", found));
  EXPECT_EQ(found, root + "/start/");
  std::filesystem::current_path(root);
}

// A fresh directory holding a program file "koru" with the delivered area
// between filler bytes, and the delivered settings in force.
class SaveSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = Filler(30000) + DeliveredArea() + Filler(20000);
    WriteAll("koru", program_);
    ::chmod("koru", 0750);
    screen::Settings = screen::DeliveredSettings();
    screen::Display.MonoDisplay = false;
  }
  void TearDown() override {
    screen::Settings = screen::DeliveredSettings();
    screen::Display.MonoDisplay = false;
  }
  // Where the block (after marker and spare byte) starts in the file.
  static constexpr std::size_t kBlockAt = 30000 + 1 + 22 + 1;

  // The program file as it should be with block in place of the settings.
  std::string WithBlock(const screen::SettingsBlock& block) const {
    std::string bytes = program_;
    bytes.replace(kBlockAt, sizeof block, reinterpret_cast<const char*>(&block), sizeof block);
    return bytes;
  }

  TempDirectory dir_;
  std::string program_;
};

TEST_F(SaveSettingsTest, WritesExactlyTheBlockAndKeepsTheMode) {
  HeadlessSession s;
  screen::Settings.HeadC = 0x4E;
  screen::Settings.DefLPort = 2;
  screen::SetAddressLine(screen::Settings, 1, "Ann Lee");
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ReadWholeText("koru"), WithBlock(screen::Settings));
  struct stat st;
  ASSERT_EQ(::stat("koru", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // Saving again with other values gives the file of one save of those.
  screen::Settings.Beeper = 0;
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ReadWholeText("koru"), WithBlock(screen::Settings));
  EXPECT_EQ(s.Bells(), 0);  // no message
  // No copy left behind; only the program file's lock file beside it.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"koru", "koru.LCK"}));
}

// The save holds the program file's lock from its search to the rename: it
// waits while another copy holds it (saving, or installing a new program
// file), then saves into the file as that copy left it.
TEST_F(SaveSettingsTest, WaitsForAnotherCopyThatIsChangingTheFile) {
  const std::string replaced = Filler(1000) + DeliveredArea() + Filler(500);
  platform::testing::OtherProcess other([&] {
    static platform::FileLock lock;
    if (lock.TryLock("koru.LCK") != platform::LockResult::kLocked) return 1;
    return 0;
  });
  ASSERT_EQ(other.result(), 0);
  std::thread installer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The other copy replaces the file, with the settings elsewhere in it,
    // and lets go.
    WriteAll("koru.new", replaced);
    std::filesystem::rename("koru.new", "koru");
    other.End();
  });
  HeadlessSession s;
  screen::Settings.Chime = 0;
  const bool saved = SaveSettings();
  installer.join();
  ASSERT_TRUE(saved);
  std::string expected = replaced;
  expected.replace(1000 + 24, sizeof screen::Settings,
                   reinterpret_cast<const char*>(&screen::Settings), sizeof screen::Settings);
  EXPECT_EQ(ReadWholeText("koru"), expected);
}

// Each piece of the block is taken from this copy only where it changed
// since before; where both changed one, this copy's save wins.
TEST(MergeSettingsChanges, TakesThePiecesThisCopyChanged) {
  const screen::SettingsBlock before = screen::DeliveredSettings();
  screen::SettingsBlock mine = before;
  mine.NormC = 0x2F;  // one colour: the whole colour set is this copy's
  mine.Chime = 0;
  screen::SetAddressLine(mine, 2, "Mine");
  screen::SetAddressLine(mine, 3, "Both");
  screen::SettingsBlock stored = before;
  stored.LowC = 0x14;
  stored.Beeper = 0;
  stored.DefPrt = 3;
  screen::SetAddressLine(stored, 1, "Theirs");
  screen::SetAddressLine(stored, 3, "Theirs too");

  screen::SettingsBlock expected = stored;
  std::memcpy(&expected, &mine, 7);
  expected.Chime = 0;
  screen::SetAddressLine(expected, 2, "Mine");
  screen::SetAddressLine(expected, 3, "Both");
  MergeSettingsChanges(reinterpret_cast<const std::uint8_t*>(&before),
                       reinterpret_cast<const std::uint8_t*>(&mine),
                       reinterpret_cast<std::uint8_t*>(&stored));
  EXPECT_EQ(std::memcmp(&stored, &expected, sizeof expected), 0);
  EXPECT_EQ(stored.LowC, mine.LowC);
  EXPECT_EQ(screen::AddressLine(stored, 1), "Theirs");
}

TEST_F(SaveSettingsTest, OnAMonochromeDisplayTheFileKeepsItsColours) {
  HeadlessSession s;
  screen::Display.MonoDisplay = true;
  screen::ApplyMonochromeColours();
  screen::Settings.Chime = 0;
  ASSERT_TRUE(SaveSettings());
  screen::SettingsBlock expected = screen::DeliveredSettings();
  expected.Chime = 0;
  EXPECT_EQ(ReadWholeText("koru"), WithBlock(expected));
}

// Runs SaveSettings on a program thread and returns the message row shown.
std::string MessageOfFailedSave(HeadlessSession& s, bool& result) {
  s.Start([&] { result = SaveSettings(); });
  std::string message = s.RowTrimmed(24);
  s.Press(' ');
  return message;
}

TEST_F(SaveSettingsTest, ReportsAFileWithoutTheMarker) {
  WriteAll("koru", Filler(70000));
  HeadlessSession s;
  bool result = true;
  EXPECT_EQ(MessageOfFailedSave(s, result),
            std::string(" ") + kCorruptProgramFile + " (press any key)");
  EXPECT_FALSE(result);
  EXPECT_EQ(ReadWholeText("koru"), Filler(70000));
}

TEST_F(SaveSettingsTest, ReportsAMissingProgramFile) {
  std::filesystem::remove("koru");
  HeadlessSession s;
  bool result = true;
  EXPECT_EQ(MessageOfFailedSave(s, result),
            std::string(" ") + kProgramNotFound + " (press any key)");
  EXPECT_FALSE(result);
}

TEST_F(SaveSettingsTest, ADirectoryThatMayNotBeWrittenShowsTheErrorAndChangesNothing) {
  ::chmod("koru", 0755);
  ::chmod(dir_.path().c_str(), 0555);
  // As root the check runs as the user nobody, for whom the directory is
  // not writable either.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    screen::Settings.HeadC = 0x4E;
    HeadlessSession s;
    bool result = true;
    const std::string message = MessageOfFailedSave(s, result);
    s.Finish();
    ::_exit(
        message == " Error: Read-only or duplicate file, or non-empty directory (press any key)" &&
                !result
            ? 0
            : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(dir_.path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot take the rights of an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeText("koru"), program_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);  // not even a lock file
}

}  // namespace
}  // namespace koru::setup
