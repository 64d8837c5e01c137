// Pieces of the file layer shared by plain files (files.cpp), stored files
// (stored_files.cpp) and the program file (program_file.cpp) only.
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

// The crash seam (stored_files.h) for a change a plain file call makes on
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
