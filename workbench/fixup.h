// The fixup: the repair of a database from its data file.
//
// FixupDatabase rebuilds every key file from the data file, drops the
// records that would break a unique key (of two records with the same
// unique key the later one in record order goes), and condenses the data
// file so that the records kept are numbered 1, 2, 3 ... in record order
// with no free record left. It is reached from the Utility item of the main
// menu with the base name of one of the seven databases, and it is what the
// open errors ("use FIXUP command") send the user to.
//
// The old files are never changed while the repair runs. The new data file
// and key files are built beside them under their replacement names
// (dbengine/replacement.h: base + ".XDB", base + ".Xnn"), synced to the
// disk, marked complete, and only then renamed into place. A fixup stopped
// at any moment therefore leaves the old database whole, or the new one
// whole, or the new one marked complete, which the next open (or fixup) of
// the database puts in place before anything else: no record is ever lost.
//
// Progress shows on the form (each record as it is taken) and on the help
// line, in three steps: "Attempting database fixup", "Condensing database
// (first pass)" and "(second pass)", each followed by "-- DO NOT
// INTERRUPT!". The fixup leaves no database open; the definition stays
// loaded.
#pragma once

#include "platform/types.h"

namespace koru::workbench {

// Repairs the database of base name `name` (see above), asking first
// whether the user's backups are current. Every refusal and error shows its
// message; success ends with "Database fixup successfully completed".
void FixupDatabase(const PString& name);

}  // namespace koru::workbench
