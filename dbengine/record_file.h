// Record files: disk files of fixed-length records addressed by number.
//
// The lowest layer of the database engine. Every data file (.DB) is a record
// file whose records are the database's records, and every index file is a
// record file whose records are B-tree pages. A record file keeps a
// last-in, first-out chain of free records, so deleted records are reused,
// and a header in record 0. The layer has no cache: every read and write
// goes straight to the disk, through RecordScratch where the layer itself
// needs a buffer. Any disk error, and any impossible value read from the
// header or the free chain, is a fatal database error (engine.h); only
// create and open report failure to the caller: they return whether they
// succeeded and leave the same result in EngineOK.
//
// File format (all integers little-endian). The record length L is fixed at
// creation, kMinRecordSize <= L <= kMaxDataRecSize. Record n occupies bytes
// n*L .. n*L+L-1; the file holds nothing else.
//
//   Record 0, the header:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     FreeHead: int32, first record of the free chain; -1 = empty
//   4       4     FreeCount: int32, number of records on the free chain
//   8       4     HeaderSpare: int32 kept for the file's user (an index file
//                 keeps its root page number here; a data file leaves 0)
//   12      2     RecordLength: uint16, L
//   14      L-14  zero bytes
//
//   A free record:
//   0       4     int32 number of the next free record; -1 in the last one
//   4       L-4   no meaning
//
// Record 0 is never freed, so a chain link is never 0; a database record in
// use has 0 in its first four bytes (its status word), which is how a scan
// tells used records from free ones.
//
// The descriptor, not the header, is authoritative while a file is open: the
// header is written only by CloseRecordFile and FlushRecordFile.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/stored_files.h"
#include "platform/types.h"

namespace koru::dbengine {

// The header's size on disk: FreeHead, FreeCount, HeaderSpare, RecordLength.
constexpr int kRecordHeaderSize = 4 + 4 + 4 + 2;
// Longest part of a file name used in messages.
constexpr std::size_t kMaxFileNameInMessages = 66;

// An open record file. Owned by its user; valid between create/open and
// close.
struct RecordFile {
  platform::FileHandle handle;     // the open file and the name it was opened with
  std::int32_t FreeHead = -1;      // first free record, -1 = none
  std::int32_t FreeCount = 0;      // records on the free chain
  std::int32_t HeaderSpare = 0;    // the user's header value (root page of an index)
  std::uint16_t RecordLength = 0;  // L
  std::int32_t RecordCount = 0;    // records in the file, header included
};

// Creates (or truncates) the file name with record length L and writes its
// header; the file holds record 0 only. EngineOK false when the file could
// not be created (FileStatus holds the DOS code). L above kMaxDataRecSize or
// below kMinRecordSize is fatal. writes: see platform::StoredWrites.
bool CreateRecordFile(RecordFile& file, const PString& name, std::uint16_t L,
                      platform::StoredWrites writes = platform::StoredWrites::kJournaled);

// Opens the existing file name whose records are L bytes long and reads its
// header. EngineOK false (DOS code in FileStatus) when the file could not be
// opened; then do no further work on it. A wrong L, a header that disagrees
// with L, or an impossible header is fatal.
bool OpenRecordFile(RecordFile& file, const PString& name, std::uint16_t L);

// Writes the header and closes the file.
void CloseRecordFile(RecordFile& file);

// Writes the header and commits data and header to the disk; the file stays
// open.
void FlushRecordFile(RecordFile& file);

// Takes a record number for a new record: the head of the free chain, or
// RecordCount (which is then advanced) when the chain is empty.
std::int32_t NewRecordNumber(RecordFile& file);

// Writes the L bytes of buffer as a new record; n receives its number.
void AddRecord(RecordFile& file, std::int32_t& n, const void* buffer);

// Reads record n (L bytes) into buffer. A record beyond the end is fatal
// ("Attempt to read past end of file").
void ReadRecord(RecordFile& file, std::int32_t n, void* buffer);

// Reads the count records first, first + 1, ... into buffer (count * L
// bytes) with one read of the file: the bytes, counts and failures of count
// ReadRecord calls one after another. A record beyond the end is fatal, named
// at the first record that is not there; a disk error is named at the record
// it was met in. Nothing is read for count 0 or less.
void ReadRecords(RecordFile& file, std::int32_t first, std::int32_t count, void* buffer);

// Writes L bytes of buffer as record n. Writing at RecordCount extends the
// file, but only NewRecordNumber advances RecordCount.
void WriteRecord(RecordFile& file, std::int32_t n, const void* buffer);

// Puts record n on the free chain; its first four bytes become the link.
void DeleteRecord(RecordFile& file, std::int32_t n);

// Records in the file, header included.
std::int32_t FileLength(const RecordFile& file);

// True when the file agrees with its header: it holds whole records only,
// and the free chain from FreeHead runs through exactly FreeCount records of
// the file, each linking on to another or to the end (-1), so no record in
// use is on it. Reads the chain; a disk error is fatal, damage is not.
bool RecordFileSound(RecordFile& file);

// Records in use: RecordCount - FreeCount - 1.
std::int32_t UsedRecords(const RecordFile& file);

// True when the image of a database record is a record in use: its status
// word, the first four bytes, is 0.
inline bool RecordInUse(const std::uint8_t* record) {
  return record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
}

}  // namespace koru::dbengine
