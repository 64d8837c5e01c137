#include "dbengine/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/engine.h"
#include "dbengine/engine_test_support.h"
#include "dbengine/globals.h"
#include "dbengine/record_file_internal.h"
#include "platform/headless.h"

namespace koru::dbengine {
namespace {

using testing::Bytes;
using testing::ExpectFatal;
using testing::Int32Bytes;
using testing::ReadFileBytes;
using testing::ResetEngine;
using testing::WriteFileBytes;

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngine(); }
  void TearDown() override { ResetEngine(); }

  platform::TempDirectory dir_;
  platform::HeadlessSession session_;
};

// Key "K" + two digits.
PString NumberedKey(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "K%02d", i);
  return text;
}

void Insert(IndexFile& index, std::int32_t n, PString key) { InsertKey(index, n, key); }

// ---------------------------------------------------------------------------
// The tree on disk, checked page by page

using Entries = std::vector<std::pair<std::string, std::int32_t>>;

struct TreeWalk {
  const Bytes& file;
  int K;
  std::int32_t records;
  std::vector<bool> seen;
  int leafDepth = -1;
  Entries entries;
  int pages = 0;

  void Visit(std::int32_t p, int depth) {
    ASSERT_GE(p, 1);
    ASSERT_LT(p, records);
    ASSERT_FALSE(seen[p]) << "page " << p << " reachable twice";
    seen[p] = true;
    ++pages;
    IndexPage page;
    ASSERT_EQ(UnpackIndexPage(file.data() + static_cast<std::size_t>(p) * PageRecordLength(K), K,
                              records, page),
              PageFault::kNone)
        << "page " << p;
    ASSERT_GE(page.Count, depth == 1 ? 1 : kOrder) << "fill of page " << p;
    if (page.LeftChild == 0) {
      if (leafDepth < 0) leafDepth = depth;
      ASSERT_EQ(depth, leafDepth) << "leaf " << p << " at another depth";
    } else {
      Visit(page.LeftChild, depth + 1);
    }
    for (int i = 0; i < page.Count; ++i) {
      const IndexEntry& e = page.Entries[i];
      entries.emplace_back(std::string(reinterpret_cast<const char*>(e.Key + 1), e.Key[0]),
                           e.RecordNumber);
      if (e.RightChild != 0) Visit(e.RightChild, depth + 1);
    }
  }
};

// Walks the flushed index file name: every page reached once, filled and at
// one leaf depth; entries in strictly increasing order; every page either in
// the tree or on the free chain. Returns the entries in order.
Entries CheckTree(const std::string& name, int K, bool duplicates, int* depth = nullptr) {
  Bytes file = ReadFileBytes(name);
  const int L = PageRecordLength(K);
  EXPECT_EQ(file.size() % L, 0u);
  EXPECT_EQ(GetUint16(file.data() + 12), L);
  TreeWalk walk{file, K, static_cast<std::int32_t>(file.size() / L), {}};
  walk.seen.assign(static_cast<std::size_t>(walk.records), false);
  std::int32_t root = GetInt32(file.data() + 8);
  if (root != 0) walk.Visit(root, 1);
  if (::testing::Test::HasFatalFailure()) return {};
  if (depth != nullptr) *depth = std::max(walk.leafDepth, 0);
  for (std::size_t i = 1; i < walk.entries.size(); ++i) {
    const auto& a = walk.entries[i - 1];
    const auto& b = walk.entries[i];
    bool increasing = a.first < b.first ||
                      (duplicates && a.first == b.first &&
                       static_cast<std::uint32_t>(a.second) < static_cast<std::uint32_t>(b.second));
    EXPECT_TRUE(increasing) << "entries " << i - 1 << " and " << i << " out of order";
  }
  std::int32_t freeCount = 0;
  for (std::int32_t p = GetInt32(file.data()); p != -1;
       p = GetInt32(file.data() + static_cast<std::size_t>(p) * L)) {
    EXPECT_TRUE(p >= 1 && p < walk.records) << "free link " << p;
    if (p < 1 || p >= walk.records) break;
    EXPECT_FALSE(walk.seen[p]) << "page " << p << " both in use and free, or freed twice";
    if (walk.seen[p]) break;
    walk.seen[p] = true;
    ++freeCount;
  }
  EXPECT_EQ(freeCount, GetInt32(file.data() + 4));
  for (std::int32_t p = 1; p < walk.records; ++p) {
    EXPECT_TRUE(walk.seen[p]) << "page " << p << " neither in the tree nor free";
  }
  return walk.entries;
}

// ---------------------------------------------------------------------------
// Formats and the edge cases of the tree

TEST_F(IndexFileTest, TenCharacterIndexAfterOneInsert) {
  IndexFile index;
  CreateIndexFile(index, "IX.K01", 10, false);
  ASSERT_TRUE(EngineOK);
  Bytes header(309, 0);
  std::memcpy(header.data(), "\xFF\xFF\xFF\xFF", 4);
  header[12] = 0x35;
  header[13] = 0x01;
  EXPECT_EQ(ReadFileBytes("IX.K01"), header);

  Insert(index, 5, "AB");
  ASSERT_TRUE(EngineOK);
  FlushIndexFile(index);
  Bytes file = ReadFileBytes("IX.K01");
  ASSERT_EQ(file.size(), 618u);
  header[8] = 1;  // root page 1
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 309), header);
  Bytes page(file.begin() + 309, file.end());
  Bytes expected = {0x01, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x02, 'A', 'B'};
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 16), expected);
  CloseIndexFile(index);
}

TEST_F(IndexFileTest, SplitsSeventeenthKeyAroundTheMedian) {
  IndexFile index;
  CreateIndexFile(index, "IX.K01", 10, false);
  for (int i = 1; i <= 16; ++i) Insert(index, i, NumberedKey(i));
  FlushIndexFile(index);
  EXPECT_EQ(FileLength(index.Pages), 2);
  EXPECT_EQ(index.RootPage, 1);
  Insert(index, 17, NumberedKey(17));
  FlushIndexFile(index);
  EXPECT_EQ(FileLength(index.Pages), 4);

  Bytes file = ReadFileBytes("IX.K01");
  IndexPage root, left, right;
  ASSERT_EQ(UnpackIndexPage(&file[309 * index.RootPage], 10, 4, root), PageFault::kNone);
  ASSERT_EQ(root.Count, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(root.Entries[0].Key + 1), 3), "K09");
  ASSERT_EQ(UnpackIndexPage(&file[309 * root.LeftChild], 10, 4, left), PageFault::kNone);
  ASSERT_EQ(UnpackIndexPage(&file[309 * root.Entries[0].RightChild], 10, 4, right),
            PageFault::kNone);
  EXPECT_EQ(left.Count, 8);
  EXPECT_EQ(right.Count, 8);
  EXPECT_EQ(left.Entries[7].RecordNumber, 8);
  EXPECT_EQ(right.Entries[0].RecordNumber, 10);
  Entries all = CheckTree("IX.K01", 10, false);
  EXPECT_EQ(all.size(), 17u);
  CloseIndexFile(index);
}

TEST_F(IndexFileTest, DuplicatesComeInRecordNumberOrder) {
  IndexFile index;
  CreateIndexFile(index, "IX.K02", 10, true);
  for (int n : {9, 4, 7}) Insert(index, n, "SMITH");
  Insert(index, 2, "SMITHS");
  std::int32_t n = 0;
  PString key = "SMITH";
  FindExactKey(index, n, key);
  EXPECT_TRUE(EngineOK);
  EXPECT_EQ(n, 4);
  std::vector<std::int32_t> order;
  for (NextEntry(index, n, key); EngineOK; NextEntry(index, n, key)) order.push_back(n);
  EXPECT_EQ(order, (std::vector<std::int32_t>{7, 9, 2}));
  EXPECT_EQ(key, "SMITHS");

  // A missing key gets the next entry's key and record, with EngineOK false.
  key = "SMIT";
  FindExactKey(index, n, key);
  EXPECT_FALSE(EngineOK);
  EXPECT_EQ(key, "SMITH");
  EXPECT_EQ(n, 4);
  CloseIndexFile(index);
}

// The walk without keys takes the steps NextEntry takes, from no position
// and from a found entry, over a tree of several levels with duplicates, and
// ends the same way: no position, the number untouched.
TEST_F(IndexFileTest, TheWalkWithoutKeysStepsAsNextEntryDoes) {
  IndexFile index;
  CreateIndexFile(index, "WALK.K02", 4, true);
  std::mt19937 rng(3);
  char text[8];
  for (int i = 1; i <= 3000; ++i) {
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(rng() % 700));
    Insert(index, i, text);
  }
  for (const char* from : {"", "0350"}) {
    SCOPED_TRACE(from);
    auto start = [&] {
      ResetPosition(index);
      if (*from == 0) return;
      PString at = from;
      std::int32_t found = 0;
      FindKeyAtLeast(index, found, at);
    };
    std::vector<std::int32_t> withKeys, without;
    std::int32_t n = -5;
    PString key;
    start();
    for (NextEntry(index, n, key); EngineOK; NextEntry(index, n, key)) withKeys.push_back(n);
    const std::int32_t lastWithKeys = n;
    n = -5;
    start();
    for (NextEntryNumber(index, n); EngineOK; NextEntryNumber(index, n)) without.push_back(n);
    EXPECT_EQ(without, withKeys);
    EXPECT_EQ(n, lastWithKeys);
    EXPECT_EQ(index.PathDepth, 0);
    EXPECT_GT(withKeys.size(), 1000u);
  }
  CloseIndexFile(index);
}

TEST_F(IndexFileTest, UniqueIndexRefusesAnExistingKeyUnchanged) {
  IndexFile index;
  CreateIndexFile(index, "IX.K01", 10, false);
  Insert(index, 1, "JONES");
  FlushIndexFile(index);
  Bytes before = ReadFileBytes("IX.K01");
  Insert(index, 2, "JONES");
  EXPECT_FALSE(EngineOK);
  FlushIndexFile(index);
  EXPECT_EQ(ReadFileBytes("IX.K01"), before);
  std::int32_t n = 0;
  PString key = "JONES";
  FindExactKey(index, n, key);
  EXPECT_EQ(n, 1);
  CloseIndexFile(index);
}

TEST_F(IndexFileTest, CutsLongKeysInTheCallersVariable) {
  IndexFile index;
  CreateIndexFile(index, "IX.K01", 4, false);
  PString key = "ABCDEFG";
  InsertKey(index, 3, key);
  EXPECT_EQ(key, "ABCD");
  key = "ABCDXYZ";
  InsertKey(index, 4, key);
  EXPECT_FALSE(EngineOK);  // the same key once cut
  std::int32_t n = 0;
  key = "ABCDQ";
  FindExactKey(index, n, key);
  EXPECT_TRUE(EngineOK);
  EXPECT_EQ(key, "ABCD");
  EXPECT_EQ(n, 3);
  CloseIndexFile(index);
}

TEST_F(IndexFileTest, PrevFromTheFirstEntryLeavesNoPosition) {
  IndexFile index;
  CreateIndexFile(index, "IX.K01", 10, false);
  for (int i = 1; i <= 40; ++i) Insert(index, i, NumberedKey(i));
  std::int32_t n = 0;
  PString key = "K01";
  FindExactKey(index, n, key);
  ASSERT_TRUE(EngineOK);
  PrevEntry(index, n, key);
  EXPECT_FALSE(EngineOK);
  EXPECT_EQ(n, 1);  // untouched
  NextEntry(index, n, key);
  EXPECT_TRUE(EngineOK);
  EXPECT_EQ(key, "K01");
  // From no position PrevEntry goes to the last entry; past the end NextEntry
  // leaves no position.
  ResetPosition(index);
  PrevEntry(index, n, key);
  EXPECT_EQ(key, "K40");
  NextEntry(index, n, key);
  EXPECT_FALSE(EngineOK);
  NextEntry(index, n, key);
  EXPECT_EQ(key, "K01");
  CloseIndexFile(index);
}

// Keys inserted in ascending order leave every page half full, the shallowest
// fill a tree allows: 120,000 of them need six levels, one more than a path of
// five steps could navigate.
TEST_F(IndexFileTest, PathGrowsBeyondFiveLevels) {
  constexpr int kCount = 120000;
  IndexFile index;
  CreateIndexFile(index, "DEEP.K01", 6, false);
  char text[8];
  for (int i = 1; i <= kCount; ++i) {
    std::snprintf(text, sizeof text, "%06d", i);
    Insert(index, i, text);
  }
  std::int32_t n = 0;
  PString key;
  NextEntry(index, n, key);
  EXPECT_EQ(index.PathDepth, 6);
  EXPECT_EQ(key, "000001");
  for (int i : {2, 59999, 118097, kCount}) {
    std::snprintf(text, sizeof text, "%06d", i);
    key = text;
    FindExactKey(index, n, key);
    EXPECT_TRUE(EngineOK) << i;
    EXPECT_EQ(n, i);
  }
  PrevEntry(index, n, key);
  EXPECT_EQ(n, kCount - 1);
  int steps = 0;
  for (ResetPosition(index), NextEntry(index, n, key); EngineOK; NextEntry(index, n, key)) {
    ++steps;
  }
  EXPECT_EQ(steps, kCount);
  FlushIndexFile(index);
  int depth = 0;
  EXPECT_EQ(CheckTree("DEEP.K01", 6, false, &depth).size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(depth, 6);
  CloseIndexFile(index);
}

TEST_F(IndexFileTest, EraseClosesAndDeletesTheFile) {
  IndexFile index, other;
  CreateIndexFile(index, "GONE.K01", 10, false);
  CreateIndexFile(other, "STAY.K01", 10, false);
  Insert(index, 1, "A");
  Insert(other, 2, "B");
  EraseIndexFile(index);
  EXPECT_FALSE(platform::PathExists("GONE.K01"));
  EXPECT_FALSE(screen::CheckIOError(false));
  EXPECT_EQ(CachedPages(index, false), 0);
  EXPECT_EQ(CachedPages(other, true), 1);  // another index's pages stay
  CloseIndexFile(other);
}

// ---------------------------------------------------------------------------
// The shared cache

// An index of keys K01..K53 in six leaves of eight under one root:
// K01-K08, K10-K17, K19-K26, K28-K35, K37-K44, K46-K53.
void MakeSixLeafIndex(IndexFile& index, const PString& name) {
  CreateIndexFile(index, name, 10, false);
  for (int i = 1; i <= 53; ++i) Insert(index, i, NumberedKey(i));
  FlushIndexFile(index);
}

std::uint64_t ReadsFor(IndexFile& index, int keyNumber) {
  std::uint64_t before = Counters.PageReads;
  std::int32_t n = 0;
  PString key = NumberedKey(keyNumber);
  FindExactKey(index, n, key);
  EXPECT_TRUE(EngineOK) << keyNumber;
  return Counters.PageReads - before;
}

TEST_F(IndexFileTest, CacheReplacesTheLeastRecentlyUsedPage) {
  IndexFile index;
  MakeSixLeafIndex(index, "IX.K01");
  EXPECT_EQ(ReadsFor(index, 1), 2u);  // root and leaf 1
  EXPECT_EQ(ReadsFor(index, 10), 1u);
  EXPECT_EQ(ReadsFor(index, 19), 1u);
  EXPECT_EQ(ReadsFor(index, 28), 1u);  // the five slots: root, leaves 1-4
  EXPECT_EQ(ReadsFor(index, 1), 0u);   // leaf 1 is now the most recent
  EXPECT_EQ(ReadsFor(index, 37), 1u);  // evicts leaf 2, the least recent
  EXPECT_EQ(ReadsFor(index, 1), 0u);
  EXPECT_EQ(ReadsFor(index, 10), 1u);
  EXPECT_EQ(CachedPages(index, false), kCachePages);
  CloseIndexFile(index);
}

TEST_F(IndexFileTest, DirtyPageEvictedByAnotherIndexIsWrittenBack) {
  IndexFile a, b;
  CreateIndexFile(a, "A.K01", 10, false);
  MakeSixLeafIndex(b, "B.K01");
  Insert(a, 7, "NEW");
  ASSERT_EQ(CachedPages(a, true), 1);
  std::uint64_t writes = Counters.PageWrites;
  for (int k : {1, 10, 19, 28}) ReadsFor(b, k);  // five pages of b
  EXPECT_EQ(CachedPages(a, false), 0);
  EXPECT_EQ(Counters.PageWrites - writes, 1u);
  // The page went to the file layer, which reads it back; the disk holds
  // only the committed header until a's close commits page and header.
  EXPECT_EQ(ReadFileBytes("A.K01").size(), 309u);
  std::int32_t n = 0;
  PString key = "NEW";
  FindExactKey(a, n, key);
  EXPECT_TRUE(EngineOK);
  EXPECT_EQ(n, 7);
  CloseIndexFile(a);
  CloseIndexFile(b);
  Bytes file = ReadFileBytes("A.K01");
  ASSERT_EQ(file.size(), 618u);
  EXPECT_EQ(file[309], 1);
  EXPECT_EQ(GetInt32(&file[8]), 1);
}

// ---------------------------------------------------------------------------
// Randomised model test

// One index under test with its model: the ordered entries and the position.
struct ModelIndex {
  using Key = std::pair<std::string, std::uint32_t>;  // (key, duplicates ? n : 0)
  IndexFile index;
  std::string name;
  int K;
  bool duplicates;
  std::map<Key, std::int32_t> entries;
  std::optional<Key> position;

  Key KeyOf(const std::string& key, std::int32_t n) const {
    return {key, duplicates ? static_cast<std::uint32_t>(n) : 0u};
  }
};

class IndexModel {
 public:
  IndexModel(std::uint32_t seed) : rng_(seed) {}

  std::string RandomKey(const ModelIndex& m) {
    // Existing keys (to hit duplicates and removals) or fresh ones over a small
    // alphabet that includes bytes above 127; sometimes longer than K.
    if (!m.entries.empty() && Chance(30)) return Pick(m)->first.first;
    static const char kAlphabet[] = {'A', 'B', 'C', 'a', '\x80', '\xE9', '\xFF', ' '};
    int length = Uniform(0, m.K + 2);
    if (m.K > 10 && Chance(50)) length = Uniform(0, 6);
    std::string key;
    for (int i = 0; i < length; ++i) key += kAlphabet[Uniform(0, 7)];
    return key;
  }

  std::map<ModelIndex::Key, std::int32_t>::iterator Pick(ModelIndex& m) {
    auto it = m.entries.begin();
    std::advance(it, Uniform(0, static_cast<int>(m.entries.size()) - 1));
    return it;
  }
  std::map<ModelIndex::Key, std::int32_t>::const_iterator Pick(const ModelIndex& m) {
    return Pick(const_cast<ModelIndex&>(m));
  }

  // One random operation on m, checked against the model. insertWeight of
  // 100 decides how often entries are added rather than removed.
  void Step(ModelIndex& m, int insertWeight) {
    int op = Uniform(0, 99);
    if (op < 60) {
      if (Uniform(0, 99) < insertWeight) {
        DoInsert(m);
      } else {
        DoRemove(m);
      }
    } else if (op < 70) {
      DoFindExact(m);
    } else if (op < 78) {
      DoFindAtLeast(m);
    } else if (op < 89) {
      DoNext(m);
    } else if (op < 99) {
      DoPrev(m);
    } else {
      ResetPosition(m.index);
      m.position.reset();
    }
  }

  void DoInsert(ModelIndex& m) {
    std::string key = RandomKey(m);
    std::int32_t n = Uniform(1, 1 << 20);
    if (m.duplicates && !m.entries.empty() && Chance(10)) {
      // The very entry again: refused even where equal keys are allowed.
      auto it = Pick(m);
      key = it->first.first;
      n = it->second;
    }
    std::string cut = key.substr(0, m.K);
    bool expected = m.entries.count(m.KeyOf(cut, n)) == 0;
    InsertKey(m.index, n, key);
    ASSERT_EQ(key, cut);
    ASSERT_EQ(EngineOK, expected) << "insert " << cut << " " << n;
    if (expected) m.entries[m.KeyOf(cut, n)] = n;
    m.position.reset();
  }

  void DoRemove(ModelIndex& m) {
    std::string key;
    std::int32_t n;
    if (!m.entries.empty() && Chance(80)) {
      auto it = Pick(m);
      key = it->first.first;
      n = m.duplicates ? it->second : Uniform(1, 1 << 20);
    } else {
      key = RandomKey(m);
      n = Uniform(1, 1 << 20);
    }
    std::string cut = key.substr(0, m.K);
    auto it = m.entries.find(m.KeyOf(cut, n));
    bool expected = it != m.entries.end();
    std::int32_t expectedN = expected ? it->second : 0;
    RemoveKey(m.index, n, key);
    ASSERT_EQ(EngineOK, expected) << "remove " << cut;
    if (expected) {
      ASSERT_EQ(n, expectedN);
      m.entries.erase(it);
    }
    m.position.reset();
  }

  // Checks a step's result: found gives the entry at it, else n and key
  // untouched.
  void Expect(ModelIndex& m, std::map<ModelIndex::Key, std::int32_t>::iterator it, bool ok,
              std::int32_t n, const std::string& key, std::int32_t oldN,
              const std::string& oldKey) {
    ASSERT_EQ(EngineOK, ok);
    if (it != m.entries.end()) {
      ASSERT_EQ(key, it->first.first);
      ASSERT_EQ(n, it->second);
      m.position = it->first;
    } else {
      ASSERT_EQ(key, oldKey);
      ASSERT_EQ(n, oldN);
      m.position.reset();
    }
  }

  void DoFindExact(ModelIndex& m) {
    std::string key = RandomKey(m);
    std::string cut = key.substr(0, m.K);
    std::int32_t n = -5;
    FindExactKey(m.index, n, key);
    auto lb = m.entries.lower_bound(m.KeyOf(cut, 0));
    if (!m.duplicates) {
      bool found = lb != m.entries.end() && lb->first.first == cut;
      ASSERT_EQ(EngineOK, found) << "find " << cut;
      ASSERT_EQ(key, cut);
      if (found) {
        ASSERT_EQ(n, lb->second);
        m.position = lb->first;
      } else {
        ASSERT_EQ(n, -5);
        // On the greatest entry below the key, or none.
        if (lb == m.entries.begin()) {
          m.position.reset();
        } else {
          m.position = std::prev(lb)->first;
        }
      }
      return;
    }
    Expect(m, lb, lb != m.entries.end() && lb->first.first == cut, n, key, -5, cut);
  }

  void DoFindAtLeast(ModelIndex& m) {
    std::string key = RandomKey(m);
    std::string cut = key.substr(0, m.K);
    std::int32_t n = -5;
    FindKeyAtLeast(m.index, n, key);
    auto lb = m.entries.lower_bound(m.KeyOf(cut, 0));
    Expect(m, lb, lb != m.entries.end(), n, key, -5, cut);
  }

  void DoNext(ModelIndex& m) {
    std::int32_t n = -7;
    std::string key = "unchanged";
    NextEntry(m.index, n, key);
    auto it = m.position ? m.entries.upper_bound(*m.position) : m.entries.begin();
    Expect(m, it, it != m.entries.end(), n, key, -7, "unchanged");
  }

  void DoPrev(ModelIndex& m) {
    std::int32_t n = -7;
    std::string key = "unchanged";
    PrevEntry(m.index, n, key);
    auto it = m.position ? m.entries.lower_bound(*m.position) : m.entries.end();
    it = it == m.entries.begin() ? m.entries.end() : std::prev(it);
    Expect(m, it, it != m.entries.end(), n, key, -7, "unchanged");
  }

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Uniform(0, 99) < percent; }

 private:
  std::mt19937 rng_;
};

// Flushes m and compares the tree on disk with the model; returns the depth.
int CheckAgainstModel(ModelIndex& m) {
  FlushIndexFile(m.index);
  int depth = 0;
  Entries onDisk = CheckTree(m.name, m.K, m.duplicates, &depth);
  Entries expected;
  for (const auto& [key, n] : m.entries) expected.emplace_back(key.first, n);
  EXPECT_EQ(onDisk, expected) << m.name;
  return depth;
}

void RunModel(std::uint32_t seed, const std::vector<std::pair<int, bool>>& shapes,
              int stepsPerPhase, int minDepth) {
  IndexModel model(seed);
  std::vector<ModelIndex> indexes(shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    ModelIndex& m = indexes[i];
    m.K = shapes[i].first;
    m.duplicates = shapes[i].second;
    m.name = "M.K0" + std::to_string(i + 1);
    CreateIndexFile(m.index, m.name, m.K, m.duplicates);
  }
  // Growing phases, then shrinking ones; every phase ends with a check of
  // each tree on disk, and every other phase with closing and reopening.
  const int kInsertWeights[] = {90, 85, 75, 70, 30, 20, 10};
  int phase = 0;
  int maxDepth = 0;
  for (int weight : kInsertWeights) {
    for (int step = 0; step < stepsPerPhase; ++step) {
      ModelIndex& m = indexes[static_cast<std::size_t>(model.Uniform(0, 2))];
      model.Step(m, weight);
      if (::testing::Test::HasFatalFailure()) {
        FAIL() << "phase " << phase << " step " << step << " on " << m.name;
      }
    }
    for (ModelIndex& m : indexes) {
      maxDepth = std::max(maxDepth, CheckAgainstModel(m));
      if (phase % 2 == 1) {
        CloseIndexFile(m.index);
        OpenIndexFile(m.index, m.name, m.K, m.duplicates);
        ASSERT_TRUE(EngineOK);
        m.position.reset();
      }
    }
    ++phase;
  }
  EXPECT_GE(maxDepth, minDepth);
  // Removing every entry leaves an empty root and every page free.
  for (ModelIndex& m : indexes) {
    if (m.duplicates || m.K > 1) {
      ASSERT_GT(FileLength(m.index.Pages), 3) << m.name << " never grew a tree";
    }
    while (!m.entries.empty()) {
      auto it = model.Pick(m);
      PString key = it->first.first;
      std::int32_t n = it->second;
      RemoveKey(m.index, n, key);
      ASSERT_TRUE(EngineOK);
      m.entries.erase(it);
    }
    EXPECT_EQ(m.index.RootPage, 0);
    CheckAgainstModel(m);
    EXPECT_EQ(m.index.Pages.FreeCount, FileLength(m.index.Pages) - 1);
    CloseIndexFile(m.index);
  }
}

TEST_F(IndexFileTest, MatchesAnOrderedModelUnderRandomOperations) {
  RunModel(1, {{1, true}, {10, false}, {75, true}}, 1500, 3);
  RunModel(2, {{1, false}, {10, true}, {75, false}}, 1500, 3);
  // Long enough phases for trees of four levels.
  RunModel(3, {{10, true}, {75, false}, {30, true}}, 6000, 4);
}

// ---------------------------------------------------------------------------
// Fatal errors and damaged files

TEST(IndexFileFatal, WrongKeyLengths) {
  ExpectFatal(
      [] {
        IndexFile index;
        CreateIndexFile(index, "IX.K01", 10, false);
        CloseIndexFile(index);
      },
      [] {
        IndexFile index;
        OpenIndexFile(index, "IX.K01", 11, false);
      },
      "Index File created with different key or page size", "IX.K01", 0);
  ExpectFatal([] {},
              [] {
                IndexFile index;
                CreateIndexFile(index, "IX.K01", 76, false);
              },
              "Key length is greater than MaxKeyLen", "IX.K01", 0);
  // Unlike a data file, an index file that cannot be created is fatal.
  ExpectFatal([] {},
              [] {
                IndexFile index;
                CreateIndexFile(index, "NODIR/IX.K01", 10, false);
              },
              "Path not found", "NODIR/IX.K01", 0);
}

// A two-level index "D.K01" of K01..K17: root page 3 (K09) over leaves 1
// (K01-K08) and 2 (K10-K17); pages of 309 bytes.
void MakeTwoLevelIndex() {
  IndexFile index;
  CreateIndexFile(index, "D.K01", 10, false);
  for (int i = 1; i <= 17; ++i) Insert(index, i, NumberedKey(i));
  CloseIndexFile(index);
}

constexpr std::int64_t PageOffset(int page) { return 309 * page; }
constexpr std::int64_t SlotOffset(int page, int slot) { return 309 * page + 5 + (slot - 1) * 19; }

TEST(IndexFileFatal, DamagedPagesAreInvalidData) {
  struct Patch {
    std::int64_t offset;
    Bytes bytes;
  };
  struct Case {
    const char* what;
    std::vector<Patch> patches;
    std::int32_t page;  // named in the message
  };
  std::vector<Patch> cycle = {{PageOffset(2) + 1, Int32Bytes(2)}};
  for (int slot = 1; slot <= 8; ++slot) cycle.push_back({SlotOffset(2, slot) + 4, Int32Bytes(2)});
  const Case cases[] = {
      {"count above 16", {{PageOffset(1), {17}}}, 1},
      {"key length above K", {{SlotOffset(1, 3) + 8, {11}}}, 1},
      {"child outside the file", {{PageOffset(3) + 1, Int32Bytes(4)}}, 3},
      {"negative child", {{SlotOffset(3, 1) + 4, Int32Bytes(-2)}}, 3},
      {"leaf and inner page at once", {{SlotOffset(3, 1) + 4, Int32Bytes(0)}}, 3},
      {"page below the minimum fill", {{PageOffset(1), {5}}}, 1},
      {"a page that is its own child", cycle, 2},
      {"root outside the file", {{8, Int32Bytes(4)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto setup = [&c] {
      MakeTwoLevelIndex();
      for (const Patch& p : c.patches) WriteFileBytes("D.K01", p.offset, p.bytes);
    };
    ExpectFatal(
        setup,
        [] {
          static IndexFile index;
          OpenIndexFile(index, "D.K01", 10, false);
          std::int32_t n = 0;
          // Reaches every page: the first leaf, then the last one.
          for (PString key : {"K01", "K17"}) FindExactKey(index, n, key);
          PString key = "K18";
          InsertKey(index, 18, key);
        },
        "Invalid data", "D.K01", c.page);
  }
}

// Free pages 4 and 5 behind the two-level index, chained head -> ... as
// given; the header's free head and count are set to match the case.
void AddFreePages(std::int32_t head, std::int32_t count, std::int32_t link4, std::int32_t link5) {
  Bytes page(309, 0);
  Bytes l4 = Int32Bytes(link4);
  Bytes l5 = Int32Bytes(link5);
  std::copy(l4.begin(), l4.end(), page.begin());
  WriteFileBytes("D.K01", PageOffset(4), page);
  std::copy(l5.begin(), l5.end(), page.begin());
  WriteFileBytes("D.K01", PageOffset(5), page);
  WriteFileBytes("D.K01", 0, Int32Bytes(head));
  WriteFileBytes("D.K01", 4, Int32Bytes(count));
}

// The free chain of a key file must hold exactly FreeCount pages: a loop, or
// a chain longer or shorter than its count, would hand a page in use out
// again. It is refused when the file is opened, naming the last page whose
// link was followed.
TEST(IndexFileFatal, FreeChainThatLoopsOrMissesItsCountIsInvalidData) {
  struct Case {
    const char* what;
    std::int32_t head, count, link4, link5;
    std::int32_t page;  // named in the message
  };
  const Case cases[] = {
      {"a loop of two pages", 4, 2, 5, 4, 5},
      {"a loop shorter than its count", 4, 5, 5, 4, 4},
      {"a chain longer than its count", 4, 1, 5, -1, 4},
      {"a chain shorter than its count", 4, 2, -1, -1, 4},
      {"a free head with no count", 4, 0, -1, -1, 0},
      {"a count with no free head", -1, 1, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFatal(
        [&c] {
          MakeTwoLevelIndex();
          AddFreePages(c.head, c.count, c.link4, c.link5);
        },
        [] {
          static IndexFile index;
          OpenIndexFile(index, "D.K01", 10, false);
        },
        "Invalid data", "D.K01", c.page);
  }
}

// A sound chain of two free pages is used up by the next splits, last in
// first out, and the count ends at 0, never below.
TEST(IndexFile, SoundFreeChainIsTakenAndEndsAtZero) {
  platform::TempDirectory dir;
  platform::HeadlessSession s;
  ResetEngine();
  MakeTwoLevelIndex();
  AddFreePages(4, 2, 5, -1);
  IndexFile index;
  OpenIndexFile(index, "D.K01", 10, false);
  ASSERT_TRUE(EngineOK);
  for (int i = 18; i <= 40; ++i) Insert(index, i, NumberedKey(i));
  EXPECT_EQ(index.Pages.FreeCount, 0);
  EXPECT_EQ(index.Pages.FreeHead, -1);
  EXPECT_GE(index.Pages.RecordCount, 6) << "both free pages were taken before the file grew";
  CloseIndexFile(index);
  Entries entries = CheckTree("D.K01", 10, false);
  EXPECT_EQ(entries.size(), 40u);
}

// A damaged page met while removing ends the same way.
TEST(IndexFileFatal, DamageMetByRemoveIsFatal) {
  ExpectFatal(
      [] {
        MakeTwoLevelIndex();
        WriteFileBytes("D.K01", SlotOffset(2, 1) + 8, {200});
      },
      [] {
        static IndexFile index;
        OpenIndexFile(index, "D.K01", 10, false);
        std::int32_t n = 0;
        PString key = "K12";
        RemoveKey(index, n, key);
      },
      "Invalid data", "D.K01", 2);
}

TEST(IndexPage, UnpackNamesTheFault) {
  const int K = 3;
  Bytes good(PageRecordLength(K), 0);
  good[0] = 2;
  for (int slot = 0; slot < 2; ++slot) {
    std::uint8_t* s = &good[5 + slot * SlotSize(K)];
    s[0] = static_cast<std::uint8_t>(slot + 1);
    s[8] = 3;
    std::memcpy(s + 9, slot == 0 ? "ABC" : "ABD", 3);
  }
  // Slots beyond the count may hold anything.
  std::memset(&good[5 + 2 * SlotSize(K)], 0xEE, static_cast<std::size_t>(SlotSize(K)));
  IndexPage page;
  ASSERT_EQ(UnpackIndexPage(good.data(), K, 10, page), PageFault::kNone);
  EXPECT_EQ(page.Entries[1].Key[0], 3);
  EXPECT_EQ(page.Entries[2].Key[0], 0);  // cleared
  Bytes packed(good.size(), 0);
  PackIndexPage(page, K, packed.data());
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 5 + 2 * SlotSize(K)),
            Bytes(good.begin(), good.begin() + 5 + 2 * SlotSize(K)));

  struct Case {
    int offset;
    std::uint8_t value;
    PageFault fault;
  };
  for (Case c : {Case{0, 17, PageFault::kCount}, Case{5 + 8, 4, PageFault::kKeyLength},
                 Case{1, 10, PageFault::kChild}, Case{1, 9, PageFault::kMixedChildren}}) {
    Bytes bad = good;
    bad[static_cast<std::size_t>(c.offset)] = c.value;
    EXPECT_EQ(UnpackIndexPage(bad.data(), K, 10, page), c.fault) << c.offset;
  }
}

}  // namespace
}  // namespace koru::dbengine

namespace koru::dbengine {
namespace {

// Building in order gives, byte for byte, the file that inserting the same
// entries one by one in that order gives: the same splits, the same page
// numbers, the same root. Sizes around the first splits and a tree of four
// levels; keys with duplicates (equal keys in record order) and unique keys.
TEST_F(IndexFileTest, OrderedBuildIsTheTreeSortedInsertionGives) {
  for (bool duplicates : {true, false}) {
    for (int count : {1, 16, 17, 136, 137, 5000}) {
      SCOPED_TRACE((duplicates ? "duplicates, " : "unique, ") + std::to_string(count));
      std::vector<std::pair<PString, std::int32_t>> entries;
      for (int i = 0; i < count; ++i) {
        std::string digits = std::to_string(duplicates ? i / 3 : i);
        entries.emplace_back(std::string(6 - digits.size(), '0') + digits + "KEY-LONGER", i + 1);
      }
      IndexFile one;
      CreateIndexFile(one, "ONE.K01", 8, duplicates);
      for (auto [key, n] : entries) InsertKey(one, n, key);
      CloseIndexFile(one);
      IndexFile built;
      CreateIndexFile(built, "TWO.K01", 8, duplicates);
      OrderedBuild build;
      for (auto [key, n] : entries) AppendOrdered(built, build, n, key);
      FinishOrderedBuild(built, build);
      EXPECT_EQ(CachedPages(built, false), 0);
      CloseIndexFile(built);
      EXPECT_EQ(ReadFileBytes("TWO.K01"), ReadFileBytes("ONE.K01"));
      // The tree reads back in order.
      OpenIndexFile(built, "TWO.K01", 8, duplicates);
      PString key;
      std::int32_t n = 0;
      int seen = 0;
      for (NextEntry(built, n, key); EngineOK; NextEntry(built, n, key)) {
        ASSERT_LT(seen, count);
        EXPECT_EQ(key, entries[static_cast<std::size_t>(seen)].first.substr(0, 8));
        EXPECT_EQ(n, entries[static_cast<std::size_t>(seen)].second);
        ++seen;
      }
      EXPECT_EQ(seen, count);
      CloseIndexFile(built);
    }
  }
}

}  // namespace
}  // namespace koru::dbengine
