#include "workbench/navigation.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/system.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "screen/settings.h"

namespace koru::workbench {

namespace db = koru::dbengine;
namespace scr = koru::screen;

namespace {

// ---------------------------------------------------------------------------
// Reading records
// ---------------------------------------------------------------------------

// True when n names a data record of the file (the header excluded).
bool ValidRecordNumber(std::int32_t n) { return n >= 1 && n < db::FileLength(db::Loaded.DataFile); }

// Reads record n into CurrentRecord and makes it current.
// REQUIRES: ValidRecordNumber(n).
void ReadCurrent(std::int32_t n) {
  db::ReadRecord(db::Loaded.DataFile, n, db::Loaded.CurrentRecord);
  db::Loaded.CurrentRecordNumber = n;
}

// Reads record n when it is a record in use; false otherwise (CurrentRecord
// may then hold the record read, CurrentRecordNumber is unchanged).
bool ReadIfInUse(std::int32_t n) {
  if (!ValidRecordNumber(n)) return false;
  db::ReadRecord(db::Loaded.DataFile, n, db::Loaded.CurrentRecord);
  if (!db::RecordInUse(db::Loaded.CurrentRecord)) return false;
  db::Loaded.CurrentRecordNumber = n;
  return true;
}

// The common end of every navigation step.
void FinishMove(bool show) {
  std::memcpy(db::Loaded.SavedRecord, db::Loaded.CurrentRecord, db::kRecordBufferBytes);
  if (show) ShowScreen(db::Loaded.CurrentScreen);
}

// Shows the blank record as current (the database has no record in use).
void MakeBlankCurrent(bool show) {
  std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
  db::Loaded.CurrentRecordNumber = 0;
  FinishMove(show);
}

// Reads records from `from` on in steps of `step` (+1 or -1) until one is in
// use, never leaving 1 .. FileLength - 1. Returns its number (it is then in
// CurrentRecord) or 0.
std::int32_t ScanForRecordInUse(std::int32_t from, int step) {
  const std::int32_t last = db::FileLength(db::Loaded.DataFile) - 1;
  for (std::int32_t n = from; n >= 1 && n <= last; n += step) {
    db::ReadRecord(db::Loaded.DataFile, n, db::Loaded.CurrentRecord);
    if (db::RecordInUse(db::Loaded.CurrentRecord)) return n;
  }
  return 0;
}

// First (step +1) or last (step -1) record in use in record-number order; a
// data file whose header counts records that are not there gives the blank
// record.
bool SequentialEnd(int step, bool show) {
  std::int32_t from = step > 0 ? 1 : db::FileLength(db::Loaded.DataFile) - 1;
  std::int32_t n = ScanForRecordInUse(from, step);
  if (n == 0) {
    MakeBlankCurrent(show);
    return false;
  }
  db::Loaded.CurrentRecordNumber = n;
  FinishMove(show);
  return true;
}

// Reads the record that was current before a step that found nothing.
void RereadRemembered(std::int32_t remembered, bool show) {
  if (ValidRecordNumber(remembered)) {
    ReadCurrent(remembered);
    FinishMove(show);
  } else {
    SequentialEnd(+1, show);
  }
}

bool SequentialStep(int step, bool show) {
  const std::int32_t remembered = db::Loaded.CurrentRecordNumber;
  std::int32_t n = 0;
  if (step < 0 ? remembered > 1 : remembered >= 0) n = ScanForRecordInUse(remembered + step, step);
  if (n == 0) {
    RereadRemembered(remembered, show);
    return false;
  }
  db::Loaded.CurrentRecordNumber = n;
  FinishMove(show);
  return true;
}

// ---------------------------------------------------------------------------
// Key order
// ---------------------------------------------------------------------------

db::IndexFile& OrderIndex() { return db::Loaded.KeyFiles[db::Loaded.OrderField]; }

// First (forward) or last entry of the order's key file. A key file without a
// usable entry while records are in use is damaged; record-number order then
// stands in.
bool KeyedEnd(bool forward, bool show) {
  db::IndexFile& index = OrderIndex();
  db::ResetPosition(index);
  std::int32_t n = 0;
  PString key;
  const bool stepped = forward ? db::NextEntry(index, n, key) : db::PrevEntry(index, n, key);
  if (stepped && ReadIfInUse(n)) {
    FinishMove(show);
    return true;
  }
  db::ResetPosition(index);
  return SequentialEnd(forward ? +1 : -1, show);
}

bool KeyedStep(bool forward, bool show) {
  db::IndexFile& index = OrderIndex();
  const std::int32_t remembered = db::Loaded.CurrentRecordNumber;
  std::int32_t n = 0;
  PString key;
  const bool stepped = forward ? db::NextEntry(index, n, key) : db::PrevEntry(index, n, key);
  if (stepped && ReadIfInUse(n)) {
    FinishMove(show);
    return true;
  }
  // No entry beyond: put the position back on the end entry it came from.
  db::ResetPosition(index);
  if (forward) {
    db::PrevEntry(index, n, key);
  } else {
    db::NextEntry(index, n, key);
  }
  RereadRemembered(remembered, show);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Screen and status line
// ---------------------------------------------------------------------------

bool ShowScreen(int s) {
  bool editable = db::ShowFormScreen(s);
  if (db::Loaded.ShowStatusLine && db::Loaded.DatabaseOpen) WriteStatusLine();
  return editable;
}

void RefreshRoomForRecords() {
  const std::int32_t fileRecords = db::FileLength(db::Loaded.DataFile) - 1;
  // The disk may hold far more records than an int32 counts: the figure
  // stops at the largest int32 rather than wrapping round.
  const std::uint64_t length = std::max<std::uint64_t>(1, db::Loaded.DataRecordLength);
  const std::int64_t onDisk = static_cast<std::int64_t>(std::min<std::uint64_t>(
      platform::FreeDiskSpaceShown() / length, std::numeric_limits<std::int32_t>::max()));
  const std::int64_t room = onDisk + (fileRecords - db::Loaded.RecordsInUse) - 1;
  db::Loaded.RoomForRecords = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      room, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void WriteStatusLine() {
  RefreshRoomForRecords();
  const std::int32_t fileRecords = db::FileLength(db::Loaded.DataFile) - 1;
  PString order = "Sequential";
  if (db::Loaded.OrderField != 0) {
    order = scr::PadRight(db::FieldName(db::Loaded.FieldList[db::Loaded.OrderField]), ' ', 10);
  }
  PString text = "File: " + db::Loaded.DatabaseName + "   Order: " + order +
                 "   Page: " + std::to_string(db::Loaded.CurrentScreen) + ":" +
                 std::to_string(db::Loaded.ScreenCount) +
                 "   Rec: " + std::to_string(db::Loaded.CurrentRecordNumber) + ":" +
                 std::to_string(db::Loaded.RecordsInUse) + ":" + std::to_string(fileRecords) + ":" +
                 std::to_string(db::Loaded.RoomForRecords);
  scr::ShowMessage(scr::Settings.LowC, text);
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

bool FirstRecord(bool show) {
  if (db::UsedRecords(db::Loaded.DataFile) <= 0) {
    MakeBlankCurrent(show);
    return false;
  }
  return db::Loaded.OrderField == 0 ? SequentialEnd(+1, show) : KeyedEnd(true, show);
}

bool LastRecord(bool show) {
  if (db::UsedRecords(db::Loaded.DataFile) <= 0) {
    MakeBlankCurrent(show);
    return false;
  }
  return db::Loaded.OrderField == 0 ? SequentialEnd(-1, show) : KeyedEnd(false, show);
}

bool PreviousRecord(bool show) {
  if (db::UsedRecords(db::Loaded.DataFile) <= 0) {
    MakeBlankCurrent(show);
    return false;
  }
  return db::Loaded.OrderField == 0 ? SequentialStep(-1, show) : KeyedStep(false, show);
}

bool NextRecord(bool show) {
  if (db::UsedRecords(db::Loaded.DataFile) <= 0) {
    MakeBlankCurrent(show);
    return false;
  }
  return db::Loaded.OrderField == 0 ? SequentialStep(+1, show) : KeyedStep(true, show);
}

void GoToRecord(std::int32_t n, bool show) {
  if (db::UsedRecords(db::Loaded.DataFile) <= 0) {
    MakeBlankCurrent(show);
    return;
  }
  if (!ReadIfInUse(n)) {
    // Not a record in use (nothing to go to): the first record stands in.
    FirstRecord(show);
    return;
  }
  if (db::Loaded.OrderField != 0) {
    const db::FieldDef& field = db::Loaded.FieldList[db::Loaded.OrderField];
    PString key = db::BuildKey(db::Loaded.CurrentRecord + field.Offset, field);
    db::IndexFile& index = OrderIndex();
    std::int32_t found = 0;
    bool onEntry = db::FindKeyAtLeast(index, found, key);
    // Pass over duplicates of the key with lower record numbers. A sound key
    // file holds n's entry, so this ends on it; a damaged one ends at its
    // last entry at the latest, and n stays current either way.
    std::int32_t steps = db::FileLength(db::Loaded.DataFile);
    while (onEntry && found < n && steps-- > 0) onEntry = db::NextEntry(index, found, key);
  }
  FinishMove(show);
}

}  // namespace koru::workbench
