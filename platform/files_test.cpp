/*
 * Runs the file layer against real files and checks the DOS code a failure leaves behind. The code
 * stays pending until ClearIOResult takes it, so the tests read it straight after the failing
 * call, before another call is made. Relative names fall inside a TempDirectory, which removes the
 * files when the test ends.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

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

TEST(Files, FullDeviceIsDiskFull) {
  FileHandle f;
  // On Linux this device opens normally but fails writes with ENOSPC, which becomes 101.
  if (!FileOpen(f, "/dev/full", OpenMode::kReadWrite)) GTEST_SKIP() << "no /dev/full";
  std::size_t put = 0;
  EXPECT_FALSE(FileWriteAt(f, 0, "x", 1, &put));
  EXPECT_EQ(ClearIOResult(), 101);
  FileClose(f);
}

}  // namespace
}  // namespace koru::platform
