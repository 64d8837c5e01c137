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
// (the groups are then joined, see the journal format below). Files closed inside an update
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
// Journal format (all integers little-endian). A sequence of commit records,
// each applied only when whole, with the sequence numbers following one
// another from the first record:
//
//   Commit record:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     magic "KJNL"
//   4       4     sequence number, uint32
//   8       8     body length B, uint64
//   16      8     check value of bytes 4..15 and of the body
//   24      B     body: entries, one after another
//
//   Entry:
//   0       1     kind: 1 = bytes, 2 = file size, 3 = joined group,
//                 4 = moved
//   1       1     name length n, 1..255
//   2       n     kinds 1, 2: file name, in the journal's directory: the
//                 data file (BASE.DB) or a key file (BASE.Knn, nn two
//                 hexadecimal digits) of the journal's base, or of a base
//                 an entry of kind 3 named earlier in the same record;
//                 kinds 3, 4: a base name (no '/', no '.')
//   2+n     8     offset of the bytes (kind 1) or the new size (kind 2), int64;
//                 0 for kinds 3 and 4
//   10+n    4     kind 1 only: byte count m, uint32
//   14+n    m     kind 1 only: the bytes
//
// Joined groups. An update that changes the files of several groups of one
// directory (posting: the accounts and the general ledger) is one commit of
// all of them: the groups are joined to one of them, the lead, and from then
// on until they end every commit of any of them is one record in the lead's
// journal, whose entries of another group's files follow a kind 3 entry
// naming that group. Before that, each joined group's own journal is
// emptied (its files synced) and given one record with a kind 4 entry naming
// the lead, durably: the first open of such a group after a crash applies
// the lead's journal. When the joined groups end, the lead's journal is
// deleted first and the others after.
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
// Sets that limit for tests (0 puts the default back).
void SetCheckpointJournalBytesForTest(std::int64_t bytes);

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

// ---------------------------------------------------------------------------
// Crash seam, for tests.
//
// Armed with point N, the layer counts every write, truncation, sync and
// unlink it makes on the disk; the Nth and every later one are skipped, as if
// the machine had stopped there (the program runs on, its changes going
// nowhere). SimulateRestartForTest then ends the "run": with powerLoss, every
// file written since its last sync is put back as it was at that sync (a
// power loss loses the page cache); without, what was written stays (a
// kill). Either way the layer forgets all its state, as a new process would.

void ArmCrashForTest(int point, bool powerLoss);
// Points counted since arming; true once the crash point was reached.
int CrashPointsSeen();
bool CrashedForTest();
// Commits whose journal sync really reached the disk since arming.
int DurableCommitsSinceArming();
void SimulateRestartForTest();

}  // namespace koru::platform

namespace koru::platform {

// ---------------------------------------------------------------------------
// Journal records, parsed without touching any file (tests, fuzz target).

struct JournalEntry {
  std::uint8_t kind = 0;                // kJournalBytes or kJournalSize
  std::string name;                     // file name in the journal's directory
  std::int64_t position = 0;            // offset of the bytes, or the new size
  const std::uint8_t* bytes = nullptr;  // kind bytes: into the parsed buffer
  std::uint32_t count = 0;
};
struct JournalCommit {
  std::uint32_t sequence = 0;
  std::vector<JournalEntry> entries;
};
constexpr std::uint8_t kJournalBytes = 1;
constexpr std::uint8_t kJournalSize = 2;
constexpr std::uint8_t kJournalMember = 3;                   // name: a joined group's base
constexpr std::uint8_t kJournalMoved = 4;                    // name: the lead's base
constexpr std::size_t kJournalRecordHeader = 4 + 4 + 8 + 8;  // magic, sequence, length, check
// Largest offset or size a journal may name (1 TiB): anything above is damage.
constexpr std::int64_t kJournalMaxPosition = std::int64_t{1} << 40;
// How far past the end its file has at that point a replayed entry may
// reach; a commit naming a place further out is damage and is not applied.
constexpr std::int64_t kJournalMaxGap = std::int64_t{64} << 20;

// The complete commit records at the start of a journal of the group base
// (a file's name without its extension). Parsing stops at the first record
// that is cut short, fails its check value, breaks the sequence, has an
// entry of an unknown kind, or names a file a commit of the group cannot
// change (anything but base + ".DB" and base + ".Knn", and the same files of
// a group the record marked as joined before); what came before it is
// returned.
std::vector<JournalCommit> ParseJournal(const std::uint8_t* data, std::size_t size,
                                        const std::string& base);

// The check value of a commit record over its sequence, length and body.
std::uint64_t JournalCheckValue(std::uint32_t sequence, std::uint64_t length,
                                const std::uint8_t* body);

}  // namespace koru::platform
