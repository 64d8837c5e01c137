#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace koru::platform {

namespace {

// Matches one part (base or extension) of a name against the same part of a
// mask.
bool MatchPart(const std::string& name, const std::string& mask) {
  std::size_t i = 0;
  for (std::size_t m = 0; m < mask.size(); ++m) {
    const char c = mask[m];
    if (c == '*') return true;
    if (c == '?') {
      // At the end of the name a ? uses up nothing, so A? accepts A; a literal after it still
      // fails for want of a character.
      if (i < name.size()) ++i;
      continue;
    }
    if (i >= name.size()) return false;
    if (std::toupper(static_cast<unsigned char>(c)) !=
        std::toupper(static_cast<unsigned char>(name[i]))) {
      return false;
    }
    ++i;
  }
  // Leftover characters mean no match: ABC against A? stops with i at 2 of 3.
  return i == name.size();
}

// A leading dot counts too: .profile has an empty base and the extension profile.
void SplitAtLastDot(const std::string& text, std::string* base, std::string* extension) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) {
    *base = text;
    extension->clear();
  } else {
    *base = text.substr(0, dot);
    *extension = text.substr(dot + 1);
  }
}

}  // namespace

std::vector<std::string> ListFiles(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    const std::string path = (directory.empty() ? std::string(".") : directory) + "/" + name;
    // stat follows symbolic links, so a link to a regular file is listed, while a dangling link
    // fails here and is skipped.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  std::string nameBase, nameExt, maskBase, maskExt;
  SplitAtLastDot(name, &nameBase, &nameExt);
  SplitAtLastDot(mask, &maskBase, &maskExt);
  return MatchPart(nameBase, maskBase) && MatchPart(nameExt, maskExt);
}

bool MakeDirectory(const std::string& name) {
  if (!internal::SeamAllowsChange(name, false, false)) return true;
  for (;;) {
    if (::mkdir(name.c_str(), 0755) == 0) return true;
    if (!internal::RetryAfter(errno, true)) return false;
  }
}

bool RemoveDirectory(const std::string& name) {
  if (!internal::SeamAllowsChange(name, false, false)) return true;
  for (;;) {
    if (::rmdir(name.c_str()) == 0) return true;
    if (!internal::RetryAfter(errno, true)) return false;
  }
}

bool SyncDirectory(const std::string& name) {
  int fd = -1;
  for (;;) {
    fd = ::open(name.empty() ? "." : name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) break;
    if (!internal::RetryAfter(errno, false)) return false;
  }
  bool ok = true;
  for (;;) {
    if (::fsync(fd) == 0) break;
    if (!internal::RetryAfter(errno, true)) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

namespace {

bool renameFlagRefusedForTest = false;

// The rename for a file system that refuses RENAME_NOREPLACE (network file
// systems answer EINVAL, old kernels ENOSYS). A file gets a second name
// (link fails with EEXIST when to exists, so nothing is replaced) and loses
// the first. A directory cannot be linked, nor can a file on a file system
// without links: for those to is checked to be absent and then renamed,
// which leaves a small window in which another process could create to
// between the check and the rename. 0, or -1 with errno set.
int RenameWithoutFlag(const std::string& from, const std::string& to) {
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return -1;
  if (!S_ISDIR(info.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return 0;
      const int err = errno;
      ::unlink(to.c_str());
      errno = err;
      return -1;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return -1;
  }
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::rename(from.c_str(), to.c_str());
}

int RenameExclusive(const std::string& from, const std::string& to) {
  int result = -1;
  if (renameFlagRefusedForTest) {
    errno = EINVAL;
  } else {
    result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  }
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) result = RenameWithoutFlag(from, to);
  return result;
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (!internal::SeamAllowsChange(from, false, false)) return true;
  for (;;) {
    if (RenameExclusive(from, to) == 0) break;
    if (errno == EEXIST) {
      SetIOResult(5);
      return false;
    }
    if (!internal::RetryAfter(errno, true)) return false;
  }
  const std::string::size_type slash = to.find_last_of('/');
  return SyncDirectory(slash == std::string::npos ? "." : to.substr(0, slash == 0 ? 1 : slash));
}

void RefuseNoReplaceFlagForTest(bool refuse) { renameFlagRefusedForTest = refuse; }

}  // namespace koru::platform
