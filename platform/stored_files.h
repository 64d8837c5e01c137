// Stored files: the database files, held as in-process images and committed
// atomically through a journal.
//
// This layer plays the part the disk buffers played under the program. A
// stored file is read and written through the ordinary calls of files.h
// (FileReadAt, FileWriteAt, FileSize, FileSync, FileClose), but below them
// the file is an image in memory: blocks of kStoredBlockSize bytes, loaded
// from the disk on first use, written in memory and marked dirty. Nothing
// reaches the files until a commit. No mmap is used, so a device fault is an
// error return (and the Abort/Retry prompt), never a signal.
//
// Files are grouped by base name: "DIR/NAME.DB", "DIR/NAME.K01" ... form the
// group "DIR/NAME", whose journal is "DIR/NAME.JNL". A commit takes the dirty
// ranges of every file of the group, appends them to the journal as one
// commit record and syncs the journal (the commit is then durable), and then
// writes them to the files. The files themselves are synced, and the journal
// emptied, at a checkpoint: when the journal has grown past a limit, before a
// file of the group is deleted or renamed, and when the group's last file is
// closed, which also deletes the journal. The first stored open of a file of
// a group whose journal holds complete commits applies them first, so after a
// kill or a power loss at any moment the files hold exactly the state of the
// last commit.
//
// Commit points. Outside an update, FileSync and FileClose of a stored file
// commit its group (the durability the engine's flush has always had). Inside
// an update (BeginStoredUpdate .. CommitStoredUpdate) they are deferred, and
// the whole update becomes one commit: one user operation, all its files,
// all or nothing, also when they belong to several groups of one directory
// (the groups are then joined, see journal.h). Files closed inside an update
// stay in memory until it ends, so reopening one sees its uncommitted image.
//
// Growth reserves disk space ahead (fallocate, keeping the size), so a full
// disk is reported at the write that grows the file, not at a later commit.
// Memory is bounded: past the cap, clean blocks are dropped (least recently
// used first, by the clock method) and, when only dirty ones are left, every
// group is committed early; an update larger than the cap is then committed
// in parts. A scan through a whole file keeps only its last few MB
// (kStoredStreamBytes), and so does a file built aside while it is written.
//
// The journal's format, and how joined groups share one journal, are
// described in journal.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace koru::platform {

constexpr std::size_t kStoredBlockSize = 4 * 1024;
constexpr std::size_t kDefaultStoredMemoryCap = 256u << 20;
// A reader going through a file front to back keeps this much of what it
// loaded (the last stretch it read, plus the read-ahead); the blocks it has
// passed are dropped first. A file built aside (StoredWrites::kBuiltAside)
// holding more changes than this is written out ahead of its commit.
constexpr std::size_t kStoredStreamBytes = 4u << 20;
// Journal bytes past which a commit is followed by a checkpoint.
constexpr std::int64_t kCheckpointJournalBytes = 64 << 20;

// Opens the existing file name as a stored file (applying its group's
// journal first, if one is left). recordSize only names the record of a
// failed write-out (LastStoredFailure). False on error, with the DOS code
// pending.
bool StoredFileOpen(FileHandle& file, const std::string& name, std::uint32_t recordSize);

// How a created file's changes reach the disk.
enum class StoredWrites {
  kJournaled,  // through the group's journal: all or nothing with its commit
  // A file built beside the one it is to replace and put in place by a
  // rename once complete (the fixup's new files): nothing reads it before
  // then, so it has no contents to protect. At each commit its changes are
  // written to it directly and synced before the commit's journal record,
  // never through the journal; after a crash it may hold any part of them.
  // It is a file of the program's own: created new in place of whatever
  // stands under its name, never through a symlink.
  kBuiltAside,
};

// Creates the file name as a stored file, or empties an existing one. The
// emptying, like every change, reaches the disk at the next commit.
bool StoredFileCreate(FileHandle& file, const std::string& name, std::uint32_t recordSize,
                      StoredWrites writes = StoredWrites::kJournaled);

// Starts an update: until the matching CommitStoredUpdate, syncs and closes
// of stored files do not commit. Updates nest; the outermost one counts.
void BeginStoredUpdate();

// Ends an update; the outermost end commits every group with changes and
// lets go of groups whose files are all closed. False on a failed commit,
// with the DOS code pending and the failure in LastStoredFailure().
bool CommitStoredUpdate();

// True while an update is open.
bool StoredUpdateOpen();

// Where the last failed commit failed: the file's name and the record
// (offset / recordSize; 0 for the journal or a sync).
struct StoredFailure {
  std::string name;
  std::int64_t record = 0;
};
const StoredFailure& LastStoredFailure();

// The fatal path: when an update is open or a commit failed, drops every
// uncommitted change and ignores further writes, syncs and commits, so that
// closing the files cannot make a half-done operation durable. The journal of
// a group whose commit failed is kept, for the next open to apply. Does
// nothing otherwise.
void AbandonStoredChanges();

// Closes every stored file still open, as the program ends: each group is
// committed, its files synced and its journal deleted. Inside an update (an
// operation cut off half-way) nothing of the update is committed: its
// changes are dropped, and the layer takes no further changes, as after
// AbandonStoredChanges. A journal stays only after a failed commit, for the
// next open to apply. False on a failed commit (DOS code pending).
bool CloseAllStoredFiles();

// Forgets every stored file and group without committing anything, closing
// their descriptors: the state of a program that has just started. Called by
// the record layer's start-up.
void ResetStoredFiles();

// A walk through a stored file whose blocks will not be wanted again soon
// (the check of a chain of free records at open, which runs all over the
// file): while it lasts, the file keeps only the last kStoredStreamBytes of
// the blocks loaded for it, as a front-to-back reader does. Scans nest.
void BeginStoredScan(FileHandle& file);
void EndStoredScan(FileHandle& file);

// The memory cap over all stored files (0 puts the default back).
void SetStoredMemoryCap(std::size_t bytes);
std::size_t StoredMemoryCap();
// Bytes of blocks held now, and the most held at any time in this process.
std::size_t StoredMemoryInUse();
std::size_t StoredMemoryPeak();

// Counts of what reached the disk, for tests and benchmarks.
struct StoredFileCounters {
  std::uint64_t blockLoads = 0;    // blocks read from a file
  std::uint64_t blockDrops = 0;    // clean blocks dropped for the memory cap
  std::uint64_t writeCalls = 0;    // pwrite/pwritev calls (journal and files)
  std::uint64_t dataSyncs = 0;     // fdatasync calls
  std::uint64_t dirSyncs = 0;      // fsync calls on a directory
  std::uint64_t commits = 0;       // commit records made durable
  std::uint64_t earlyCommits = 0;  // commits forced by the memory cap
  std::uint64_t checkpoints = 0;   // journals emptied after syncing the files
  std::uint64_t journalBytes = 0;  // bytes appended to journals
  std::uint64_t replays = 0;       // journals applied at open
};
extern StoredFileCounters StoredCounters;

}  // namespace koru::platform
