// The database menu.
//
// The database menu is what the user sees of a database: the form screen of
// the current record, the status line on the message row and the DATABASE
// menu bar. DatabaseMenu loads and opens one database, runs the menu until
// Quit and closes the database again. Moving between records, the form on
// display and the status line are in navigation.h, storing and removing
// records in store_record.h; this header includes navigation.h for the
// callers that always found them here.
#pragma once

#include "workbench/navigation.h"

namespace koru::workbench {

// Opens database number `database` (1-7 in the catalogue), runs its menu
// until the user leaves, and closes it again.
void DatabaseMenu(int database);

}  // namespace koru::workbench
