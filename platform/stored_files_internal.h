// The stored-file layer's own pieces, shared by its three units:
// stored_files.cpp (the block images, the memory cap, the groups and the
// calls of stored_files.h and files.h), journal.cpp (the journal's format,
// commits, checkpoints, joins and replay) and stored_files_crash.cpp (the
// crash seam for tests). Nothing outside the layer includes it.
//
// The whole layer's state is one LayerState, `state`, defined in
// stored_files.cpp: the files and groups the process has open, the memory
// cap's clock, the open update and the crash seam. Every function here works
// on it; none is safe to call from another thread.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/stored_files.h"

namespace koru::platform::stored {

constexpr std::size_t kBlock = kStoredBlockSize;

// ---------------------------------------------------------------------------
// State

// A block's bookkeeping and its bytes in one allocation: a read reaches the
// bytes without a second pointer to follow. Made with
// make_unique_for_overwrite, so the bytes start uncleared.
struct Block {
  std::uint32_t dirtyLo = 0;  // dirty bytes: [dirtyLo, dirtyHi) within the block
  std::uint32_t dirtyHi = 0;
  bool referenced = true;  // the clock's second-chance bit
  std::uint64_t id = 0;    // tells a clock entry for this block from a stale one
  std::uint8_t bytes[kStoredBlockSize];
  bool Dirty() const { return dirtyLo < dirtyHi; }
};

struct StoredFile {
  int id = 0;
  std::string path;  // absolute
  std::string name;  // the last component
  int group = -1;
  int fd = -1;
  int handles = 0;               // handles open on it; 0 = closed, kept for its group
  std::int64_t size = 0;         // the image's size
  std::int64_t diskSize = 0;     // the file's size on disk
  std::int64_t diskValid = 0;    // the prefix of the disk file the image still agrees with
  std::int64_t reserved = 0;     // disk space known to be allocated
  bool unsynced = false;         // written since its last sync
  bool builtAside = false;       // written straight, not through the journal
  std::uint32_t recordSize = 0;  // names the record of a failed write-out
  std::vector<std::unique_ptr<Block>> blocks;  // by block number; null = not loaded
  std::vector<std::int64_t> dirty;             // blocks made dirty since the last commit
  // Blocks loaded by a front-to-back reader, oldest first, with their ids:
  // the ones it has passed are dropped first (TrimStream).
  std::deque<std::pair<std::int64_t, std::uint64_t>> streamed;
  std::int64_t behind = 0;  // a file built aside: its blocks before this one were dropped
  int scans = 0;            // BeginStoredScan calls not yet ended
};

// A group's commits go to its own journal, or, once an update has changed
// it together with other groups of its directory, to the journal of one of
// them, the lead: the joined groups then commit together, one record for
// all of them, and the group's own journal holds only the record saying
// where its commits went (see Join).
struct Group {
  int id = 0;           // its slot in state.groups
  std::string dir;      // absolute directory
  std::string base;     // the files' name without extension
  std::string journal;  // dir + "/" + base + ".JNL"
  int journalFd = -1;   // open from the group's first commit to its end
  std::int64_t journalSize = 0;
  std::uint32_t sequence = 1;
  bool dirSyncNeeded = false;  // a file of the group was created since the last directory sync
  bool failed = false;         // a commit failed: never checkpoint, keep the journal
  int lead = -1;               // the group whose journal takes its commits; -1 = its own
  std::vector<int> members;    // of a lead: the groups joined to it
  std::vector<int> files;
};

struct ClockEntry {
  int file;
  std::int64_t block;
  std::uint64_t id;
};

// The crash seam's state (stored_files_crash.cpp arms it and reads it).
struct Seam {
  bool armed = false;
  bool powerLoss = false;
  bool crashed = false;
  int target = 0;
  int seen = 0;
  int durableCommits = 0;
  // Content of each file written since its last sync, as of that sync;
  // nullopt = the file did not exist.
  std::map<std::string, std::optional<std::vector<std::uint8_t>>> synced;
};

struct LayerState {
  std::vector<std::unique_ptr<StoredFile>> files;  // by id; null = released
  std::vector<std::unique_ptr<Group>> groups;      // null = ended
  int updateDepth = 0;
  bool abandoned = false;
  std::size_t cap = kDefaultStoredMemoryCap;
  std::int64_t checkpointBytes = kCheckpointJournalBytes;
  std::size_t inUse = 0;
  std::size_t peak = 0;
  std::vector<ClockEntry> clock;
  std::size_t hand = 0;
  std::uint64_t nextBlockId = 1;
  StoredFailure failure;
  Seam seam;
};

// The one state of the layer.
extern LayerState state;

inline StoredFile& FileOf(const FileHandle& h) {
  return *state.files[static_cast<std::size_t>(h.stored)];
}
inline Group& GroupOf(const StoredFile& f) {
  return *state.groups[static_cast<std::size_t>(f.group)];
}
inline Group& GroupAt(int id) { return *state.groups[static_cast<std::size_t>(id)]; }

// The group whose journal takes g's commits.
inline Group& LeadOf(Group& g) { return g.lead < 0 ? g : GroupAt(g.lead); }

// A lead and the groups joined to it: the groups that commit together.
std::vector<Group*> Joint(Group& lead);
// The files of the groups that commit with g.
std::vector<StoredFile*> JointFiles(Group& g);

// A range of bytes to write, in one file's image.
struct Range {
  std::int64_t offset;
  std::uint8_t* bytes;
  std::size_t length;
};

// What one file contributes to a commit.
struct FileChange {
  StoredFile* file;
  bool truncated;             // the disk file past diskValid no longer counts
  std::vector<Range> ranges;  // in offset order
};

// --- stored_files.cpp

void SplitPath(const std::string& path, std::string* dir, std::string* name);
// Records where a commit failed (LastStoredFailure).
void NoteFailure(const std::string& path, std::int64_t offset, std::uint32_t recordSize);
// Reads len bytes at offset; bytes past the end of the file read as zeros.
bool LoadRange(int fd, std::int64_t offset, std::uint8_t* out, std::size_t len);
// The operations on the disk, each counted by the crash seam and skipped
// once it has fired.
bool PhysWrite(const std::string& path, int fd, std::vector<iovec> iov, std::int64_t offset);
bool PhysTruncate(const std::string& path, int fd, std::int64_t size);
bool PhysSync(const std::string& path, int fd);
void PhysDirSync(const std::string& dir);
void PhysUnlink(const std::string& path);
// Creates path as a new file of the program's own, never through a symlink.
int CreateOwnFile(const std::string& path);
// The dirty ranges of f, in offset order, clipped to its size.
std::vector<Range> DirtyRanges(StoredFile& f);
void MarkClean(StoredFile& f);
// Commits every group (ending those whose files are all closed, when
// endClosedGroups).
bool CommitAll(bool endClosedGroups);
// The live group of dir and base, or null.
Group* LiveGroup(const std::string& dir, const std::string& base);

// --- journal.cpp

// Writes one file's change to the file itself.
bool WriteOut(FileChange& c);
// Commits the changes of every file of member and of the groups joined with
// it: one journal record, then the files.
bool CommitGroup(Group& member);
// Syncs the files of member's joint and empties its journal. deleting: the
// journal is deleted next.
bool Checkpoint(Group& member, bool deleting = false);
// Before an update's commit: joins every group the update changed in one
// directory, so that the update is one commit.
bool JoinChangedGroups();
// Applies the complete commits of the journal of the group base in dir.
bool ReplayJournal(const std::string& dir, const std::string& base,
                   std::vector<std::string>& visited);

// --- stored_files_crash.cpp

// Counts one disk operation on path; false when the seam has fired and the
// operation must be skipped.
bool SeamAllows(const std::string& path, bool writes, bool syncs);

}  // namespace koru::platform::stored
