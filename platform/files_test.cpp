#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/headless.h"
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
  ClearIOResult();
  FileHandle f;
  EXPECT_FALSE(FileOpen(f, "NOFILE.DB", OpenMode::kReadWrite));
  EXPECT_EQ(ClearIOResult(), 2);
  EXPECT_EQ(ClearIOResult(), 0);  // read once
  EXPECT_FALSE(FileOpen(f, "NODIR/NOFILE.DB", OpenMode::kRead));
  EXPECT_EQ(ClearIOResult(), 3);
  EXPECT_FALSE(FileCreate(f, "NODIR/NEW.DB"));
  EXPECT_EQ(ClearIOResult(), 3);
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
  const std::uint64_t dirSyncs = StoredCounters.dirSyncs;
  EXPECT_TRUE(FileRename("DATA.BIN", "MOVED.BIN"));
  EXPECT_EQ(StoredCounters.dirSyncs - dirSyncs, 1u);  // the new name made durable
  EXPECT_FALSE(PathExists("DATA.BIN"));
  EXPECT_TRUE(FileDelete("MOVED.BIN"));
  EXPECT_FALSE(FileDelete("MOVED.BIN"));
  EXPECT_EQ(ClearIOResult(), 2);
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

// A FIFO in the place of a database's journal does not stop the open: it is
// an error like any file that cannot be read.
TEST(Files, AFifoForAJournalIsAnError) {
  TempDirectory dir;
  ASSERT_EQ(::mkfifo("KORUPHON.JNL", 0644), 0);
  const int status = InChild([] {
    FileHandle f;
    ClearIOResult();
    const bool opened = StoredFileCreate(f, "KORUPHON.DB", 16, StoredWrites::kJournaled);
    return !opened && ClearIOResult() == 5 ? 0 : 1;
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
