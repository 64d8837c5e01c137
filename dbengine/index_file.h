// Index files: B-tree key files mapping string keys to data record numbers.
//
// An index file is a B-tree of order 8 (at most 16 entries per page, at
// least 8 in every page but the root) stored as the records of a record file
// (record_file.h), one page per record. Every key field of a database has
// its own index file. An index keeps a current position (the path from the
// root to the current entry) so callers can step to the next or previous
// entry after a search. Keys are unique, or duplicates are allowed and the
// data record number takes part in the ordering.
//
// All index files share one write-back cache of exactly five pages with
// least-recently-used replacement; a changed page reaches the disk when it
// leaves the cache or its index is flushed, closed or erased. This module
// owns the cache.
//
// The create, open, search, step and key procedures return their outcome
// and leave the same result in EngineOK (engine.h).
//
// Page numbers are 32-bit on disk and in memory, and the search path grows
// with the tree, so an index is limited only by its file.
//
// Page record on disk, K = the key length (1..75); record length 16*(K+9)+5:
//   OFFSET           SIZE  DESCRIPTION
//   0                1     entry count, 0..16
//   1                4     left child: int32 page of the keys below entry 1;
//                          0 = none (a leaf page)
//   5 + (i-1)*(K+9)  K+9   entry slot i, i = 1..16 (all 16 are written;
//                          slots beyond the count have no meaning)
//
//   Entry slot:
//   0                4     data record number, int32
//   4                4     right child: int32 page of the keys between this
//                          entry and the next; 0 = none
//   8                1     key length, 0..K
//   9                K     key characters; bytes beyond the length have no meaning
//
// Page 0 is the record file's header; its HeaderSpare holds the root page
// number (0 = an empty index). Freed pages go to the record file's free chain.
//
// Keys compare as byte strings (unsigned bytes; a prefix is smaller). With
// duplicates, equal keys are ordered by record number as unsigned 32-bit.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/record_file.h"
#include "platform/types.h"

namespace koru::dbengine {

constexpr int kPageEntries = 16;  // entries per page
constexpr int kOrder = 8;         // minimum entries in a page other than the root
constexpr int kMaxKeyLen = 75;    // longest key
constexpr int kCachePages = 5;    // pages in memory for all index files together

// Bytes of one entry slot on disk and of a page record, for key length K.
constexpr int kPageHeaderSize = 1 + 4;                   // count, left child
constexpr int SlotSize(int k) { return 4 + 4 + 1 + k; }  // record, right child, length, key
constexpr int PageRecordLength(int k) { return kPageEntries * SlotSize(k) + kPageHeaderSize; }

// One entry of a page in memory, always at full key size.
struct IndexEntry {
  std::int32_t RecordNumber = 0;
  std::int32_t RightChild = 0;
  std::uint8_t Key[kMaxKeyLen + 1] = {};  // Key[0] = length, then the characters
};

// A page in memory.
struct IndexPage {
  std::uint8_t Count = 0;
  std::int32_t LeftChild = 0;
  IndexEntry Entries[kPageEntries];  // entry i (1-based) is Entries[i - 1]
};

// One step of the search path: a page and an entry index in it (0 = before
// its first entry).
struct PathStep {
  std::int32_t Page = 0;
  std::int32_t Index = 0;
};

// An open index file with its current position. Do not copy or move an open
// descriptor: the page cache knows its owner by address.
struct IndexFile {
  RecordFile Pages;                // the page file
  bool DuplicatesAllowed = false;  // equal keys may appear with different record numbers
  std::uint8_t KeyLength = 0;      // K
  std::int32_t RootPage = 0;       // 0 = empty index
  std::int32_t PathDepth = 0;      // 0 = no current entry; else valid steps in Path
  std::vector<PathStep> Path;      // Path[0] is the root's step
};

// What is wrong with a page record read from disk.
enum class PageFault {
  kNone,
  kCount,          // entry count above 16
  kKeyLength,      // a key length above K in an entry in use
  kChild,          // a child number outside the file
  kMixedChildren,  // some children present and some not: neither leaf nor inner page
};

// Unpacks a page record of PageRecordLength(keyLength) bytes into page,
// checking every field before it is used: a child must lie in 1..pageCount-1
// (pageCount = records in the page file). Slots beyond the count are cleared.
// Returns the first fault found; page is fully defined either way.
PageFault UnpackIndexPage(const std::uint8_t* record, int keyLength, std::int32_t pageCount,
                          IndexPage& page);

// Packs page into a page record of PageRecordLength(keyLength) bytes.
void PackIndexPage(const IndexPage& page, int keyLength, std::uint8_t* record);

// Creates the index file name (or truncates it) for keys of K characters,
// empty. Any failure, K above 75 included, is fatal; EngineOK is true after.
// writes: see platform::StoredWrites.
bool CreateIndexFile(IndexFile& index, const PString& name, int K, bool duplicates,
                     platform::StoredWrites writes = platform::StoredWrites::kJournaled);

// Opens the existing index file name. EngineOK false when the file could not
// be opened. K above 75, a page size that does not match K, or an impossible
// header is fatal.
bool OpenIndexFile(IndexFile& index, const PString& name, int K, bool duplicates);

// Writes back the index's cached pages and closes its file.
void CloseIndexFile(IndexFile& index);

// Writes back the index's cached pages and its header and commits the file
// to disk; the index stays open.
void FlushIndexFile(IndexFile& index);

// Closes the index and deletes its file. The deletion's DOS result is left
// pending for the caller's CheckIOError.
void EraseIndexFile(IndexFile& index);

// Inserts the entry (key, n); key is first cut to K characters. EngineOK
// false, and the index unchanged, when an equal entry exists. Clears the
// position.
bool InsertKey(IndexFile& index, std::int32_t n, PString& key);

// Removes the entry equal to (key, n) (without duplicates the key alone
// decides); n returns the removed entry's record number. EngineOK false when
// there is none. Clears the position.
bool RemoveKey(IndexFile& index, std::int32_t& n, PString& key);

// Finds the entry whose key equals key (with duplicates, the one with the
// lowest record number); n receives its record number and the position is on
// it. With duplicates, key receives the key of the entry after the search
// position when there is one, even when it differs (EngineOK false then).
bool FindExactKey(IndexFile& index, std::int32_t& n, PString& key);

// Finds the first entry whose key is >= key; on success n and key receive
// its record number and key and the position is on it. EngineOK false when
// every key is smaller.
bool FindKeyAtLeast(IndexFile& index, std::int32_t& n, PString& key);

// Moves to the next entry in key order (from no position: the first).
// EngineOK false, no position, and n and key untouched at the end.
bool NextEntry(IndexFile& index, std::int32_t& n, PString& key);

// NextEntry for a walk that needs no keys: the same step, giving only the
// record number.
bool NextEntryNumber(IndexFile& index, std::int32_t& n);

// Moves to the previous entry (from no position: the last). EngineOK false,
// no position, and n and key untouched at the start.
bool PrevEntry(IndexFile& index, std::int32_t& n, PString& key);

// Clears the position: the next NextEntry returns the first entry.
void ResetPosition(IndexFile& index);

// Writes back and releases every cache page of this index, and copies
// RootPage into the page file's HeaderSpare.
void DetachPages(IndexFile& index);

// Filling an empty index with entries already in order, as a key file
// rebuild does. The result is the tree that inserting the same entries one by
// one in that order gives (every page split as InsertKey splits it, page
// numbers taken in the same order), built without the page cache: each page
// is written once, when the entries after it have moved on to a new page.
struct OrderedBuild {
  std::vector<IndexPage> open;          // the rightmost page of each level, leaves first
  std::vector<std::int32_t> openPages;  // their page numbers
};

// Appends the entry (key, n); key is cut to K characters.
// REQUIRES: every entry is greater than the one before (for a unique index:
// a greater key). The index must also have been empty when the build began,
// and nothing else may change it until FinishOrderedBuild.
void AppendOrdered(IndexFile& index, OrderedBuild& build, std::int32_t n, PString& key);

// Writes the pages still open and makes the top one the root.
void FinishOrderedBuild(IndexFile& index, OrderedBuild& build);

// Frees every cache slot without writing anything back and restores the use
// order 1..5. Called by InitRecordLayer at start-up.
void ResetPageCache();

// The number of cache slots holding a page of index, and of those the dirty
// ones. For tests and benchmarks.
int CachedPages(const IndexFile& index, bool dirtyOnly);

}  // namespace koru::dbengine
