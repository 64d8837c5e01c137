#include "exchange/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exchange/exchange_database.h"

namespace koru::exchange {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool WriteOutput(const std::string& path, const std::string& bytes) {
  if (path.empty()) {
    if (!WriteAll(STDOUT_FILENO, bytes)) {
      ReportError(std::string("cannot write to standard output: ") + std::strerror(errno));
      return false;
    }
    return true;
  }
  std::string name = path + ".tmp-XXXXXX";
  std::vector<char> temp(name.begin(), name.end());
  temp.push_back('\0');
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    ReportError("cannot create " + path + ": " + std::strerror(errno));
    return false;
  }
  name = temp.data();
  // mkstemp makes the file private. A file written over keeps its own mode
  // (an export its owner made private stays private); a new one gets the
  // usual mode.
  struct stat old;
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    fchmod(fd, old.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    ReportError("cannot write " + path + ": " + std::strerror(written ? errno : writeError));
    unlink(name.c_str());
    return false;
  }
  if (rename(name.c_str(), path.c_str()) != 0) {
    ReportError("cannot write " + path + ": " + std::strerror(errno));
    unlink(name.c_str());
    return false;
  }
  const int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool ReadInput(const std::string& path, std::string* bytes) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    ReportError("cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  bytes->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ReportError("cannot read " + path + ": " + std::strerror(errno));
      if (!standardInput) close(fd);
      return false;
    }
    if (got == 0) break;
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
  if (!standardInput) close(fd);
  return true;
}

}  // namespace koru::exchange
