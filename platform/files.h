// Files and file errors.
//
// Every file the program touches is reached through this module: it is the
// only place that calls POSIX file functions. A failing call leaves a DOS
// error code pending (read and cleared by ClearIOResult), so the layers above
// report file errors with the texts of the error table. Device faults (EIO,
// EROFS) first go to the installed critical-error handler, which asks the
// user Abort or Retry; Retry repeats the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace koru::platform {

// An open file. fd is -1 when the file is not open. A stored file (opened
// with StoredFileOpen or StoredFileCreate, stored_files.h) has `stored` set:
// its reads and writes go to the in-process image of the file.
struct FileHandle {
  int fd = -1;
  std::string name;  // the name it was opened with
  int stored = -1;   // the stored file it refers to; -1 for a plain file
};

// Returns the pending DOS error code of the last failed file call (0 when
// none) and clears it.
int ClearIOResult();

// Sets the pending code directly (used by callers that detect a DOS-level
// failure themselves, such as a short read).
void SetIOResult(int code);

// Maps an errno value to the DOS error code of the error table.
// `writing` selects 101 (disk full) for ENOSPC/EFBIG/EDQUOT.
int DosErrorFromErrno(int err, bool writing);

// Handler for device faults. code is the DOS critical-error code (2 not
// ready, 0 write protect, 10 write fault, 11 read fault ...); device is empty
// for a disk error or the device's header name ("LPT1    "). Returns true for Retry, false
// for Abort.
using CriticalHandler = bool (*)(int code, const std::string& device);
void SetCriticalHandler(CriticalHandler handler);
CriticalHandler GetCriticalHandler();

enum class OpenMode { kRead, kReadWrite };

// Creates (or truncates) the file for reading and writing. False on error,
// with the DOS code pending.
bool FileCreate(FileHandle& file, const std::string& name);
// Creates a new file of the program's own (a temporary file, a marker):
// whatever stands under the name (a file left by a crash, a symlink or a
// FIFO someone put there) is removed first, and the file is then made only
// where nothing is, never through a symlink, so what is written to it
// cannot land anywhere else. False on error, with the DOS code pending.
bool FileCreateOwn(FileHandle& file, const std::string& name);
// Opens an existing file. False on error, with the DOS code pending.
bool FileOpen(FileHandle& file, const std::string& name, OpenMode mode);
// Reads up to len bytes at offset; *got receives the count (on an error, of
// the bytes read before it). False on error.
bool FileReadAt(FileHandle& file, std::int64_t offset, void* buffer, std::size_t len,
                std::size_t* got);
// Writes len bytes at offset; *put receives the count. False on error.
bool FileWriteAt(FileHandle& file, std::int64_t offset, const void* buffer, std::size_t len,
                 std::size_t* put);
// Size of the open file in bytes, or -1 on error.
std::int64_t FileSize(FileHandle& file);
// Commits data to disk (fdatasync) without closing the file.
bool FileSync(FileHandle& file);
bool FileClose(FileHandle& file);
bool FileDelete(const std::string& name);
// Renames from to to (replacing to) and syncs the directory, so that the new
// name survives a power loss.
bool FileRename(const std::string& from, const std::string& to);
// True when a plain file or directory entry of that name exists.
bool PathExists(const std::string& name);
// True when name is a directory (following symbolic links).
bool IsDirectory(const std::string& name);

// Makes the process ignore SIGXFSZ, so that a write beyond the file-size
// limit (ulimit -f) fails with EFBIG, reported as a full disk, instead of
// ending the program. The file layer does it at its first open; the program
// does it at start, before anything (the printer to a file included) writes.
void IgnoreFileSizeSignal();

// How ReplaceFile ended: kReplaced, or the step that failed (the file is
// then as it was).
enum class ReplaceResult { kReplaced, kNotCreated, kNotWritten, kNotClosed };

// Replaces the content of the file name with len bytes as a whole. The bytes
// go to a new temporary file beside it (in the directory of the file a
// symbolic link leads to, so a link stays a link), which gets the file's
// permission bits and owner (where allowed), is synced and only then renamed
// over it. A failure before the rename removes the temporary file, leaves
// name as it was and the DOS code pending: kNotCreated when the temporary
// file could not be made or not be renamed, or name is not a regular file
// (5); kNotWritten when a write or the sync failed (101 for a short write).
// kNotClosed: the new file is in place, but closing it reported an error.
// Temporary files left by a run that was stopped half-way are removed first.
ReplaceResult ReplaceFile(const std::string& name, const void* bytes, std::size_t len);

// Test seam: the next `count` reads and writes that reach the disk (plain
// FileReadAt and FileWriteAt, a stored file's block loads, write-outs and
// space reservations, the calls of RewriteProgramFile, and a printer
// channel's writes to a file) fail with errno `err`, so device faults
// such as EIO, EROFS and ENOSPC can be exercised; with passing, that many
// such calls succeed first. count 0 turns it off.
void InjectFileFaultForTest(int err, int count, int passing = 0);
// True while injected faults are still waiting to be taken.
bool FileFaultPendingForTest();

}  // namespace koru::platform
