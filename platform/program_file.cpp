#include "platform/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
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
  if (!FileClose(copy.file)) return false;
  if (!FileRename(copy.name, target)) return false;
  copy.renamed = true;  // and durable: the rename synced the directory
  return true;
}

std::string ProgramFileLock(const std::string& name) {
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return LockFileFor(name);
  const std::string target = real;
  std::free(real);
  return LockFileFor(target);
}

}  // namespace koru::platform
