// Index files: the B-tree algorithms over the shared five-page cache.
//
// Pages are reached only through the cache. A reference into a cache slot
// stays valid until the next GetPage or NewPage: each can evict only the least
// recently used slot, so up to five pages fetched one after another are all
// held at once. Code that recurses into a subtree fetches its own page again
// afterwards.
//
// Nothing read from disk is trusted: every page is checked as it is unpacked
// (count, key lengths, child numbers), every page reached by descending must
// be filled as a B-tree page is (at least one entry in the root, kOrder in any
// other), and the depth of a descent is bounded by what the file's page count
// allows, which also catches cycles. A violation is a fatal database error
// with the code "Invalid data" and the page number.
#include "dbengine/index_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dbengine/engine.h"
#include "dbengine/globals.h"
#include "dbengine/record_file_internal.h"
#include "platform/files.h"
#include "platform/stored_files.h"

namespace koru::dbengine {

namespace {

// ---------------------------------------------------------------------------
// The page cache

struct CacheSlot {
  IndexPage Page;
  IndexFile* Owner = nullptr;  // none when free
  std::int32_t PageNumber = 0;
  bool Dirty = false;
};

CacheSlot cache[kCachePages];
// Slot numbers from least to most recently used.
int useOrder[kCachePages] = {0, 1, 2, 3, 4};

void Touch(int slot) {
  int i = 0;
  while (useOrder[i] != slot) ++i;
  for (; i + 1 < kCachePages; ++i) useOrder[i] = useOrder[i + 1];
  useOrder[kCachePages - 1] = slot;
}

[[noreturn]] void Damaged(const IndexFile& index, std::int32_t page) {
  FileStatus = kInvalidData;
  EngineCheck(MessageName(index.Pages), page);
  // EngineCheck ends the program on the code just set; this is never reached.
  FatalDatabaseError(std::string(MessageName(index.Pages)), page);
}

// Packs and writes a dirty slot to its owner's page file.
void WriteBack(CacheSlot& slot) {
  if (slot.Owner == nullptr || !slot.Dirty) return;
  IndexFile& owner = *slot.Owner;
  PackIndexPage(slot.Page, owner.KeyLength, RecordScratch);
  ++Counters.PageWrites;
  WriteRecord(owner.Pages, slot.PageNumber, RecordScratch);
  slot.Dirty = false;
}

// Takes the least recently used slot, written back first, and frees it.
int TakeSlot() {
  int s = useOrder[0];
  WriteBack(cache[s]);
  cache[s].Owner = nullptr;
  cache[s].Dirty = false;
  return s;
}

// Drops every slot of index without writing: used when a descriptor is reused
// for another file while slots still name it.
void DiscardPages(const IndexFile& index) {
  for (CacheSlot& slot : cache) {
    if (slot.Owner == &index) {
      slot.Owner = nullptr;
      slot.Dirty = false;
    }
  }
}

CacheSlot& GetPage(IndexFile& index, std::int32_t p) {
  // Stepping through a page asks for the most recently used page again and
  // again; it needs no move in the use order.
  CacheSlot& last = cache[useOrder[kCachePages - 1]];
  if (last.Owner == &index && last.PageNumber == p) return last;
  for (int s = 0; s < kCachePages; ++s) {
    if (cache[s].Owner == &index && cache[s].PageNumber == p) {
      Touch(s);
      return cache[s];
    }
  }
  if (p < 1 || p >= index.Pages.RecordCount) Damaged(index, p);
  int s = TakeSlot();
  ++Counters.PageReads;
  ReadRecord(index.Pages, p, RecordScratch);
  if (UnpackIndexPage(RecordScratch, index.KeyLength, index.Pages.RecordCount, cache[s].Page) !=
      PageFault::kNone) {
    Damaged(index, p);
  }
  cache[s].Owner = &index;
  cache[s].PageNumber = p;
  cache[s].Dirty = false;
  Touch(s);
  return cache[s];
}

// Takes a page number for a new page of index and a slot for it; the page is
// cleared and not dirty.
CacheSlot& NewPage(IndexFile& index) {
  int s = TakeSlot();
  std::int32_t p = NewRecordNumber(index.Pages);
  cache[s].Page = IndexPage{};
  cache[s].Owner = &index;
  cache[s].PageNumber = p;
  cache[s].Dirty = false;
  Touch(s);
  return cache[s];
}

void MarkDirty(CacheSlot& slot) { slot.Dirty = true; }

// Puts the slot's page on its file's free chain and frees the slot.
void FreePage(CacheSlot& slot) {
  IndexFile& owner = *slot.Owner;
  DeleteRecord(owner.Pages, slot.PageNumber);
  slot.Owner = nullptr;
  slot.Dirty = false;
}

// ---------------------------------------------------------------------------
// Pages and entries

IndexEntry& Entry(IndexPage& page, int i) { return page.Entries[i - 1]; }

// The subtree at position i: 0 the left child, else entry i's right child.
std::int32_t ChildAt(const IndexPage& page, int i) {
  return i == 0 ? page.LeftChild : page.Entries[i - 1].RightChild;
}

// The deepest tree a page file of pageRecords records can hold: the root has
// at least one entry (two children) and every other inner page at least
// kOrder entries (kOrder + 1 children).
int MaxDepth(std::int32_t pageRecords) {
  std::int64_t pages = pageRecords - 1;
  std::int64_t total = 1;
  std::int64_t level = 2;
  int depth = 1;
  while (total + level <= pages) {
    total += level;
    level *= kOrder + 1;
    ++depth;
  }
  return depth;
}

// Gets page p reached by descending to level depth (1 = the root), checking
// the depth and the page's fill.
CacheSlot& GetTreePage(IndexFile& index, std::int32_t p, int depth) {
  if (depth > MaxDepth(index.Pages.RecordCount)) Damaged(index, p);
  CacheSlot& slot = GetPage(index, p);
  if (slot.Page.Count < (depth == 1 ? 1 : kOrder)) Damaged(index, p);
  return slot;
}

// Cuts key to the index's key length and builds its length-prefixed form.
void CutKey(const IndexFile& index, PString& key, std::uint8_t out[kMaxKeyLen + 1]) {
  if (key.size() > index.KeyLength) key.resize(index.KeyLength);
  std::memset(out, 0, kMaxKeyLen + 1);
  out[0] = static_cast<std::uint8_t>(key.size());
  std::memcpy(out + 1, key.data(), key.size());
}

// Copies e's key into key, reusing key's storage.
void TakeKey(const IndexEntry& e, PString& key) {
  key.assign(reinterpret_cast<const char*>(e.Key + 1), e.Key[0]);
}

// Compares (key, n) with entry e: negative, zero or positive.
int Compare(const IndexFile& index, const std::uint8_t* key, std::int32_t n, const IndexEntry& e) {
  int la = key[0];
  int lb = e.Key[0];
  int c = std::memcmp(key + 1, e.Key + 1, static_cast<std::size_t>(std::min(la, lb)));
  if (c != 0) return c;
  if (la != lb) return la < lb ? -1 : 1;
  if (!index.DuplicatesAllowed) return 0;
  auto ua = static_cast<std::uint32_t>(n);
  auto ub = static_cast<std::uint32_t>(e.RecordNumber);
  return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

// Binary search of page for (key, n). Returns true when entry *k equals it;
// *r is the last entry below it (0..count), so the subtree to descend into is
// ChildAt(page, *r).
bool SearchPage(const IndexFile& index, IndexPage& page, const std::uint8_t* key, std::int32_t n,
                int* k, int* r) {
  int left = 1;
  int right = page.Count;
  *k = 0;
  while (left <= right) {
    *k = (left + right) / 2;
    int c = Compare(index, key, n, Entry(page, *k));
    if (c <= 0) right = *k - 1;
    if (c >= 0) left = *k + 1;
  }
  *r = right;
  return left - right > 1;
}

PathStep& Step(IndexFile& index, int depth) {
  if (index.Path.size() < static_cast<std::size_t>(depth)) index.Path.resize(depth);
  return index.Path[depth - 1];
}

// ---------------------------------------------------------------------------
// Searching and stepping

// Searches for (key, 0) and leaves the position on the entry found or on the
// greatest entry below it (none when there is no such entry).
void Locate(IndexFile& index, std::int32_t& n, const std::uint8_t* key) {
  EngineOK = false;
  index.PathDepth = 0;
  std::int32_t p = index.RootPage;
  while (!EngineOK && p != 0) {
    index.PathDepth += 1;
    PathStep& step = Step(index, index.PathDepth);
    step.Page = p;
    IndexPage& page = GetTreePage(index, p, index.PathDepth).Page;
    int k = 0;
    int r = 0;
    if (SearchPage(index, page, key, 0, &k, &r)) {
      n = Entry(page, k).RecordNumber;
      r = k;
      EngineOK = true;
    }
    p = ChildAt(page, r);
    step.Index = r;
  }
  if (index.PathDepth > 0 && !EngineOK) {
    while (index.Path[index.PathDepth - 1].Index == 0 && index.PathDepth > 1) {
      index.PathDepth -= 1;
    }
    if (index.Path[index.PathDepth - 1].Index == 0) index.PathDepth = 0;
  }
}

// The page of the current step, with its index checked against the count.
IndexPage& CurrentPage(IndexFile& index) {
  PathStep step = index.Path[index.PathDepth - 1];
  IndexPage& page = GetPage(index, step.Page).Page;
  if (step.Index < 0 || step.Index > page.Count) Damaged(index, step.Page);
  return page;
}

}  // namespace

// ---------------------------------------------------------------------------
// Page records

PageFault UnpackIndexPage(const std::uint8_t* record, int keyLength, std::int32_t pageCount,
                          IndexPage& page) {
  int count = record[0];
  PageFault fault = PageFault::kNone;
  if (count > kPageEntries) {
    fault = PageFault::kCount;
    count = 0;
  }
  auto validChild = [pageCount](std::int32_t c) { return c == 0 || (c >= 1 && c < pageCount); };
  page.Count = static_cast<std::uint8_t>(count);
  page.LeftChild = GetInt32(record + 1);
  if (fault == PageFault::kNone && !validChild(page.LeftChild)) fault = PageFault::kChild;
  const int slotSize = SlotSize(keyLength);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* slot = record + kPageHeaderSize + i * slotSize;
    IndexEntry& e = page.Entries[i];
    e.RecordNumber = GetInt32(slot);
    e.RightChild = GetInt32(slot + 4);
    e.Key[0] = slot[8];
    std::memcpy(e.Key + 1, slot + 9, static_cast<std::size_t>(keyLength));
    if (fault != PageFault::kNone) continue;
    if (e.Key[0] > keyLength) {
      fault = PageFault::kKeyLength;
    } else if (!validChild(e.RightChild)) {
      fault = PageFault::kChild;
    } else if ((e.RightChild == 0) != (page.LeftChild == 0)) {
      fault = PageFault::kMixedChildren;
    }
  }
  if (fault != PageFault::kNone) {
    page = IndexPage{};
  } else {
    std::memset(static_cast<void*>(page.Entries + count), 0,
                sizeof(IndexEntry) * static_cast<std::size_t>(kPageEntries - count));
  }
  return fault;
}

void PackIndexPage(const IndexPage& page, int keyLength, std::uint8_t* record) {
  record[0] = page.Count;
  PutInt32(record + 1, page.LeftChild);
  const int slotSize = SlotSize(keyLength);
  for (int i = 0; i < kPageEntries; ++i) {
    std::uint8_t* slot = record + kPageHeaderSize + i * slotSize;
    const IndexEntry& e = page.Entries[i];
    PutInt32(slot, e.RecordNumber);
    PutInt32(slot + 4, e.RightChild);
    slot[8] = e.Key[0];
    std::memcpy(slot + 9, e.Key + 1, static_cast<std::size_t>(keyLength));
  }
}

// ---------------------------------------------------------------------------
// The cache from outside

void ResetPageCache() {
  for (CacheSlot& slot : cache) slot = CacheSlot{};
  for (int i = 0; i < kCachePages; ++i) useOrder[i] = i;
}

int CachedPages(const IndexFile& index, bool dirtyOnly) {
  int n = 0;
  for (const CacheSlot& slot : cache) {
    if (slot.Owner == &index && (!dirtyOnly || slot.Dirty)) ++n;
  }
  return n;
}

void DetachPages(IndexFile& index) {
  for (CacheSlot& slot : cache) {
    if (slot.Owner != &index) continue;
    WriteBack(slot);
    slot.Owner = nullptr;
  }
  index.Pages.HeaderSpare = index.RootPage;
}

// ---------------------------------------------------------------------------
// Files

bool CreateIndexFile(IndexFile& index, const PString& name, int K, bool duplicates,
                     platform::StoredWrites writes) {
  DiscardPages(index);
  index = IndexFile{};
  index.Pages.handle.name = name;
  if (K > kMaxKeyLen) {
    FileStatus = kKeyTooLong;
    EngineCheck(MessageName(index.Pages), 0);
  }
  CreateRecordFile(index.Pages, name, static_cast<std::uint16_t>(PageRecordLength(K)), writes);
  if (!EngineOK) EngineCheck(MessageName(index.Pages), 0);  // the DOS code is in FileStatus
  index.DuplicatesAllowed = duplicates;
  index.KeyLength = static_cast<std::uint8_t>(K);
  index.RootPage = 0;
  EngineOK = true;
  return EngineOK;
}

bool OpenIndexFile(IndexFile& index, const PString& name, int K, bool duplicates) {
  DiscardPages(index);
  index = IndexFile{};
  bool opened = platform::StoredFileOpen(index.Pages.handle, name,
                                         static_cast<std::uint32_t>(PageRecordLength(K)));
  FileStatus = opened ? 0 : static_cast<std::int16_t>(platform::ClearIOResult());
  if (!opened && FileStatus == 0) FileStatus = 2;
  EngineOK = opened;
  if (!EngineOK) return false;
  if (K > kMaxKeyLen) {
    FileStatus = kKeyTooLong;
    EngineCheck(MessageName(index.Pages), 0);
  }
  LoadRecordHeader(index.Pages, static_cast<std::uint16_t>(PageRecordLength(K)),
                   kIndexSizeMismatch);
  // Freed pages are taken again by every split; a damaged chain would hand a
  // page in use out twice. Key files are small, so the whole chain is checked
  // here. (A data file needs no walk: a record in use has status 0, which the
  // chain refuses as a link to the header when it comes round to it.)
  CheckFreeChain(index.Pages);
  index.DuplicatesAllowed = duplicates;
  index.KeyLength = static_cast<std::uint8_t>(K);
  index.RootPage = index.Pages.HeaderSpare;
  if (index.RootPage < 0 || index.RootPage >= index.Pages.RecordCount) Damaged(index, 0);
  index.PathDepth = 0;
  return EngineOK;
}

void CloseIndexFile(IndexFile& index) {
  DetachPages(index);
  CloseRecordFile(index.Pages);
}

void FlushIndexFile(IndexFile& index) {
  DetachPages(index);
  FlushRecordFile(index.Pages);
}

void EraseIndexFile(IndexFile& index) {
  std::string name = index.Pages.handle.name;
  CloseIndexFile(index);
  platform::FileDelete(name);
}

// ---------------------------------------------------------------------------
// Searching and stepping

bool FindExactKey(IndexFile& index, std::int32_t& n, PString& key) {
  std::uint8_t sought[kMaxKeyLen + 1];
  CutKey(index, key, sought);
  Locate(index, n, sought);
  if (!EngineOK && index.DuplicatesAllowed) {
    NextEntry(index, n, key);
    EngineOK =
        EngineOK && key.size() == sought[0] && std::memcmp(key.data(), sought + 1, key.size()) == 0;
  }
  return EngineOK;
}

bool FindKeyAtLeast(IndexFile& index, std::int32_t& n, PString& key) {
  std::uint8_t sought[kMaxKeyLen + 1];
  CutKey(index, key, sought);
  Locate(index, n, sought);
  if (!EngineOK) NextEntry(index, n, key);
  return EngineOK;
}

namespace {

// Moves to the next entry in key order and returns it (valid until the next
// page is fetched), or null at the end; sets EngineOK.
const IndexEntry* StepToNext(IndexFile& index) {
  const IndexEntry* next = nullptr;
  std::int32_t p;
  // The page of the current step, checked; no other page is fetched while
  // it is held.
  IndexPage* page = nullptr;
  if (index.PathDepth == 0) {
    p = index.RootPage;
  } else {
    page = &CurrentPage(index);
    p = ChildAt(*page, index.Path[index.PathDepth - 1].Index);
  }
  while (p != 0) {
    index.PathDepth += 1;
    Step(index, index.PathDepth) = PathStep{p, 0};
    page = &GetTreePage(index, p, index.PathDepth).Page;
    p = page->LeftChild;
  }
  if (index.PathDepth != 0) {
    while (index.Path[index.PathDepth - 1].Index == page->Count && index.PathDepth > 1) {
      index.PathDepth -= 1;
      page = &CurrentPage(index);
    }
    PathStep& step = index.Path[index.PathDepth - 1];
    if (step.Index < page->Count) {
      step.Index += 1;
      next = &Entry(*page, step.Index);
    } else {
      index.PathDepth = 0;
    }
  }
  EngineOK = index.PathDepth != 0;
  return next;
}

}  // namespace

bool NextEntry(IndexFile& index, std::int32_t& n, PString& key) {
  if (const IndexEntry* e = StepToNext(index)) {
    n = e->RecordNumber;
    TakeKey(*e, key);
  }
  return EngineOK;
}

bool NextEntryNumber(IndexFile& index, std::int32_t& n) {
  if (const IndexEntry* e = StepToNext(index)) n = e->RecordNumber;
  return EngineOK;
}

bool PrevEntry(IndexFile& index, std::int32_t& n, PString& key) {
  std::int32_t p;
  if (index.PathDepth == 0) {
    p = index.RootPage;
  } else {
    IndexPage& page = CurrentPage(index);
    PathStep& step = index.Path[index.PathDepth - 1];
    if (step.Index == 0) Damaged(index, step.Page);
    step.Index -= 1;
    p = ChildAt(page, step.Index);
  }
  while (p != 0) {
    IndexPage& page = GetTreePage(index, p, index.PathDepth + 1).Page;
    index.PathDepth += 1;
    Step(index, index.PathDepth) = PathStep{p, page.Count};
    p = Entry(page, page.Count).RightChild;
  }
  if (index.PathDepth != 0) {
    while (index.Path[index.PathDepth - 1].Index == 0 && index.PathDepth > 1) {
      index.PathDepth -= 1;
    }
    PathStep& step = index.Path[index.PathDepth - 1];
    if (step.Index > 0) {
      IndexPage& page = CurrentPage(index);
      const IndexEntry& e = Entry(page, step.Index);
      n = e.RecordNumber;
      TakeKey(e, key);
    } else {
      index.PathDepth = 0;
    }
  }
  EngineOK = index.PathDepth != 0;
  return EngineOK;
}

void ResetPosition(IndexFile& index) { index.PathDepth = 0; }

// ---------------------------------------------------------------------------
// Inserting

namespace {

// Inserts u into the subtree at p (level depth). Returns true when an entry
// passes up to the caller, in *up.
bool InsertBelow(IndexFile& index, std::int32_t p, int depth, const IndexEntry& u, IndexEntry* up) {
  if (p == 0) {
    *up = u;
    return true;
  }
  int k = 0;
  int r = 0;
  std::int32_t child;
  {
    IndexPage& page = GetTreePage(index, p, depth).Page;
    if (SearchPage(index, page, u.Key, u.RecordNumber, &k, &r)) {
      EngineOK = false;
      return false;
    }
    child = ChildAt(page, r);
  }
  IndexEntry v;
  if (!InsertBelow(index, child, depth + 1, u, &v)) return false;

  CacheSlot& slot = GetPage(index, p);
  IndexPage& page = slot.Page;
  if (page.Count < kPageEntries) {
    for (int i = page.Count; i >= r + 1; --i) Entry(page, i + 1) = Entry(page, i);
    Entry(page, r + 1) = v;
    page.Count += 1;
    MarkDirty(slot);
    return false;
  }

  // A full page: the 17 entries split into 8 here, the median, and 8 in b.
  CacheSlot& bslot = NewPage(index);
  IndexPage& b = bslot.Page;
  IndexEntry m;
  if (r == kOrder) {
    m = v;
    for (int i = 1; i <= kOrder; ++i) Entry(b, i) = Entry(page, kOrder + i);
  } else if (r < kOrder) {
    m = Entry(page, kOrder);
    for (int i = kOrder - 1; i >= r + 1; --i) Entry(page, i + 1) = Entry(page, i);
    Entry(page, r + 1) = v;
    for (int i = 1; i <= kOrder; ++i) Entry(b, i) = Entry(page, kOrder + i);
  } else {
    m = Entry(page, kOrder + 1);
    int j = 0;
    for (int i = kOrder + 2; i <= r; ++i) Entry(b, ++j) = Entry(page, i);
    Entry(b, ++j) = v;
    for (int i = r + 1; i <= kPageEntries; ++i) Entry(b, ++j) = Entry(page, i);
  }
  page.Count = kOrder;
  b.Count = kOrder;
  b.LeftChild = m.RightChild;
  m.RightChild = bslot.PageNumber;
  MarkDirty(bslot);
  MarkDirty(slot);
  *up = m;
  return true;
}

}  // namespace

bool InsertKey(IndexFile& index, std::int32_t n, PString& key) {
  IndexEntry u;
  CutKey(index, key, u.Key);
  u.RecordNumber = n;
  u.RightChild = 0;
  EngineOK = true;
  IndexEntry up;
  if (InsertBelow(index, index.RootPage, 1, u, &up)) {
    CacheSlot& root = NewPage(index);
    root.Page.Count = 1;
    root.Page.LeftChild = index.RootPage;
    Entry(root.Page, 1) = up;
    MarkDirty(root);
    index.RootPage = root.PageNumber;
  }
  index.PathDepth = 0;
  return EngineOK;
}

// ---------------------------------------------------------------------------
// Building in order

namespace {

void WriteOrderedPage(IndexFile& index, const IndexPage& page, std::int32_t number) {
  PackIndexPage(page, index.KeyLength, RecordScratch);
  ++Counters.PageWrites;
  WriteRecord(index.Pages, number, RecordScratch);
}

// Appends e to the open page of level (0 = the leaves), splitting a full page
// as InsertBelow splits it for an entry greater than all it holds. split is
// the page of the level below whose split passed e up (0 for a leaf entry).
void AppendAtLevel(IndexFile& index, OrderedBuild& build, std::size_t level, IndexEntry e,
                   std::int32_t split) {
  if (level == build.open.size()) {
    // A new root above the page that split (none for the very first entry),
    // as InsertKey makes one.
    IndexPage root;
    root.Count = 1;
    root.LeftChild = split;
    root.Entries[0] = e;
    build.open.push_back(root);
    build.openPages.push_back(NewRecordNumber(index.Pages));
    return;
  }
  IndexPage& page = build.open[level];
  if (page.Count < kPageEntries) {
    page.Entries[page.Count] = e;
    page.Count += 1;
    return;
  }
  // The 17 entries: 1-8 stay, 9 passes up, 10-16 and e go to a new page b.
  IndexEntry m = Entry(page, kOrder + 1);
  IndexPage b;
  int j = 0;
  for (int i = kOrder + 2; i <= kPageEntries; ++i) Entry(b, ++j) = Entry(page, i);
  Entry(b, ++j) = e;
  page.Count = kOrder;
  b.Count = kOrder;
  const std::int32_t bNumber = NewRecordNumber(index.Pages);
  b.LeftChild = m.RightChild;
  m.RightChild = bNumber;
  const std::int32_t pageNumber = build.openPages[level];
  WriteOrderedPage(index, page, pageNumber);
  build.open[level] = b;
  build.openPages[level] = bNumber;
  AppendAtLevel(index, build, level + 1, m, pageNumber);
}

}  // namespace

void AppendOrdered(IndexFile& index, OrderedBuild& build, std::int32_t n, PString& key) {
  IndexEntry e;
  CutKey(index, key, e.Key);
  // The entry appended last is the last of the open leaf.
  assert(build.open.empty() ||
         Compare(index, e.Key, n, Entry(build.open[0], build.open[0].Count)) > 0);
  e.RecordNumber = n;
  e.RightChild = 0;
  AppendAtLevel(index, build, 0, e, 0);
}

void FinishOrderedBuild(IndexFile& index, OrderedBuild& build) {
  for (std::size_t level = 0; level < build.open.size(); ++level) {
    WriteOrderedPage(index, build.open[level], build.openPages[level]);
  }
  if (!build.open.empty()) index.RootPage = build.openPages.back();
  index.PathDepth = 0;
  build = OrderedBuild{};
}

// ---------------------------------------------------------------------------
// Removing

namespace {

// Rebalances page a, the child of c at position s, which has kOrder - 1
// entries, with a neighbour: borrows entries or merges the two. Returns true
// when c is left with fewer than kOrder entries.
bool Underflow(IndexFile& index, std::int32_t c, std::int32_t a, int s) {
  CacheSlot& cslot = GetPage(index, c);
  IndexPage& cp = cslot.Page;
  if (s < 0 || s > cp.Count) Damaged(index, c);
  const bool hasRight = s < cp.Count;
  const std::int32_t b = hasRight ? Entry(cp, s + 1).RightChild : ChildAt(cp, s - 1);
  if (b == 0 || b == a || b == c) Damaged(index, c);
  CacheSlot& bslot = GetPage(index, b);
  IndexPage& bp = bslot.Page;
  if (bp.Count < kOrder) Damaged(index, b);
  CacheSlot& aslot = GetPage(index, a);
  IndexPage& ap = aslot.Page;
  if (ap.Count != kOrder - 1) Damaged(index, a);

  if (hasRight) {
    s += 1;
    const int mb = bp.Count;
    const int k = (mb - (kOrder - 1)) / 2;
    Entry(ap, kOrder) = Entry(cp, s);
    Entry(ap, kOrder).RightChild = bp.LeftChild;
    if (k > 0) {
      for (int i = 1; i <= k - 1; ++i) Entry(ap, kOrder + i) = Entry(bp, i);
      IndexEntry moved = Entry(bp, k);
      bp.LeftChild = moved.RightChild;
      moved.RightChild = b;
      Entry(cp, s) = moved;
      for (int i = k + 1; i <= mb; ++i) Entry(bp, i - k) = Entry(bp, i);
      bp.Count = static_cast<std::uint8_t>(mb - k);
      ap.Count = static_cast<std::uint8_t>(kOrder - 1 + k);
      MarkDirty(aslot);
      MarkDirty(bslot);
      MarkDirty(cslot);
      return false;
    }
    for (int i = 1; i <= kOrder; ++i) Entry(ap, kOrder + i) = Entry(bp, i);
    for (int i = s; i < cp.Count; ++i) Entry(cp, i) = Entry(cp, i + 1);
    ap.Count = kPageEntries;
    cp.Count -= 1;
    MarkDirty(aslot);
    MarkDirty(cslot);
    FreePage(bslot);
    return cp.Count < kOrder;
  }

  int mb = bp.Count + 1;
  const int k = (mb - kOrder) / 2;
  if (k > 0) {
    for (int i = kOrder - 1; i >= 1; --i) Entry(ap, i + k) = Entry(ap, i);
    Entry(ap, k) = Entry(cp, s);
    Entry(ap, k).RightChild = ap.LeftChild;
    mb -= k;
    for (int i = 1; i <= k - 1; ++i) Entry(ap, i) = Entry(bp, mb + i);
    IndexEntry moved = Entry(bp, mb);
    ap.LeftChild = moved.RightChild;
    moved.RightChild = a;
    Entry(cp, s) = moved;
    bp.Count = static_cast<std::uint8_t>(mb - 1);
    ap.Count = static_cast<std::uint8_t>(kOrder - 1 + k);
    MarkDirty(aslot);
    MarkDirty(bslot);
    MarkDirty(cslot);
    return false;
  }
  Entry(bp, kOrder + 1) = Entry(cp, s);
  Entry(bp, kOrder + 1).RightChild = ap.LeftChild;
  for (int i = 1; i <= kOrder - 1; ++i) Entry(bp, kOrder + 1 + i) = Entry(ap, i);
  bp.Count = kPageEntries;
  cp.Count -= 1;
  MarkDirty(bslot);
  MarkDirty(cslot);
  FreePage(aslot);
  return cp.Count < kOrder;
}

// Removes the greatest entry of the subtree at p (level depth) and puts it in
// place of entry k of page a, keeping k's right child. Returns true when p is
// left with fewer than kOrder entries.
bool TakePredecessor(IndexFile& index, std::int32_t p, int depth, std::int32_t a, int k) {
  std::int32_t q;
  {
    IndexPage& page = GetTreePage(index, p, depth).Page;
    q = Entry(page, page.Count).RightChild;
  }
  if (q != 0) {
    if (!TakePredecessor(index, q, depth + 1, a, k)) return false;
    int count = GetPage(index, p).Page.Count;
    return Underflow(index, p, q, count);
  }
  CacheSlot& leaf = GetPage(index, p);
  IndexEntry e = Entry(leaf.Page, leaf.Page.Count);
  CacheSlot& upper = GetPage(index, a);
  if (k < 1 || k > upper.Page.Count) Damaged(index, a);
  e.RightChild = Entry(upper.Page, k).RightChild;
  Entry(upper.Page, k) = e;
  leaf.Page.Count -= 1;
  MarkDirty(upper);
  MarkDirty(leaf);
  return leaf.Page.Count < kOrder;
}

// Removes (key, n) from the subtree at a (level depth); n receives the
// removed entry's record number. Returns true when a is left with fewer than
// kOrder entries.
bool DeleteBelow(IndexFile& index, std::int32_t a, int depth, const std::uint8_t* key,
                 std::int32_t& n) {
  if (a == 0) {
    EngineOK = false;
    return false;
  }
  int k = 0;
  int r = 0;
  bool found;
  std::int32_t q;
  {
    CacheSlot& slot = GetTreePage(index, a, depth);
    IndexPage& page = slot.Page;
    found = SearchPage(index, page, key, n, &k, &r);
    q = ChildAt(page, r);
    if (found) {
      n = Entry(page, k).RecordNumber;
      if (q == 0) {
        for (int i = k; i < page.Count; ++i) Entry(page, i) = Entry(page, i + 1);
        page.Count -= 1;
        MarkDirty(slot);
        return page.Count < kOrder;
      }
    }
  }
  bool under =
      found ? TakePredecessor(index, q, depth + 1, a, k) : DeleteBelow(index, q, depth + 1, key, n);
  if (!under) return false;
  return Underflow(index, a, q, r);
}

}  // namespace

bool RemoveKey(IndexFile& index, std::int32_t& n, PString& key) {
  std::uint8_t sought[kMaxKeyLen + 1];
  CutKey(index, key, sought);
  EngineOK = true;
  if (DeleteBelow(index, index.RootPage, 1, sought, n)) {
    CacheSlot& root = GetPage(index, index.RootPage);
    if (root.Page.Count == 0) {
      index.RootPage = root.Page.LeftChild;
      FreePage(root);
    }
  }
  index.PathDepth = 0;
  return EngineOK;
}

}  // namespace koru::dbengine
