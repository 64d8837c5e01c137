#include "platform/program_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/headless.h"
#include "platform/test_support.h"

namespace koru::platform {

using ::koru::platform::testing::ReadWholeText;
namespace {

TEST(ProgramFile, ReadsTheDeliveredSettings) {
  std::vector<std::uint8_t> block(kProgramSettingsBytes, 0);
  ReadProgramSettings(block.data());

  const std::vector<std::uint8_t> head = {0x01, 0x13, 0x1F, 0x31, 0x1E, 0x4F,
                                          0x3E, 0x01, 0x01, 0x01, 0x01};
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 11), head);
  // Five return-address lines: length 30, then 30 blanks.
  for (int line = 0; line < 5; ++line) {
    // Each line takes 31 bytes after the 11 leading settings: the fifth starts at 11 + 31 * 4 =
    // 135 and its blanks end at 165, so the closing byte is at 166.
    const std::size_t at = 11 + 31 * line;
    EXPECT_EQ(block[at], 30) << "line " << line + 1;
    for (std::size_t i = 1; i <= 30; ++i) EXPECT_EQ(block[at + i], ' ') << "line " << line + 1;
  }
  EXPECT_EQ(block[166], 0x20);
}

TEST(ProgramFile, MarkerIsTheInstallationText) {
  EXPECT_EQ(InstallationMarker(), "VELD INSTALLATION AREA");
  // The settings offset is computed from this length (1 + 22 + 1 = 24), so a marker of another
  // length would shift the block.
  EXPECT_EQ(InstallationMarker().size(), kMarkerLength);
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file on return.
void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// 100,000 bytes of a pattern.
std::string PatternBytes() {
  // More than the 64 KiB that CopyBytes moves at once, so the copy takes two rounds: 65,536 and
  // 34,464 bytes.
  std::string bytes(100000, '\0');
  // i * 7 alone repeats every 256 bytes, which would make the second chunk begin like the first.
  // The i / 251 term tells them apart: byte 0 is 0, byte 65,536 is 5.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Sorted because the iterator gives no fixed order. Names starting with a dot are listed too, so a
// leftover .koru-settings- copy would show.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RewriteProgramFile, ChangesExactlyTheBlockAndKeepsTheMode) {
  TempDirectory dir;
  const std::string original = PatternBytes();
  WriteAll("prog", original);
  // mkstemp makes the copy with mode 0600, so 0751 can only come from the original's mode being
  // put on it.
  ASSERT_EQ(::chmod("prog", 0751), 0);
  const std::uint8_t block[5] = {'a', 'b', 'c', 'd', 'e'};
  std::size_t put = 0;
  // Offset 70000 lies in the second chunk of the copy.
  ASSERT_TRUE(RewriteProgramFile("prog", 70000, block, sizeof block, &put));
  EXPECT_EQ(put, sizeof block);
  EXPECT_EQ(ClearIOResult(), 0);

  std::string expected = original;
  expected.replace(70000, 5, "abcde");
  EXPECT_EQ(ReadWholeText("prog"), expected);
  struct stat st;
  ASSERT_EQ(::stat("prog", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"prog"});
}

TEST(RewriteProgramFile, ALinkStaysALinkToTheChangedFile) {
  TempDirectory dir;
  std::filesystem::create_directory("real");
  WriteAll("real/prog", "0123456789");
  std::filesystem::create_symlink("real/prog", "link");
  const std::uint8_t block[2] = {'x', 'y'};
  std::size_t put = 0;
  ASSERT_TRUE(RewriteProgramFile("link", 3, block, sizeof block, &put));
  // Renaming the copy over the name as given would have put a regular file in the link's place.
  EXPECT_TRUE(std::filesystem::is_symlink("link"));
  EXPECT_EQ(ReadWholeText("real/prog"), "012xy56789");
}

// Runs check in a child process that may not write into a directory owned
// by someone else (as root it becomes the user nobody); returns its exit code.
template <typename Check>
int RunUnprivileged(Check check) {
  // The rights are given up in a child because a process that has left root this way cannot take
  // them back. Exit code 99 means the rights could not be changed, 98 that the child did not exit
  // normally.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: after setuid the process no longer has the right to change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(RewriteProgramFile, ADirectoryThatMayNotBeWrittenChangesNothing) {
  TempDirectory dir;
  // The child needs search permission on this directory; without it the call would already fail
  // while resolving the path.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory("ro");
  WriteAll("ro/prog", "0123456789");
  ASSERT_EQ(::chmod("ro/prog", 0755), 0);
  // Done after prog is written, since an ordinary user could no longer create it here.
  ASSERT_EQ(::chmod("ro", 0555), 0);
  // The pending DOS code lives in the child's memory, so it travels back as the exit code; 0 means
  // the rewrite went through.
  const int code = RunUnprivileged([] {
    const std::uint8_t block[2] = {'x', 'y'};
    std::size_t put = 0;
    if (RewriteProgramFile("ro/prog", 3, block, sizeof block, &put)) return 0;
    return ClearIOResult();
  });
  ::chmod("ro", 0755);
  if (code == 99) GTEST_SKIP() << "cannot take the rights of an ordinary user";
  EXPECT_EQ(code, 5);  // access denied
  EXPECT_EQ(ReadWholeText("ro/prog"), "0123456789");
  EXPECT_EQ(DirectoryEntries("ro"), std::vector<std::string>{"prog"});
}

// A directory anyone may write into lets the copy be renamed over any file
// in it; a program file without write permission must still be refused.
TEST(RewriteProgramFile, AReadOnlyFileIsRefusedThoughItsDirectoryIsWritable) {
  TempDirectory dir;
  std::filesystem::create_directory("open");
  ASSERT_EQ(::chmod("open", 0777), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  WriteAll("open/prog", "0123456789");
  // No write bit even for the owner, so the refusal also holds when the tests run as an ordinary
  // user and the child owns the file.
  ASSERT_EQ(::chmod("open/prog", 0555), 0);
  const int code = RunUnprivileged([] {
    const std::uint8_t block[2] = {'x', 'y'};
    std::size_t put = 0;
    if (RewriteProgramFile("open/prog", 3, block, sizeof block, &put)) return 0;
    return ClearIOResult();
  });
  if (code == 99) GTEST_SKIP() << "cannot take the rights of an ordinary user";
  EXPECT_EQ(code, 5);  // read-only file
  EXPECT_EQ(ReadWholeText("open/prog"), "0123456789");
  EXPECT_EQ(DirectoryEntries("open"), std::vector<std::string>{"prog"});
}

TEST(RewriteProgramFile, TheFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file away";
  TempDirectory dir;
  WriteAll("prog", "0123456789");
  // A copy made by root starts out owned by root, so the owner checked below must have been set on
  // it.
  ASSERT_EQ(::chown("prog", 65534, 65534), 0);
  const std::uint8_t block[2] = {'x', 'y'};
  std::size_t put = 0;
  ASSERT_TRUE(RewriteProgramFile("prog", 3, block, sizeof block, &put));
  EXPECT_EQ(ReadWholeText("prog"), "012xy56789");
  struct stat st;
  ASSERT_EQ(::stat("prog", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

int criticalCalls = 0;
// Starts at -1 because 0 is a real code, write protect.
int criticalCode = -1;
bool criticalRetry = true;
std::vector<std::string> entriesAtPrompt;
// Lists the directory while the question is open, which shows whether a copy already existed then.
// Returning true answers Retry, false Abort.
bool RecordingHandler(int code, const std::string&) {
  ++criticalCalls;
  criticalCode = code;
  entriesAtPrompt = DirectoryEntries(".");
  return criticalRetry;
}

// A disk that refuses writes raises the critical-error prompt as every disk
// write does, and before any copy is made: Retry goes on, Abort changes
// nothing.
TEST(RewriteProgramFile, AWriteProtectedDiskAsksAbortOrRetry) {
  TempDirectory dir;
  SetCriticalHandler(RecordingHandler);
  const std::uint8_t block[2] = {'x', 'y'};
  std::size_t put = 0;

  WriteAll("prog", "0123456789");
  criticalCalls = 0;
  criticalRetry = true;
  // The single fault is used up by the write-permission check, the first step that goes through
  // Attempt; the repeated check then succeeds.
  InjectFileFaultForTest(EROFS, 1);
  EXPECT_TRUE(RewriteProgramFile("prog", 3, block, sizeof block, &put));
  EXPECT_EQ(criticalCalls, 1);
  EXPECT_EQ(criticalCode, 0);  // write protect
  EXPECT_EQ(entriesAtPrompt, std::vector<std::string>{"prog"});
  EXPECT_EQ(ReadWholeText("prog"), "012xy56789");

  // The first half changed the file, so its content is put back before Abort is tried.
  WriteAll("prog", "0123456789");
  criticalCalls = 0;
  criticalRetry = false;
  InjectFileFaultForTest(EROFS, 1);
  EXPECT_FALSE(RewriteProgramFile("prog", 3, block, sizeof block, &put));
  EXPECT_EQ(criticalCalls, 1);
  EXPECT_NE(ClearIOResult(), 0);
  EXPECT_EQ(ReadWholeText("prog"), "0123456789");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"prog"});

  // The fault and the handler outlive this test unless they are reset.
  InjectFileFaultForTest(0, 0);
  SetCriticalHandler(nullptr);
}

// A full disk at each read, write and call of the save in turn: every run
// that meets the fault fails and leaves the file as it was and no copy; the
// first run the fault no longer reaches changes the block.
TEST(RewriteProgramFile, AFullDiskAtAnyPointChangesNothing) {
  TempDirectory dir;
  const std::string original = PatternBytes();
  const std::uint8_t block[3] = {'a', 'b', 'c'};
  for (int passing = 0;; ++passing) {
    SCOPED_TRACE("disk full after " + std::to_string(passing) + " calls");
    WriteAll("prog", original);
    std::size_t put = 0;
    InjectFileFaultForTest(ENOSPC, 1, passing);
    const bool saved = RewriteProgramFile("prog", 90000, block, sizeof block, &put);
    const bool faulted = !FileFaultPendingForTest();
    InjectFileFaultForTest(0, 0);
    const int code = ClearIOResult();
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"prog"});
    if (!faulted) {
      EXPECT_TRUE(saved);
      std::string expected = original;
      expected.replace(90000, 3, "abc");
      EXPECT_EQ(ReadWholeText("prog"), expected);
      break;
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(code, 0);
    EXPECT_EQ(ReadWholeText("prog"), original);
  }
}

// A copy left by a save that was killed is removed at the next save; a copy
// that another save still holds open (locked) is left to it.
TEST(RewriteProgramFile, RemovesCopiesLeftByAStoppedSave) {
  TempDirectory dir;
  WriteAll("prog", "0123456789");
  WriteAll(".koru-settings-Ab12cd", PatternBytes());  // stale
  WriteAll(".koru-settings-busy01", "being written");
  WriteAll(".koru-settings-short", "not a copy's name");
  const int busy = ::open(".koru-settings-busy01", O_RDWR);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  const std::uint8_t block[2] = {'x', 'y'};
  std::size_t put = 0;
  ASSERT_TRUE(RewriteProgramFile("prog", 3, block, sizeof block, &put));
  EXPECT_EQ(ReadWholeText("prog"), "012xy56789");
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::vector<std::string>{".koru-settings-busy01", ".koru-settings-short", "prog"}));
  ::close(busy);
}

TEST(RewriteProgramFile, AMissingFileIsReported) {
  TempDirectory dir;
  const std::uint8_t block[1] = {'x'};
  std::size_t put = 0;
  EXPECT_FALSE(RewriteProgramFile("nothing", 0, block, 1, &put));
  // Resolving the name fails first, with file not found, before any copy is made.
  EXPECT_EQ(ClearIOResult(), 2);
}

}  // namespace
// A program file: filler, the installation area with settings block `block`
// (167 bytes), filler.
std::string ProgramWith(const std::string& head, const std::string& block,
                        const std::string& tail) {
  return head + static_cast<char>(kMarkerLength) + InstallationMarker() + ' ' + block + tail;
}

std::string Block(char fill) { return std::string(kProgramSettingsBytes, fill); }

TEST(InstallProgramFile, CarriesTheSettingsOfTheCopyItReplaces) {
  TempDirectory dir;
  const std::string build = ProgramWith("new program ", Block('d'), " new end");
  WriteAll("built", build);
  ASSERT_EQ(::mkdir("home", 0755), 0);
  std::string error;

  // No copy yet: the build as it is, runnable.
  ASSERT_EQ(InstallProgramFile("built", "home/koru", &error), InstallResult::kInstalled) << error;
  EXPECT_EQ(ReadWholeText("home/koru"), build);
  struct stat st;
  ASSERT_EQ(::stat("home/koru", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // An older copy with the user's settings, elsewhere in a longer file; and
  // the temporary file of an install that was stopped half-way.
  WriteAll("home/koru", ProgramWith("the old, longer program ", Block('u'), " old end"));
  WriteAll("home/.koru.koru-Ab12Cd", "half a program");
  ASSERT_EQ(::chmod("home/koru", 0750), 0);
  ASSERT_EQ(InstallProgramFile("built", "home/koru", &error), InstallResult::kInstalled) << error;
  const std::string carried = ProgramWith("new program ", Block('u'), " new end");
  EXPECT_EQ(ReadWholeText("home/koru"), carried);
  ASSERT_EQ(::stat("home/koru", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // Installed again from the same build: nothing is written.
  const ino_t inode = st.st_ino;
  EXPECT_EQ(InstallProgramFile("built", "home/koru", &error), InstallResult::kUnchanged);
  ASSERT_EQ(::stat("home/koru", &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(DirectoryEntries("home"), (std::vector<std::string>{"koru", "koru.LCK"}));

  // A link stays a link to the replaced file.
  WriteAll("built", ProgramWith("newer ", Block('d'), ""));
  ASSERT_EQ(::symlink("home/koru", "link"), 0);
  ASSERT_EQ(InstallProgramFile("built", "link", &error), InstallResult::kInstalled) << error;
  EXPECT_TRUE(std::filesystem::is_symlink("link"));
  EXPECT_EQ(ReadWholeText("home/koru"), ProgramWith("newer ", Block('u'), ""));
}

TEST(InstallProgramFile, ReplacesOnlyACopyOfTheProgramFromAProgramFile) {
  TempDirectory dir;
  const std::string build = ProgramWith("program ", Block('d'), "");
  struct Case {
    const char* what;
    std::string source;
    std::string target;  // "" = none
  };
  const Case cases[] = {
      {"the target is no copy of the program", build, "my own notes"},
      {"the target ends inside its block", build,
       std::string(1, static_cast<char>(kMarkerLength)) + InstallationMarker() + " short"},
      {"the source has no block", "no marker here", ""},
      {"the source has two", build + build, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll("built", c.source);
    std::filesystem::remove("koru");
    if (!c.target.empty()) WriteAll("koru", c.target);
    std::string error;
    EXPECT_EQ(InstallProgramFile("built", "koru", &error), InstallResult::kFailed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::filesystem::exists("koru"), !c.target.empty());
    if (!c.target.empty()) {
      EXPECT_EQ(ReadWholeText("koru"), c.target);
    }
    for (const std::string& name : DirectoryEntries(".")) {
      EXPECT_EQ(name.find(".koru-"), std::string::npos) << name;
    }
  }
  std::string error;
  EXPECT_EQ(InstallProgramFile("missing", "koru", &error), InstallResult::kFailed);
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace koru::platform
