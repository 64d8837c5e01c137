#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/journal.h"
#include "platform/stored_files.h"

namespace koru::platform {
namespace {

TEST(Files, ErrnoBecomesTheDosCode) {
  struct Case {
    int err;
    bool writing;
    int code;
  };
  for (Case c : {Case{ENOENT, false, 2}, Case{ENOTDIR, false, 3}, Case{EMFILE, false, 4},
                 Case{ENFILE, false, 4}, Case{EACCES, false, 5}, Case{EPERM, true, 5},
                 Case{EISDIR, false, 5}, Case{ENOSPC, true, 101}, Case{EFBIG, true, 101},
                 Case{EDQUOT, true, 101}, Case{0, true, 0}}) {
    EXPECT_EQ(DosErrorFromErrno(c.err, c.writing), c.code) << std::strerror(c.err);
  }
}

TEST(Files, FailuresLeaveTheirCodePending) {
  TempDirectory dir;
  // The pending code can outlive a test, so one left by an earlier test is dropped first.
  ClearIOResult();
  FileHandle f;
  EXPECT_FALSE(FileOpen(f, "NOFILE.DB", OpenMode::kReadWrite));
  EXPECT_EQ(ClearIOResult(), 2);
  EXPECT_EQ(ClearIOResult(), 0);  // read once
  EXPECT_FALSE(FileOpen(f, "NODIR/NOFILE.DB", OpenMode::kRead));
  EXPECT_EQ(ClearIOResult(), 3);
  EXPECT_FALSE(FileCreate(f, "NODIR/NEW.DB"));
  EXPECT_EQ(ClearIOResult(), 3);
  // A plain read-only open() of a directory succeeds on POSIX systems, so the file layer has to
  // refuse it itself.
  EXPECT_FALSE(FileOpen(f, ".", OpenMode::kRead));
  EXPECT_EQ(ClearIOResult(), 5);
  EXPECT_EQ(f.fd, -1);
  std::size_t got = 0;
  char byte = 0;
  EXPECT_FALSE(FileReadAt(f, 0, &byte, 1, &got));
  EXPECT_EQ(ClearIOResult(), 103);  // not open
}

TEST(Files, WritesReadsAndShortReadsAtOffsets) {
  TempDirectory dir;
  FileHandle f;
  ASSERT_TRUE(FileCreate(f, "DATA.BIN"));
  std::size_t put = 0;
  // Six bytes at offset 10 of an empty file make it 16 long, so the read at 12 below gets 16 - 12
  // = 4 bytes.
  ASSERT_TRUE(FileWriteAt(f, 10, "abcdef", 6, &put));
  EXPECT_EQ(put, 6u);
  EXPECT_EQ(FileSize(f), 16);
  char buffer[8] = {};
  std::size_t got = 0;
  ASSERT_TRUE(FileReadAt(f, 12, buffer, 8, &got));  // past the end: a short read, no error
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, got), "cdef");
  EXPECT_EQ(ClearIOResult(), 0);
  EXPECT_TRUE(FileSync(f));
  EXPECT_TRUE(FileClose(f));
  EXPECT_FALSE(FileClose(f));
  EXPECT_EQ(ClearIOResult(), 103);
  // The counter is shared by the whole process, so only its growth is compared.
  const std::uint64_t dirSyncs = StoredCounters.dirSyncs;
  EXPECT_TRUE(FileRename("DATA.BIN", "MOVED.BIN"));
  EXPECT_EQ(StoredCounters.dirSyncs - dirSyncs, 1u);  // the new name made durable
  EXPECT_FALSE(PathExists("DATA.BIN"));
  EXPECT_TRUE(FileDelete("MOVED.BIN"));
  EXPECT_FALSE(FileDelete("MOVED.BIN"));
  EXPECT_EQ(ClearIOResult(), 2);
}

std::string Slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ReplaceFile: a link stays a link to the changed file, a new file gets the
// usual mode, and a temporary file left by a stopped save goes while one
// another save holds (locked) stays.
TEST(Files, ReplaceFileKeepsLinksAndRemovesStaleTemporaries) {
  TempDirectory dir;
  ASSERT_EQ(::mkdir("real", 0755), 0);
  std::ofstream("real/NOTE.TXT") << "old";
  ASSERT_EQ(::symlink("real/NOTE.TXT", "NOTE.TXT"), 0);
  std::ofstream("real/.NOTE.TXT.koru-Stale1") << "left by a kill";
  std::ofstream("real/.NOTE.TXT.koru-Busy01") << "being written";
  const int busy = ::open("real/.NOTE.TXT.koru-Busy01", O_RDONLY);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  EXPECT_EQ(ReplaceFile("NOTE.TXT", "new", 3), ReplaceResult::kReplaced);
  struct stat st;
  ASSERT_EQ(::lstat("NOTE.TXT", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Slurp("real/NOTE.TXT"), "new");
  ::close(busy);
  std::filesystem::current_path("real");
  EXPECT_EQ(Entries(), (std::vector<std::string>{".NOTE.TXT.koru-Busy01", "NOTE.TXT"}));

  const mode_t mask = ::umask(077);
  EXPECT_EQ(ReplaceFile("NEW.TXT", "x", 1), ReplaceResult::kReplaced);
  ::umask(mask);
  ASSERT_EQ(::stat("NEW.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::filesystem::current_path(dir.path());
}

// Runs body in a child process, ended by SIGALRM when it waits longer than
// five seconds; returns the child's wait status.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(5);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// The program's own files are regular files: a directory, FIFO or device in
// the place of one is refused at once (DOS code 5), without waiting for a
// writer to open the FIFO.
TEST(Files, OnlyRegularFilesAreOpened) {
  TempDirectory dir;
  ASSERT_EQ(::mkfifo("LETTER.TXT", 0644), 0);
  ASSERT_EQ(::mkdir("SUB.DB", 0755), 0);
  const int status = InChild([] {
    int failures = 0;
    for (const char* name : {"LETTER.TXT", "SUB.DB", "/dev/null", "/dev/full"}) {
      FileHandle f;
      ClearIOResult();
      if (FileOpen(f, name, OpenMode::kRead) || ClearIOResult() != 5) ++failures;
      if (FileOpen(f, name, OpenMode::kReadWrite) || ClearIOResult() != 5) ++failures;
      if (FileCreate(f, name) || ClearIOResult() != 5) ++failures;
      if (StoredFileOpen(f, name, 16) || ClearIOResult() != 5) ++failures;
    }
    return failures;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "stopped waiting on a FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A FIFO in the place of a database's journal stops nothing: the open and a
// commit finish without waiting for a writer of the FIFO.
TEST(Files, AFifoForAJournalIsNoWait) {
  TempDirectory dir;
  ASSERT_EQ(::mkfifo("KORUPHON.JNL", 0644), 0);
  const int status = InChild([] {
    FileHandle f;
    if (StoredFileCreate(f, "KORUPHON.DB", 16, StoredWrites::kJournaled)) {
      std::size_t put = 0;
      FileWriteAt(f, 0, "0123456789abcdef", 16, &put);
      FileSync(f);
      FileClose(f);
    }
    ClearIOResult();
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "stopped waiting on a FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A write beyond the file-size limit (ulimit -f) fails as a full disk does,
// instead of ending the program with SIGXFSZ.
TEST(Files, AWriteBeyondTheFileSizeLimitIsDiskFull) {
  TempDirectory dir;
  const int status = InChild([] {
    struct rlimit limit {
      4096, 4096
    };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    FileHandle f;
    if (!FileCreate(f, "BIG.DAT")) return 3;
    const std::string bytes(8192, 'x');
    std::size_t put = 0;
    const bool written = FileWriteAt(f, 0, bytes.data(), bytes.size(), &put);
    return !written && ClearIOResult() == 101 ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace koru::platform
