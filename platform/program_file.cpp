#include "platform/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/files_internal.h"

namespace koru::platform {

namespace {

using InstallationBytes = std::array<std::uint8_t, kInstallationAreaBytes>;

// The area as delivered: the marker, the spare byte and the delivered
// settings (colours 0x01 0x13 0x1F 0x31 0x1E 0x4F 0x3E, beeper and chime on,
// printer type 1, label port 1, five return-address lines of 30 blanks),
// then the closing byte.
constexpr InstallationBytes DeliveredArea() {
  constexpr char kMarker[kMarkerLength + 1] = "VELD INSTALLATION AREA";
  constexpr std::uint8_t kSettingsHead[] = {0x01, 0x13, 0x1F, 0x31, 0x1E, 0x4F, 0x3E, 1, 1, 1, 1};
  constexpr std::size_t kAddressLines = 5;
  constexpr std::size_t kAddressLineMax = 30;
  InstallationBytes area{};
  std::size_t at = 0;
  area[at++] = kMarkerLength;
  for (std::size_t i = 0; i < kMarkerLength; ++i)
    area[at++] = static_cast<std::uint8_t>(kMarker[i]);
  area[at++] = 0x20;  // spare byte
  for (std::uint8_t b : kSettingsHead) area[at++] = b;
  for (std::size_t line = 0; line < kAddressLines; ++line) {
    area[at++] = kAddressLineMax;
    for (std::size_t i = 0; i < kAddressLineMax; ++i) area[at++] = ' ';
  }
  area[at++] = 0x20;  // closing byte
  return area;
}

static_assert(DeliveredArea().size() == kInstallationAreaBytes);
static_assert(DeliveredArea()[kInstallationAreaBytes - 1] == 0x20);

}  // namespace

// Writable and kept: the settings saver rewrites these bytes in the file, so
// the compiler must neither drop the array nor fold its values into code.
// Every read goes through a volatile pointer for the same reason.
__attribute__((used)) constinit InstallationBytes InstallationArea = DeliveredArea();

void ReadProgramSettings(std::uint8_t* out) {
  const volatile std::uint8_t* area = InstallationArea.data();
  for (std::size_t i = 0; i < kProgramSettingsBytes; ++i) out[i] = area[kSettingsOffset + i];
}

std::string InstallationMarker() {
  const volatile std::uint8_t* area = InstallationArea.data();
  std::string marker;
  for (std::size_t i = 0; i < kMarkerLength; ++i) marker += static_cast<char>(area[1 + i]);
  return marker;
}

std::string OwnProgramPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

namespace {

// Leaves the DOS code of errno pending and returns false.
bool FailWithErrno(bool writing) {
  SetIOResult(DosErrorFromErrno(errno, writing));
  return false;
}

// Runs call (true on success, errno set on failure) until it succeeds or its
// failure may not be retried, as every disk call of the file layer does: a
// read-only or failing disk raises the critical-error prompt, whose Retry
// repeats the call. False with the DOS code pending.
template <typename Call>
bool Attempt(bool writing, Call call) {
  for (;;) {
    if (!internal::InjectedFault() && call()) return true;
    if (!internal::RetryAfter(errno, writing)) return false;
  }
}

// The name of a copy being written is this and six random characters.
constexpr const char* kCopyPrefix = ".koru-settings-";

// The copy being written; removed again unless it was renamed into place.
struct PendingCopy {
  FileHandle file;
  std::string name;
  bool renamed = false;
  ~PendingCopy() {
    if (file.fd >= 0) ::close(file.fd);
    if (!name.empty() && !renamed) ::unlink(name.c_str());
  }
};

// Copies every byte of from into to.
bool CopyBytes(FileHandle& from, FileHandle& to) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> buffer(kChunk);
  for (std::int64_t at = 0;; at += static_cast<std::int64_t>(kChunk)) {
    std::size_t got = 0;
    if (!FileReadAt(from, at, buffer.data(), kChunk, &got)) return false;
    if (got == 0) return true;
    std::size_t put = 0;
    if (!FileWriteAt(to, at, buffer.data(), got, &put)) return false;
    if (got < kChunk) return true;
  }
}

}  // namespace

bool RewriteProgramFile(const std::string& name, std::int64_t offset, const std::uint8_t* bytes,
                        std::size_t len, std::size_t* put) {
  *put = 0;
  // A link stays a link: the copy goes beside the file it leads to.
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return FailWithErrno(false);
  const std::string target = real;
  std::free(real);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return FailWithErrno(false);
  if (!S_ISREG(st.st_mode)) {
    SetIOResult(5);
    return false;
  }
  // The copy replaces the file only where the file itself could be written:
  // a program file without write permission is read-only, as it would be to
  // a write in place, even though its directory would allow the rename.
  if (!Attempt(true, [&] { return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0; }))
    return false;
  const std::string::size_type slash = target.find_last_of('/');
  const std::string directory = slash == 0 ? "/" : target.substr(0, slash);

  FileHandle original;
  if (!FileOpen(original, target, OpenMode::kRead)) return false;
  PendingCopy copy;
  std::string pattern;
  int fd = -1;
  // Copies left by a save that was stopped (a kill, a power cut) go first;
  // a copy another save is still writing is locked and stays.
  internal::RemoveStaleTemporaries(directory, kCopyPrefix);
  if (!Attempt(true, [&] {
        fd = internal::CreateTemporaryFile(directory, kCopyPrefix, &pattern);
        return fd >= 0;
      })) {
    FileClose(original);
    return false;
  }
  copy.name = pattern;
  copy.file.fd = fd;
  copy.file.name = pattern;

  const bool copied = CopyBytes(original, copy.file);
  FileClose(original);
  if (!copied) return false;
  if (!FileWriteAt(copy.file, offset, bytes, len, put)) return false;
  // The file keeps its owner where the rights allow it; a user who may not
  // give the file away leaves the copy his own (EPERM is no error).
  const int copyFd = copy.file.fd;
  if (!Attempt(true, [&] { return ::fchown(copyFd, st.st_uid, st.st_gid) == 0 || errno == EPERM; }))
    return false;
  if (!Attempt(true, [&] { return ::fchmod(copyFd, st.st_mode & 07777) == 0; })) return false;
  if (!Attempt(true, [&] { return ::fsync(copyFd) == 0; })) return false;
  // Renamed while still open: its lock keeps another save's removal of
  // stale copies off it up to the end.
  if (!FileRename(copy.name, target)) return false;
  copy.renamed = true;  // and durable: the rename synced the directory
  return FileClose(copy.file);
}

namespace {

// The whole file, or false with errno set.
bool ReadAll(const std::string& name, std::string& bytes) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Writes bytes to a new file beside target (in directory, "" for the
// current one), with mode, syncs it and renames it over target; false with
// errno set, and no copy left. The temporary file is named as ReplaceFile
// names its own, so one left by a run stopped half-way is removed by the
// next replacement of the file, by either.
bool ReplaceWith(const std::string& target, const std::string& directory, const std::string& bytes,
                 mode_t mode) {
  std::string dir = directory.empty() ? "." : directory.substr(0, directory.size() - 1);
  if (dir.empty()) dir = "/";
  const std::string prefix = "." + target.substr(target.find_last_of('/') + 1) + ".koru-";
  internal::RemoveStaleTemporaries(dir, prefix);
  std::string pattern;
  const int fd = internal::CreateTemporaryFile(dir, prefix, &pattern);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    ok = n > 0;
    if (ok) at += static_cast<std::size_t>(n);
  }
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // Renamed while still open, and so still locked: another replacement's
  // removal of stale temporaries passes it over until it is in place. Once
  // synced, closing it can lose nothing.
  ok = ok && ::rename(pattern.c_str(), target.c_str()) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(pattern.c_str());
    errno = err;
    return false;
  }
  // The new name survives a power loss once the directory is synced.
  const int dirFd =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

// Offsets of the marker in bytes.
std::vector<std::size_t> MarkerPlaces(const std::string& bytes, const std::string& marker) {
  std::vector<std::size_t> places;
  for (std::size_t at = bytes.find(marker); at != std::string::npos;
       at = bytes.find(marker, at + 1)) {
    places.push_back(at);
  }
  return places;
}

InstallResult Refuse(std::string* error, const std::string& why) {
  *error = why;
  return InstallResult::kFailed;
}

InstallResult RefuseWithErrno(std::string* error, const std::string& what) {
  return Refuse(error, what + ": " + std::strerror(errno));
}

}  // namespace

InstallResult InstallProgramFile(const std::string& source, const std::string& target,
                                 std::string* error) {
  const std::string marker = InstallationMarker();
  std::string program;
  if (!ReadAll(source, program)) return RefuseWithErrno(error, "cannot read " + source);
  const std::vector<std::size_t> own = MarkerPlaces(program, marker);
  if (own.size() != 1) return Refuse(error, source + " holds no single settings block");
  const std::size_t ownBlock = own[0] + kMarkerLength + 1;
  if (ownBlock + kProgramSettingsBytes > program.size()) {
    return Refuse(error, source + " ends inside its settings block");
  }

  // A link stays a link: the file it leads to is replaced.
  std::string file = target;
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    file = real;
    std::free(real);
  }
  FileLock lock;
  switch (lock.LockWaiting(ProgramFileLock(file), kProgramFileWaitMs)) {
    case LockResult::kLocked:
      break;
    case LockResult::kInUse:
      return Refuse(error, target + " is in use by another copy of the program");
    case LockResult::kFailed:
      ClearIOResult();
      return Refuse(error, "cannot lock " + ProgramFileLock(file));
  }

  mode_t mode = 0755;
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Refuse(error, target + " is not a file");
    mode = st.st_mode & 07777;
    std::string old;
    if (!ReadAll(file, old)) return RefuseWithErrno(error, "cannot read " + target);
    const std::vector<std::size_t> places = MarkerPlaces(old, marker);
    if (places.empty()) {
      return Refuse(error, target + " is not a copy of the program (no settings block)");
    }
    const std::size_t oldBlock = places[0] + kMarkerLength + 1;
    if (oldBlock + kProgramSettingsBytes > old.size()) {
      return Refuse(error, target + " ends inside its settings block");
    }
    program.replace(ownBlock, kProgramSettingsBytes, old, oldBlock, kProgramSettingsBytes);
    if (program == old) return InstallResult::kUnchanged;
  } else if (errno != ENOENT) {
    return RefuseWithErrno(error, "cannot use " + target);
  }
  const std::string directory = file.substr(0, file.find_last_of('/') + 1);
  if (!ReplaceWith(file, directory, program, mode)) {
    return RefuseWithErrno(error, "cannot write " + target);
  }
  return InstallResult::kInstalled;
}

std::string ProgramFileLock(const std::string& name) {
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return LockFileFor(name);
  const std::string target = real;
  std::free(real);
  return LockFileFor(target);
}

}  // namespace koru::platform
