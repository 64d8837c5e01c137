// Find and the field chooser.
//
// Find looks for records by the value of one field: equal to, greater than
// or equal to, less than, or containing a text. The comparison is on key
// forms (field_types.h BuildKey) as byte strings. On a key field, Equal to
// and Greater/equal go straight to the first match through the field's key
// file; otherwise the records are examined one by one, in the field's key
// order or, for a field that is not a key, in record-number order, and each
// record passed is shown on the form. After each match the user decides
// whether to go on. Find leaves the user on the last match shown, or on the
// record that was current before when nothing matched; the order is put
// back as it was.
//
// ChooseField is the "Available Fields" grid that Find, Key and Order use to
// pick a field.
#pragma once

#include <cstdint>

#include "dbengine/definition.h"
#include "platform/types.h"

namespace koru::workbench {

// The grid line of field f: "K" (unique key) or "k" (key with duplicates)
// and the field number in 3 characters, or the number in 4 for other fields;
// a blank; the field name. At most 15 characters.
PString FieldChoiceLine(int f);

// Partial match: whether the search text s (without leading and trailing
// blanks) occurs in the key form of the value of field (its Size bytes at
// value); for numbers, dates, times and single characters, whose key form is
// not what the user reads, in their display text. Both are read in capitals
// of every letter the set holds in both cases (é matches É). An empty s
// occurs in every value.
bool PartialMatchFound(const std::uint8_t* value, const dbengine::FieldDef& field,
                       const PString& s);

// Lets the user pick a field of the loaded definition from the grid
// "Available Fields". Returns its number, or 0 for Esc or when there is no
// field.
int ChooseField();

// The Find command of the DATABASE menu. Does nothing on an empty database
// (RecordsInUse as of the last status line).
void FindRecord();

}  // namespace koru::workbench
