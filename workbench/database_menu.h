// The database menu and record navigation.
//
// The database menu is what the user sees of a database: the form screen of
// the current record, the status line on the message row and the DATABASE
// menu bar. DatabaseMenu loads and opens one database, runs the menu until
// Quit and closes the database again. The navigation procedures below move
// the current record (CurrentRecord, CurrentRecordNumber, SavedRecord of the
// database layer) in the current order: record-number order when OrderField
// is 0, otherwise the order of that key field's key file, whose position is
// kept on the current record. Every other command and subsystem that walks a
// database uses them.
//
// Every navigation procedure ends the same way: SavedRecord := CurrentRecord
// and, when show is true, the current form screen is shown again with the
// status line. When the database has no record in use, CurrentRecord becomes
// the blank record and CurrentRecordNumber 0.
//
// Nothing read from the key files is trusted: a key file that has lost
// entries, or names a record that is not in use, never makes navigation loop
// or read outside the data file; in key order such a step falls back to
// record-number order.
//
// This module owns RecordsInUse and RoomForRecords, refreshed each time the
// status line is written.
#pragma once

#include <cstdint>

namespace koru::workbench {

// UsedRecords of the data file, as of the last status line.
extern std::int32_t RecordsInUse;
// Whole records that still fit: free disk bytes / record length, plus the
// records on the free chain, minus 1; as of the last status line.
extern std::int32_t RoomForRecords;

// Opens database number `database` (1-7 in the catalogue), runs its menu
// until the user leaves, and closes it again.
void DatabaseMenu(int database);

// Shows form screen s (restoring its image when s is another valid screen)
// and the current record's fields on the screen on display, then the status
// line when ShowStatusLine is on and a database is open. The field editor
// changes screens through it (installed as dbengine's ShowScreen hook). Returns true when the
// screen holds a field that can be edited. A screen number out of range only redraws the fields.
bool ShowScreen(int s);

// Refreshes RecordsInUse and RoomForRecords and writes the status line on
// the message row in LowC.
void WriteStatusLine();

// Go to the first / last record of the current order; true when the
// database has a record in use.
bool FirstRecord(bool show);
bool LastRecord(bool show);
// Step to the previous / next record of the current order; true when there
// was one (otherwise the current record stays, read again).
bool PreviousRecord(bool show);
bool NextRecord(bool show);
// Makes record n current and puts the order's key file position on it.
void GoToRecord(std::int32_t n, bool show);

}  // namespace koru::workbench
