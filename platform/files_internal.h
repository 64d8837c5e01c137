// Pieces of the file layer shared by plain files (files.cpp), stored files
// (stored_files.cpp) and the program file (program_file.cpp) only; the
// printer channels (printer.cpp) take the injected faults for their writes
// to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace koru::platform::internal {

// Decides what to do after a failed call with errno err: true to repeat the
// call (EINTR, or Retry at the critical-error prompt); false to fail with the
// DOS code left pending.
bool RetryAfter(int err, bool writing);

// Opens path with flags (O_CLOEXEC added) for one of the program's own
// files, which must be a regular file: the open does not wait on a FIFO or
// device (O_NONBLOCK, cleared again afterwards), and anything but a regular
// file is closed again and refused with errno EISDIR for a directory, EACCES
// otherwise (both DOS code 5). Returns the descriptor, or -1 with errno set.
// Calls IgnoreFileSizeSignal first.
int OpenRegularFile(const std::string& path, int flags, unsigned mode = 0644);

// A temporary file of the program's own in directory dir, named prefix and
// six random characters: created new (O_EXCL, never through a link), locked
// (flock) for as long as it is open so that RemoveStaleTemporaries passes it
// over. Returns the descriptor and sets *path, or -1 with errno set.
int CreateTemporaryFile(const std::string& dir, const std::string& prefix, std::string* path);

// Deletes the files of dir named prefix and six characters that no process
// holds open with its lock: the temporary files of a run that was stopped
// before it could rename or remove them.
void RemoveStaleTemporaries(const std::string& dir, const std::string& prefix);

// Takes one injected test fault, if any: sets errno and returns true.
bool InjectedFault();
// True while an injected test fault is waiting to be taken.
bool InjectedFaultPending();

// DOS tells a missing file (2) from a missing directory on its path (3);
// ENOENT covers both. Adjusts the pending code after a failed open of name.
void DistinguishMissingPath(const std::string& name);

// The stored-file side of the calls in files.h, for handles whose `stored`
// is set.
bool StoredRead(FileHandle& file, std::int64_t offset, void* buffer, std::size_t len,
                std::size_t* got);
bool StoredWrite(FileHandle& file, std::int64_t offset, const void* buffer, std::size_t len,
                 std::size_t* put);
std::int64_t StoredSize(FileHandle& file);
bool StoredSync(FileHandle& file);
bool StoredClose(FileHandle& file);

// The crash seam (stored_files_crash_test_support.h) for a change a plain file call makes on
// the disk: false when the seam has fired and the change must be skipped, as
// if the machine had stopped before it. writes: the call changes the file's
// bytes (its content as of its last sync is kept for a power loss); syncs: it
// makes them durable.
bool SeamAllowsChange(const std::string& path, bool writes, bool syncs);

// Before a file is deleted or renamed: when name is a stored file, commits
// and checkpoints its group and forgets the file, so no journal can bring it
// back; otherwise applies a journal left for its base. False on a failed
// commit or replay (DOS code pending).
bool StoredForget(const std::string& name);

// Makes the entries of the directory holding path durable (a rename, a new
// file), through the crash seam; counted in StoredCounters.dirSyncs.
void SyncDirectoryOf(const std::string& path);

}  // namespace koru::platform::internal
