// Stored files: the block images, the memory cap, the groups of files and
// the public calls. The journal (its format, commits, checkpoints and
// replay) is in journal.cpp, the crash seam in stored_files_crash.cpp.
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
#include "platform/stored_files_internal.h"

namespace koru::platform {

StoredFileCounters StoredCounters;

namespace stored {

using internal::InjectedFault;
using internal::RetryAfter;

constexpr std::size_t kMaxIov = IOV_MAX;

LayerState state;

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

Group* LiveGroup(const std::string& dir, const std::string& base) {
  for (const auto& g : state.groups) {
    if (g != nullptr && g->dir == dir && g->base == base) return g.get();
  }
  return nullptr;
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

}  // namespace stored

// The calls below work on the layer's state and helpers throughout.
using namespace stored;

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

std::size_t StoredMemoryInUse() { return state.inUse; }
std::size_t StoredMemoryPeak() { return state.peak; }
}  // namespace koru::platform
