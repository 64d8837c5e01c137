// Switching from the open database to another one and back.
//
// Some operations on one database need another for a moment: the account
// lookup and the account check of a general-ledger transaction, posting, the
// account activity report. Only one database is loaded at a time, so they
// save what the loaded-database state (dbengine/loaded_database.h) must get
// back, close the database, open the other, do their work, and reopen the
// first: its definition and files again, the order key, the current record
// and the three record images as they were saved, so an unsaved change to
// the current record survives the switch.
//
//   SavedDatabase saved;               // about 7.5 KB: check memory first
//   SaveLoadedDatabase(saved);
//   if (SwitchToDatabase("KORUACCT", 1)) { ...; }
//   RestoreLoadedDatabase(saved);      // ends the program if it cannot
//   ShowScreen(saved.screen);
#pragma once

#include <array>
#include <cstdint>

#include "dbengine/database_claim.h"
#include "dbengine/definition.h"
#include "platform/types.h"

namespace koru::workbench {

// The exit code of a run that could not reopen its database after a switch.
constexpr int kReopenFailedExitCode = 3;

// What a switch keeps of the database that was open.
struct SavedDatabase {
  PString base;                 // its base name
  bool showStatusLine = false;  // whether its form screens show the status line
  std::array<std::uint8_t, dbengine::kRecordBufferBytes> current{};  // CurrentRecord
  std::array<std::uint8_t, dbengine::kRecordBufferBytes> saved{};    // SavedRecord
  std::array<std::uint8_t, dbengine::kRecordBufferBytes> blank{};    // BlankRecord
  std::int32_t recordNumber = 0;                                     // CurrentRecordNumber
  std::uint8_t orderField = 0;                                       // OrderField, the current key
  std::uint8_t screen = 0;  // CurrentScreen, the form page on display
  // Holds the database for this process while another one is loaded, so no
  // other process can take it before it is reopened.
  dbengine::DatabaseClaim claim;
};

// Copies the three record images, the current record number, the order key,
// the page on display and the name of the open database into saved, and
// claims that database for as long as saved lives.
// REQUIRES: a database is open.
void SaveLoadedDatabase(SavedDatabase& saved);

// Closes the open database, loads the definition of base and opens it
// (without the status line), ordered by key field `key` (0 = record-number
// order). Returns false when the definition cannot be loaded or the database
// cannot be opened (the messages have been shown); no database is open then.
bool SwitchToDatabase(const PString& base, std::uint8_t key);

// Closes any open database and reopens saved.base: definition, files, order
// key and the remembered record (read again, not shown), then copies the
// three record images back. CurrentScreen is left 0, so ShowScreen
// (saved.screen) paints the whole form again. When the database cannot be
// loaded or opened nothing can go on working on it: after the load's or the
// open's own message, "Fatal error: database NAME could not be reopened" is
// shown and the program ends through its exit path with exit code
// kReopenFailedExitCode.
void RestoreLoadedDatabase(const SavedDatabase& saved);

}  // namespace koru::workbench
