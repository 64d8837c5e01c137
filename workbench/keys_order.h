// The Key and Order commands of the DATABASE menu.
//
// Key adds a key field, building its key file from the records in use, or
// removes one and deletes its key file; either way the definition file is
// written again, so the definition never names a key without its file. At
// most 10 fields are keys. Keys added here allow duplicates; unique keys come
// only from the definition file and cannot be removed. Order switches the
// walk of the database between record-number order ("Sequential") and the
// order of a key field, offering to add the key when the field chosen is
// none; choosing an order always starts at its first record.
#pragma once

namespace koru::workbench {

// The most key fields a database can have.
constexpr int kMaxKeyFields = 10;

// The option list "KEY OPTIONS": Add new key or Remove key, on a field
// chosen from the grid. Esc does nothing.
void KeyCommand();

// Makes field (or, with choose, the field picked from the grid) a key with
// duplicates: builds its key file from every record in use, marks the field
// 'D' and saves the definition. True when the key was added; on the way
// shows the first record of the current order. Every refusal shows its
// message and returns false with nothing changed.
bool AddKeyField(int field, bool choose);

// Makes field (or the one picked) no key: saves the definition with the
// field marked 'N', deletes its key file, falls back to record-number order
// when the field was the order, and shows the first record. Unique keys are
// refused. True when the key was removed.
bool RemoveKeyField(int field, bool choose);

// The Order command: "Sequential order" or "Key field order" (on a field
// picked from the grid).
void OrderCommand();

}  // namespace koru::workbench
