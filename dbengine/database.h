// Opening, creating and closing the loaded database.
//
// A database is open when its data file (base + ".DB") and the key file of
// every key field (base + ".K" + two hex digits of the field number) are
// open. This module opens the database whose definition is loaded
// (definition.h), offers to create its files when the data file is missing,
// closes everything again, and is the fatal-error hook that closes the open
// files when a fatal database error ends the program. It also owns the
// start-up of the database layer, which allocates the definition's field
// list, the form screen images and the record buffers.
#pragma once

#include <cstdint>

#include "dbengine/definition.h"
#include "dbengine/globals.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"

namespace koru::dbengine {

// The open files (DataFile, KeyFiles), DatabaseOpen and CurrentRecordNumber
// are members of the loaded-database state (loaded_database.h). KeyFiles[f]
// is used only while field f's key kind is 'D' or 'U'.

// Start-up of the database layer: allocates the three form screen images,
// CurrentRecord, SavedRecord, BlankRecord and the 51 FieldList entries, each
// after checking that the largest free memory block is larger than it (else
// "Insufficient memory to run program" and the program ends with code 0);
// then sets FieldList entry 0 to the blank definition, DatabaseOpen to false
// and installs CloseDatabase as the FatalErrorHook. Buffers allocated by an
// earlier call are kept, and the exported pointers are set to them again.
void InitDatabaseLayer();

// Frees the buffers of InitDatabaseLayer (the release of the heap at the end
// of the run; tests use it to start the layer again).
void ReleaseDatabaseLayer();

// Creates the data file and an empty key file for every key field of the
// loaded definition and closes them all. False, after "Error creating
// database NAME.DB", when the data file cannot be created.
bool CreateDatabase();

// Opens the loaded database, claimed first (database_claim.h) unless the
// loaded definition still holds its claim; when its data file is missing, asks "Database
// NAME.DB not found, Ok to create?" and creates it on Yes. Shows its message
// and returns false when it cannot open the database (no file is left open);
// true when the database is open, with CurrentRecordNumber 0. A failed open
// lets go of the claim.
bool OpenDatabase();

// Closes the data file and then every key file in field order, if a
// database is open, and lets go of the loaded database's claim.
void CloseDatabase();

}  // namespace koru::dbengine
