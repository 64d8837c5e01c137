// The print jobs of the rendered printer destinations.
//
// A channel whose destination is pdf:PATH, pdf|COMMAND, text:PATH or
// text|COMMAND does not send the program's bytes as they are: it feeds them
// to a PrintJob, which lays them out as the printer type would print them
// (print_render.h) and makes a PDF document (print_pdf.h) or UTF-8 text of
// the pages, and sends what the job has made. A job lasts as long as the
// channel stays open, which is one print job of the program.
//
// Where a job's bytes go, for a path: a directory gets a new file per job,
// koru-YYYYMMDD-HHMMSS.pdf (or .txt) from the time the job started, -2, -3
// ... added when that name is taken, never replacing a file; a PDF file path
// is replaced at the job's end (its mode kept). Both are written under a
// temporary name in the same directory, synced and only then given their
// final name, so an unfinished or failed job never leaves a file under a
// final name (the temporary file a killed job left is removed by a later
// job there once it is a minute old and no job holds it locked). A text
// file path is appended to, as a plain file destination is; a device or
// FIFO is written to directly, without blocking.
//
// The bytes a job was handed are kept in a JobSpool, so that a job given up
// when its destination failed part way can be printed again from its start
// into a new document when the user chooses Retry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/print_render.h"

namespace koru::platform {

enum class RenderedFormat { kPdf, kText };

// A rendered destination as named: its format and where it leads.
struct RenderedDestination {
  RenderedFormat format = RenderedFormat::kPdf;
  bool pipe = false;   // "pdf|COMMAND": the document piped to the command
  std::string target;  // the path or the command
};

// Parses "pdf:PATH", "pdf|COMMAND", "text:PATH" and "text|COMMAND". False for
// any other destination (a path or "|COMMAND" as before).
bool ParseRenderedDestination(std::string_view destination, RenderedDestination* out);

class PrintJob {
 public:
  // REQUIRES: for kPdf, PdfFontAvailable().
  PrintJob(RenderedFormat format, PrinterLanguage language, PrintForm form, PageSize paper);
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // Takes the next bytes the program prints.
  void Feed(const char* data, std::size_t len);
  // Ends the document; false when the PDF library failed. Called again, it
  // gives the same answer.
  bool Finish();
  // Whether Finish was called.
  bool Finished() const { return finished_; }

  // The bytes made and not yet sent; the channel erases what it sends.
  std::string& Output() { return output_; }
  // Whether any byte was fed.
  bool Started() const { return started_; }

 private:
  struct Sinks;
  std::string output_;
  PageSize paper_;
  bool started_ = false;
  bool finished_ = false;
  bool finishedWell_ = false;
  std::unique_ptr<Sinks> sinks_;
};

// The bytes a rendered job was handed since it began: the last
// kSpoolBufferBytes of them in memory, the rest in an unlinked temporary file
// in $TMPDIR (or /tmp), so that a long job costs no more memory than a short
// one. Nothing of it is left on the disk once it is destroyed.
class JobSpool {
 public:
  static constexpr std::size_t kSpoolBufferBytes = 64 * 1024;

  JobSpool() = default;
  ~JobSpool();
  JobSpool(const JobSpool&) = delete;
  JobSpool& operator=(const JobSpool&) = delete;

  // Keeps len more bytes. When the temporary file cannot be made or written
  // the spool is broken: it drops what it holds and keeps nothing more.
  void Append(const char* data, std::size_t len);
  // Whether every byte appended is kept.
  bool Whole() const { return !broken_; }
  std::uint64_t Size() const { return written_ + buffer_.size(); }
  // Copies up to len bytes from offset into out; the number copied, 0 at the
  // end or when the file cannot be read.
  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t len) const;

 private:
  int fd_ = -1;
  std::uint64_t written_ = 0;  // the bytes in the file
  std::string buffer_;         // the bytes after them
  bool broken_ = false;
};

// The file of a job printed to a path.
struct JobFile {
  int fd = -1;
  std::string temporary;  // the name written under; empty when appending
  std::string directory;  // a directory destination: the file is named in it
  std::string path;       // a file destination: the file replaced (or appended to)
  bool device = false;    // the path is a device or FIFO, written to directly
  std::string extension;  // ".pdf" or ".txt"
  DateTime started;       // when the job started, for the name in a directory
};

// Opens the file of a job to a path destination: a temporary file in the
// directory or beside the PDF file, or the text file for appending. False
// with errno set when it cannot be made.
bool OpenJobFile(const RenderedDestination& destination, JobFile* file);

// Syncs the job's file and gives it its final name; the file is closed.
// False with errno set (the temporary file is removed).
bool CommitJobFile(JobFile* file);

// Closes the job's file and removes it when it was only a temporary file.
void DiscardJobFile(JobFile* file);

// The name a job started at `started` gets in a directory: the first of
// koru-YYYYMMDD-HHMMSS<ext>, then -2, -3 ... for which exists(name) is false.
std::string JobFileName(const DateTime& started, const std::string& extension, int attempt);

}  // namespace koru::platform
