// Deleting the current record.
//
// DeleteCurrentRecord removes the current record with all its keys: as the
// Delete command of the database menu (asking first, flushing every file and
// showing the record that takes its place), and as the first half of
// storing a changed record (record_form.h), where the keys removed are those
// of the record as it was read (SavedRecord).
#pragma once

namespace koru::workbench {

// Deletes record CurrentRecordNumber and its key entries. interactive: asks
// "Are you sure you want to delete this record?", takes the keys from
// CurrentRecord, flushes the key files and the data file, then shows the
// record that followed the deleted one in the current order (the last
// record when it had none; the blank record on screen 1 when no record is
// left). Not interactive: takes the keys from SavedRecord and neither
// flushes nor shows. Does nothing on an empty database.
void DeleteCurrentRecord(bool interactive);

}  // namespace koru::workbench
