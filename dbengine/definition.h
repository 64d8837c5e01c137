// Database definitions and the catalogue of the seven databases.
//
// A database is described by its definition file (base + ".DBD"): the list of
// its fields (name, type, width, place on the form, place in the record,
// editing rules, key kind) and the screen images of its entry form. This
// module loads and saves that file, names a database's files, and owns the
// engine's one loaded definition: the field list, the three form screen
// images, the record length and the record buffers (current, saved, blank).
// Only one definition is loaded at a time. The buffers are allocated once by
// InitDatabaseLayer (database.h) and live for the whole run.
//
// Screens that are not databases (setup, finance scenarios, standard entries,
// label options) build FieldDef values in memory and place them in FieldList
// themselves; they use CurrentRecord as their value buffer.
//
// Definition file: a sequence of 163-byte records, read to the end of the
// file; byte 0 of each record is its kind.
//
//   OFFSET  SIZE  DESCRIPTION
//        0     1  kind: 0 field definition, 1 screen line, other values ignored
//   kind 0 (field definition):
//        1   108  FieldDef, laid out as below
//      109    54  not used (written as zeros)
//   kind 1 (screen line):
//        1     1  screen number 1-3
//        2     1  row, 0 = top row of the screen (screen row 1), 0-24
//        3   160  80 cells of (character, colour code) for columns 1-80;
//                 colour code 1 = LowC, 2 = NormC, 3 = InvC, any other byte
//                 is a screen attribute used unchanged
//
// Field records are numbered 1, 2, 3 ... in file order; that number is the
// field number everywhere (key file names, order, searches). At most 50
// field records. Screen lines may appear in any order, between field records.
//
// FieldDef (108 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//        0    11  Name: length byte + up to 10 characters (blank-padded to 10
//                 when loaded)
//       11     1  Type: type letter A B C D E H I L N P R S T W Y
//       12     1  Width: characters shown and edited; key length of its key file
//       13     1  Decimals: decimal places of number types
//       14     1  Column: screen column 1-80 of the value's first character
//       15     1  Row: screen row 1-25
//       16     1  Screen: form screen 1-3; 0 = on no screen
//       17     1  Size: bytes the value takes in the record
//       18     2  Offset: uint16, little endian, offset of the value in the
//                 record (4 or more; bytes 0-3 are the record status)
//       20     1  CaseRule: 'E' as typed, 'U' upper case, 'L' lower case
//       21     1  Mandatory: non-zero = a blank value is refused on storing
//       22     1  DisplayOnly: non-zero = shown, never edited on the form
//       23     1  KeyKind: 'N' no key, 'D' key with duplicates, 'U' unique key
//       24    32  Accepted: accepted characters, bit (c mod 8) of byte (c div 8)
//       56    51  Action: length byte + up to 50 characters; "LOOKUP..." starts
//                 a lookup on F3
//      107     1  LastField: mark set by code that builds definitions in
//                 memory; not interpreted by the engine
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/catalogue.h"
#include "platform/types.h"
#include "screen/screen.h"

namespace koru::dbengine {

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

constexpr int kMaxFields = 50;                     // field records per definition
constexpr int kFieldListEntries = kMaxFields + 1;  // entry 0 is the blank definition
constexpr int kMaxScreens = 3;                     // form screens per definition
constexpr int kScreenLineRows = 25;                // rows 0-24 of a screen line
constexpr int kFormFirstRow = 2;                   // form screens cover rows 2-21
constexpr int kFormLastRow = 21;
constexpr std::size_t kFieldDefBytes = 108;
constexpr std::size_t kDefinitionRecordBytes = 1 + 162;  // kind + body
constexpr std::size_t kScreenLineCells = 80;
constexpr std::size_t kMaxRecordLength = 2500;  // largest record a definition may give
constexpr std::size_t kRecordBufferBytes = kMaxRecordLength + 1;  // 2501-byte record buffers
constexpr std::size_t kScreenImageBytes = 4004;  // same layout as screen::ScreenImage
constexpr std::size_t kRecordStatusBytes = 4;    // bytes 0-3 of every data record
constexpr int kMaxFieldName = 10;
constexpr int kMaxActionText = 50;

// Definition record kinds.
constexpr std::uint8_t kFieldRecord = 0;
constexpr std::uint8_t kScreenLineRecord = 1;

// Colour codes of screen lines.
constexpr std::uint8_t kColourCodeLow = 1;
constexpr std::uint8_t kColourCodeNorm = 2;
constexpr std::uint8_t kColourCodeInv = 3;

// Key kinds and case rules.
constexpr char kNotKey = 'N';
constexpr char kDuplicateKey = 'D';
constexpr char kUniqueKey = 'U';
constexpr char kCaseAsTyped = 'E';
constexpr char kCaseUpper = 'U';
constexpr char kCaseLower = 'L';

// ---------------------------------------------------------------------------
// FieldDef
// ---------------------------------------------------------------------------

// One field of a definition, byte for byte as in the definition file (the
// Offset is kept in host order in memory and written little endian).
struct FieldDef {
  std::uint8_t Name[1 + kMaxFieldName];     // length byte + characters
  char Type;                                // type letter; blank in the blank definition
  std::uint8_t Width;                       // characters shown and edited
  std::uint8_t Decimals;                    // decimal places of number types
  std::uint8_t Column;                      // screen column 1-80
  std::uint8_t Row;                         // screen row 1-25
  std::uint8_t Screen;                      // form screen 1-3, 0 = none
  std::uint8_t Size;                        // bytes in the record
  std::uint16_t Offset;                     // byte offset in the record
  char CaseRule;                            // 'E', 'U' or 'L'
  std::uint8_t Mandatory;                   // non-zero: must not stay blank
  std::uint8_t DisplayOnly;                 // non-zero: never edited on the form
  char KeyKind;                             // 'N', 'D' or 'U'
  std::uint8_t Accepted[32];                // accepted character set, one bit per code
  std::uint8_t Action[1 + kMaxActionText];  // length byte + characters
  std::uint8_t LastField;                   // caller's mark, not interpreted
};
static_assert(sizeof(FieldDef) == kFieldDefBytes, "FieldDef must be 108 bytes");
static_assert(offsetof(FieldDef, Offset) == 18 && offsetof(FieldDef, Accepted) == 24 &&
                  offsetof(FieldDef, Action) == 56 && offsetof(FieldDef, LastField) == 107,
              "FieldDef layout must match the definition file");

// The field's name as text (a length byte over 10 is read as 10).
PString FieldName(const FieldDef& field);
// Stores name, cut to 10 characters, without padding; unused bytes become 0.
void SetFieldName(FieldDef& field, const PString& name);
// The field's action text (a length byte over 50 is read as 50).
PString ActionText(const FieldDef& field);
// Stores text, cut to 50 characters, without padding; unused bytes become 0.
void SetActionText(FieldDef& field, const PString& text);
// True when the action text starts with "LOOKUP" (upper-cased).
bool IsLookupField(const FieldDef& field);
// True when character code c is in the field's accepted set.
bool AcceptsChar(const FieldDef& field, std::uint8_t c);
// Adds or removes character code c in the field's accepted set.
void SetAccepted(FieldDef& field, std::uint8_t c, bool accepted = true);
// The accepted set as a KeySet: the key that types each accepted character
// (CharacterKey: the code itself below 128, the typed-character key from 128
// on). A field that accepts every printable character 32-126 is a text field
// and accepts every character 128-255 as well.
KeySet AcceptedKeys(const FieldDef& field);
// Replaces the accepted set with the characters whose typing keys are in keys.
void SetAcceptedKeys(FieldDef& field, const KeySet& keys);

// The blank definition of FieldList entry 0: name of 10 blanks, type blank,
// numbers 0, case rule 'E', not mandatory, editable, key kind 'N', no
// accepted characters, action text of 50 blanks.
FieldDef BlankFieldDef();

// Writes the 108 bytes of field as they appear in a definition file.
void PackFieldDef(const FieldDef& field, std::uint8_t* bytes);
// Reads a FieldDef from its 108 file bytes (no checking; see LoadDefinition).
FieldDef UnpackFieldDef(const std::uint8_t* bytes);

// ---------------------------------------------------------------------------
// Length-prefixed text in record and file bytes
// ---------------------------------------------------------------------------

// Reads the PString stored at bytes (length byte, then characters); a length
// byte over maxLen is read as maxLen, so a damaged byte never reads past the
// field.
PString LoadPString(const std::uint8_t* bytes, int maxLen);
// Stores text, cut to maxLen characters, as a length byte and characters;
// the unused character bytes up to maxLen are set to 0.
void StorePString(std::uint8_t* bytes, const PString& text, int maxLen);

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

// The database numbers and their base names are in catalogue.h.

// File kinds for DatabaseFileName.
enum class DatabaseFile { kDefinition, kData, kKey, kTransfer, kLock };

// The name of one of a database's files: base + ".DBD", ".DB", ".TFR", the
// lock file base + ".LCK" (database_claim.h), or for a key file base + ".K" +
// two upper-case hex digits of field f (1-50).
PString DatabaseFileName(const PString& base, DatabaseFile kind, int f = 0);

// ---------------------------------------------------------------------------
// The loaded definition (engine state)
// ---------------------------------------------------------------------------

// One form screen image (a screen::ScreenImage whose rectangle is columns
// 1-80, rows 2-21).
using FormImage = screen::ScreenImage;
static_assert(sizeof(FormImage) == kScreenImageBytes);

// The loaded definition itself (DatabaseName, FieldList, FieldCount,
// ScreenImages, ScreenCount, CurrentScreen, DataRecordLength, the record
// buffers, ShowStatusLine, OrderField) is part of the one loaded-database
// state, loaded_database.h, included at the end of this header.

// The form screen image of screen s (1-3).
FormImage& ScreenImageOf(int s);

// Claims the database name (database_claim.h: the claim stays with the
// loaded database; "Database NAME.DB is in use by another copy of the
// program" when another process has it, and nothing is read) and loads
// name + ".DBD" as the current definition. Shows "Database definition
// file NAME.DBD not found " when it is missing and the file error text on a
// read error; returns false in both cases. A file that does not end on a
// whole record, holds more than 50 field records, a screen line of a screen
// outside 1-3 or of a row outside 0-24, or a field that lies outside the
// record buffer, is smaller than its type needs or has a key kind other than
// 'N', 'D' and 'U' is refused the same way (read error). After a false return the definition must
// not be used. REQUIRES: InitDatabaseLayer has run.
bool LoadDefinition(const PString& name, bool showStatus);

// Writes the loaded definition to name + ".DBD" (through a temporary file
// beside it, synced and renamed over it, so the old file stays whole unless
// the new one is complete): the fields, then
// every screen 1..ScreenCount as its rows 1-20 with the LowC, NormC and InvC
// attributes turned back into colour codes. False (error shown) on a file
// error.
bool SaveDefinition(const PString& name);

// Copies field f's Size bytes from CurrentRecord into value.
void GetField(int f, std::uint8_t* value);
// Copies field f's Size bytes from value into CurrentRecord.
void PutField(const std::uint8_t* value, int f);

// The number of loaded fields whose key kind is not 'N'.
std::uint8_t KeyFieldCount();

// ---------------------------------------------------------------------------
// Definition bytes (pure; used by the loader and saver, the definition
// compiler and the fuzz target, so reader and writer cannot drift)
// ---------------------------------------------------------------------------

// A definition as read from its file: the fields in order and the screen
// lines with their colour codes not yet mapped.
struct DefinitionImage {
  std::array<FieldDef, kMaxFields> fields{};
  int fieldCount = 0;
  // lines[s][row] holds the 160 cell bytes of screen s + 1, row `row`.
  std::array<std::array<std::array<std::uint8_t, 2 * kScreenLineCells>, kScreenLineRows>,
             kMaxScreens>
      lines{};
  std::array<std::array<bool, kScreenLineRows>, kMaxScreens> hasLine{};
  int screenCount = 1;  // screen number of the last line read (1 when none)
  int recordLength = static_cast<int>(kRecordStatusBytes);  // 4 + the field sizes
};

enum class DefinitionStatus {
  kOk,
  kTooManyFields,  // more than 50 field records
  kBadScreenLine,  // screen outside 1-3 or row outside 0-24
  kBadField,       // value outside the record buffer, smaller than its type needs, or an
                   // unknown key kind
  kTruncated,      // the file does not end on a whole record
};

// The bytes a value of type letter `type` and width `width` needs in a
// record (text types: width + 1); 0 for an unknown type letter.
int TypeSize(char type, int width);

// Adds one 163-byte definition record to image: a field (name padded with
// blanks to 10 characters), a screen line, or nothing for another kind.
DefinitionStatus ParseDefinitionRecord(const std::uint8_t* record, DefinitionImage& image);
// Parses a whole definition file into image (which should start empty).
DefinitionStatus ParseDefinition(const std::uint8_t* bytes, std::size_t length,
                                 DefinitionImage& image);

// Encodes a definition file: the fields, then for screens 1..screenCount
// their rows 1-20 (screen rows 2-21) taken from images[s - 1], with the
// attributes low, norm and inv turned into colour codes 1, 2 and 3.
std::vector<std::uint8_t> EncodeDefinition(const FieldDef* fields, int fieldCount,
                                           const FormImage* images, int screenCount,
                                           std::uint8_t low, std::uint8_t norm, std::uint8_t inv);

}  // namespace koru::dbengine

// The state of the loaded database, which every user of the definition works
// on. (It needs FieldDef above, so it comes last.)
#include "dbengine/globals.h"  // IWYU pragma: export
