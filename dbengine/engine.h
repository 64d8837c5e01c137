// Shared state of the database engine: the result flag, the pending engine
// error code, the scratch buffer, and the fatal database error path.
//
// The record layer (record_file.h) and the index layer (index_file.h) report
// every disk error through one check: the pending code goes to the message
// layer's CheckIOError, and any error found there is fatal. A fatal database
// error shows "Fatal database error processing file <name> at record #<n>",
// runs FatalErrorHook once (the database layer installs the procedure that
// closes the open database) and ends the program. A fatal error inside the
// hook ends the program at once. Only creating and opening a file report
// failure to the caller instead: those procedures, and the index searches
// and steps, return their outcome and also leave it in EngineOK.
//
// This module keeps EngineOK, FileStatus, RecordScratch and the operation
// counters (declared with the layer's other state in globals.h), and owns
// FatalErrorHook and the fatal-in-progress flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace koru::dbengine {

// Record lengths a record file accepts.
constexpr int kMinRecordSize = 14;  // the 14 header bytes must fit in record 0
constexpr int kMaxDataRecSize = 2500;

// Memory the record layer needs at start-up: the page cache (5 x 1358) plus
// RecordScratch (2500), rounded up.
constexpr std::size_t kRecordLayerMemory = 9300;

// Engine error codes (texts come from the message layer's error table).
constexpr int kInvalidData = 13;          // a damaged file: impossible header, page or link
constexpr int kReadPastEnd = 100;         // a record read returned no record
constexpr int kDiskFull = 101;            // a record write wrote no record
constexpr int kRecordTooLarge = 194;      // record length above kMaxDataRecSize
constexpr int kRecordTooSmall = 195;      // record length below kMinRecordSize
constexpr int kKeyTooLong = 196;          // key length above the longest key
constexpr int kRecordSizeMismatch = 197;  // data file created with a different record size
constexpr int kIndexSizeMismatch = 198;   // index file created with a different key length

// EngineOK, FileStatus, RecordScratch and Counters are in globals.h.

// Called once when a fatal database error ends the program; null = none.
using FatalHookProc = void (*)();
extern FatalHookProc FatalErrorHook;
// True while FatalErrorHook runs.
extern bool FatalInProgress;

// Counts of record reads and writes that reached the disk, and of index page
// reads and write-backs through the page cache. For benchmarks and tests.
struct EngineCounters {
  std::uint64_t RecordReads = 0;
  std::uint64_t RecordWrites = 0;
  std::uint64_t PageReads = 0;
  std::uint64_t PageWrites = 0;
  std::uint64_t Syncs = 0;
};

// Starts the record layer: EngineOK true, FileStatus 0, no hook, flag off.
// With less than kRecordLayerMemory free, shows "Insufficient memory to run
// program" and ends the program (code 0). Otherwise clears the index page
// cache (every slot free, use order 1..5) and RecordScratch, and forgets any
// stored file state (platform/stored_files.h) left from an earlier run.
void InitRecordLayer();

// The check that follows every disk operation of the engine: copies
// FileStatus into the message layer's EngineError (and clears FileStatus),
// runs CheckIOError with reporting (silently while the fatal hook runs), and
// on any pending error calls FatalDatabaseError(name, n). Returns only when no
// error was pending.
void EngineCheck(std::string_view name, std::int32_t n);

// Takes the pending error and clears it everywhere: returns FileStatus when
// the engine holds a code, else the file layer's pending result
// (platform::ClearIOResult), 0 when neither is pending; both are 0 after.
// For a caller that has handled or reported a failure itself, so that its
// code cannot surface again at the next engine check.
int TakePendingError();

// One user operation on the open files (a record stored with all its keys,
// a record deleted, a key added): BeginUpdate before its first change and
// CommitUpdate after its last. The flushes and closes in between do not reach
// the disk; CommitUpdate makes all of the operation's changes durable at once,
// across every file, through the database's journal, so after a kill or a
// power loss either all of them are on disk or none are. Updates nest; the
// outermost CommitUpdate commits. A failed commit is a fatal database error
// naming the file it failed on.
void BeginUpdate();
void CommitUpdate();

// Reports a fatal database error for file name (first 66 characters) at
// record n, runs FatalErrorHook once and ends the program with code 0. Inside
// the hook it ends the program at once, without a message. The changes of an
// update left unfinished are dropped first, so closing the files in the hook
// cannot make half an operation durable.
[[noreturn]] void FatalDatabaseError(const std::string& name, std::int32_t n);

}  // namespace koru::dbengine
