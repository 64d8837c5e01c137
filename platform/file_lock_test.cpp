#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/headless.h"
#include "platform/process_test_support.h"

namespace koru::platform {
namespace {

using testing::OtherProcess;

// What another process gets when it tries the lock at path.
LockResult TriedElsewhere(const std::string& path) {
  OtherProcess other([&] {
    FileLock lock;
    return static_cast<int>(lock.TryLock(path));
  });
  return static_cast<LockResult>(other.result());
}

TEST(FileLock, AnotherProcessIsKeptOutUntilTheLastHolderLetsGo) {
  TempDirectory dir;
  FileLock first;
  ASSERT_EQ(first.TryLock("KORUPHON.LCK"), LockResult::kLocked);
  EXPECT_TRUE(PathExists("KORUPHON.LCK"));
  EXPECT_EQ(TriedElsewhere("KORUPHON.LCK"), LockResult::kInUse);
  // The same file by another path is the same lock, held twice here.
  FileLock second;
  EXPECT_EQ(second.TryLock(dir.path() + "/KORUPHON.LCK"), LockResult::kLocked);
  first.Unlock();
  EXPECT_FALSE(first.Locked());
  EXPECT_EQ(TriedElsewhere("KORUPHON.LCK"), LockResult::kInUse);
  // Moved, the lock stays held; destroyed, it goes.
  {
    FileLock moved = std::move(second);
    // A moved-from holder holds nothing: that is what is checked here.
    EXPECT_FALSE(second.Locked());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(TriedElsewhere("KORUPHON.LCK"), LockResult::kInUse);
  }
  EXPECT_EQ(TriedElsewhere("KORUPHON.LCK"), LockResult::kLocked);
  // Other lock files are other locks.
  ASSERT_EQ(first.TryLock("KORUPHON.LCK"), LockResult::kLocked);
  EXPECT_EQ(TriedElsewhere("KORUINS.LCK"), LockResult::kLocked);
}

TEST(FileLock, TheKernelLetsGoWhenTheHoldingProcessEnds) {
  TempDirectory dir;
  FileLock mine;
  {
    // The child ends without letting go (as a killed process would).
    OtherProcess other([] {
      static FileLock held;
      return static_cast<int>(held.TryLock("KORUGL.LCK"));
    });
    ASSERT_EQ(other.result(), static_cast<int>(LockResult::kLocked));
    EXPECT_EQ(mine.TryLock("KORUGL.LCK"), LockResult::kInUse);
    EXPECT_FALSE(mine.Locked());
  }
  EXPECT_EQ(mine.TryLock("KORUGL.LCK"), LockResult::kLocked);
  // The lock file stays where it is for the next lock.
  EXPECT_TRUE(PathExists("KORUGL.LCK"));
}

TEST(FileLock, AChildByForkDoesNotShareItsParentsLock) {
  TempDirectory dir;
  FileLock mine;
  ASSERT_EQ(mine.TryLock("KORUVEH.LCK"), LockResult::kLocked);
  OtherProcess child([] {
    FileLock lock;
    const LockResult inUse = lock.TryLock("KORUVEH.LCK");
    return inUse == LockResult::kInUse ? 1 : 0;
  });
  EXPECT_EQ(child.result(), 1);
}

TEST(FileLock, AStartedCommandDoesNotInheritTheLock) {
  TempDirectory dir;
  FileLock mine;
  ASSERT_EQ(mine.TryLock("KORUSGL.LCK"), LockResult::kLocked);
  // The pipe closes when the command has started (close-on-exec), so the
  // command is running before the lock is let go.
  int started[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  const pid_t command = ::fork();
  if (command == 0) {
    ::execl("/bin/sleep", "sleep", "2", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(command, 0);
  ::close(started[1]);
  char ignored;
  EXPECT_EQ(::read(started[0], &ignored, 1), 0);
  ::close(started[0]);
  mine.Unlock();
  EXPECT_EQ(TriedElsewhere("KORUSGL.LCK"), LockResult::kLocked);
  ::kill(command, SIGTERM);
  ::waitpid(command, nullptr, 0);
}

TEST(FileLock, WaitingTakesTheLockOnceTheHolderLetsGo) {
  TempDirectory dir;
  FileLock mine;
  {
    OtherProcess other([] {
      static FileLock held;
      return static_cast<int>(held.TryLock("koru.LCK"));
    });
    ASSERT_EQ(other.result(), static_cast<int>(LockResult::kLocked));
    EXPECT_EQ(mine.LockWaiting("koru.LCK", 30), LockResult::kInUse);
    std::thread ender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      other.End();
    });
    EXPECT_EQ(mine.LockWaiting("koru.LCK", 10000), LockResult::kLocked);
    ender.join();
  }
}

TEST(FileLock, ALockFileThatCannotBeMadeFailsWithItsCode) {
  TempDirectory dir;
  FileLock lock;
  ClearIOResult();
  EXPECT_EQ(lock.TryLock("missing/KORUPHON.LCK"), LockResult::kFailed);
  EXPECT_FALSE(lock.Locked());
  EXPECT_NE(ClearIOResult(), 0);
  // A lock file that may only be read still locks.
  {
    FileLock made;
    ASSERT_EQ(made.TryLock("KORUHOME.LCK"), LockResult::kLocked);
  }
  ASSERT_EQ(::chmod("KORUHOME.LCK", 0444), 0);
  EXPECT_EQ(lock.TryLock("KORUHOME.LCK"), LockResult::kLocked);
  EXPECT_EQ(TriedElsewhere("KORUHOME.LCK"), LockResult::kInUse);
}

TEST(FileLock, TheLockFileOfAName) {
  struct Case {
    const char* name;
    const char* lock;
  };
  for (Case c : {Case{"KORUSGL.DAT", "KORUSGL.LCK"}, Case{"KORUPHON", "KORUPHON.LCK"},
                 Case{"/home/ann/koru/koru", "/home/ann/koru/koru.LCK"},
                 Case{"dir.d/koru", "dir.d/koru.LCK"}, Case{".koru", ".koru.LCK"},
                 Case{"a/b.c.DB", "a/b.c.LCK"}}) {
    EXPECT_EQ(LockFileFor(c.name), c.lock) << c.name;
  }
}

}  // namespace
}  // namespace koru::platform
