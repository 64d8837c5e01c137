// Stored files: block images, commits through the journal, checkpoints, the
// memory cap and the crash seam.
//
// Every operation on the disk goes through one of the Phys* helpers, which
// count the operation for the crash seam and skip it once the seam has fired.
// Reads of blocks go through LoadRange. Failures follow the file layer's
// model: EINTR is repeated, EIO and EROFS ask Abort or Retry, and anything
// else leaves its DOS code pending.
#include "platform/stored_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "platform/files_internal.h"

namespace koru::platform {

StoredFileCounters StoredCounters;

namespace {

using internal::InjectedFault;
using internal::RetryAfter;

constexpr std::size_t kBlock = kStoredBlockSize;
constexpr char kMagic[4] = {'K', 'J', 'N', 'L'};
constexpr std::size_t kMaxIov = IOV_MAX;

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

LayerState state;

StoredFile& FileOf(const FileHandle& h) { return *state.files[static_cast<std::size_t>(h.stored)]; }
Group& GroupOf(const StoredFile& f) { return *state.groups[static_cast<std::size_t>(f.group)]; }
Group& GroupAt(int id) { return *state.groups[static_cast<std::size_t>(id)]; }

// The group whose journal takes g's commits.
Group& LeadOf(Group& g) { return g.lead < 0 ? g : GroupAt(g.lead); }

// A lead and the groups joined to it: the groups that commit together.
std::vector<Group*> Joint(Group& lead) {
  std::vector<Group*> joint = {&lead};
  for (int id : lead.members) joint.push_back(&GroupAt(id));
  return joint;
}

// The files of the groups that commit with g.
std::vector<StoredFile*> JointFiles(Group& g) {
  std::vector<StoredFile*> files;
  for (Group* m : Joint(LeadOf(g))) {
    for (int id : m->files) files.push_back(state.files[static_cast<std::size_t>(id)].get());
  }
  return files;
}

// ---------------------------------------------------------------------------
// Little-endian integers and the check value

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// A 64-bit check value over a byte stream given in pieces; the result does
// not depend on where the pieces are cut. Words of eight bytes are mixed by
// multiplication and rotation; it finds torn and stale records, it is not a
// cryptographic hash.
struct CheckValue {
  std::uint64_t h = 0x243F6A8885A308D3ull;
  std::uint64_t length = 0;
  std::uint8_t tail[8] = {};
  std::size_t tailLength = 0;

  void Mix(std::uint64_t w) {
    w *= 0x87C37B91114253D5ull;
    w = w << 31 | w >> 33;
    h ^= w * 0x4CF5AD432745937Full;
    h = (h << 27 | h >> 37) * 5 + 0x52DCE729;
  }
  void Add(const std::uint8_t* p, std::size_t n) {
    length += n;
    while (n > 0 && tailLength > 0) {
      tail[tailLength++] = *p++;
      --n;
      if (tailLength == 8) {
        Mix(Get64(tail));
        tailLength = 0;
      }
    }
    while (n >= 8) {
      Mix(Get64(p));
      p += 8;
      n -= 8;
    }
    while (n > 0) {
      tail[tailLength++] = *p++;
      --n;
    }
  }
  std::uint64_t Final() {
    std::uint8_t last[8] = {};
    std::memcpy(last, tail, tailLength);
    Mix(Get64(last));
    Mix(length);
    std::uint64_t v = h;
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return v;
  }
};

// ---------------------------------------------------------------------------
// Paths

std::string AbsolutePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return name;
  return std::string(buffer) + "/" + name;
}

void SplitPath(const std::string& path, std::string* dir, std::string* name) {
  std::string::size_type slash = path.find_last_of('/');
  *dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BaseOf(const std::string& name) {
  std::string::size_type dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// ---------------------------------------------------------------------------
// The crash seam

std::optional<std::vector<std::uint8_t>> ReadWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + r);
  }
  ::close(fd);
  return bytes;
}

// Counts one disk operation on path; false when the seam has fired and the
// operation must be skipped. A first write since the file's last sync keeps
// its synced content, a sync forgets it.
bool SeamAllows(const std::string& path, bool writes, bool syncs) {
  Seam& s = state.seam;
  if (!s.armed) return true;
  if (s.crashed) return false;
  if (++s.seen >= s.target) {
    s.crashed = true;
    return false;
  }
  if (writes && s.synced.find(path) == s.synced.end()) s.synced[path] = ReadWhole(path);
  if (syncs) s.synced.erase(path);
  return true;
}

// ---------------------------------------------------------------------------
// Operations on the disk

void NoteFailure(const std::string& path, std::int64_t offset, std::uint32_t recordSize) {
  std::string dir;
  SplitPath(path, &dir, &state.failure.name);
  state.failure.record = recordSize > 0 ? offset / recordSize : 0;
}

// Reads len bytes at offset; bytes past the end of the file read as zeros.
bool LoadRange(int fd, std::int64_t offset, std::uint8_t* out, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    ssize_t r = InjectedFault()
                    ? -1
                    : ::pread(fd, out + got, len - got, offset + static_cast<std::int64_t>(got));
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      std::memset(out + got, 0, len - got);
      return true;
    } else if (!RetryAfter(errno, false)) {
      return false;
    }
  }
  return true;
}

// Writes the pieces iov one after another from offset.
bool PhysWrite(const std::string& path, int fd, std::vector<iovec> iov, std::int64_t offset) {
  if (!SeamAllows(path, true, false)) return true;
  std::size_t i = 0;
  while (i < iov.size()) {
    if (iov[i].iov_len == 0) {
      ++i;
      continue;
    }
    int count = static_cast<int>(std::min(iov.size() - i, kMaxIov));
    ++StoredCounters.writeCalls;
    ssize_t w = InjectedFault() ? -1 : ::pwritev(fd, &iov[i], count, offset);
    if (w < 0) {
      if (!RetryAfter(errno, true)) return false;
      continue;
    }
    if (w == 0) {
      SetIOResult(101);
      return false;
    }
    offset += w;
    auto left = static_cast<std::size_t>(w);
    while (left > 0 && i < iov.size()) {
      if (left >= iov[i].iov_len) {
        left -= iov[i].iov_len;
        ++i;
      } else {
        iov[i].iov_base = static_cast<std::uint8_t*>(iov[i].iov_base) + left;
        iov[i].iov_len -= left;
        left = 0;
      }
    }
  }
  return true;
}

bool PhysTruncate(const std::string& path, int fd, std::int64_t size) {
  if (!SeamAllows(path, true, false)) return true;
  for (;;) {
    if (InjectedFault() ? false : ::ftruncate(fd, size) == 0) return true;
    if (!RetryAfter(errno, true)) return false;
  }
}

bool PhysSync(const std::string& path, int fd) {
  ++StoredCounters.dataSyncs;
  if (!SeamAllows(path, false, true)) return true;
  for (;;) {
    if (::fdatasync(fd) == 0) return true;
    if (errno == EINVAL || errno == EROFS) return true;  // a file that cannot be synced
    if (!RetryAfter(errno, true)) return false;
  }
}

// Makes the directory entries of dir durable (new files, the journal).
void PhysDirSync(const std::string& dir) {
  ++StoredCounters.dirSyncs;
  if (!SeamAllows(dir, false, false)) return;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // a directory that cannot be synced leaves nothing to do
  ::close(fd);
}

void PhysUnlink(const std::string& path) {
  if (!SeamAllows(path, false, false)) return;
  ::unlink(path.c_str());
}

// ---------------------------------------------------------------------------
// Blocks and the memory cap

void DropBlock(StoredFile& f, std::int64_t b) {
  auto& slot = f.blocks[static_cast<std::size_t>(b)];
  if (slot == nullptr) return;
  slot.reset();
  state.inUse -= kBlock;
}

bool CommitAll(bool endClosedGroups);

// Frees room for one more block: drops clean blocks the clock finds unused,
// and when only dirty ones are left commits every group early. The cap may be
// passed when nothing can be dropped (every block held is in use).
bool MakeRoom() {
  for (int pass = 0; pass < 2 && state.inUse + kBlock > state.cap; ++pass) {
    std::size_t steps = 2 * state.clock.size() + 1;
    while (steps-- > 0 && !state.clock.empty() && state.inUse + kBlock > state.cap) {
      if (state.hand >= state.clock.size()) state.hand = 0;
      ClockEntry e = state.clock[state.hand];
      StoredFile* f = static_cast<std::size_t>(e.file) < state.files.size()
                          ? state.files[static_cast<std::size_t>(e.file)].get()
                          : nullptr;
      Block* blk = f != nullptr && static_cast<std::size_t>(e.block) < f->blocks.size()
                       ? f->blocks[static_cast<std::size_t>(e.block)].get()
                       : nullptr;
      if (blk == nullptr || blk->id != e.id) {
        state.clock[state.hand] = state.clock.back();
        state.clock.pop_back();
        continue;
      }
      if (blk->Dirty() || blk->referenced) {
        blk->referenced = false;
        ++state.hand;
        continue;
      }
      DropBlock(*f, e.block);
      ++StoredCounters.blockDrops;
      state.clock[state.hand] = state.clock.back();
      state.clock.pop_back();
    }
    if (pass == 0 && state.inUse + kBlock > state.cap && !state.abandoned) {
      ++StoredCounters.earlyCommits;
      if (!CommitAll(false)) return false;
    }
  }
  return true;
}

// Blocks read with the one a front-to-back reader asks for.
constexpr std::int64_t kReadAhead = 15;
// How many of the blocks a front-to-back reader loaded are kept: a scan of a
// whole file keeps only its last stretch in memory.
constexpr std::size_t kStreamBlocks = kStoredStreamBytes / kBlock;
// Stale clock entries tolerated beyond twice the blocks held, before the
// clock is swept of them.
constexpr std::size_t kStaleClockSlack = 4096;

// True when the clock entry still names the block it was made for.
bool ClockEntryLive(const ClockEntry& e) {
  const StoredFile* f = static_cast<std::size_t>(e.file) < state.files.size()
                            ? state.files[static_cast<std::size_t>(e.file)].get()
                            : nullptr;
  const Block* blk = f != nullptr && static_cast<std::size_t>(e.block) < f->blocks.size()
                         ? f->blocks[static_cast<std::size_t>(e.block)].get()
                         : nullptr;
  return blk != nullptr && blk->id == e.id;
}

// Keeps the blocks a front-to-back reader of f loaded to kStreamBlocks: the
// oldest ones before block b (any, during a scan) that are clean are dropped
// (a dirty one stays, for its commit). Blocks dropped this way leave entries
// on the clock, which is swept of them when they grow many.
void TrimStream(StoredFile& f, std::int64_t b) {
  while (f.streamed.size() > kStreamBlocks) {
    const auto [k, id] = f.streamed.front();
    f.streamed.pop_front();
    if ((k >= b && f.scans == 0) || static_cast<std::size_t>(k) >= f.blocks.size()) continue;
    const Block* blk = f.blocks[static_cast<std::size_t>(k)].get();
    if (blk == nullptr || blk->id != id || blk->Dirty()) continue;
    DropBlock(f, k);
    ++StoredCounters.blockDrops;
  }
  if (state.clock.size() > 2 * (state.inUse / kBlock) + kStaleClockSlack) {
    std::erase_if(state.clock, [](const ClockEntry& e) { return !ClockEntryLive(e); });
    state.hand = 0;
  }
}

// After block b of f was loaded whole while block b - 1 is held (a reader
// going front to back): loads the blocks after it that are whole on the
// disk and not held, up to kReadAhead, with one read. Only done when they
// fit under the cap without dropping or committing anything, and never
// while a test fault is pending; a failed or short read just loads nothing,
// so each block is then loaded, with its errors, when it is asked for.
void ReadAhead(StoredFile& f, std::int64_t b) {
  if (b < 1 || f.blocks[static_cast<std::size_t>(b - 1)] == nullptr) return;
  if (internal::InjectedFaultPending()) return;
  std::vector<std::unique_ptr<Block>> blocks;
  std::vector<iovec> iov;
  for (std::int64_t k = b + 1; k <= b + kReadAhead; ++k) {
    if ((k + 1) * static_cast<std::int64_t>(kBlock) > f.diskValid) break;
    if (static_cast<std::size_t>(k) < f.blocks.size() &&
        f.blocks[static_cast<std::size_t>(k)] != nullptr) {
      break;
    }
    if (state.inUse + (blocks.size() + 1) * kBlock > state.cap) break;
    blocks.push_back(std::make_unique_for_overwrite<Block>());
    iov.push_back(iovec{blocks.back()->bytes, kBlock});
  }
  if (iov.empty()) return;
  const ssize_t r = ::preadv(f.fd, iov.data(), static_cast<int>(iov.size()),
                             (b + 1) * static_cast<std::int64_t>(kBlock));
  if (r != static_cast<ssize_t>(iov.size() * kBlock)) return;
  const std::size_t last = static_cast<std::size_t>(b) + blocks.size();
  if (f.blocks.size() <= last) f.blocks.resize(last + 1);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::int64_t k = b + 1 + static_cast<std::int64_t>(i);
    std::unique_ptr<Block> blk = std::move(blocks[i]);
    blk->id = state.nextBlockId++;
    state.clock.push_back(ClockEntry{f.id, k, blk->id});
    state.inUse += kBlock;
    ++StoredCounters.blockLoads;
    f.streamed.emplace_back(k, blk->id);
    f.blocks[static_cast<std::size_t>(k)] = std::move(blk);
  }
  state.peak = std::max(state.peak, state.inUse);
}

// Block b of f, loaded from the disk on first use. Null on a read failure
// (DOS code pending).
Block* GetBlock(StoredFile& f, std::int64_t b) {
  if (static_cast<std::size_t>(b) >= f.blocks.size())
    f.blocks.resize(static_cast<std::size_t>(b) + 1);
  if (Block* blk = f.blocks[static_cast<std::size_t>(b)].get()) {
    blk->referenced = true;
    return blk;
  }
  if (!MakeRoom()) return nullptr;
  // Only the bytes the disk does not supply are cleared.
  auto blk = std::make_unique_for_overwrite<Block>();
  const std::int64_t start = b * static_cast<std::int64_t>(kBlock);
  const std::int64_t end = std::min(start + static_cast<std::int64_t>(kBlock), f.diskValid);
  const std::size_t loaded = end > start ? static_cast<std::size_t>(end - start) : 0;
  if (loaded > 0) {
    ++StoredCounters.blockLoads;
    if (!LoadRange(f.fd, start, blk->bytes, loaded)) return nullptr;
  }
  std::memset(blk->bytes + loaded, 0, kBlock - loaded);
  blk->id = state.nextBlockId++;
  state.clock.push_back(ClockEntry{f.id, b, blk->id});
  state.inUse += kBlock;
  state.peak = std::max(state.peak, state.inUse);
  const std::uint64_t id = blk->id;
  f.blocks[static_cast<std::size_t>(b)] = std::move(blk);
  // Loaded right after the block before it: a front-to-back reader, whose
  // blocks are read ahead and dropped once it has passed them. During a scan
  // every block loaded is dropped the same way.
  const bool sequential = b >= 1 && f.blocks[static_cast<std::size_t>(b - 1)] != nullptr;
  if (sequential || f.scans > 0) {
    f.streamed.emplace_back(b, id);
    if (sequential && f.scans == 0 && loaded == kBlock) ReadAhead(f, b);
    TrimStream(f, b);
  }
  return f.blocks[static_cast<std::size_t>(b)].get();
}

// Empties the image down to newSize bytes (only ever shrinks).
void TruncateImage(StoredFile& f, std::int64_t newSize) {
  const auto first = static_cast<std::size_t>(newSize / static_cast<std::int64_t>(kBlock));
  const auto cut = static_cast<std::uint32_t>(newSize % static_cast<std::int64_t>(kBlock));
  for (std::size_t b = first; b < f.blocks.size(); ++b) {
    Block* blk = f.blocks[b].get();
    if (blk == nullptr) continue;
    if (b == first && cut > 0) {
      std::memset(blk->bytes + cut, 0, kBlock - cut);
      blk->dirtyHi = std::min(blk->dirtyHi, cut);
      if (blk->dirtyLo >= blk->dirtyHi) blk->dirtyLo = blk->dirtyHi = 0;
    } else {
      DropBlock(f, static_cast<std::int64_t>(b));
    }
  }
  f.size = newSize;
  f.diskValid = std::min(f.diskValid, newSize);
  f.behind = std::min(f.behind, newSize / static_cast<std::int64_t>(kBlock));
}

// Reserves disk space up to at least end, ahead of the growth.
bool Reserve(StoredFile& f, std::int64_t end) {
  std::int64_t step = std::clamp<std::int64_t>(f.size / 8, 4 * static_cast<std::int64_t>(kBlock),
                                               std::int64_t{64} << 20);
  std::int64_t want = std::max(end, f.reserved + step);
  for (;;) {
    if (!InjectedFault() &&
        ::fallocate(f.fd, FALLOC_FL_KEEP_SIZE, f.reserved, want - f.reserved) == 0) {
      f.reserved = want;
      return true;
    }
    int err = errno;
    if (err == EOPNOTSUPP || err == ENOSYS) {
      f.reserved = std::numeric_limits<std::int64_t>::max();  // nothing to reserve with
      return true;
    }
    if ((err == ENOSPC || err == EDQUOT) && want > end) {
      want = end;  // the step ahead does not fit; the write itself may
      continue;
    }
    if (!RetryAfter(err, true)) return false;
  }
}

// ---------------------------------------------------------------------------
// Commits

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

// The dirty ranges of f, in offset order, clipped to its size.
std::vector<Range> DirtyRanges(StoredFile& f) {
  std::sort(f.dirty.begin(), f.dirty.end());
  f.dirty.erase(std::unique(f.dirty.begin(), f.dirty.end()), f.dirty.end());
  std::vector<Range> ranges;
  for (std::int64_t b : f.dirty) {
    if (static_cast<std::size_t>(b) >= f.blocks.size()) continue;
    Block* blk = f.blocks[static_cast<std::size_t>(b)].get();
    if (blk == nullptr || !blk->Dirty()) continue;
    const std::int64_t start = b * static_cast<std::int64_t>(kBlock);
    std::int64_t lo = start + blk->dirtyLo;
    std::int64_t hi = std::min(start + blk->dirtyHi, f.size);
    if (hi <= lo) continue;
    ranges.push_back(Range{lo, blk->bytes + blk->dirtyLo, static_cast<std::size_t>(hi - lo)});
  }
  return ranges;
}

void MarkClean(StoredFile& f) {
  for (std::int64_t b : f.dirty) {
    if (static_cast<std::size_t>(b) >= f.blocks.size()) continue;
    if (Block* blk = f.blocks[static_cast<std::size_t>(b)].get()) blk->dirtyLo = blk->dirtyHi = 0;
  }
  f.dirty.clear();
}

// Builds the body of a commit record in pieces that point into the images.
struct JournalBody {
  std::deque<std::vector<std::uint8_t>> headers;
  std::vector<iovec> pieces;
  std::uint64_t length = 0;

  std::vector<std::uint8_t>& Header(std::uint8_t kind, const std::string& name,
                                    std::int64_t position) {
    std::vector<std::uint8_t>& h = headers.emplace_back(2 + name.size() + 8);
    h[0] = kind;
    h[1] = static_cast<std::uint8_t>(name.size());
    std::memcpy(h.data() + 2, name.data(), name.size());
    Put64(h.data() + 2 + name.size(), static_cast<std::uint64_t>(position));
    return h;
  }
  void Add(void* p, std::size_t n) {
    pieces.push_back(iovec{p, n});
    length += n;
  }
  // A joint record's mark before the entries of another group's files, or a
  // journal's record saying where its group's commits go from here on.
  void AddGroupMark(std::uint8_t kind, const std::string& base) {
    std::vector<std::uint8_t>& h = Header(kind, base, 0);
    Add(h.data(), h.size());
  }
  void AddSize(const std::string& name, std::int64_t size) {
    std::vector<std::uint8_t>& h = Header(kJournalSize, name, size);
    Add(h.data(), h.size());
  }
  void AddBytes(const std::string& name, const Range& r) {
    std::vector<std::uint8_t>& h = Header(kJournalBytes, name, r.offset);
    h.resize(h.size() + 4);
    Put32(h.data() + h.size() - 4, static_cast<std::uint32_t>(r.length));
    Add(h.data(), h.size());
    Add(r.bytes, r.length);
  }
};

bool Checkpoint(Group& g, bool deleting = false);

// Creates path as a new file of the program's own: whatever stands under
// its name (a journal already applied, a symlink or a FIFO someone put
// there) is removed first, and the file is made only where nothing is, never
// through a symlink, so its contents cannot land anywhere else.
int CreateOwnFile(const std::string& path) {
  // A run the crash seam has stopped changes nothing on the disk.
  if (state.seam.crashed) return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Appends one record to the group's journal and syncs it. counted: a commit
// (not a record that only tells where the group's commits go).
bool WriteJournal(Group& g, JournalBody& body, bool counted = true) {
  if (g.journalFd < 0) {
    // Once the crash seam has fired nothing may change on the disk: a
    // journal left by the "stopped" run must survive for the restart.
    const bool stopped = !SeamAllows(g.journal, true, false);
    for (;;) {
      g.journalFd = stopped ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : CreateOwnFile(g.journal);
      if (g.journalFd >= 0) break;
      if (!RetryAfter(errno, true)) {
        NoteFailure(g.journal, 0, 0);
        return false;
      }
    }
    g.journalSize = 0;
    // The journal's entry, and those of files created before it, must
    // survive a power loss along with what the journal holds.
    PhysDirSync(g.dir);
    g.dirSyncNeeded = false;
  }
  std::uint8_t header[kJournalRecordHeader];
  std::memcpy(header, kMagic, 4);
  Put32(header + 4, g.sequence);
  Put64(header + 8, body.length);
  CheckValue check;
  check.Add(header + 4, 12);
  for (const iovec& piece : body.pieces) {
    check.Add(static_cast<const std::uint8_t*>(piece.iov_base), piece.iov_len);
  }
  Put64(header + 16, check.Final());
  std::vector<iovec> iov;
  iov.reserve(body.pieces.size() + 1);
  iov.push_back(iovec{header, sizeof header});
  iov.insert(iov.end(), body.pieces.begin(), body.pieces.end());
  if (!PhysWrite(g.journal, g.journalFd, iov, g.journalSize)) {
    int code = ClearIOResult();
    // A full disk: the files are synced and the journal emptied, and the
    // record goes to its start, over blocks the journal already has.
    if (code != 101 || g.journalSize == 0 || !Checkpoint(g) ||
        !PhysWrite(g.journal, g.journalFd, iov, g.journalSize)) {
      if (code != 0 && ClearIOResult() == 0) SetIOResult(code);
      NoteFailure(g.journal, 0, 0);
      return false;
    }
  }
  if (!PhysSync(g.journal, g.journalFd)) {
    NoteFailure(g.journal, 0, 0);
    return false;
  }
  const std::uint64_t total = sizeof header + body.length;
  g.journalSize += static_cast<std::int64_t>(total);
  g.sequence += 1;
  StoredCounters.journalBytes += total;
  if (!counted) return true;
  if (state.seam.armed && !state.seam.crashed) ++state.seam.durableCommits;
  ++StoredCounters.commits;
  return true;
}

// Zero bytes for the parts of a cut file that are written over as zeros.
std::uint8_t zeroBytes[64 * 1024];

// The ranges of a cut file to write over its old bytes in place: c's ranges,
// and zeros wherever they leave a gap between the prefix the image agrees
// with and the end both the old and the new file reach. There the image
// holds only what was written since the cut (the ranges) and zeros, so the
// file ends as cutting it and writing the ranges would leave it, without
// giving its blocks back to the file system and taking them again, which
// costs far more than writing over them.
std::vector<Range> OverwriteRanges(const StoredFile& f, const std::vector<Range>& ranges) {
  const std::int64_t zoneEnd = std::min(f.diskSize, f.size);
  std::vector<Range> out;
  out.reserve(ranges.size());
  std::int64_t cursor = f.diskValid;
  auto zeros = [&](std::int64_t upTo) {
    while (cursor < upTo) {
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(upTo - cursor, static_cast<std::int64_t>(sizeof zeroBytes)));
      out.push_back(Range{cursor, zeroBytes, n});
      cursor += static_cast<std::int64_t>(n);
    }
  };
  for (const Range& r : ranges) {
    zeros(std::min(r.offset, zoneEnd));
    out.push_back(r);
    cursor = std::max(cursor, r.offset + static_cast<std::int64_t>(r.length));
  }
  zeros(zoneEnd);
  return out;
}

// Writes one file's change to the file itself. A file cut in this commit is
// written over in place and cut to its new size afterwards, when it ends
// shorter than before.
bool WriteOut(FileChange& c) {
  StoredFile& f = *c.file;
  const std::vector<Range> ranges = c.truncated ? OverwriteRanges(f, c.ranges) : c.ranges;
  std::int64_t diskEnd = f.diskSize;
  std::size_t i = 0;
  while (i < ranges.size()) {
    std::vector<iovec> iov;
    const std::int64_t start = ranges[i].offset;
    std::int64_t end = start;
    while (i < ranges.size() && ranges[i].offset == end) {
      iov.push_back(iovec{ranges[i].bytes, ranges[i].length});
      end += static_cast<std::int64_t>(ranges[i].length);
      ++i;
    }
    if (!PhysWrite(f.path, f.fd, iov, start)) {
      NoteFailure(f.path, start, f.recordSize);
      return false;
    }
    diskEnd = std::max(diskEnd, end);
  }
  if (diskEnd != f.size) {
    if (!PhysTruncate(f.path, f.fd, f.size)) {
      NoteFailure(f.path, f.size, f.recordSize);
      return false;
    }
    // Cutting gives back the blocks past the end, reserved ones too.
    f.reserved = std::min(f.reserved, f.size);
  }
  f.diskSize = f.diskValid = f.size;
  f.unsynced = true;
  MarkClean(f);
  return true;
}

// Commits the changes of every file of g and of the groups joined with it:
// one journal record, then the files. Nothing to do when nothing changed.
bool CommitGroup(Group& member) {
  if (state.abandoned) return true;
  Group& g = LeadOf(member);
  if (g.failed) {
    SetIOResult(29);  // a write fault: the group cannot take another commit
    return false;
  }
  std::vector<FileChange> changes;
  std::vector<FileChange> aside;
  JournalBody body;
  const Group* marked = &g;  // the group whose files the entries now name
  for (StoredFile* file : JointFiles(g)) {
    StoredFile& f = *file;
    FileChange c{&f, f.diskValid < f.diskSize, DirtyRanges(f)};
    // A file built aside written ahead of its commit still needs its sync.
    if (c.ranges.empty() && !c.truncated && f.size == f.diskSize && !(f.builtAside && f.unsynced)) {
      f.dirty.clear();
      continue;
    }
    if (f.builtAside) {
      aside.push_back(std::move(c));
      continue;
    }
    if (&GroupOf(f) != marked) {
      marked = &GroupOf(f);
      if (marked != &g) body.AddGroupMark(kJournalMember, marked->base);
    }
    if (c.truncated) body.AddSize(f.name, f.diskValid);
    // Neighbouring ranges go into one entry.
    for (std::size_t i = 0; i < c.ranges.size();) {
      Range merged = c.ranges[i];
      std::size_t j = i + 1;
      while (j < c.ranges.size() &&
             c.ranges[j].offset == merged.offset + static_cast<std::int64_t>(merged.length) &&
             merged.length + c.ranges[j].length <= std::numeric_limits<std::uint32_t>::max()) {
        merged.length += c.ranges[j].length;
        ++j;
      }
      if (j == i + 1) {
        body.AddBytes(f.name, merged);
      } else {
        std::vector<std::uint8_t>& h = body.Header(kJournalBytes, f.name, merged.offset);
        h.resize(h.size() + 4);
        Put32(h.data() + h.size() - 4, static_cast<std::uint32_t>(merged.length));
        body.Add(h.data(), h.size());
        for (std::size_t k = i; k < j; ++k) body.Add(c.ranges[k].bytes, c.ranges[k].length);
      }
      i = j;
    }
    body.AddSize(f.name, f.size);
    changes.push_back(std::move(c));
  }
  // Files built aside go first, written and synced, so that a commit durable
  // in the journal has them durable too.
  for (FileChange& c : aside) {
    if (!WriteOut(c)) {
      g.failed = true;
      return false;
    }
    if (!PhysSync(c.file->path, c.file->fd)) {
      g.failed = true;
      NoteFailure(c.file->path, 0, 0);
      return false;
    }
    c.file->unsynced = false;
  }
  if (changes.empty()) return true;
  // From its record on until the files hold the commit whole, only the
  // journal does: the group counts as failed meanwhile, so that a program
  // ended from inside the write-out (at the Abort/Retry question of a
  // device fault) keeps the journal for the next open instead of deleting
  // it with the files half written.
  g.failed = true;
  if (!WriteJournal(g, body)) return false;
  for (FileChange& c : changes) {
    if (!WriteOut(c)) return false;
  }
  g.failed = false;
  if (g.journalSize > state.checkpointBytes) return Checkpoint(g);
  return true;
}

// Syncs the files of g and empties its journal. deleting: the journal is
// deleted next.
bool Checkpoint(Group& member, bool deleting) {
  Group& g = LeadOf(member);
  for (StoredFile* file : JointFiles(g)) {
    StoredFile& f = *file;
    if (!f.unsynced) continue;
    if (!PhysSync(f.path, f.fd)) {
      g.failed = true;
      NoteFailure(f.path, 0, 0);
      return false;
    }
    f.unsynced = false;
  }
  bool dirSync = false;
  for (Group* m : Joint(g)) {
    dirSync = dirSync || m->dirSyncNeeded;
    m->dirSyncNeeded = false;
  }
  if (dirSync) PhysDirSync(g.dir);
  // The journal is emptied by writing the next commit record over its
  // start: its blocks are kept, since cutting a file and growing it again
  // costs far more than writing over it. The records left behind it can never
  // be applied: the next record's sequence number is higher than any of
  // theirs, and a journal is applied only as far as the numbers follow one
  // another. The records at its start could, until a record is written over
  // them whole: a power loss may keep the later blocks of that write and not
  // its first (a disk puts them down in any order until the sync), and the
  // old records in that block, applied without the ones after them, would
  // undo those ones' changes; a file deleted or renamed would get the old
  // file's records. The first record is therefore wiped, durably, unless the
  // journal is deleted next (all its records applied again leave the files
  // as they are).
  if (g.journalFd >= 0 && g.journalSize > 0) {
    if (!deleting) {
      static std::uint8_t wiped[kJournalRecordHeader] = {};
      if (!PhysWrite(g.journal, g.journalFd, {iovec{wiped, sizeof wiped}}, 0) ||
          !PhysSync(g.journal, g.journalFd)) {
        g.failed = true;
        NoteFailure(g.journal, 0, 0);
        return false;
      }
    }
    g.journalSize = 0;
  }
  ++StoredCounters.checkpoints;
  return true;
}

void ReleaseFile(StoredFile& f) {
  for (std::size_t b = 0; b < f.blocks.size(); ++b) DropBlock(f, static_cast<std::int64_t>(b));
  if (f.fd >= 0) ::close(f.fd);
  state.files[static_cast<std::size_t>(f.id)].reset();
}

// Ends a group whose files are all closed, with the groups joined to it:
// commits (unless abandoned), checkpoints, gives back reserved space past the
// end of each file, deletes the journal and forgets the files. After a failed
// commit the journal stays for the next open. A joint's lead journal goes
// first, and only once its deletion is durable the members' journals that
// point to it: a member's journal left alone after a crash points to no
// journal, or to one that a later run made for the lead's files alone.
bool EndGroup(Group& member) {
  Group& g = LeadOf(member);
  const std::vector<Group*> joint = Joint(g);
  bool ok = true;
  if (!g.failed) {
    // Abandoned changes are gone, and every commit before them reached the
    // files whole (a group counts as failed from a commit's record until its
    // write-out is done): once the files are synced the journal is not
    // needed.
    ok = (state.abandoned || CommitGroup(g)) && Checkpoint(g, true);
    if (ok && !state.abandoned) {
      for (StoredFile* f : JointFiles(g)) {
        if (f->reserved > f->size && f->reserved != std::numeric_limits<std::int64_t>::max()) {
          PhysTruncate(f->path, f->fd, f->size);
        }
      }
    }
  }
  const bool deleteJournals = ok && !g.failed;
  if (g.journalFd >= 0) {
    ::close(g.journalFd);
    g.journalFd = -1;
    if (deleteJournals) PhysUnlink(g.journal);
  }
  if (deleteJournals && joint.size() > 1) PhysDirSync(g.dir);
  for (Group* m : joint) {
    if (m == &g || m->journalFd < 0) continue;
    ::close(m->journalFd);
    m->journalFd = -1;
    if (deleteJournals) PhysUnlink(m->journal);
  }
  for (Group* m : joint) {
    std::vector<int> files = m->files;
    for (int id : files) ReleaseFile(*state.files[static_cast<std::size_t>(id)]);
  }
  for (Group* m : joint) state.groups[static_cast<std::size_t>(m->id)].reset();
  return ok;
}

bool AllClosed(Group& g) {
  for (StoredFile* f : JointFiles(g)) {
    if (f->handles > 0) return false;
  }
  return true;
}

bool CommitAll(bool endClosedGroups) {
  bool ok = true;
  for (std::size_t i = 0; i < state.groups.size(); ++i) {
    Group* g = state.groups[i].get();
    if (g == nullptr || g->lead >= 0) continue;  // a joined group commits with its lead
    if (endClosedGroups && AllClosed(*g)) {
      ok = EndGroup(*g) && ok;
    } else {
      ok = CommitGroup(*g) && ok;
    }
  }
  return ok;
}

// A file built aside that a writer has filled with more than kStreamBlocks
// dirty blocks: its changes are written to it now, as its next commit would
// write them (that commit syncs it), and the blocks before block b, the
// writer's, are dropped. So building a large file beside another holds only
// its last stretch in memory. False when the write failed (the group then
// counts as failed, as after a failed commit).
bool WriteBehind(StoredFile& f, std::int64_t b) {
  FileChange c{&f, f.diskValid < f.diskSize, DirtyRanges(f)};
  if (!WriteOut(c)) {
    GroupOf(f).failed = true;
    LeadOf(GroupOf(f)).failed = true;  // the group that commits it
    return false;
  }
  for (std::int64_t k = f.behind; k < b && static_cast<std::size_t>(k) < f.blocks.size(); ++k) {
    const Block* blk = f.blocks[static_cast<std::size_t>(k)].get();
    if (blk != nullptr && !blk->Dirty()) DropBlock(f, k);
  }
  f.behind = std::max(f.behind, b);
  return true;
}

// True when a file of g or of a group joined with it has a change to
// commit through the journal.
bool HasJournaledChanges(Group& g) {
  for (StoredFile* f : JointFiles(g)) {
    if (f->builtAside) continue;
    if (!f->dirty.empty() || f->size != f->diskSize || f->diskValid < f->diskSize) return true;
  }
  return false;
}

// Joins the lead other, with the groups joined to it, to the lead g, so that
// from now on they all commit together through g's journal. The records
// other's journal holds are first made unnecessary (its files synced, the
// journal emptied); then each moving group's own journal gets the record
// naming g, durably, before any record of g's journal names its files. The
// next open of a moving group follows that record to g's journal.
bool Join(Group& g, Group& other) {
  if (!Checkpoint(other)) return false;
  const std::vector<Group*> moving = Joint(other);
  other.members.clear();
  for (Group* m : moving) m->lead = -1;
  for (Group* m : moving) {
    JournalBody body;
    body.AddGroupMark(kJournalMoved, g.base);
    m->journalSize = 0;  // over the record there, if any: nothing else is pending
    if (!WriteJournal(*m, body, false)) {
      m->failed = true;
      return false;
    }
  }
  for (Group* m : moving) {
    m->lead = g.id;
    g.members.push_back(m->id);
  }
  return true;
}

// Before an update's commit: every group the update changed in the
// directory of the first such group is joined to that one, so that the
// update is one commit across all of their files.
bool JoinChangedGroups() {
  Group* lead = nullptr;
  for (std::size_t i = 0; i < state.groups.size(); ++i) {
    Group* g = state.groups[i].get();
    if (g == nullptr || g->lead >= 0 || !HasJournaledChanges(*g)) continue;
    if (lead == nullptr) {
      lead = g;
    } else if (g->dir == lead->dir && !Join(*lead, *g)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Replaying a journal

// True when name can be the base name of a group: a plain name, no path,
// no extension.
bool PlainBase(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string("/.\0", 3)) == std::string::npos;
}

// True when name is a file a commit of the group base can change: its data
// file (base + ".DB") or a key file (base + ".K" and two hexadecimal digits).
// Nothing else of a database (its definition, the files of a repair) ever
// goes through the journal.
bool JournaledName(const std::string& name, const std::string& base) {
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
      name[base.size()] != '.') {
    return false;
  }
  const std::string ext = name.substr(base.size() + 1);
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  return ext == "DB" || (ext.size() == 3 && ext[0] == 'K' && hex(ext[1]) && hex(ext[2]));
}

Group* LiveGroup(const std::string& dir, const std::string& base) {
  for (const auto& g : state.groups) {
    if (g != nullptr && g->dir == dir && g->base == base) return g.get();
  }
  return nullptr;
}

// Reads the journal at path into bytes. False on a read error (DOS code
// pending) and for a FIFO, device or directory in its place (access
// denied). Nothing there, or a symbolic link (never a journal of the
// program's), leaves found false: nothing to apply, and nothing it may
// delete.
bool ReadJournal(const std::string& path, std::vector<std::uint8_t>* bytes, bool* found) {
  bytes->clear();
  *found = false;
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) break;
    if (errno == ENOENT || errno == ELOOP) return true;
    if (!RetryAfter(errno, false)) return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    // A FIFO, device or directory in the journal's place: the database
    // cannot be opened until it is gone (access denied), and it is never
    // read, so a FIFO without a writer cannot stop the program.
    ::close(fd);
    SetIOResult(5);
    return false;
  }
  if (ok) {
    *found = true;
    bytes->resize(static_cast<std::size_t>(st.st_size));
    ok = LoadRange(fd, 0, bytes->data(), bytes->size());
  }
  ::close(fd);
  if (!ok) SetIOResult(30);
  return ok;
}

// The group base's commits go to the journal of this group from c on ("" when
// c is an ordinary commit).
std::string MovedTo(const JournalCommit& c) {
  for (const JournalEntry& e : c.entries) {
    if (e.kind == kJournalMoved) return e.name;
  }
  return "";
}

// The files of a directory a replay writes, opened as the journal first
// names them. Each file's end is followed as the entries change it, and a
// commit is applied only when none of its entries lies far past the end its
// file has by then: no commit of the program's grows a file by a gap of more
// than a few records, so such an entry is damage (a crafted journal could
// otherwise leave a file of a terabyte no open can read).
class ReplayFiles {
 public:
  explicit ReplayFiles(std::string dir) : dir_(std::move(dir)) {}
  ReplayFiles(const ReplayFiles&) = delete;
  ReplayFiles& operator=(const ReplayFiles&) = delete;
  ~ReplayFiles() {
    for (auto& [name, fd] : fds_) ::close(fd);
  }

  bool Fits(const JournalCommit& c) {
    std::map<std::string, std::int64_t> ends;
    for (const JournalEntry& e : c.entries) {
      if (e.kind != kJournalBytes && e.kind != kJournalSize) continue;
      auto it = ends.find(e.name);
      const std::int64_t end = it != ends.end() ? it->second : End(e.name);
      if (e.position > end + kJournalMaxGap) return false;
      ends[e.name] =
          e.kind == kJournalSize ? e.position : std::max(end, e.position + std::int64_t{e.count});
    }
    return true;
  }

  bool Apply(const JournalCommit& c) {
    for (const JournalEntry& e : c.entries) {
      if (e.kind != kJournalBytes && e.kind != kJournalSize) continue;
      const int fd = Fd(e.name);
      if (fd < 0) return false;
      const std::string path = dir_ + "/" + e.name;
      const std::int64_t end = End(e.name);
      if (e.kind == kJournalSize) {
        if (!PhysTruncate(path, fd, e.position)) return false;
        ends_[e.name] = e.position;
      } else {
        if (!PhysWrite(path, fd, {iovec{const_cast<std::uint8_t*>(e.bytes), e.count}},
                       e.position)) {
          return false;
        }
        ends_[e.name] = std::max(end, e.position + std::int64_t{e.count});
      }
    }
    return true;
  }

  // Syncs and closes every file written.
  bool Finish() {
    bool ok = true;
    for (auto& [name, fd] : fds_) {
      if (ok) ok = PhysSync(dir_ + "/" + name, fd);
      ::close(fd);
    }
    fds_.clear();
    return ok;
  }

 private:
  std::int64_t End(const std::string& name) {
    auto it = ends_.find(name);
    if (it != ends_.end()) return it->second;
    struct stat st;
    const std::int64_t end = ::stat((dir_ + "/" + name).c_str(), &st) == 0 ? st.st_size : 0;
    ends_[name] = end;
    return end;
  }

  // The file opened for writing: an existing one as it is (a user's symlink
  // to a data file is followed), a missing one made new, never through a
  // dangling symlink. Only plain files are written.
  int Fd(const std::string& name) {
    auto it = fds_.find(name);
    if (it != fds_.end()) return it->second;
    const std::string path = dir_ + "/" + name;
    int fd = -1;
    for (;;) {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      }
      if (fd >= 0 || !RetryAfter(errno, true)) break;
    }
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      SetIOResult(5);
      return -1;
    }
    fds_[name] = fd;
    return fd;
  }

  std::string dir_;
  std::map<std::string, int> fds_;
  std::map<std::string, std::int64_t> ends_;
};

// Applies the complete commits of the journal of the group base in dir to
// the files, syncs them and deletes the journal. A journal whose commits
// moved to another group's journal (its group was joined to that one) has
// that journal applied too, unless its group is live in this process: that
// journal is then one of this run's, and the record pointing to it was left
// by a run whose joint commits all reached the files. Once the journal of a
// joint's lead is deleted, durably, the members' journals that point to it
// go too. visited: the bases already looked at by this replay. False on a
// disk error (DOS code pending).
bool ReplayJournal(const std::string& dir, const std::string& base,
                   std::vector<std::string>& visited) {
  if (std::find(visited.begin(), visited.end(), base) != visited.end()) return true;
  visited.push_back(base);
  const std::string journal = dir + "/" + base + ".JNL";
  std::vector<std::uint8_t> bytes;
  bool found = false;
  if (!ReadJournal(journal, &bytes, &found)) return false;
  if (!found) return true;
  const std::vector<JournalCommit> commits = ParseJournal(bytes.data(), bytes.size(), base);
  std::string lead;
  std::vector<std::string> members;
  {
    ReplayFiles files(dir);
    bool ok = true;
    for (const JournalCommit& c : commits) {
      lead = MovedTo(c);
      if (!lead.empty() || !files.Fits(c)) break;
      if (!files.Apply(c)) {
        ok = false;
        break;
      }
      for (const JournalEntry& e : c.entries) {
        if (e.kind == kJournalMember &&
            std::find(members.begin(), members.end(), e.name) == members.end()) {
          members.push_back(e.name);
        }
      }
    }
    ok = files.Finish() && ok;
    if (!ok) return false;
  }
  if (!lead.empty() && LiveGroup(dir, lead) == nullptr && !ReplayJournal(dir, lead, visited)) {
    return false;
  }
  PhysDirSync(dir);
  PhysUnlink(journal);
  ++StoredCounters.replays;
  if (members.empty()) return true;
  PhysDirSync(dir);
  for (const std::string& m : members) {
    if (std::find(visited.begin(), visited.end(), m) != visited.end() ||
        LiveGroup(dir, m) != nullptr) {
      continue;
    }
    const std::string other = dir + "/" + m + ".JNL";
    std::vector<std::uint8_t> theirs;
    bool there = false;
    if (!ReadJournal(other, &theirs, &there) || !there) {
      ClearIOResult();
      continue;
    }
    const std::vector<JournalCommit> records = ParseJournal(theirs.data(), theirs.size(), m);
    if (!records.empty() && MovedTo(records.front()) == base) PhysUnlink(other);
  }
  return true;
}

// The live group of dir and base, started (and its journal applied) when
// there is none. Null on a failed replay.
Group* GroupFor(const std::string& dir, const std::string& base, int* index) {
  if (Group* g = LiveGroup(dir, base)) {
    *index = g->id;
    return g;
  }
  struct stat st;
  std::vector<std::string> visited;
  if (::lstat((dir + "/" + base + ".JNL").c_str(), &st) == 0 &&
      !ReplayJournal(dir, base, visited)) {
    return nullptr;
  }
  auto g = std::make_unique<Group>();
  g->id = static_cast<int>(state.groups.size());
  g->dir = dir;
  g->base = base;
  g->journal = dir + "/" + base + ".JNL";
  state.groups.push_back(std::move(g));
  *index = static_cast<int>(state.groups.size() - 1);
  return state.groups.back().get();
}

// Lets go of the group at index when it holds no file and commits with no
// other group (an open that failed).
void DropUnusedGroup(int index) {
  Group& g = GroupAt(index);
  if (g.files.empty() && g.lead < 0 && g.members.empty()) {
    state.groups[static_cast<std::size_t>(index)].reset();
  }
}

// Opens name as a stored file, created when create (or emptied); own: a file
// of the program's own built aside, made new in place of whatever stands
// under its name, never through a symlink.
bool OpenStored(FileHandle& file, const std::string& name, std::uint32_t recordSize, bool create,
                bool own = false) {
  file.name = name;
  file.fd = -1;
  file.stored = -1;
  const std::string path = AbsolutePath(name);
  std::string dir;
  std::string leaf;
  SplitPath(path, &dir, &leaf);
  int gi = -1;
  Group* g = GroupFor(dir, BaseOf(leaf), &gi);
  if (g == nullptr) return false;
  StoredFile* f = nullptr;
  for (int id : g->files) {
    if (state.files[static_cast<std::size_t>(id)]->path == path) {
      f = state.files[static_cast<std::size_t>(id)].get();
    }
  }
  if (f == nullptr) {
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    int fd = -1;
    for (;;) {
      fd = own ? CreateOwnFile(path)
               : internal::OpenRegularFile(path, O_RDWR | (create ? O_CREAT : 0));
      if (fd >= 0) break;
      int err = errno;
      if (!RetryAfter(err, create)) {
        if (create && err == ENOENT) SetIOResult(3);  // creating: only the directory can be missing
        if (!create) internal::DistinguishMissingPath(name);
        DropUnusedGroup(gi);
        return false;
      }
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      SetIOResult(5);
      DropUnusedGroup(gi);
      return false;
    }
    auto made = std::make_unique<StoredFile>();
    made->id = static_cast<int>(state.files.size());
    made->path = path;
    made->name = leaf;
    made->group = gi;
    made->fd = fd;
    made->size = made->diskSize = made->diskValid = made->reserved = st.st_size;
    if (create && (!existed || own)) g->dirSyncNeeded = true;
    f = made.get();
    g->files.push_back(f->id);
    state.files.push_back(std::move(made));
  }
  if (create && f->size > 0 && !state.abandoned) TruncateImage(*f, 0);
  f->handles += 1;
  f->recordSize = recordSize;
  file.fd = f->fd;
  file.stored = f->id;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The calls of files.h on stored files

namespace internal {

bool StoredRead(FileHandle& file, std::int64_t offset, void* buffer, std::size_t len,
                std::size_t* got) {
  StoredFile& f = FileOf(file);
  *got = 0;
  if (offset < 0) {
    SetIOResult(1);
    return false;
  }
  if (offset >= f.size) return true;
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(len), f.size - offset));
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::int64_t b = at / static_cast<std::int64_t>(kBlock);
    const auto within = static_cast<std::size_t>(at % static_cast<std::int64_t>(kBlock));
    const std::size_t part = std::min(n - done, kBlock - within);
    Block* blk = GetBlock(f, b);
    if (blk == nullptr) {
      *got = done;  // as a plain file's read: the bytes read before the failure
      return false;
    }
    std::memcpy(out + done, blk->bytes + within, part);
    done += part;
  }
  *got = n;
  return true;
}

bool StoredWrite(FileHandle& file, std::int64_t offset, const void* buffer, std::size_t len,
                 std::size_t* put) {
  StoredFile& f = FileOf(file);
  *put = 0;
  if (state.abandoned) {
    *put = len;
    return true;
  }
  if (offset < 0) {
    SetIOResult(1);
    return false;
  }
  const std::int64_t end = offset + static_cast<std::int64_t>(len);
  if (end > f.reserved && !Reserve(f, end)) return false;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < len) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::int64_t b = at / static_cast<std::int64_t>(kBlock);
    const auto within = static_cast<std::uint32_t>(at % static_cast<std::int64_t>(kBlock));
    const std::size_t part = std::min(len - done, kBlock - within);
    Block* blk = GetBlock(f, b);
    if (blk == nullptr) return false;
    std::uint8_t* target = blk->bytes + within;
    // Bytes written as they already are change nothing and stay clean (the
    // header rewritten at every flush, mostly).
    if (std::memcmp(target, in + done, part) != 0) {
      std::memcpy(target, in + done, part);
      if (!blk->Dirty()) {
        blk->dirtyLo = within;
        blk->dirtyHi = within + static_cast<std::uint32_t>(part);
        f.dirty.push_back(b);
      } else {
        blk->dirtyLo = std::min(blk->dirtyLo, within);
        blk->dirtyHi = std::max(blk->dirtyHi, within + static_cast<std::uint32_t>(part));
      }
    }
    done += part;
    // Grown part by part: fetching the next block may commit early, and a
    // commit writes what lies within the size.
    f.size = std::max(f.size, at + static_cast<std::int64_t>(part));
  }
  if (f.builtAside && f.dirty.size() > kStreamBlocks &&
      !WriteBehind(f, (end - 1) / static_cast<std::int64_t>(kBlock))) {
    return false;
  }
  *put = len;
  return true;
}

std::int64_t StoredSize(FileHandle& file) { return FileOf(file).size; }

bool StoredSync(FileHandle& file) {
  if (state.updateDepth > 0) return true;
  state.failure = StoredFailure{};
  return CommitGroup(GroupOf(FileOf(file)));
}

bool StoredClose(FileHandle& file) {
  StoredFile& f = FileOf(file);
  file.fd = -1;
  file.stored = -1;
  f.handles = std::max(0, f.handles - 1);
  if (state.updateDepth > 0) return true;
  state.failure = StoredFailure{};
  Group& g = GroupOf(f);
  if (AllClosed(g)) return EndGroup(g);
  return CommitGroup(g);
}

bool SeamAllowsChange(const std::string& path, bool writes, bool syncs) {
  return SeamAllows(path, writes, syncs);
}

void SyncDirectoryOf(const std::string& path) {
  std::string dir;
  std::string leaf;
  SplitPath(AbsolutePath(path), &dir, &leaf);
  PhysDirSync(dir);
}

bool StoredForget(const std::string& name) {
  const std::string path = AbsolutePath(name);
  for (auto& file : state.files) {
    if (file == nullptr || file->path != path) continue;
    Group& g = GroupOf(*file);
    state.failure = StoredFailure{};
    bool ok = state.abandoned || (CommitGroup(g) && Checkpoint(g));
    if (file->handles == 0) {
      g.files.erase(std::find(g.files.begin(), g.files.end(), file->id));
      ReleaseFile(*file);
      if (JointFiles(g).empty()) ok = EndGroup(g) && ok;
    }
    return ok;
  }
  // A file of no live group: a journal a crash left for its base is applied
  // first (and so deleted), so that it cannot reach a new file of the name.
  std::string dir;
  std::string leaf;
  SplitPath(path, &dir, &leaf);
  const std::string base = BaseOf(leaf);
  struct stat st;
  if (leaf == base + ".JNL" || ::lstat((dir + "/" + base + ".JNL").c_str(), &st) != 0) {
    return true;
  }
  int gi = -1;
  Group* g = GroupFor(dir, base, &gi);
  if (g == nullptr) return false;
  DropUnusedGroup(gi);
  return true;
}

}  // namespace internal

// ---------------------------------------------------------------------------
// The public calls

bool StoredFileOpen(FileHandle& file, const std::string& name, std::uint32_t recordSize) {
  return OpenStored(file, name, recordSize, false);
}

bool StoredFileCreate(FileHandle& file, const std::string& name, std::uint32_t recordSize,
                      StoredWrites writes) {
  const bool aside = writes == StoredWrites::kBuiltAside;
  if (!OpenStored(file, name, recordSize, true, aside)) return false;
  FileOf(file).builtAside = aside;
  return true;
}

void BeginStoredUpdate() { state.updateDepth += 1; }

bool CommitStoredUpdate() {
  if (state.updateDepth == 0) return true;
  state.updateDepth -= 1;
  if (state.updateDepth > 0) return true;
  state.failure = StoredFailure{};
  if (!state.abandoned && !JoinChangedGroups()) {
    // The update cannot be made one commit: none of it is made, also when
    // the program is ended at the error's message and its files closed.
    AbandonStoredChanges();
    return false;
  }
  return CommitAll(true);
}

bool StoredUpdateOpen() { return state.updateDepth > 0; }

const StoredFailure& LastStoredFailure() { return state.failure; }

void AbandonStoredChanges() {
  bool failed = false;
  for (const auto& g : state.groups) failed = failed || (g != nullptr && g->failed);
  if (state.updateDepth == 0 && !failed) return;
  state.abandoned = true;
  for (auto& f : state.files) {
    if (f == nullptr) continue;
    for (std::int64_t b : f->dirty) {
      if (static_cast<std::size_t>(b) < f->blocks.size()) DropBlock(*f, b);
    }
    f->dirty.clear();
    f->size = f->diskValid = f->diskSize;
  }
}

bool CloseAllStoredFiles() {
  if (state.updateDepth > 0) AbandonStoredChanges();
  state.updateDepth = 0;
  for (auto& f : state.files) {
    if (f != nullptr) f->handles = 0;
  }
  state.failure = StoredFailure{};
  return CommitAll(true);
}

void ResetStoredFiles() {
  for (auto& g : state.groups) {
    if (g != nullptr && g->journalFd >= 0) ::close(g->journalFd);
  }
  for (auto& f : state.files) {
    if (f != nullptr && f->fd >= 0) ::close(f->fd);
  }
  Seam seam = std::move(state.seam);
  std::size_t cap = state.cap;
  std::size_t peak = state.peak;
  std::int64_t checkpointBytes = state.checkpointBytes;
  state = LayerState{};
  state.seam = std::move(seam);
  state.cap = cap;
  state.checkpointBytes = checkpointBytes;
  state.peak = peak;  // a figure of the whole process
}

void BeginStoredScan(FileHandle& file) {
  if (file.stored >= 0) ++FileOf(file).scans;
}

void EndStoredScan(FileHandle& file) {
  if (file.stored >= 0 && FileOf(file).scans > 0) --FileOf(file).scans;
}

void SetStoredMemoryCap(std::size_t bytes) {
  state.cap = bytes == 0 ? kDefaultStoredMemoryCap : bytes;
}

std::size_t StoredMemoryCap() { return state.cap; }

void SetCheckpointJournalBytesForTest(std::int64_t bytes) {
  state.checkpointBytes = bytes == 0 ? kCheckpointJournalBytes : bytes;
}
std::size_t StoredMemoryInUse() { return state.inUse; }
std::size_t StoredMemoryPeak() { return state.peak; }

void ArmCrashForTest(int point, bool powerLoss) {
  state.seam = Seam{};
  state.seam.armed = true;
  state.seam.target = point;
  state.seam.powerLoss = powerLoss;
}

int CrashPointsSeen() { return state.seam.seen; }
bool CrashedForTest() { return state.seam.crashed; }
int DurableCommitsSinceArming() { return state.seam.durableCommits; }

void SimulateRestartForTest() {
  Seam seam = std::move(state.seam);
  state.seam = Seam{};
  ResetStoredFiles();
  if (!seam.powerLoss) return;
  for (auto& [path, content] : seam.synced) {
    if (!content.has_value()) {
      ::unlink(path.c_str());
      continue;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    std::size_t done = 0;
    while (done < content->size()) {
      ssize_t w = ::write(fd, content->data() + done, content->size() - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
  }
}

// ---------------------------------------------------------------------------
// Journal parsing

std::uint64_t JournalCheckValue(std::uint32_t sequence, std::uint64_t length,
                                const std::uint8_t* body) {
  std::uint8_t fields[12];
  Put32(fields, sequence);
  Put64(fields + 4, length);
  CheckValue check;
  check.Add(fields, sizeof fields);
  check.Add(body, static_cast<std::size_t>(length));
  return check.Final();
}

std::vector<JournalCommit> ParseJournal(const std::uint8_t* data, std::size_t size,
                                        const std::string& base) {
  std::vector<JournalCommit> commits;
  std::size_t pos = 0;
  while (size - pos >= kJournalRecordHeader) {
    const std::uint8_t* h = data + pos;
    if (std::memcmp(h, kMagic, 4) != 0) break;
    const std::uint32_t sequence = Get32(h + 4);
    const std::uint64_t length = Get64(h + 8);
    if (length > size - pos - kJournalRecordHeader) break;
    if (!commits.empty() && sequence != commits.back().sequence + 1) break;
    const std::uint8_t* body = h + kJournalRecordHeader;
    if (JournalCheckValue(sequence, length, body) != Get64(h + 16)) break;
    JournalCommit commit;
    commit.sequence = sequence;
    std::vector<std::string> joined;  // the bases this record marked as joined
    auto changeable = [&](const std::string& name) {
      if (JournaledName(name, base)) return true;
      for (const std::string& b : joined) {
        if (JournaledName(name, b)) return true;
      }
      return false;
    };
    std::size_t at = 0;
    bool valid = true;
    while (valid && at < length) {
      const std::size_t left = static_cast<std::size_t>(length) - at;
      if (left < 2) {
        valid = false;
        break;
      }
      JournalEntry e;
      e.kind = body[at];
      const std::size_t n = body[at + 1];
      const std::size_t fixed = 2 + n + 8 + (e.kind == kJournalBytes ? 4 : 0);
      if (e.kind < kJournalBytes || e.kind > kJournalMoved || left < fixed) {
        valid = false;
        break;
      }
      e.name.assign(reinterpret_cast<const char*>(body + at + 2), n);
      e.position = static_cast<std::int64_t>(Get64(body + at + 2 + n));
      const bool mark = e.kind == kJournalMember || e.kind == kJournalMoved;
      if (mark ? !PlainBase(e.name) || e.name == base || e.position != 0
               : !changeable(e.name) || e.position < 0 || e.position > kJournalMaxPosition) {
        valid = false;
        break;
      }
      if (e.kind == kJournalMember) joined.push_back(e.name);
      at += fixed;
      if (e.kind == kJournalBytes) {
        e.count = Get32(body + at - 4);
        if (e.count > length - at || e.position + e.count > kJournalMaxPosition) {
          valid = false;
          break;
        }
        e.bytes = body + at;
        at += e.count;
      }
      commit.entries.push_back(std::move(e));
    }
    if (!valid) break;
    commits.push_back(std::move(commit));
    pos += kJournalRecordHeader + static_cast<std::size_t>(length);
  }
  return commits;
}

}  // namespace koru::platform
