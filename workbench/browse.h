// Browse: the open database as a table, and the record picker of other
// subsystems.
//
// The table shows one record per row (17 rows, screen rows 4-20) and one
// field per column, in the current order, inside a frame over the work area;
// column headers stand on row 3 and the key legends on rows 22-23. The user
// scrolls with Up, Down, PgUp, PgDn, Ctrl-Home and Ctrl-End, shifts the
// columns with Left, Right, Ctrl-Left and Ctrl-Right, sets a primary (F1)
// and a secondary (F2) search text on the field of the leftmost column and
// searches backward (F5) or forward (F6) for the next record whose key forms
// contain both texts. The search line on row 25 shows both searches and
// whether the record under the arrow matches. Enter picks the record under
// the arrow, Esc goes back to the record that was current before.
#pragma once

namespace koru::workbench {

// Runs the table on the open database, starting on the current record
// (CurrentRecordNumber; put the database there with GoToRecord first) at the
// top row. Returns true when the user left with Enter, false for Esc or when
// the database has no record in use (then nothing is drawn but the status
// line, and the function returns at once).
//
// On return the order's key file is positioned on the record that is
// current, CurrentRecord and SavedRecord hold it and CurrentRecordNumber is
// its number: after true, the record the user chose; after false, the record
// that was current when Browse started (read again). CurrentScreen is left
// as it was.
//
// show true (the DATABASE menu): the command area of the current menu
// context and the form screen of the record are painted again at the end.
// show false (the lookups of other subsystems): nothing is repainted; the
// table, its legends and the search line stay on the screen for the caller
// to replace.
//
// REQUIRES: a database is open (DatabaseOpen).
bool Browse(bool show);

}  // namespace koru::workbench
