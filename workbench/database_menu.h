// The database menu: the screen a user works in once one of the record
// databases is opened from the main menu. It opens (or creates) the
// database, shows the current record on its form screens with the status
// line, moves through the records in record order or key order, and runs the
// DATABASE menu (Enter, Update and Delete among others). It owns no state
// that outlives one visit; the open database belongs to the database layer.
#pragma once

namespace koru::workbench {

// Opens database number `database` (1-7 in the catalogue), runs its menu
// until the user leaves, and closes it again.
void DatabaseMenu(int database);

}  // namespace koru::workbench
