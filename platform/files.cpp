// Files and file errors on POSIX descriptors: pread/pwrite at explicit
// offsets, fdatasync for commits, and the DOS error codes of failures.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files_internal.h"

namespace koru::platform {

namespace {

int pendingCode = 0;
CriticalHandler criticalHandler = nullptr;
int injectedErrno = 0;
int injectedCount = 0;
int injectedPassing = 0;  // calls let through before the faults

// DOS critical-error codes of the device faults a disk call can meet.
constexpr int kCriticalWriteProtect = 0;
constexpr int kCriticalWriteFault = 10;
constexpr int kCriticalReadFault = 11;

}  // namespace

namespace internal {

bool InjectedFault() {
  if (injectedCount <= 0) return false;
  if (injectedPassing > 0) {
    --injectedPassing;
    return false;
  }
  --injectedCount;
  errno = injectedErrno;
  return true;
}

bool InjectedFaultPending() { return injectedCount > 0; }

bool RetryAfter(int err, bool writing) {
  if (err == EINTR) return true;
  if ((err == EIO || err == EROFS) && criticalHandler != nullptr) {
    int code =
        err == EROFS ? kCriticalWriteProtect : (writing ? kCriticalWriteFault : kCriticalReadFault);
    if (criticalHandler(code, std::string())) return true;
  }
  pendingCode = DosErrorFromErrno(err, writing);
  return false;
}

void DistinguishMissingPath(const std::string& name) {
  if (pendingCode != 2) return;
  std::string::size_type slash = name.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  struct stat st;
  if (::stat(name.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) pendingCode = 3;
}

}  // namespace internal

using internal::DistinguishMissingPath;
using internal::InjectedFault;
using internal::RetryAfter;

int ClearIOResult() {
  int code = pendingCode;
  pendingCode = 0;
  return code;
}

void SetIOResult(int code) { pendingCode = code; }

int DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EXDEV:
      return 17;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return writing ? 101 : 25;
    case EINVAL:
      return 1;
    default:
      return writing ? 29 : 30;  // DOS write fault / read fault
  }
}

void SetCriticalHandler(CriticalHandler handler) { criticalHandler = handler; }

void InjectFileFaultForTest(int err, int count, int passing) {
  injectedErrno = err;
  injectedCount = count;
  injectedPassing = passing;
}

CriticalHandler GetCriticalHandler() { return criticalHandler; }

bool FileCreate(FileHandle& file, const std::string& name) {
  file.name = name;
  file.fd = -1;
  if (!internal::SeamAllowsChange(name, true, false)) {
    // Stopped by the crash seam: a handle on which nothing reaches the disk.
    file.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return file.fd >= 0;
  }
  for (;;) {
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      file.fd = fd;
      return true;
    }
    int err = errno;
    if (!RetryAfter(err, true)) {
      if (err == ENOENT) pendingCode = 3;  // creating: only the directory can be missing
      return false;
    }
  }
}

bool FileCreateOwn(FileHandle& file, const std::string& name) {
  file.name = name;
  file.fd = -1;
  if (!internal::SeamAllowsChange(name, true, false)) {
    file.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return file.fd >= 0;
  }
  for (;;) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      if (!RetryAfter(errno, true)) return false;
      continue;
    }
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      file.fd = fd;
      return true;
    }
    int err = errno;
    if (!RetryAfter(err, true)) {
      if (err == ENOENT) pendingCode = 3;
      return false;
    }
  }
}

bool FileOpen(FileHandle& file, const std::string& name, OpenMode mode) {
  file.name = name;
  file.fd = -1;
  int flags = (mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  for (;;) {
    int fd = ::open(name.c_str(), flags);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        pendingCode = 5;
        return false;
      }
      file.fd = fd;
      return true;
    }
    if (!RetryAfter(errno, mode == OpenMode::kReadWrite)) {
      DistinguishMissingPath(name);
      return false;
    }
  }
}

bool FileReadAt(FileHandle& file, std::int64_t offset, void* buffer, std::size_t len,
                std::size_t* got) {
  *got = 0;
  if (file.fd < 0) {
    pendingCode = 103;  // file not open
    return false;
  }
  if (file.stored >= 0) return internal::StoredRead(file, offset, buffer, len, got);
  auto* out = static_cast<unsigned char*>(buffer);
  while (*got < len) {
    ssize_t r = InjectedFault() ? -1
                                : ::pread(file.fd, out + *got, len - *got,
                                          offset + static_cast<std::int64_t>(*got));
    if (r > 0) {
      *got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      return true;  // end of file: a short read is not an error here
    } else if (!RetryAfter(errno, false)) {
      return false;
    }
  }
  return true;
}

bool FileWriteAt(FileHandle& file, std::int64_t offset, const void* buffer, std::size_t len,
                 std::size_t* put) {
  *put = 0;
  if (file.fd < 0) {
    pendingCode = 103;
    return false;
  }
  if (file.stored >= 0) return internal::StoredWrite(file, offset, buffer, len, put);
  if (!internal::SeamAllowsChange(file.name, true, false)) {
    *put = len;
    return true;
  }
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (*put < len) {
    ssize_t w = InjectedFault() ? -1
                                : ::pwrite(file.fd, in + *put, len - *put,
                                           offset + static_cast<std::int64_t>(*put));
    if (w > 0) {
      *put += static_cast<std::size_t>(w);
    } else if (w == 0) {
      pendingCode = 101;
      return false;
    } else if (!RetryAfter(errno, true)) {
      return false;
    }
  }
  return true;
}

std::int64_t FileSize(FileHandle& file) {
  if (file.fd < 0) {
    pendingCode = 103;
    return -1;
  }
  if (file.stored >= 0) return internal::StoredSize(file);
  struct stat st;
  for (;;) {
    if (::fstat(file.fd, &st) == 0) return static_cast<std::int64_t>(st.st_size);
    if (!RetryAfter(errno, false)) return -1;
  }
}

bool FileSync(FileHandle& file) {
  if (file.fd < 0) {
    pendingCode = 103;
    return false;
  }
  if (file.stored >= 0) return internal::StoredSync(file);
  if (!internal::SeamAllowsChange(file.name, false, true)) return true;
  for (;;) {
    if (::fdatasync(file.fd) == 0) return true;
    if (errno == EINVAL || errno == EROFS) return true;  // a file that cannot be synced
    if (!RetryAfter(errno, true)) return false;
  }
}

bool FileClose(FileHandle& file) {
  if (file.fd < 0) {
    pendingCode = 103;
    return false;
  }
  if (file.stored >= 0) return internal::StoredClose(file);
  int fd = file.fd;
  file.fd = -1;
  // The descriptor is released even when close reports an error; repeating
  // close would be unsafe, so the error is only reported.
  if (::close(fd) != 0 && errno != EINTR) {
    pendingCode = DosErrorFromErrno(errno, true);
    return false;
  }
  return true;
}

bool FileDelete(const std::string& name) {
  if (!internal::StoredForget(name)) return false;
  if (!internal::SeamAllowsChange(name, false, false)) return true;
  for (;;) {
    if (::unlink(name.c_str()) == 0) return true;
    if (!RetryAfter(errno, true)) return false;
  }
}

// A rename is made durable before it returns: callers rename a finished
// file into place and then act on it being there (a replacement marker
// deleted, a definition in use), which a power loss must not undo.
bool FileRename(const std::string& from, const std::string& to) {
  if (!internal::StoredForget(from) || !internal::StoredForget(to)) return false;
  if (!internal::SeamAllowsChange(from, false, false)) return true;
  for (;;) {
    if (::rename(from.c_str(), to.c_str()) == 0) break;
    if (!RetryAfter(errno, true)) return false;
  }
  internal::SyncDirectoryOf(to);
  return true;
}

bool IsDirectory(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

}  // namespace koru::platform
