#include "platform/stored_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/headless.h"
#include "platform/journal.h"
#include "platform/stored_files_crash_test_support.h"
#include "platform/system.h"

namespace koru::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes OnDisk(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutOnDisk(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Write(FileHandle& f, std::int64_t at, const Bytes& bytes) {
  std::size_t put = 0;
  ASSERT_TRUE(FileWriteAt(f, at, bytes.data(), bytes.size(), &put));
  ASSERT_EQ(put, bytes.size());
}

Bytes Read(FileHandle& f, std::int64_t at, std::size_t n) {
  Bytes bytes(n);
  std::size_t got = 0;
  EXPECT_TRUE(FileReadAt(f, at, bytes.data(), n, &got));
  bytes.resize(got);
  return bytes;
}

class StoredFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStoredFiles();
    ClearIOResult();
  }
  void TearDown() override {
    InjectFileFaultForTest(0, 0);
    SetCriticalHandler(nullptr);
    SetStoredMemoryCap(0);
    SetCheckpointJournalBytesForTest(0);
    ResetStoredFiles();
    ClearIOResult();
  }
  TempDirectory dir_;
};

TEST_F(StoredFilesTest, WritesStayInTheImageUntilTheCommit) {
  FileHandle f;
  ASSERT_TRUE(StoredFileCreate(f, "T.DB", 0));
  // Across a block boundary, and a gap left as zeros.
  Bytes data = Text("0123456789");
  Write(f, kStoredBlockSize - 4, data);
  EXPECT_EQ(FileSize(f), static_cast<std::int64_t>(kStoredBlockSize + 6));
  EXPECT_EQ(Read(f, kStoredBlockSize - 4, 20), data);  // a short read at the end
  EXPECT_EQ(Read(f, 0, 4), Bytes(4, 0));
  EXPECT_EQ(OnDisk("T.DB").size(), 0u);
  EXPECT_TRUE(FileSync(f));
  Bytes disk = OnDisk("T.DB");
  ASSERT_EQ(disk.size(), kStoredBlockSize + 6);
  EXPECT_EQ(Bytes(disk.end() - 10, disk.end()), data);
  EXPECT_TRUE(PathExists("T.JNL"));  // kept while the group's files are open
  EXPECT_TRUE(FileClose(f));
  EXPECT_FALSE(PathExists("T.JNL"));
  EXPECT_EQ(OnDisk("T.DB"), disk);
}

TEST_F(StoredFilesTest, AnUpdateIsOneCommitOverEveryFileOfItsBase) {
  PutOnDisk("T.DB", Text("data"));
  PutOnDisk("T.K01", Text("keys"));
  FileHandle db, key;
  ASSERT_TRUE(StoredFileOpen(db, "T.DB", 0));
  ASSERT_TRUE(StoredFileOpen(key, "T.K01", 0));
  const std::uint64_t commits = StoredCounters.commits;
  BeginStoredUpdate();
  Write(db, 4, Text("+more"));
  EXPECT_TRUE(FileSync(db));
  Write(key, 0, Text("KEYS"));
  EXPECT_TRUE(FileClose(key));
  EXPECT_EQ(OnDisk("T.DB"), Text("data"));
  EXPECT_EQ(OnDisk("T.K01"), Text("keys"));
  // A file closed inside the update is reopened with its changes.
  ASSERT_TRUE(StoredFileOpen(key, "T.K01", 0));
  EXPECT_EQ(Read(key, 0, 4), Text("KEYS"));
  EXPECT_TRUE(FileClose(key));
  EXPECT_TRUE(CommitStoredUpdate());
  EXPECT_EQ(StoredCounters.commits - commits, 1u);
  EXPECT_EQ(OnDisk("T.DB"), Text("data+more"));
  EXPECT_EQ(OnDisk("T.K01"), Text("KEYS"));
  // Writing what is already there changes nothing.
  Write(db, 0, Text("data"));
  EXPECT_TRUE(FileSync(db));
  EXPECT_EQ(StoredCounters.commits - commits, 1u);
  EXPECT_TRUE(FileClose(db));
  EXPECT_FALSE(PathExists("T.JNL"));
}

TEST_F(StoredFilesTest, CreatingEmptiesAnExistingFileAtTheCommit) {
  PutOnDisk("T.DB", Text("old contents"));
  FileHandle f;
  ASSERT_TRUE(StoredFileCreate(f, "T.DB", 0));
  EXPECT_EQ(FileSize(f), 0);
  Write(f, 6, Text("new"));
  EXPECT_EQ(Read(f, 0, 9), (Bytes{0, 0, 0, 0, 0, 0, 'n', 'e', 'w'}));
  EXPECT_EQ(OnDisk("T.DB"), Text("old contents"));
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(OnDisk("T.DB"), (Bytes{0, 0, 0, 0, 0, 0, 'n', 'e', 'w'}));
}

// A commit record over body, with sequence sequence.
Bytes CommitRecord(std::uint32_t sequence, const Bytes& body) {
  Bytes r = Text("KJNL");
  auto put = [&r](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) r.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(sequence, 4);
  put(body.size(), 8);
  put(JournalCheckValue(sequence, body.size(), body.data()), 8);
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

Bytes BytesEntry(const std::string& name, std::uint8_t offset, const std::string& text) {
  Bytes e = {kJournalBytes, static_cast<std::uint8_t>(name.size())};
  e.insert(e.end(), name.begin(), name.end());
  Bytes fixed = {offset, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(text.size()), 0, 0, 0};
  e.insert(e.end(), fixed.begin(), fixed.end());
  e.insert(e.end(), text.begin(), text.end());
  return e;
}

Bytes SizeEntry(const std::string& name, std::uint8_t size) {
  Bytes e = {kJournalSize, static_cast<std::uint8_t>(name.size())};
  e.insert(e.end(), name.begin(), name.end());
  Bytes fixed = {size, 0, 0, 0, 0, 0, 0, 0};
  e.insert(e.end(), fixed.begin(), fixed.end());
  return e;
}

Bytes BytesEntryAt(const std::string& name, std::int64_t offset, const std::string& text) {
  Bytes e = BytesEntry(name, 0, text);
  for (int i = 0; i < 8; ++i) e[2 + name.size() + i] = static_cast<std::uint8_t>(offset >> (8 * i));
  return e;
}

Bytes SizeEntryAt(const std::string& name, std::int64_t size) {
  Bytes e = SizeEntry(name, 0);
  for (int i = 0; i < 8; ++i) e[2 + name.size() + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return e;
}

// An entry of kind 3 or 4 naming base.
Bytes MarkEntry(std::uint8_t kind, const std::string& base) {
  Bytes e = SizeEntry(base, 0);
  e[0] = kind;
  return e;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(StoredFilesTest, OpeningAppliesTheCompleteCommitsOfALeftJournal) {
  PutOnDisk("T.DB", Text("0123456789"));
  Bytes first = CommitRecord(7, Join({BytesEntry("T.DB", 4, "abc"), SizeEntry("T.DB", 7)}));
  Bytes second = CommitRecord(8, Join({BytesEntry("T.K01", 0, "key")}));
  Bytes torn = CommitRecord(9, Join({BytesEntry("T.DB", 0, "XYZ")}));
  torn.pop_back();
  PutOnDisk("T.JNL", Join({first, second, torn}));
  FileHandle f;
  ASSERT_TRUE(StoredFileOpen(f, "T.DB", 0));
  EXPECT_EQ(Read(f, 0, 20), Text("0123abc"));
  EXPECT_EQ(OnDisk("T.K01"), Text("key"));  // made by the journal
  EXPECT_FALSE(PathExists("T.JNL"));
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(OnDisk("T.DB"), Text("0123abc"));
}

TEST_F(StoredFilesTest, ParsingStopsAtTheFirstDamagedRecord) {
  const Bytes good = CommitRecord(1, BytesEntry("T.DB", 0, "ok"));
  struct Case {
    const char* what;
    Bytes second;
  };
  Bytes badMagic = CommitRecord(2, BytesEntry("T.DB", 0, "no"));
  badMagic[0] = 'X';
  Bytes badCheck = CommitRecord(2, BytesEntry("T.DB", 0, "no"));
  badCheck.back() ^= 1;
  Bytes cut = CommitRecord(2, BytesEntry("T.DB", 0, "no"));
  cut.pop_back();
  Bytes longCount = BytesEntry("T.DB", 0, "no");
  longCount[2 + 4 + 8] = 200;  // more bytes than the entry holds
  const Case cases[] = {
      {"bad magic", badMagic},
      {"bad check value", badCheck},
      {"cut short", cut},
      {"sequence broken", CommitRecord(3, BytesEntry("T.DB", 0, "no"))},
      {"a path", CommitRecord(2, BytesEntry("../T.DB", 0, "no"))},
      {"another base", CommitRecord(2, BytesEntry("U.DB", 0, "no"))},
      {"the journal itself", CommitRecord(2, BytesEntry("T.JNL", 0, "no"))},
      {"unknown kind", CommitRecord(2, Bytes{9, 4, 'T', '.', 'D', 'B', 0, 0, 0, 0, 0, 0, 0, 0})},
      {"count past the body", CommitRecord(2, longCount)},
      {"the definition file", CommitRecord(2, BytesEntry("T.DBD", 0, "no"))},
      {"a repair's new file", CommitRecord(2, BytesEntry("T.XDB", 0, "no"))},
      {"a key file of no field", CommitRecord(2, BytesEntry("T.K1G", 0, "no"))},
      {"a joined group with an extension", CommitRecord(2, MarkEntry(kJournalMember, "U.DB"))},
  };
  for (const Case& c : cases) {
    Bytes journal = Join({good, c.second});
    std::vector<JournalCommit> commits = ParseJournal(journal.data(), journal.size(), "T");
    ASSERT_EQ(commits.size(), 1u) << c.what;
    ASSERT_EQ(commits[0].entries.size(), 1u);
    EXPECT_EQ(commits[0].entries[0].name, "T.DB");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(commits[0].entries[0].bytes), 2), "ok");
  }
  Bytes two = Join({good, CommitRecord(2, SizeEntry("T.K0A", 3))});
  EXPECT_EQ(ParseJournal(two.data(), two.size(), "T").size(), 2u);
  Bytes joint =
      Join({good,
            CommitRecord(2, Join({MarkEntry(kJournalMember, "U"), BytesEntry("U.K01", 0, "ok")}))});
  EXPECT_EQ(ParseJournal(joint.data(), joint.size(), "T").size(), 2u);
  // A mark holds for its own record only.
  Bytes marked = Join({good, CommitRecord(2, MarkEntry(kJournalMember, "U")),
                       CommitRecord(3, BytesEntry("U.DB", 0, "no"))});
  EXPECT_EQ(ParseJournal(marked.data(), marked.size(), "T").size(), 2u);
}

// A journal's entry that reaches far past the end its file has by then is
// damage, as is one naming a file no commit changes: neither is applied, nor
// anything after it, and the files stay as the good records left them.
TEST_F(StoredFilesTest, AReplayWritesOnlyDataAndKeyFilesAndNothingFarPastTheirEnd) {
  const Bytes definition = Text("definition");
  struct Case {
    const char* what;
    Bytes bad;
  };
  const Case cases[] = {
      {"bytes a terabyte out", BytesEntryAt("T.DB", kJournalMaxPosition - 16, "far")},
      {"bytes past the gap", BytesEntryAt("T.DB", kJournalMaxGap + 11, "far")},
      {"a size past the gap", SizeEntryAt("T.DB", kJournalMaxGap + 11)},
      {"the definition file", BytesEntry("T.DBD", 0, "overwritten")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutOnDisk("T.DB", Text("0123456789"));
    PutOnDisk("T.DBD", definition);
    PutOnDisk("T.JNL", Join({CommitRecord(1, BytesEntry("T.DB", 2, "ok")),
                             CommitRecord(2, Join({BytesEntry("T.DB", 0, "XX"), c.bad}))}));
    FileHandle f;
    ASSERT_TRUE(StoredFileOpen(f, "T.DB", 0));
    EXPECT_TRUE(FileClose(f));
    struct stat st;
    ASSERT_EQ(::stat("T.DB", &st), 0);
    ASSERT_EQ(st.st_size, 10);
    EXPECT_EQ(OnDisk("T.DB"), Text("01ok456789"));
    EXPECT_EQ(OnDisk("T.DBD"), definition);
    EXPECT_FALSE(PathExists("T.JNL"));
  }
  // Within the gap an entry is applied: a file grown by records of zeros
  // it does not write.
  PutOnDisk("T.JNL", CommitRecord(1, BytesEntryAt("T.DB", 10 + 3 * kStoredBlockSize, "end")));
  FileHandle f;
  ASSERT_TRUE(StoredFileOpen(f, "T.DB", 0));
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(OnDisk("T.DB").size(), 13 + 3 * kStoredBlockSize);
}

// The journal is a file of the program's own: a symlink planted under its
// name (dangling, or to a file elsewhere) is never written through; the
// journal is made in its place, and a replay never reads through it either.
TEST_F(StoredFilesTest, TheJournalIsNeverWrittenOrReadThroughASymlink) {
  ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
  PutOnDisk("elsewhere/kept", Text("kept"));
  for (const char* target : {"elsewhere/new", "elsewhere/kept"}) {
    SCOPED_TRACE(target);
    ResetStoredFiles();
    ASSERT_EQ(::symlink(target, "T.JNL"), 0);
    PutOnDisk("T.DB", Text("old"));
    FileHandle f;
    ASSERT_TRUE(StoredFileOpen(f, "T.DB", 0));
    Write(f, 0, Text("new"));
    EXPECT_TRUE(FileSync(f));
    struct stat st;
    ASSERT_EQ(::lstat("T.JNL", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(FileClose(f));
    EXPECT_EQ(OnDisk("T.DB"), Text("new"));
    EXPECT_FALSE(PathExists("elsewhere/new"));
    EXPECT_EQ(OnDisk("elsewhere/kept"), Text("kept"));
  }
  // A FIFO under the journal's name is refused (access denied) without
  // waiting on it, and nothing is written through it.
  ResetStoredFiles();
  std::remove("T.JNL");
  ASSERT_EQ(::mkfifo("T.JNL", 0644), 0);
  {
    FileHandle f;
    EXPECT_FALSE(StoredFileOpen(f, "T.DB", 0));
    EXPECT_EQ(ClearIOResult(), 5);
    std::remove("T.JNL");
  }
  // A repair's new file is the program's own too.
  ResetStoredFiles();
  ASSERT_EQ(::symlink("elsewhere/kept", "T.XDB"), 0);
  {
    FileHandle f;
    ASSERT_TRUE(StoredFileCreate(f, "T.XDB", 0, StoredWrites::kBuiltAside));
    Write(f, 0, Text("built"));
    EXPECT_TRUE(FileClose(f));
    EXPECT_EQ(OnDisk("T.XDB"), Text("built"));
    EXPECT_EQ(OnDisk("elsewhere/kept"), Text("kept"));
  }
  // A symlink to a journal-like file is not applied.
  PutOnDisk("elsewhere/journal", CommitRecord(1, BytesEntry("T.DB", 0, "bad")));
  ASSERT_EQ(::symlink("elsewhere/journal", "T.JNL"), 0);
  ResetStoredFiles();
  FileHandle f;
  ASSERT_TRUE(StoredFileOpen(f, "T.DB", 0));
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(OnDisk("T.DB"), Text("new"));
}

int handlerCalls = 0;
bool retryAnswer = true;
bool CountingHandler(int, const std::string&) {
  ++handlerCalls;
  return retryAnswer;
}

TEST_F(StoredFilesTest, DeviceFaultsAtBlockLoadAndWriteOutAskAbortOrRetry) {
  PutOnDisk("T.DB", Text("on disk"));
  SetCriticalHandler(CountingHandler);
  FileHandle f;
  ASSERT_TRUE(StoredFileOpen(f, "T.DB", 0));
  handlerCalls = 0;
  retryAnswer = true;
  InjectFileFaultForTest(EIO, 1);
  EXPECT_EQ(Read(f, 0, 7), Text("on disk"));  // Retry loads the block again
  EXPECT_EQ(handlerCalls, 1);

  Write(f, 0, Text("ON"));
  retryAnswer = false;
  InjectFileFaultForTest(EIO, 1);
  EXPECT_FALSE(FileSync(f));  // Abort: the commit fails
  EXPECT_EQ(handlerCalls, 2);
  EXPECT_EQ(ClearIOResult(), 29);  // write fault
  EXPECT_EQ(LastStoredFailure().name, "T.JNL");
  EXPECT_EQ(OnDisk("T.DB"), Text("on disk"));
  AbandonStoredChanges();
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(OnDisk("T.DB"), Text("on disk"));

  ResetStoredFiles();
  FileHandle g;
  PutOnDisk("U.DB", Text("disk"));
  ASSERT_TRUE(StoredFileOpen(g, "U.DB", 0));
  handlerCalls = 0;
  InjectFileFaultForTest(EIO, 1);
  Bytes back(4);
  std::size_t got = 0;
  EXPECT_FALSE(FileReadAt(g, 0, back.data(), 4, &got));  // Abort at the block load
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_EQ(ClearIOResult(), 30);  // read fault
}

TEST_F(StoredFilesTest, AFullDiskIsReportedAtTheWriteThatGrowsTheFile) {
  FileHandle f;
  ASSERT_TRUE(StoredFileCreate(f, "T.DB", 100));
  Write(f, 0, Bytes(100, 1));
  const std::int64_t far = 1 << 22;  // beyond what the first write reserved
  InjectFileFaultForTest(ENOSPC, 1);
  Bytes record(100, 2);
  std::size_t put = 0;
  EXPECT_FALSE(FileWriteAt(f, far, record.data(), record.size(), &put));
  EXPECT_EQ(ClearIOResult(), 101);
  EXPECT_EQ(FileSize(f), 100);
  Write(f, 100, record);  // inside the reserved space: no call, no fault
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(OnDisk("T.DB").size(), 200u);
}

TEST_F(StoredFilesTest, TheMemoryCapDropsCleanBlocksAndCommitsDirtyOnesEarly) {
  SetStoredMemoryCap(4 * kStoredBlockSize);
  FileHandle f;
  ASSERT_TRUE(StoredFileCreate(f, "T.DB", 0));
  const std::size_t blocks = 20;
  const std::uint64_t early = StoredCounters.earlyCommits;
  for (std::size_t b = 0; b < blocks; ++b) {
    Write(f, static_cast<std::int64_t>(b * kStoredBlockSize), Bytes(kStoredBlockSize, b + 1));
  }
  EXPECT_GT(StoredCounters.earlyCommits, early);
  for (std::size_t b = 0; b < blocks; ++b) {
    Bytes back = Read(f, static_cast<std::int64_t>(b * kStoredBlockSize + 100), 1);
    EXPECT_EQ(back, Bytes(1, static_cast<std::uint8_t>(b + 1))) << b;
  }
  EXPECT_LE(StoredMemoryPeak(), 4 * kStoredBlockSize);
  EXPECT_TRUE(FileClose(f));
  Bytes disk = OnDisk("T.DB");
  ASSERT_EQ(disk.size(), blocks * kStoredBlockSize);
  for (std::size_t b = 0; b < blocks; ++b) EXPECT_EQ(disk[b * kStoredBlockSize], b + 1);
}

// Ending the program closes the files still held: their committed state is
// synced and the journal deleted, also when an update cut off half-way is
// dropped.
TEST_F(StoredFilesTest, ClosingAllFilesAtTheEndLeavesNoJournalAndNoHalfDoneUpdate) {
  FileHandle db, key;
  ASSERT_TRUE(StoredFileCreate(db, "T.DB", 0));
  Write(db, 0, Text("kept"));
  EXPECT_TRUE(FileSync(db));
  EXPECT_TRUE(CloseAllStoredFiles());
  EXPECT_EQ(OnDisk("T.DB"), Text("kept"));
  EXPECT_FALSE(PathExists("T.JNL"));

  ASSERT_TRUE(StoredFileOpen(db, "T.DB", 0));
  ASSERT_TRUE(StoredFileCreate(key, "T.K01", 0));
  Write(key, 0, Text("committed"));
  EXPECT_TRUE(FileSync(key));
  BeginStoredUpdate();
  Write(db, 0, Text("half"));
  EXPECT_TRUE(FileClose(db));
  EXPECT_TRUE(CloseAllStoredFiles());
  EXPECT_FALSE(StoredUpdateOpen());
  EXPECT_EQ(OnDisk("T.DB"), Text("kept"));
  EXPECT_EQ(OnDisk("T.K01"), Text("committed"));
  EXPECT_FALSE(PathExists("T.JNL"));
}

// Deleting a file of a database no run has opened since a crash applies the
// journal the crash left first: its records can then never reach a new file
// of the same name.
TEST_F(StoredFilesTest, DeletingAFileOfABaseWithALeftJournalAppliesTheJournalFirst) {
  PutOnDisk("T.DB", Text("0123456789"));
  PutOnDisk(
      "T.JNL",
      CommitRecord(1, Join({BytesEntry("T.DB", 4, "abc"), BytesEntry("T.K01", 0, "old key")})));
  EXPECT_TRUE(FileDelete("T.DB"));
  EXPECT_FALSE(PathExists("T.JNL"));
  EXPECT_FALSE(PathExists("T.DB"));
  EXPECT_EQ(OnDisk("T.K01"), Text("old key"));  // where the crash left it
  PutOnDisk("T.DB", Text("fresh"));             // as a new file of the name would be
  FileHandle f;
  ASSERT_TRUE(StoredFileOpen(f, "T.DB", 0));
  EXPECT_EQ(Read(f, 0, 20), Text("fresh"));
  EXPECT_TRUE(FileClose(f));
}

// The bytes a file holds after the first `points` disk operations from the
// arming on, power lost there, and the file opened again.
template <typename Work>
Bytes AfterPowerLossAt(int point, const Work& work, bool* crashed) {
  ResetStoredFiles();
  ArmCrashForTest(point, true);
  work();
  *crashed = CrashedForTest();
  SimulateRestartForTest();
  FileHandle f;
  if (StoredFileOpen(f, "T.DB", 0)) {  // applies a journal left
    EXPECT_TRUE(FileClose(f));
  } else {
    ClearIOResult();  // lost with the power: never synced into the directory
  }
  return OnDisk("T.DB");
}

// A file emptied and written again in one commit is written over in place:
// it ends exactly as its image, shorter or longer than before, with parts
// never written and zeros written over old bytes read back as zeros, and a
// power loss at any point of the commit leaves either the old file or the
// new one.
TEST_F(StoredFilesTest, AFileEmptiedAndWrittenAgainEndsAsItsImageOrAsBefore) {
  const std::int64_t block = kStoredBlockSize;
  struct Piece {
    std::int64_t at;
    Bytes bytes;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"shorter", {{0, Bytes(100, 1)}}},
      {"longer", {{0, Bytes(5 * kStoredBlockSize, 2)}}},
      {"parts never written", {{10, Bytes(5, 3)}, {2 * block + 7, Bytes(9, 4)}}},
      {"zeros over old bytes", {{0, Bytes(3 * kStoredBlockSize, 0)}, {3 * block, Bytes(60, 5)}}},
      {"nothing written", {}},
  };
  Bytes old(3 * kStoredBlockSize + 50);
  std::mt19937 rng(3);
  for (auto& b : old) b = static_cast<std::uint8_t>(rng() | 1);  // no zero byte
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image;
    for (const Piece& p : c.pieces) {
      image.resize(std::max(image.size(), static_cast<std::size_t>(p.at) + p.bytes.size()), 0);
      std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + p.at);
    }
    auto work = [&] {
      FileHandle f;
      ASSERT_TRUE(StoredFileCreate(f, "T.DB", 0));
      for (const Piece& p : c.pieces) Write(f, p.at, p.bytes);
      EXPECT_TRUE(FileClose(f));
    };
    bool crashed = true;
    for (int point = 1; crashed && point < 100; ++point) {
      SCOPED_TRACE(point);
      PutOnDisk("T.DB", old);  // before the arming: as synced
      const Bytes after = AfterPowerLossAt(point, work, &crashed);
      if (crashed) {
        EXPECT_TRUE(after == old || after == image);
      } else {
        EXPECT_EQ(after, image);
      }
    }
    EXPECT_FALSE(crashed);
  }
}

// A file built aside goes to its own disk file at each commit, synced before
// the commit's journal record and never through the journal: whenever a
// commit is found durable after a power loss, the built file's bytes are too.
// A file built aside larger than a scan keeps is written out ahead of the
// commit as it grows, holding only its last stretch in memory, and still
// synced before the commit's journal record.
TEST_F(StoredFilesTest, AFileBuiltAsideIsWrittenStraightAndSyncedBeforeTheJournal) {
  for (const std::size_t blocks : {std::size_t{5}, kStoredStreamBytes / kStoredBlockSize * 5 / 2}) {
    SCOPED_TRACE(blocks);
    Bytes built(blocks * kStoredBlockSize);
    for (std::size_t i = 0; i < built.size(); ++i) built[i] = static_cast<std::uint8_t>(i / 7);
    std::uint64_t journalBytes = 0;
    std::size_t mostHeld = 0;
    auto work = [&] {
      const std::uint64_t before = StoredCounters.journalBytes;
      FileHandle db, aside;
      ASSERT_TRUE(StoredFileCreate(db, "T.DB", 0));
      ASSERT_TRUE(StoredFileCreate(aside, "T.XDB", 0, StoredWrites::kBuiltAside));
      BeginStoredUpdate();
      for (std::size_t at = 0; at < built.size(); at += kStoredBlockSize) {
        std::size_t put = 0;
        ASSERT_TRUE(FileWriteAt(aside, static_cast<std::int64_t>(at), built.data() + at,
                                kStoredBlockSize, &put));
        mostHeld = std::max(mostHeld, StoredMemoryInUse());
      }
      Write(db, 0, Text("new"));
      EXPECT_TRUE(CommitStoredUpdate());
      journalBytes = StoredCounters.journalBytes - before;
      ResetStoredFiles();  // stopped with the journal left
    };
    bool crashed = true;
    for (int point = 1; crashed && point < 100; ++point) {
      SCOPED_TRACE(point);
      std::remove("T.DB");
      std::remove("T.XDB");
      std::remove("T.JNL");
      const Bytes after = AfterPowerLossAt(point, work, &crashed);
      EXPECT_TRUE(after.empty() || after == Text("new"));
      if (after == Text("new")) {
        EXPECT_EQ(OnDisk("T.XDB"), built);
      }
    }
    EXPECT_FALSE(crashed);
    EXPECT_LT(journalBytes, built.size());  // only T.DB's change went through it
    EXPECT_LE(mostHeld, kStoredStreamBytes + 2 * kStoredBlockSize);
  }
}

// A scan through a whole file many times the size a scan keeps reads every
// byte as on the disk and holds only its last stretch; the blocks it passed
// load again when asked for.
TEST_F(StoredFilesTest, AScanThroughAWholeFileKeepsOnlyItsLastStretch) {
  const std::size_t size = 3 * kStoredStreamBytes + 1234;
  Bytes disk(size);
  std::mt19937 rng(11);
  for (auto& byte : disk) byte = static_cast<std::uint8_t>(rng());
  PutOnDisk("S.DB", disk);
  FileHandle f;
  ASSERT_TRUE(StoredFileOpen(f, "S.DB", 0));
  std::size_t mostHeld = 0;
  bool same = true;
  for (std::size_t at = 0; at < size; at += 32 * 1024) {
    const Bytes piece = Read(f, static_cast<std::int64_t>(at), 32 * 1024);
    same = same && std::equal(piece.begin(), piece.end(), disk.begin() + at);
    mostHeld = std::max(mostHeld, StoredMemoryInUse());
  }
  EXPECT_TRUE(same);
  EXPECT_LE(mostHeld, kStoredStreamBytes + 32 * kStoredBlockSize);
  EXPECT_EQ(Read(f, 10, 10), Bytes(disk.begin() + 10, disk.begin() + 20));
  EXPECT_TRUE(FileClose(f));
}

// After a checkpoint the journal's next record is written over its start:
// the records left behind it are never applied (here one that would undo
// the newer record's change), and a power loss at any point leaves the file
// as a durable commit made it. Before a file of the group is deleted, the
// journal's first record is wiped durably, so that no record of the old
// file reaches a new file of the same name.
TEST_F(StoredFilesTest, AJournalWrittenOverFromItsStartAppliesOnlyItsNewRecords) {
  const Bytes first(3 * kStoredBlockSize, 'a');
  auto work = [&] {
    FileHandle f;
    ASSERT_TRUE(StoredFileCreate(f, "T.DB", 0));
    auto commit = [&](std::int64_t at, const char* text) {
      Write(f, at, Text(text));
      EXPECT_TRUE(FileSync(f));
    };
    SetCheckpointJournalBytesForTest(1);
    commit(0, std::string(first.begin(), first.end()).c_str());  // a long record, a checkpoint
    SetCheckpointJournalBytesForTest(std::int64_t{1} << 40);
    const std::uint64_t before = StoredCounters.journalBytes;
    commit(0, "b");  // a short one over its start
    const auto length = static_cast<std::int64_t>(StoredCounters.journalBytes - before);
    SetCheckpointJournalBytesForTest(length + 1);
    commit(1, "c");      // a second one as long, a checkpoint
    commit(1, "d");      // over the first of the two: the other stays behind it
    ResetStoredFiles();  // stopped with the journal left
  };
  Bytes b = first, bc = first, bd = first;
  b[0] = bc[0] = bd[0] = 'b';
  bc[1] = 'c';
  bd[1] = 'd';
  bool crashed = true;
  for (int point = 1; crashed && point < 100; ++point) {
    SCOPED_TRACE(point);
    std::remove("T.DB");
    std::remove("T.JNL");
    const Bytes after = AfterPowerLossAt(point, work, &crashed);
    if (crashed) {
      EXPECT_TRUE(after.empty() || after == first || after == b || after == bc || after == bd);
    } else {
      EXPECT_EQ(after, bd);
    }
  }
  EXPECT_FALSE(crashed);

  // The deletion, with and without a checkpoint that emptied the journal
  // before it (its records are then still there, nothing written over them).
  for (const bool emptied : {false, true}) {
    SCOPED_TRACE(emptied);
    ResetStoredFiles();
    SetCheckpointJournalBytesForTest(emptied ? 1 : 0);
    std::remove("T.DB");
    std::remove("T.K01");
    std::remove("T.JNL");
    ArmCrashForTest(1 << 30, true);
    FileHandle db, key;
    ASSERT_TRUE(StoredFileCreate(db, "T.DB", 0));
    ASSERT_TRUE(StoredFileCreate(key, "T.K01", 0));
    Write(key, 0, Text("old key"));
    EXPECT_TRUE(FileClose(key));  // committed; the journal holds the record
    SetCheckpointJournalBytesForTest(0);
    EXPECT_TRUE(FileDelete("T.K01"));
    PutOnDisk("T.K01", Text("new"));  // as a rename would bring it in
    SimulateRestartForTest();         // the power lost here
    ASSERT_TRUE(StoredFileOpen(db, "T.DB", 0));
    EXPECT_TRUE(FileClose(db));
    EXPECT_EQ(OnDisk("T.K01"), Text("new"));
  }
}

// Until the sync that makes a journal record durable, a disk may put the
// blocks of its write down in any order: a power loss can keep the later
// blocks of the first record written over an emptied journal and not its
// first. That block then still holds the old records that began the journal;
// applied without the ones after them they would undo those ones' changes
// (here the size the file grew to), so the checkpoint wipes them durably.
TEST_F(StoredFilesTest, ARecordTornOverTheStartOfAnEmptiedJournalBringsNoOldOneBack) {
  FileHandle f;
  ASSERT_TRUE(StoredFileCreate(f, "T.DB", 0));
  auto commit = [&](char counter, std::size_t bulk) {
    Write(f, 0, Bytes(1, static_cast<std::uint8_t>(counter)));
    if (bulk > 0) Write(f, kStoredBlockSize, Bytes(bulk, static_cast<std::uint8_t>(counter)));
    EXPECT_TRUE(FileSync(f));
  };
  for (char c = '1'; c <= '5'; ++c) commit(c, 0);  // short records, in the first block
  SetCheckpointJournalBytesForTest(1);
  commit('6', 2 * kStoredBlockSize);  // one reaching past it, and a checkpoint
  SetCheckpointJournalBytesForTest(std::int64_t{1} << 40);
  const Bytes synced = OnDisk("T.JNL");  // as the checkpoint left it, synced
  const Bytes checkpointed = OnDisk("T.DB");
  ASSERT_EQ(checkpointed.size(), 3 * kStoredBlockSize);

  ArmCrashForTest(2, false);  // stopped at the sync of the next record
  commit('7', 3 * kStoredBlockSize);
  EXPECT_EQ(DurableCommitsSinceArming(), 0);
  Bytes journal = OnDisk("T.JNL");
  ASSERT_GT(journal.size(), 3 * kStoredBlockSize);
  // The power lost with every block of the record on the disk but its first.
  Bytes first(kStoredBlockSize, 0);
  std::copy(synced.begin(), synced.begin() + std::min(synced.size(), kStoredBlockSize),
            first.begin());
  std::copy(first.begin(), first.end(), journal.begin());
  PutOnDisk("T.JNL", journal);
  SimulateRestartForTest();
  ASSERT_TRUE(StoredFileOpen(f, "T.DB", 0));
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(OnDisk("T.DB"), checkpointed);
}

// An update over the files of two groups of a directory is one commit of
// both: stopped at any point of two such updates (a kill, or a power loss)
// and opened again from either group first, the two files hold the bytes of
// the same update, and no journal is left.
TEST_F(StoredFilesTest, AnUpdateOverTwoGroupsIsOneCommitFoundFromEitherGroup) {
  auto work = [] {
    FileHandle t, u;
    ASSERT_TRUE(StoredFileOpen(t, "T.DB", 0));
    ASSERT_TRUE(StoredFileOpen(u, "U.K01", 0));
    for (char generation : {'1', '2'}) {
      BeginStoredUpdate();
      Write(t, 1, Bytes(1, generation));
      Write(u, 1, Bytes(1, generation));
      EXPECT_TRUE(FileClose(u));
      ASSERT_TRUE(StoredFileOpen(u, "U.K01", 0));
      EXPECT_TRUE(CommitStoredUpdate());
    }
    EXPECT_TRUE(FileClose(t));
    EXPECT_TRUE(FileClose(u));
  };
  for (const bool powerLoss : {true, false}) {
    for (const char* first : {"T.DB", "U.K01"}) {
      bool crashed = true;
      for (int point = 1; crashed && point < 200; ++point) {
        SCOPED_TRACE(std::string(powerLoss ? "power loss" : "kill") + " at point " +
                     std::to_string(point) + ", " + first + " opened first");
        PutOnDisk("T.DB", Text("t0"));
        PutOnDisk("U.K01", Text("u0"));
        std::remove("T.JNL");
        std::remove("U.JNL");
        ResetStoredFiles();
        ArmCrashForTest(point, powerLoss);
        work();
        crashed = CrashedForTest();
        SimulateRestartForTest();
        for (const char* name : {first, std::string(first) == "T.DB" ? "U.K01" : "T.DB"}) {
          FileHandle f;
          ASSERT_TRUE(StoredFileOpen(f, name, 0));
          EXPECT_TRUE(FileClose(f));
        }
        const Bytes t = OnDisk("T.DB");
        const Bytes u = OnDisk("U.K01");
        ASSERT_EQ(t.size(), 2u);
        ASSERT_EQ(u.size(), 2u);
        EXPECT_EQ(t[1], u[1]) << "T.DB from update " << t[1] << ", U.K01 from update " << u[1];
        if (!crashed) {
          EXPECT_EQ(t, Text("t2"));
        }
        EXPECT_FALSE(PathExists("T.JNL"));
        EXPECT_FALSE(PathExists("U.JNL"));
      }
      EXPECT_FALSE(crashed);
    }
  }
}

// A program ended from inside a commit's write-out (at the Abort/Retry
// question of a device fault, by a closed terminal) leaves the commit durable
// in the journal and its files half written: the journal is kept for the
// next open, also for a commit made in the middle of an update, whose rest is
// dropped.
TEST_F(StoredFilesTest, AProgramEndedInsideAWriteOutKeepsTheJournal) {
  PutOnDisk("T.DB", Text("old data"));
  PutOnDisk("T.K01", Text("old key"));
  PutOnDisk("T.K02", Text("gone"));
  FileHandle db, key, other;
  ASSERT_TRUE(StoredFileOpen(db, "T.DB", 0));
  ASSERT_TRUE(StoredFileOpen(key, "T.K01", 0));
  ASSERT_TRUE(StoredFileOpen(other, "T.K02", 0));
  EXPECT_TRUE(FileClose(other));
  BeginStoredUpdate();
  Write(db, 0, Text("new data"));
  Write(key, 0, Text("new key"));
  SetExitProcedure([] { CloseAllStoredFiles(); });
  SetCriticalHandler([](int, const std::string&) -> bool {
    EndProgram(1);
    return false;
  });
  // The deletion commits the group first: the journal record and T.DB are
  // written, T.K01 meets the fault.
  InjectFileFaultForTest(EIO, 1, 2);
  EXPECT_THROW(FileDelete("T.K02"), ProgramEnded);
  SetExitProcedure(nullptr);
  SimulateRestartForTest();  // the process ended
  ASSERT_TRUE(StoredFileOpen(db, "T.DB", 0));
  EXPECT_TRUE(FileClose(db));
  const Bytes data = OnDisk("T.DB");
  const Bytes keys = OnDisk("T.K01");
  EXPECT_TRUE((data == Text("old data") && keys == Text("old key")) ||
              (data == Text("new data") && keys == Text("new key")))
      << std::string(data.begin(), data.end()) << " / " << std::string(keys.begin(), keys.end());
  EXPECT_FALSE(PathExists("T.JNL"));
}

}  // namespace
}  // namespace koru::platform

namespace koru::platform {
namespace {

// Random writes, reads and commits under a cap of a few blocks, against a
// model of the file: every read sees the last write, and the disk holds the
// model after the close.
TEST_F(StoredFilesTest, UnderATightCapEveryReadSeesTheLastWrite) {
  SetStoredMemoryCap(6 * kStoredBlockSize);
  std::mt19937 random(7);
  const char* names[] = {"T.DB", "T.K01", "T.K02"};
  Bytes model[3];
  FileHandle f[3];
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(StoredFileCreate(f[i], names[i], 271));
  for (int step = 0; step < 20000; ++step) {
    const int which = static_cast<int>(random() % 3);
    const int action = static_cast<int>(random() % 10);
    const std::size_t span = 1 + random() % 700;
    const std::size_t at = random() % (model[which].size() + 2000);
    if (action < 6) {
      Bytes data(span);
      for (auto& b : data) b = static_cast<std::uint8_t>(random() % 4);  // often equal bytes
      Write(f[which], static_cast<std::int64_t>(at), data);
      if (model[which].size() < at + span) model[which].resize(at + span, 0);
      std::copy(data.begin(), data.end(), model[which].begin() + static_cast<std::ptrdiff_t>(at));
    } else if (action < 9) {
      Bytes back = Read(f[which], static_cast<std::int64_t>(at), span);
      Bytes expected;
      if (at < model[which].size()) {
        expected.assign(model[which].begin() + static_cast<std::ptrdiff_t>(at),
                        model[which].begin() +
                            static_cast<std::ptrdiff_t>(std::min(model[which].size(), at + span)));
      }
      ASSERT_EQ(back, expected) << "step " << step << " file " << which;
    } else if (random() % 4 == 0) {
      ASSERT_TRUE(FileSync(f[which]));
    }
  }
  EXPECT_LE(StoredMemoryInUse(), 6 * kStoredBlockSize);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FileClose(f[i]));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(OnDisk(names[i]), model[i]) << names[i];
}

}  // namespace
}  // namespace koru::platform

namespace koru::platform {
namespace {

// Placed last: these reads raise the process's peak of blocks held, which
// the cap tests above look at.
// A reader going front to back has the blocks after the one it asks for
// read with it: each block is still loaded once, with the disk's bytes, the
// cut last block and a cap too small for a run included; a fault set for the
// next load still meets the block asked for.
TEST_F(StoredFilesTest, AFrontToBackReadSeesTheDiskWithEachBlockLoadedOnce) {
  const std::size_t size = 40 * kStoredBlockSize + 123;
  Bytes disk(size);
  std::mt19937 rng(5);
  for (auto& byte : disk) byte = static_cast<std::uint8_t>(rng());
  for (std::size_t cap : {std::size_t{0}, 6 * kStoredBlockSize}) {
    SCOPED_TRACE(cap);
    ResetStoredFiles();
    SetStoredMemoryCap(cap);
    PutOnDisk("R.DB", disk);
    FileHandle f;
    ASSERT_TRUE(StoredFileOpen(f, "R.DB", 0));
    const std::uint64_t loads = StoredCounters.blockLoads;
    Bytes back;
    for (std::size_t at = 0; at < size; at += 1000) {
      Bytes piece = Read(f, static_cast<std::int64_t>(at), 1000);
      back.insert(back.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(back, disk);
    if (cap == 0) {
      EXPECT_EQ(StoredCounters.blockLoads - loads, 41u);
    } else {
      EXPECT_LE(StoredMemoryInUse(), cap);
    }
    EXPECT_TRUE(FileClose(f));
  }
  SetStoredMemoryCap(0);
  ResetStoredFiles();
  FileHandle g;
  ASSERT_TRUE(StoredFileOpen(g, "R.DB", 0));
  EXPECT_EQ(Read(g, 0, 10), Bytes(disk.begin(), disk.begin() + 10));
  InjectFileFaultForTest(EIO, 1);
  Bytes second(10);
  std::size_t got = 0;
  EXPECT_FALSE(FileReadAt(g, kStoredBlockSize, second.data(), second.size(), &got));
  EXPECT_EQ(ClearIOResult(), 30);     // read fault
  EXPECT_EQ(Read(g, 0, size), disk);  // loaded again, with the run after it
  EXPECT_TRUE(FileClose(g));
}

// A read that fails part way tells how much it read before the failure, as
// a plain file's read does.
TEST_F(StoredFilesTest, AFailedReadCountsTheBytesBeforeTheFailure) {
  PutOnDisk("P.DB", Bytes(3 * kStoredBlockSize, 7));
  FileHandle f;
  ASSERT_TRUE(StoredFileOpen(f, "P.DB", 0));
  EXPECT_EQ(Read(f, 0, 10), Bytes(10, 7));  // block 0 held, and no run after it
  InjectFileFaultForTest(EIO, 1);
  Bytes back(2 * kStoredBlockSize);
  std::size_t got = 0;
  EXPECT_FALSE(FileReadAt(f, 100, back.data(), back.size(), &got));
  EXPECT_EQ(got, kStoredBlockSize - 100);
  EXPECT_EQ(ClearIOResult(), 30);
  EXPECT_TRUE(FileClose(f));
}

}  // namespace
}  // namespace koru::platform
