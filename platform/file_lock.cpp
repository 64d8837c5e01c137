// Whole-file advisory locks (flock) on lock files, counted per process.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace koru::platform {

namespace {

// One lock file this process (or, after a fork, its parent) has locked.
struct HeldLock {
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;      // the descriptor that holds the kernel lock
  int count = 0;    // FileLock holders
  pid_t owner = 0;  // the process that took it
};

// Never destroyed: holders with static storage let go at the program's end,
// after every other static object may have gone.
std::vector<HeldLock>& held = *new std::vector<HeldLock>;

int OpenLockFile(const std::string& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    // A lock file that exists but may not be written is locked just as well
    // through a descriptor that only reads.
    if (errno == EACCES || errno == EROFS || errno == EPERM) {
      const int createErrno = errno;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) return fd;
      if (errno != ENOENT) return -1;
      errno = createErrno;
    }
    return -1;
  }
}

LockResult Fail(int err) {
  SetIOResult(DosErrorFromErrno(err, true));
  return LockResult::kFailed;
}

// The entry of this process for the lock file with st's device and inode,
// or -1.
int HeldSlot(const struct stat& st) {
  const pid_t self = ::getpid();
  for (std::size_t i = 0; i < held.size(); ++i) {
    const HeldLock& h = held[i];
    if (h.owner == self && h.count > 0 && h.device == st.st_dev && h.inode == st.st_ino) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

FileLock::~FileLock() { Unlock(); }

FileLock::FileLock(FileLock&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

LockResult FileLock::TryLock(const std::string& path) {
  Unlock();
  // A lock this process holds is only counted, without opening the file
  // again: where the kernel keeps such locks per process (a network file
  // system), closing a second descriptor would let go of the lock.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    const int slot = HeldSlot(st);
    if (slot >= 0) {
      ++held[static_cast<std::size_t>(slot)].count;
      slot_ = slot;
      return LockResult::kLocked;
    }
  }
  const int fd = OpenLockFile(path);
  if (fd < 0) return Fail(errno);
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(err);
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return LockResult::kInUse;
    return Fail(err);
  }
  const pid_t self = ::getpid();
  const HeldLock entry{st.st_dev, st.st_ino, fd, 1, self};
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i].owner == self && held[i].count == 0) {
      held[i] = entry;
      slot_ = static_cast<int>(i);
      return LockResult::kLocked;
    }
  }
  held.push_back(entry);
  slot_ = static_cast<int>(held.size() - 1);
  return LockResult::kLocked;
}

LockResult FileLock::LockWaiting(const std::string& path, int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const LockResult result = TryLock(path);
    if (result != LockResult::kInUse || std::chrono::steady_clock::now() >= until) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FileLock::Unlock() {
  if (slot_ < 0) return;
  HeldLock& h = held[static_cast<std::size_t>(slot_)];
  slot_ = -1;
  // A lock inherited through fork is the parent's: the child leaves it be.
  if (h.owner != ::getpid()) return;
  if (--h.count > 0) return;
  ::close(h.fd);  // the kernel lock goes with the last descriptor
  h.fd = -1;
}

bool HoldsLock(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && HeldSlot(st) >= 0;
}

std::string LockFileFor(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > start;
  return (hasExtension ? name.substr(0, dot) : name) + ".LCK";
}

}  // namespace koru::platform
