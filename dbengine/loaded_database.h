// The one loaded database: everything the engine knows about the database
// that is loaded and open, in one structure.
//
// Only one database is loaded at a time. Its definition (field list, form
// screen images, record length), its record buffers (the record shown or
// edited, the record as last read, the blank record), its open files (the
// data file and one key file per key field), the current record and order,
// and the record counts of the status line all live in `Loaded`, and every
// use names it (`Loaded.CurrentRecord` inside the engine, `db::Loaded.DataFile`
// elsewhere), so a reader sees whose state it is. A switch to another
// database and back is a copy of what this structure holds
// (workbench/database_switch.h).
//
// Who keeps what:
//   - LoadDefinition (definition.h) sets the definition members and the
//     blank record, and clears OrderField and CurrentScreen;
//   - OpenDatabase and CloseDatabase (database.h) the files, DatabaseOpen and
//     CurrentRecordNumber;
//   - the record file operations keep RecordsInUse equal to the data file's
//     records in use whenever they create, open, close, add to or delete
//     from DataFile, so it is right after every operation, drawn or not;
//   - the workbench's navigation the current record, SavedRecord and the key
//     position; its status line RoomForRecords (which depends on the disk).
//
// The buffers behind FieldList, ScreenImages and the three record pointers
// are allocated once by InitDatabaseLayer (database.h) and live for the run.
#pragma once

#include <cstdint>

#include "dbengine/definition.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/types.h"

namespace koru::dbengine {

struct LoadedDatabase {
  // ---- The loaded definition ----
  PString DatabaseName;               // base name of the loaded database
  FieldDef* FieldList = nullptr;      // kFieldListEntries; 1..FieldCount are fields
  std::uint8_t FieldCount = 0;        // fields loaded (0-50)
  FormImage* ScreenImages = nullptr;  // kMaxScreens images, index 0 is screen 1
  std::uint8_t ScreenCount = 1;       // last screen that received a line
  std::uint8_t CurrentScreen = 0;     // screen on display, 0 = none yet
  std::uint16_t DataRecordLength = kRecordStatusBytes;  // 4 + sum of the field sizes
  bool ShowStatusLine = false;  // showing a form screen writes the status line

  // ---- The record buffers (kRecordBufferBytes each) ----
  std::uint8_t* CurrentRecord = nullptr;  // the record shown or edited
  std::uint8_t* SavedRecord = nullptr;    // CurrentRecord as last read
  std::uint8_t* BlankRecord = nullptr;    // the blank record

  // ---- The open files and the position ----
  RecordFile DataFile;                   // the .DB file; record length DataRecordLength
  IndexFile KeyFiles[kMaxFields + 1];    // [f] for key field f (1-50); [0] unused
  bool DatabaseOpen = false;             // true from OpenDatabase until CloseDatabase
  std::uint8_t OrderField = 0;           // 0 = record-number order, else the key field
  std::int32_t CurrentRecordNumber = 0;  // record number of CurrentRecord, 0 = none

  // ---- Record counts ----
  std::int32_t RecordsInUse = 0;    // records in use in DataFile; 0 while none is open
  std::int32_t RoomForRecords = 0;  // whole records that still fit, as of the last status line
};

// The one instance is Loaded, declared in globals.h.

// Called by the record file operations after they change `file`: when it is
// the loaded database's data file, RecordsInUse follows its header.
void NoteRecordCounts(const RecordFile& file);

}  // namespace koru::dbengine
