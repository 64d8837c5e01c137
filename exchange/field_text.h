// The text of one field value outside the program, and back.
//
// Export and import write and read every value in one form, whatever the
// file format:
//
//   TYPES      TEXT                                   BLANK VALUE
//   A N        the text, trailing blanks removed      empty
//   C          the character                          empty
//   D          YYYY-MM-DD                             empty
//   E          the digits as stored ("000042")        empty
//   P          (555) 123-4567                         empty
//   S          123-45-6789                            empty
//   T          hh:mma, as the form shows it           empty
//   B I W L    the whole number                       "0"
//   R          a plain decimal with a dot and the     "0.00"
//              field's decimals, no grouping
//   H          two hexadecimal digits                 "00"
//   Y          Y or N                                 "N"
//
// Text is UTF-8 outside and code page 437 inside. Reading a value back
// applies the rules the record form applies when the value is typed: the
// field's width, its case rule (letters are changed as the form changes
// them), its accepted characters (a display-only field, which the form never
// edits, has none to check), the type's mask, and the type's own refusals
// (an impossible date, a number out of range). A character the screen's
// character set lacks is refused, never dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/definition.h"

namespace koru::exchange {

// The text of the value of field (its Size bytes at value), in UTF-8.
std::string ValueText(const std::uint8_t* value, const dbengine::FieldDef& field);

// Reads text (UTF-8) into the value of field (its Size bytes at value).
// Returns false with the reason in *reason, leaving the value unchanged,
// when the form would refuse it.
bool ReadValueText(std::string_view text, const dbengine::FieldDef& field, std::uint8_t* value,
                   std::string* reason);

// True when the 10 characters at text are a real date MM/DD/YYYY of the
// years 1900-2099, which the date type stores and shows as they are (it
// changes only impossible dates).
bool IsPlainDate(const std::uint8_t* text);

// The field's name as the header of a file names it: trailing blanks
// removed, in UTF-8.
std::string HeaderName(const dbengine::FieldDef& field);

}  // namespace koru::exchange
