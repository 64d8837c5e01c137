// Storing and removing records of the loaded database, with their keys.
//
// A record is never rewritten in place. StoreRecord removes the old keys,
// deletes the old record and adds the record again (it gets the same number
// back from the last-in, first-out free chain), inserts every key and
// flushes the data file and every key file, so each stored record is on
// disk when the caller moves on. The record form, posting, the fixup and the
// year-end closing store through it. RemoveRecord is the removal half,
// shared by StoreRecord and the Delete command (delete_record.h).
#pragma once

#include <cstdint>

namespace koru::workbench {

// Writes CurrentRecord to the database with all its keys: as a new record
// when newRecord, otherwise in place of the record as read (SavedRecord's
// keys are removed and its record freed first, RemoveCurrentRecord).
// Flushes the data file and every key file, then makes the stored record
// current (shown when show). REQUIRES: a database is open.
void StoreRecord(bool newRecord, bool show);

// Removes record n from the data file and its entry from every key file,
// taking the keys from the record image keysFrom; flushes nothing. Does
// nothing when n is not a record of the file.
void RemoveRecord(std::int32_t n, const std::uint8_t* keysFrom);

// The silent removal of the current record before it is stored again:
// RemoveRecord(CurrentRecordNumber, SavedRecord), nothing asked, flushed or
// shown. Does nothing on an empty database.
void RemoveCurrentRecord();

// Flushes the data file and every key file of the loaded database.
void FlushDatabase();

}  // namespace koru::workbench
