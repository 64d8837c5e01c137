// Field types: how each one-letter field type is stored, blanked, shown,
// edited, keyed and checked.
//
// Every field of a record has a type letter (FieldDef::Type). The type fixes
// the bytes of its value in the record, its blank value, its display text,
// the text the field editor starts from, how the edited text is turned back
// into a stored value (and when that text is refused, with a message on the
// message line), the key form its key file sorts by, and when a mandatory
// field counts as not entered. The field editor and the record form apply
// these rules; the module owns no state.
//
// Stored values by type (width and decimals are the field's):
//
//   TYPE  MEANING                 STORED VALUE                          BYTES
//   A     text                    PString, blank-padded to the width    width + 1
//   N     name                    as A; keyed by its last word          width + 1
//   C     one character           one byte                              1
//   D     date                    PString "MM/DD/YYYY"                  11
//   E     digit string            PString of digits, "0"-padded left    width + 1
//   H     hexadecimal byte        one byte                              1
//   P     telephone number        PString "(000) 000-0000"              15
//   S     social security number  PString "000-00-0000"                 12
//   T     time of day             PString "hh:mma" / "hh:mmp"           7
//   B     small number            uint8                                 1
//   I     integer                 int16, little endian                  2
//   W     unsigned integer        uint16, little endian                 2
//   L     long integer            int32, little endian                  4
//   R     amount or rate          Real48                                6
//   Y     yes/no                  one byte, 1 = yes, 0 = no             1
//
// A value is always read and written within the field's Size bytes: a text
// whose length byte claims more than Size - 1 characters is read as Size - 1,
// and a number that needs more bytes than Size is taken as 0 and not stored.
#pragma once

#include <cstdint>

#include "dbengine/definition.h"
#include "platform/types.h"

namespace koru::dbengine {

// The outcome of StoreEditText.
enum class StoreStatus {
  kStored,   // the value now holds the converted text
  kRefused,  // a message was shown; the value is as before
};

// The number of record bytes a value of this type and width needs.
int FieldBytesNeeded(char type, int width);

// Writes the blank value of the field into its Size bytes at value: the
// blank texts of A, N, D, E, P, S, T and zero bytes for every other type.
void PutBlankValue(std::uint8_t* value, const FieldDef& field);

// The display text of a value (FormatFieldValue with the field's width,
// decimals and type).
PString DisplayText(const std::uint8_t* value, const FieldDef& field);

// The text the field editor starts from: the display text, except that B, I,
// R and W are left-aligned (leading blanks removed, blank-padded to the
// width).
PString EditText(const std::uint8_t* value, const FieldDef& field);

// The text that blanking a field (F8) puts into the editor: width blanks for
// A and N, "0" (B, I, W) or "0.0" (R) blank-padded to the width, a single
// blank for C, and the blank texts of D, E, H, P, S and T. L and Y have no
// blank text: the current text is returned unchanged.
PString BlankEditText(const FieldDef& field, const PString& current);

// Converts the editor's text into the field's stored value. Refuses, with
// PressAnyKey and the value unchanged, an impossible date ("Illegal date
// entered"), an impossible time ("Illegal time entered -- enter another"), a
// B, I or W number out of its range ("Value entered is out of acceptable
// range (0..255)" and so on) and an R number whose display is wider than the
// field ("Value entered is out of acceptable range"). L values are never
// changed. With refusal, the message is put there instead of being shown
// (for work without a screen, such as an import).
StoreStatus StoreEditText(const PString& text, const FieldDef& field, std::uint8_t* value,
                          PString* refusal = nullptr);

// The key form of a value, as its key file sorts it (the index cuts it to the
// key length): display text in capitals for A B C E H P S W Y; the name key
// for N; day number + 500000 for D (blanks for the blank date); minutes
// after midnight for T; for I, L and R the display text with a negative
// number turned into code 31 + ":"-padded digits so that it sorts before
// every positive number and before blanks.
PString BuildKey(const std::uint8_t* value, const FieldDef& field);

// BuildKey's key written into out, which must hold kMaxPString bytes; returns
// its length. Text and name keys are made in place, without building
// strings, for filling whole key files quickly; the bytes are BuildKey's.
std::size_t BuildKeyInto(const std::uint8_t* value, const FieldDef& field, char* out);

// The name key of a text: the last word first, then the words before it,
// then any suffix from the first ","; in capitals, blank-padded to width.
// "John Q. Smith, Jr." gives "SMITH JOHN Q., JR.".
PString NameKey(const PString& name, int width);

// False only when the field is mandatory and its value is the type's blank
// value. L and Y values always count as entered (every value of theirs is a
// real answer).
bool FieldEntered(const std::uint8_t* value, const FieldDef& field);

}  // namespace koru::dbengine
