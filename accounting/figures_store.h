// Storing records whose figures changed and whose keys did not.
//
// Posting, its clearing pass and the posted flag change only amounts and
// flags of records that are read, changed and stored again, many times per
// run. The record form's StoreRecord removes and inserts every key and
// flushes the data file and every key file on each store. When no key field
// changed, the outcome on disk is the same as writing the record at its own
// number: the key files keep the same entries and the data file the same
// bytes (the record freed and added again gets its number back). So here a
// record whose keys are unchanged is written in place, never passing through
// the free chain, and the data file is committed once per step with
// CommitFigures. A record whose keys did change goes through StoreRecord.
#pragma once

namespace koru::accounting {

// Writes CurrentRecord in place of the record as read (SavedRecord) when
// every key field's key is the same in both; otherwise StoreRecord(false,
// false). Either way SavedRecord := CurrentRecord afterwards.
// REQUIRES: a database is open and CurrentRecordNumber names the record.
void StoreFigures();

// Commits the data file once for the records written by StoreFigures since
// the last commit.
void CommitFigures();

}  // namespace koru::accounting
