// Standard general-ledger entries: prepared transactions to copy from.
//
// Up to fifteen entries, each a description and five account lines with
// debit and credit amounts, are kept in the file KORUSGL.DAT in the current
// directory. The ACCOUNTING menu item Standards edits them on one full
// screen (PgUp and PgDn go from entry to entry, F10 saves all fifteen, Esc
// abandons); F4 in the general ledger's record form copies one into the
// transaction being entered or updated. Every use reads the file again, so
// the file is the only lasting state; a missing file is created with
// fifteen empty entries the first time.
//
// KORUSGL.DAT is one record of 3120 bytes without a header: the fifteen
// entries in order, entry n at offset 208 x (n - 1). One entry:
//
//   OFFSET             SIZE  DESCRIPTION
//        0               31  Desc: length byte + 30 characters
//   31 + 33 x (j - 1)    21  Account j (j = 1-5): length byte + 20 characters
//   52 + 33 x (j - 1)     6  Debit j: Real48
//   58 + 33 x (j - 1)     6  Credit j: Real48
//      196                6  DTotal: Real48, the sum of the five debits
//      202                6  CTotal: Real48, the sum of the five credits
//
// An entry is empty when its Desc without trailing blanks is empty.
//
// Two copies of the program may use the file at once. Every read, and every
// save's read-change-write, is done holding the lock of KORUSGL.LCK
// (platform/file_lock.h), so no copy reads a file half-written by another.
// A save changes only the entries edited since the file was loaded and
// keeps the others as the file has them now, so an entry another copy saved
// in the meantime is not lost; an entry both copies changed is overwritten
// only after asking.
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace koru::accounting {

constexpr int kStandardEntryCount = 15;
constexpr int kStandardLineCount = 5;
constexpr int kDescLen = 30;
constexpr int kStandardAccountLen = 20;
constexpr int kStandardLineBytes = (kStandardAccountLen + 1) + 6 + 6;                 // 33
constexpr int kStandardEntryBytes = (kDescLen + 1) + 5 * kStandardLineBytes + 6 + 6;  // 208
constexpr int kStandardFileBytes = kStandardEntryCount * kStandardEntryBytes;         // 3120
constexpr const char* kStandardEntriesFile = "KORUSGL.DAT";

// Offsets within one entry.
constexpr int kStandardDesc = 0;
constexpr int StandardAccount(int j) { return (kDescLen + 1) + (j - 1) * kStandardLineBytes; }
constexpr int StandardDebit(int j) { return StandardAccount(j) + kStandardAccountLen + 1; }
constexpr int StandardCredit(int j) { return StandardDebit(j) + 6; }
constexpr int kStandardDTotal = StandardAccount(kStandardLineCount + 1);  // 196
constexpr int kStandardCTotal = kStandardDTotal + 6;                      // 202
static_assert(kStandardDTotal == 196 && kStandardEntryBytes == 208 && kStandardFileBytes == 3120);

// The fifteen entries while the editor or a selection runs.
struct StandardEntryTable {
  std::array<std::uint8_t, kStandardFileBytes> bytes{};
  // The file as it was loaded (or last saved): what the save compares with
  // to tell this copy's changes from another copy's.
  std::array<std::uint8_t, kStandardFileBytes> loaded{};
  int CurrentStandardEntry = 1;  // the entry being edited, 1-15

  std::uint8_t* Entry(int n) { return bytes.data() + (n - 1) * kStandardEntryBytes; }
};

// How long a read or a save waits for another copy that holds the file's
// lock (it holds it only while it reads or writes the file, or asks the
// question below) before "KORUSGL.DAT is in use by another copy of the
// program".
constexpr int kStandardEntriesWaitMs = 5000;

// Makes sure KORUSGL.DAT exists (creating it with fifteen empty entries)
// and reads it into table (bytes and loaded); CurrentStandardEntry := 1.
// False, after "Error: " and the error text, when the file cannot be
// created or read (a file shorter than 3120 bytes is read past its end).
bool LoadStandardEntries(StandardEntryTable& table);

// Writes table to KORUSGL.DAT (created or truncated), merged with the file
// as it is now: an entry of table that equals its loaded copy takes the
// file's entry; an entry changed here is written, after "Standard entry #N
// was changed by another copy, Ok to overwrite?" when the file's entry
// differs from both (No keeps the file's). bytes and loaded then hold what
// was written. False, after the error has been shown, on the first file
// error.
bool SaveStandardEntries(StandardEntryTable& table);

// Fills entry at `entry` (208 bytes) as empty: Desc and accounts blank,
// every amount 0. Pure.
void BlankStandardEntry(std::uint8_t* entry);

// True when the entry's Desc without trailing blanks is empty. Pure.
bool StandardEntryEmpty(const std::uint8_t* entry);

// The ACCOUNTING menu item Standards.
void EditStandardEntries();

// F4 in the general ledger's record form: the list "STANDARD G/L ENTRIES"
// of the non-empty entries; the chosen one replaces the description and all
// five lines of the transaction in CurrentRecord, whose totals are then
// recomputed and the form repainted.
void SelectStandardEntry();

}  // namespace koru::accounting
