// The record form: the Enter and Update commands of the database menu.
//
// The form moves the cursor from field to field over the form screens of
// CurrentRecord, edits each field with the field editor and stores the
// record when the user accepts it (F10, or F5 / F6 to store and step in
// Update, F6 to store and go on to a new record in Enter), after checking
// mandatory fields and unique keys and, for general-ledger transactions, the
// posted flag, the balance and the accounts. A unique key field of type E is
// numbered automatically for every new record: one above the greatest
// number in its key file, 000001 in an empty database, and 000001 again
// after 999999.
//
// Accepted records are stored with StoreRecord (store_record.h), so each
// one is on disk when the form moves on.
//
// The accounting rules (derived fields, account lookup on F3, the
// known-account check, standard entries on F4) live above this layer; they
// are reached through the workbench hooks (workbench/hooks.h).
#pragma once

#include "platform/types.h"
#include "workbench/store_record.h"

namespace koru::workbench {

// Modes of the record form.
constexpr int kFormUpdate = 1;  // edit the current record
constexpr int kFormEnter = 2;   // enter new records

// Runs the record form in mode kFormUpdate or kFormEnter on the open
// database `database` (1-7). extraKeys are the keys the field editor also
// returns (F3; F3 and F4 in the general ledger). Ends with the database
// menu's command area and the status line painted again.
void RecordForm(int mode, int database, const KeySet& extraKeys);

// The checks before the form opens: Update needs a record in use, Enter room
// for two more records (each refusal shows its message). For the accounts
// database it also narrows the accepted characters of the account type and
// side fields (3 and 4) to their codes. True when the form may open.
bool FormAllowed(int mode, int database);

}  // namespace koru::workbench
