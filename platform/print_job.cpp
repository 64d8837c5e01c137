// Print jobs of the rendered destinations and the files they are written to.
#include "platform/print_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/print_pdf.h"

namespace koru::platform {

namespace {

constexpr const char* kPdfPrefix = "pdf";
constexpr const char* kTextPrefix = "text";
constexpr mode_t kFileMode = 0644;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The letters mkstemp puts in place of a pattern's XXXXXX.
constexpr std::size_t kTemporarySuffix = 6;
// A temporary file this much older than now, and locked by no job, was left
// by a job that never ended.
constexpr std::time_t kStaleSeconds = 60;

// Removes the temporary files of jobs that never ended (the program was
// killed, or the machine stopped, while they printed): the files in
// directory named prefix + six letters that are older than a minute and
// that no job holds locked. A job of another copy of the program holds its
// file locked while it prints.
void RemoveStaleTemporaries(const std::string& directory, const std::string& prefix) {
  DIR* d = ::opendir(directory.c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + kTemporarySuffix ||
        name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string path = directory + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + kStaleSeconds < now &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(d);
}

// Makes a new temporary file from a mkstemp pattern, locked for the job,
// after removing those jobs that never ended left in its place. -1 with
// errno set.
int MakeTemporary(std::string* pattern) {
  const std::size_t slash = pattern->rfind('/');
  RemoveStaleTemporaries(
      pattern->substr(0, slash),
      pattern->substr(slash + 1, pattern->size() - slash - 1 - kTemporarySuffix));
  int fd = -1;
  do {
    fd = ::mkostemp(pattern->data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::fchmod(fd, kFileMode);
    ::flock(fd, LOCK_EX | LOCK_NB);
  }
  return fd;
}

void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives the temporary file a name of its own in the directory, never taking
// a name in use. False with errno set.
bool NameInDirectory(const JobFile& file) {
  for (int attempt = 1;; ++attempt) {
    const std::string name =
        file.directory + "/" + JobFileName(file.started, file.extension, attempt);
    if (::link(file.temporary.c_str(), name.c_str()) == 0) {
      ::unlink(file.temporary.c_str());
      return true;
    }
    if (errno == EEXIST) continue;
    // A file system without hard links: a rename that refuses to replace.
    if (::renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) ==
        0) {
      return true;
    }
    if (errno != EEXIST) return false;
  }
}

}  // namespace

bool ParseRenderedDestination(std::string_view destination, RenderedDestination* out) {
  for (const char* prefix : {kPdfPrefix, kTextPrefix}) {
    const std::string_view p(prefix);
    if (destination.size() <= p.size() || destination.substr(0, p.size()) != p) continue;
    const char separator = destination[p.size()];
    if (separator != ':' && separator != '|') continue;
    out->format = prefix == kPdfPrefix ? RenderedFormat::kPdf : RenderedFormat::kText;
    out->pipe = separator == '|';
    out->target = std::string(destination.substr(p.size() + 1));
    return true;
  }
  return false;
}

std::string JobFileName(const DateTime& started, const std::string& extension, int attempt) {
  char name[64];
  int n = std::snprintf(name, sizeof name, "koru-%04d%02d%02d-%02d%02d%02d", started.year % 10000,
                        started.month % 100, started.day % 100, started.hour % 100,
                        started.minute % 100, started.second % 100);
  if (attempt > 1) std::snprintf(name + n, sizeof name - n, "-%d", attempt);
  return name + extension;
}

// ============================================================================
// The job
// ============================================================================

struct PrintJob::Sinks {
  std::unique_ptr<PdfPageSink> pdf;
  std::unique_ptr<TextPageSink> text;
  std::unique_ptr<PrintRenderer> renderer;
};

PrintJob::PrintJob(RenderedFormat format, PrinterLanguage language, PrintForm form, PageSize paper)
    : paper_(form == PrintForm::kLabel ? kLabelStock : paper), sinks_(std::make_unique<Sinks>()) {
  assert(format != RenderedFormat::kPdf || PdfFontAvailable());
  PageSink* sink = nullptr;
  if (format == RenderedFormat::kPdf) {
    sinks_->pdf = std::make_unique<PdfPageSink>(&output_);
    sink = sinks_->pdf.get();
  } else {
    sinks_->text = std::make_unique<TextPageSink>(&output_);
    sink = sinks_->text.get();
  }
  sinks_->renderer = std::make_unique<PrintRenderer>(language, form, paper, sink);
}

PrintJob::~PrintJob() = default;

void PrintJob::Feed(const char* data, std::size_t len) {
  if (len == 0 || finished_) return;
  started_ = true;
  sinks_->renderer->Feed(std::string_view(data, len));
}

bool PrintJob::Finish() {
  if (finished_) return finishedWell_;
  finished_ = true;
  sinks_->renderer->Finish();
  finishedWell_ = sinks_->pdf == nullptr || sinks_->pdf->Finish(paper_);
  return finishedWell_;
}

// ============================================================================
// The spool
// ============================================================================

namespace {

// A new temporary file that has no name: O_TMPFILE where the file system
// has it, otherwise made and unlinked at once. -1 when neither works.
int MakeUnnamedFile() {
  const char* dir = std::getenv("TMPDIR");
  const std::string directory = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  int fd = -1;
  do {
    fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  std::string pattern = directory + "/.koru-spool-XXXXXX";
  do {
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t w = ::write(fd, data, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    len -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

JobSpool::~JobSpool() {
  if (fd_ >= 0) ::close(fd_);
}

void JobSpool::Append(const char* data, std::size_t len) {
  if (broken_ || len == 0) return;
  if (buffer_.size() + len > kSpoolBufferBytes) {
    if (fd_ < 0) fd_ = MakeUnnamedFile();
    if (fd_ < 0 || !WriteAll(fd_, buffer_.data(), buffer_.size()) ||
        (len > kSpoolBufferBytes && !WriteAll(fd_, data, len))) {
      broken_ = true;
      std::string().swap(buffer_);
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return;
    }
    written_ += buffer_.size();
    buffer_.clear();
    if (len > kSpoolBufferBytes) {
      written_ += len;
      return;
    }
  }
  if (buffer_.capacity() < kSpoolBufferBytes) buffer_.reserve(kSpoolBufferBytes);
  buffer_.append(data, len);
}

std::size_t JobSpool::ReadAt(std::uint64_t offset, char* out, std::size_t len) const {
  if (broken_) return 0;
  if (offset >= written_) {
    const std::uint64_t at = offset - written_;
    if (at >= buffer_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(len, buffer_.size() - at);
    buffer_.copy(out, n, at);
    return n;
  }
  len = std::min<std::uint64_t>(len, written_ - offset);
  ssize_t r = -1;
  do {
    r = ::pread(fd_, out, len, static_cast<off_t>(offset));
  } while (r < 0 && errno == EINTR);
  return r > 0 ? static_cast<std::size_t>(r) : 0;
}

// ============================================================================
// Job files
// ============================================================================

bool OpenJobFile(const RenderedDestination& destination, JobFile* file) {
  *file = JobFile{};
  file->extension = destination.format == RenderedFormat::kPdf ? ".pdf" : ".txt";
  const std::string& target = destination.target;
  if (target.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    file->directory = target;
    file->started = Now();
    file->temporary = target + "/.koru-print-XXXXXX";
  } else if (exists && !S_ISREG(st.st_mode)) {
    // A device or FIFO is written to as it is, without blocking, never
    // replaced by a file.
    file->path = target;
    file->device = true;
    do {
      file->fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    } while (file->fd < 0 && errno == EINTR);
    return file->fd >= 0;
  } else if (destination.format == RenderedFormat::kPdf) {
    // A symbolic link keeps leading where it leads: its target is replaced.
    char* real = exists ? ::realpath(target.c_str(), nullptr) : nullptr;
    file->path = real != nullptr ? real : target;
    std::free(real);
    file->temporary = DirectoryOf(file->path) + "/." + BaseNameOf(file->path) + "-XXXXXX";
  } else {
    file->path = target;
    int fd = -1;
    do {
      fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    } while (fd < 0 && errno == EINTR);
    file->fd = fd;
    return fd >= 0;
  }
  file->fd = MakeTemporary(&file->temporary);
  if (file->fd < 0) {
    file->temporary.clear();
    return false;
  }
  // The new document keeps the mode of the file it replaces: a private one
  // stays private.
  struct stat old;
  if (!file->path.empty() && ::stat(file->path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(file->fd, old.st_mode & 07777);
  }
  return true;
}

bool CommitJobFile(JobFile* file) {
  bool ok = file->fd >= 0;
  int err = ok ? 0 : EBADF;
  if (ok && !file->temporary.empty() && ::fdatasync(file->fd) != 0) ok = false, err = errno;
  if (file->fd >= 0 && ::close(file->fd) != 0 && ok) ok = false, err = errno;
  file->fd = -1;
  if (ok && !file->temporary.empty()) {
    if (!file->directory.empty()) {
      ok = NameInDirectory(*file);
    } else {
      ok = ::rename(file->temporary.c_str(), file->path.c_str()) == 0;
    }
    if (!ok) err = errno;
    if (ok) SyncDirectory(file->directory.empty() ? DirectoryOf(file->path) : file->directory);
  }
  if (!ok) {
    DiscardJobFile(file);
    errno = err;
  }
  file->temporary.clear();
  return ok;
}

void DiscardJobFile(JobFile* file) {
  if (file->fd >= 0) ::close(file->fd);
  file->fd = -1;
  if (!file->temporary.empty()) ::unlink(file->temporary.c_str());
  file->temporary.clear();
}

}  // namespace koru::platform
