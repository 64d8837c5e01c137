// Files and file errors on POSIX descriptors: pread/pwrite at explicit
// offsets, fdatasync for commits, and the DOS error codes of failures.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>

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

int OpenRegularFile(const std::string& path, int flags, unsigned mode) {
  IgnoreFileSizeSignal();
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (errno == ENXIO) errno = EACCES;  // a FIFO without a reader, a device without its driver
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

constexpr std::size_t kTemporarySuffix = 6;

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + kTemporarySuffix ||
      name.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

int CreateTemporaryFile(const std::string& dir, const std::string& prefix, std::string* path) {
  static constexpr char kLetters[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = dir + "/" + prefix;
    for (std::size_t i = 0; i < kTemporarySuffix; ++i) name += kLetters[pick(random)];
    const int fd = OpenRegularFile(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);  // new: no one else can hold it
      *path = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void RemoveStaleTemporaries(const std::string& dir, const std::string& prefix) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  while (struct dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!IsTemporaryName(name, prefix)) continue;
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // A file still being written is locked by its writer; one nobody holds
    // was left by a run that stopped.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        SeamAllowsChange(path, false, false)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(listing);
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

void IgnoreFileSizeSignal() {
  static const bool ignored = [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGXFSZ, &sa, nullptr) == 0;
  }();
  (void)ignored;
}

bool FileFaultPendingForTest() { return internal::InjectedFaultPending(); }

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
    int fd = internal::OpenRegularFile(name, O_RDWR | O_CREAT | O_TRUNC);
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

bool FileOpen(FileHandle& file, const std::string& name, OpenMode mode) {
  file.name = name;
  file.fd = -1;
  const int flags = mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY;
  for (;;) {
    int fd = internal::OpenRegularFile(name, flags);
    if (fd >= 0) {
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

namespace {

// The file a replacement goes to: name, or the file a link of that name
// leads to. Sets *dir to its directory and *leaf to its name there.
std::string ReplacementTarget(const std::string& name, std::string* dir, std::string* leaf) {
  std::string target = name;
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(name.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::string::size_type slash = target.find_last_of('/');
  *dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  *leaf = slash == std::string::npos ? target : target.substr(slash + 1);
  return target;
}

// The permission bits a new file gets: 0644 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

}  // namespace

ReplaceResult ReplaceFile(const std::string& name, const void* bytes, std::size_t len) {
  std::string dir;
  std::string leaf;
  const std::string target = ReplacementTarget(name, &dir, &leaf);
  struct stat old;
  bool existed = false;
  for (;;) {
    if (::stat(target.c_str(), &old) == 0) {
      existed = true;
      break;
    }
    if (errno == ENOENT) break;
    if (!RetryAfter(errno, true)) return ReplaceResult::kNotCreated;
  }
  if (existed && !S_ISREG(old.st_mode)) {
    pendingCode = 5;  // a directory, FIFO or device is not replaced by a file
    return ReplaceResult::kNotCreated;
  }
  const std::string prefix = "." + leaf + ".koru-";
  internal::RemoveStaleTemporaries(dir, prefix);

  FileHandle temporary;
  std::string path;
  if (!internal::SeamAllowsChange(dir + "/" + prefix, true, false)) {
    // Stopped by the crash seam: nothing more reaches the disk.
    temporary.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    temporary.name = dir + "/" + prefix;
    if (temporary.fd < 0) return ReplaceResult::kNotCreated;
  } else {
    for (;;) {
      temporary.fd = internal::CreateTemporaryFile(dir, prefix, &path);
      if (temporary.fd >= 0) break;
      const int err = errno;
      if (!RetryAfter(err, true)) {
        if (err == ENOENT) pendingCode = 3;  // only the directory can be missing
        return ReplaceResult::kNotCreated;
      }
    }
    temporary.name = path;
  }
  // Removes the temporary file after a failure; the pending code stays the
  // failure's.
  auto fail = [&](ReplaceResult result) {
    if (temporary.fd >= 0) ::close(temporary.fd);
    if (!path.empty() && internal::SeamAllowsChange(path, false, false)) ::unlink(path.c_str());
    return result;
  };

  std::size_t put = 0;
  if (!FileWriteAt(temporary, 0, bytes, len, &put)) return fail(ReplaceResult::kNotWritten);
  if (put != len) {
    pendingCode = 101;
    return fail(ReplaceResult::kNotWritten);
  }
  if (!path.empty()) {
    // The file keeps its mode, and its owner where the rights allow it (a
    // user who may not give a file away keeps it as his own).
    const mode_t mode = existed ? (old.st_mode & 07777) : NewFileMode();
    if ((existed && ::fchown(temporary.fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) ||
        ::fchmod(temporary.fd, mode) != 0) {
      pendingCode = DosErrorFromErrno(errno, true);
      return fail(ReplaceResult::kNotWritten);
    }
  }
  if (!FileSync(temporary)) return fail(ReplaceResult::kNotWritten);
  // Renamed while still open, so its lock keeps RemoveStaleTemporaries of
  // another process off it up to the end.
  if (!FileRename(temporary.name, target)) return fail(ReplaceResult::kNotCreated);
  // In place and synced: a failing close is reported, though the new
  // content is on the disk.
  return FileClose(temporary) ? ReplaceResult::kReplaced : ReplaceResult::kNotClosed;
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
