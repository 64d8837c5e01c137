// The journal of a group of stored files: the format of its commit
// records, the commits and checkpoints that write it, the joining of groups
// for one commit, the replay at the first open after a crash, and the
// parser the replay and the fuzz target share. The format is described in
// journal.h.
#include "platform/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <map>

#include "platform/files_internal.h"
#include "platform/stored_files_internal.h"

namespace koru::platform {

namespace stored {

using internal::RetryAfter;

constexpr char kMagic[4] = {'K', 'J', 'N', 'L'};

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace stored

// The calls below work on the layer's state and helpers throughout.
using namespace stored;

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
