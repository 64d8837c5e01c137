// Deleting the current record: the Delete command of the database menu.
//
// DeleteCurrentRecord asks first, removes the current record with all its
// keys (RemoveRecord, store_record.h), flushes every file and shows the
// record that takes its place. The silent removal that storing a changed
// record starts with is RemoveCurrentRecord (store_record.h).
#pragma once

namespace koru::workbench {

// Asks "Are you sure you want to delete this record?"; on Yes deletes record
// CurrentRecordNumber with the keys of CurrentRecord, flushes the key files
// and the data file, then shows the record that followed the deleted one in
// the current order (the last record when it had none; the blank record on
// screen 1 when no record is left). Does nothing on an empty database.
void DeleteCurrentRecord();

}  // namespace koru::workbench
