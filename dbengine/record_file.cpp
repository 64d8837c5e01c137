// Record files: fixed-length records, the free chain and the header.
#include "dbengine/record_file.h"

#include <cstring>
#include <limits>

#include "dbengine/engine.h"
#include "dbengine/globals.h"
#include "dbengine/record_file_internal.h"
#include "platform/files.h"
#include "platform/stored_files.h"

namespace koru::dbengine {

namespace {

void Check(const RecordFile& file, std::int32_t n) { EngineCheck(MessageName(file), n); }

// The check after a commit point (flush, close): a failed write-out names the
// file and record it failed at, which may be another file of the database.
void CheckCommit(const RecordFile& file, bool committed) {
  const platform::StoredFailure& failure = platform::LastStoredFailure();
  if (committed || failure.name.empty()) {
    Check(file, 0);
    return;
  }
  EngineCheck(std::string_view(failure.name).substr(0, kMaxFileNameInMessages),
              static_cast<std::int32_t>(failure.record));
}

// Byte offset of record n.
std::int64_t OffsetOf(const RecordFile& file, std::int32_t n) {
  return static_cast<std::int64_t>(n) * file.RecordLength;
}

// Writes the header from the descriptor as record 0.
void WriteHeader(RecordFile& file) {
  std::memset(RecordScratch, 0, sizeof RecordScratch);
  PutInt32(RecordScratch + 0, file.FreeHead);
  PutInt32(RecordScratch + 4, file.FreeCount);
  PutInt32(RecordScratch + 8, file.HeaderSpare);
  PutUint16(RecordScratch + 12, file.RecordLength);
  WriteRecord(file, 0, RecordScratch);
}

// Sets FileStatus for a record length outside the accepted range.
void CheckRecordLength(const RecordFile& file, int L) {
  if (L > kMaxDataRecSize) {
    FileStatus = kRecordTooLarge;
  } else if (L < kMinRecordSize) {
    FileStatus = kRecordTooSmall;
  }
  Check(file, 0);
}

// True when link may follow in the free chain of file: -1 (the end) or a
// record other than the header inside the file.
bool ValidLink(const RecordFile& file, std::int32_t link) {
  return link == -1 || (link >= 1 && link < file.RecordCount);
}

}  // namespace

std::string_view MessageName(const RecordFile& file) {
  return std::string_view(file.handle.name).substr(0, kMaxFileNameInMessages);
}

bool CreateRecordFile(RecordFile& file, const PString& name, std::uint16_t L,
                      platform::StoredWrites writes) {
  FileStatus = 0;
  file = RecordFile{};
  EngineOK = platform::StoredFileCreate(file.handle, name, L, writes);
  if (!EngineOK) {
    // The DOS code is kept here rather than left pending, so that no later
    // check of another file picks it up.
    FileStatus = static_cast<std::int16_t>(platform::ClearIOResult());
    return false;
  }
  CheckRecordLength(file, L);
  file.FreeHead = -1;
  file.FreeCount = 0;
  file.HeaderSpare = 0;
  file.RecordLength = L;
  WriteHeader(file);
  file.RecordCount = 1;
  // A new file holds its header from the start: the creation is committed
  // (inside an update, with the rest of the update).
  CheckCommit(file, platform::FileSync(file.handle));
  EngineOK = true;
  NoteRecordCounts(file);
  return EngineOK;
}

void LoadRecordHeader(RecordFile& file, std::uint16_t L, int mismatchCode) {
  CheckRecordLength(file, L);
  file.RecordLength = L;
  std::int64_t size = platform::FileSize(file.handle);
  Check(file, 0);
  // Only the header fields are read, so that a file made with another record
  // length is named as such even when it is shorter than one record of L.
  ++Counters.RecordReads;
  std::memset(RecordScratch, 0, sizeof RecordScratch);
  std::size_t got = 0;
  if (platform::FileReadAt(file.handle, 0, RecordScratch, kRecordHeaderSize, &got) &&
      got < static_cast<std::size_t>(kRecordHeaderSize)) {
    FileStatus = kReadPastEnd;
  }
  Check(file, 0);
  std::uint16_t stored = GetUint16(RecordScratch + 12);
  file.FreeHead = GetInt32(RecordScratch + 0);
  file.FreeCount = GetInt32(RecordScratch + 4);
  file.HeaderSpare = GetInt32(RecordScratch + 8);
  std::int64_t records = size / L;
  if (stored != L) {
    FileStatus = static_cast<std::int16_t>(mismatchCode);
    Check(file, 0);
  }
  // A header of the right length that is cut short: record 0 is not all there.
  if (records < 1) {
    FileStatus = kReadPastEnd;
    Check(file, 0);
  }
  if (records > std::numeric_limits<std::int32_t>::max()) {
    FileStatus = kInvalidData;
    Check(file, 0);
  }
  file.RecordCount = static_cast<std::int32_t>(records);
  if (!ValidLink(file, file.FreeHead) || file.FreeCount < 0 ||
      file.FreeCount > file.RecordCount - 1 || (file.FreeHead == -1) != (file.FreeCount == 0)) {
    FileStatus = kInvalidData;
    Check(file, 0);
  }
}

bool OpenRecordFile(RecordFile& file, const PString& name, std::uint16_t L) {
  file = RecordFile{};
  bool opened = platform::StoredFileOpen(file.handle, name, L);
  FileStatus = opened ? 0 : static_cast<std::int16_t>(platform::ClearIOResult());
  if (!opened && FileStatus == 0) FileStatus = 2;  // a refused open always carries a code
  EngineOK = opened;
  if (!EngineOK) return false;
  LoadRecordHeader(file, L, kRecordSizeMismatch);
  NoteRecordCounts(file);
  return EngineOK;
}

void CloseRecordFile(RecordFile& file) {
  WriteHeader(file);
  bool closed = platform::FileClose(file.handle);
  NoteRecordCounts(file);
  CheckCommit(file, closed);
}

void FlushRecordFile(RecordFile& file) {
  WriteHeader(file);
  ++Counters.Syncs;
  bool committed = platform::FileSync(file.handle);
  CheckCommit(file, committed);
}

std::int32_t NewRecordNumber(RecordFile& file) {
  if (file.FreeHead == -1) {
    if (file.RecordCount == std::numeric_limits<std::int32_t>::max()) {
      FileStatus = kDiskFull;
      Check(file, file.RecordCount);
    }
    return file.RecordCount++;
  }
  std::int32_t n = file.FreeHead;
  // The chain holds exactly FreeCount records: a head with no count left is a
  // chain that runs past its count, as a loop does.
  if (file.FreeCount <= 0) {
    FileStatus = kInvalidData;
    Check(file, n);
  }
  ReadRecord(file, n, RecordScratch);
  std::int32_t link = GetInt32(RecordScratch);
  // A link to the header, outside the file or back to itself would hand out
  // a record twice, and the chain must end exactly where its count does.
  if (!ValidLink(file, link) || link == n || (link == -1) != (file.FreeCount == 1)) {
    FileStatus = kInvalidData;
    Check(file, n);
  }
  file.FreeHead = link;
  file.FreeCount -= 1;
  return n;
}

void AddRecord(RecordFile& file, std::int32_t& n, const void* buffer) {
  n = NewRecordNumber(file);
  WriteRecord(file, n, buffer);
  NoteRecordCounts(file);
}

void ReadRecord(RecordFile& file, std::int32_t n, void* buffer) {
  ++Counters.RecordReads;
  std::size_t got = 0;
  if (n < 0) {
    FileStatus = kReadPastEnd;
  } else if (platform::FileReadAt(file.handle, OffsetOf(file, n), buffer, file.RecordLength,
                                  &got) &&
             got < file.RecordLength) {
    FileStatus = kReadPastEnd;
  }
  Check(file, n);
}

void ReadRecords(RecordFile& file, std::int32_t first, std::int32_t count, void* buffer) {
  if (count <= 0) return;
  if (first < 0) {
    ReadRecord(file, first, buffer);  // fatal, as the first of the calls would be
    return;
  }
  Counters.RecordReads += static_cast<std::uint64_t>(count);
  const std::size_t want = static_cast<std::size_t>(count) * file.RecordLength;
  std::size_t got = 0;
  const bool read = platform::FileReadAt(file.handle, OffsetOf(file, first), buffer, want, &got);
  if (read && got < want) FileStatus = kReadPastEnd;
  // The bytes before a failure are whole records read as the single calls
  // would read them; the failure belongs to the record that holds the next.
  Check(file, got < want ? first + static_cast<std::int32_t>(got / file.RecordLength) : first);
}

void WriteRecord(RecordFile& file, std::int32_t n, const void* buffer) {
  ++Counters.RecordWrites;
  std::size_t put = 0;
  if (n < 0) {
    FileStatus = kDiskFull;
  } else if (platform::FileWriteAt(file.handle, OffsetOf(file, n), buffer, file.RecordLength,
                                   &put) &&
             put < file.RecordLength) {
    FileStatus = kDiskFull;
  }
  Check(file, n);
}

void DeleteRecord(RecordFile& file, std::int32_t n) {
  PutInt32(RecordScratch, file.FreeHead);
  WriteRecord(file, n, RecordScratch);
  file.FreeHead = n;
  file.FreeCount += 1;
  NoteRecordCounts(file);
}

namespace {

// A walk along a chain of free records, which runs all over the file: a scan
// of the stored file while it lasts, so that a long chain does not fill
// memory.
class ChainWalk {
 public:
  explicit ChainWalk(RecordFile& file) : file_(file) { platform::BeginStoredScan(file_.handle); }
  ~ChainWalk() { platform::EndStoredScan(file_.handle); }
  ChainWalk(const ChainWalk&) = delete;
  ChainWalk& operator=(const ChainWalk&) = delete;

 private:
  RecordFile& file_;
};

}  // namespace

bool RecordFileSound(RecordFile& file) {
  const std::int64_t size = platform::FileSize(file.handle);
  Check(file, 0);
  if (size % file.RecordLength != 0) return false;
  ChainWalk walk(file);
  std::int32_t n = file.FreeHead;
  std::int32_t left = file.FreeCount;
  std::uint8_t link[kMaxDataRecSize];
  while (left > 0 && n != -1) {
    if (!ValidLink(file, n)) return false;
    ReadRecord(file, n, link);
    const std::int32_t next = GetInt32(link);
    if (!ValidLink(file, next) || next == n) return false;
    n = next;
    --left;
  }
  return left == 0 && n == -1;
}

void CheckFreeChain(RecordFile& file) {
  ChainWalk walk(file);
  std::int32_t n = file.FreeHead;
  std::int32_t last = 0;  // the record whose link was followed last
  std::int32_t left = file.FreeCount;
  while (left > 0 && n != -1) {
    ReadRecord(file, n, RecordScratch);
    const std::int32_t link = GetInt32(RecordScratch);
    if (!ValidLink(file, link) || link == n) {
      FileStatus = kInvalidData;
      Check(file, n);
    }
    last = n;
    n = link;
    --left;
  }
  // Exactly FreeCount links, then the end: a chain that ends early, runs past
  // its count or loops (a loop never reaches the end) is damaged.
  if (left != 0 || n != -1) {
    FileStatus = kInvalidData;
    Check(file, last);
  }
}

std::int32_t FileLength(const RecordFile& file) { return file.RecordCount; }

std::int32_t UsedRecords(const RecordFile& file) { return file.RecordCount - file.FreeCount - 1; }

}  // namespace koru::dbengine
