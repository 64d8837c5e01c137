#include "dbengine/definition.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "dbengine/database_claim.h"
#include "dbengine/engine.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "screen/settings.h"

namespace koru::dbengine {

// ---------------------------------------------------------------------------
// The loaded definition
// ---------------------------------------------------------------------------

namespace {

constexpr std::size_t kLineBytes = 2 * kScreenLineCells;
constexpr int kSavedRows = kFormLastRow - kFormFirstRow + 1;  // rows 1-20 of each screen

// Only lengthens: text already at or over the width comes back unchanged, and StorePString does
// the cutting.
PString PadTo(PString text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The blank value of a field as text, or an empty optional-like flag when
// the type keeps zero bytes.
bool BlankText(const FieldDef& field, PString& text) {
  // The fixed texts are one byte shorter than TypeSize of their type, which also counts the length
  // byte: a date has 10 characters and takes 11 bytes, a 'P' value 14 and 15.
  switch (field.Type) {
    case 'A':
    case 'N':
      text.assign(field.Width, ' ');
      return true;
    case 'D':
      text = "00/00/0000";
      return true;
    case 'E':
      text = "000000";
      return true;
    case 'P':
      text = "(000) 000-0000";
      return true;
    case 'S':
      text = "000-00-0000";
      return true;
    case 'T':
      text = "00:00a";
      return true;
    default:
      return false;
  }
}

// The four bytes behind the screen cells hold the region the image covers, in the order left
// column, top row, right column, bottom row.
void SetImageRegion(FormImage& image) {
  image[screen::kScreenBytes + 0] = 1;
  image[screen::kScreenBytes + 1] = kFormFirstRow;
  image[screen::kScreenBytes + 2] = screen::kCols;
  image[screen::kScreenBytes + 3] = kFormLastRow;
}

// Reverses the colour coding of EncodeDefinition. Cells stored as a code take the colours set at
// load time; another attribute passes through as it is.
std::uint8_t CodeToAttr(std::uint8_t code) {
  switch (code) {
    case kColourCodeLow:
      return screen::Settings.LowC;
    case kColourCodeNorm:
      return screen::Settings.NormC;
    case kColourCodeInv:
      return screen::Settings.InvC;
    default:
      return code;
  }
}

// Reports a definition that cannot be used as a read error: a file that ends
// inside a record (kReadPastEnd) or a record that does not fit the engine's
// tables (kInvalidData).
bool RefuseDefinition(platform::FileHandle& file, int code) {
  platform::FileClose(file);
  TakePendingError();
  platform::SetIOResult(code);
  screen::CheckIOError(true);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// FieldDef helpers
// ---------------------------------------------------------------------------

PString FieldName(const FieldDef& field) { return LoadPString(field.Name, kMaxFieldName); }

void SetFieldName(FieldDef& field, const PString& name) {
  StorePString(field.Name, name, kMaxFieldName);
}

PString ActionText(const FieldDef& field) { return LoadPString(field.Action, kMaxActionText); }

void SetActionText(FieldDef& field, const PString& text) {
  StorePString(field.Action, text, kMaxActionText);
}

// Only the first six characters count, in either case: "Lookup" followed by more text matches,
// while a shorter text such as "LOOK" does not.
bool IsLookupField(const FieldDef& field) {
  PString head = ActionText(field).substr(0, 6);
  for (char& c : head) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return head == "LOOKUP";
}

// Accepted is a bit set with one bit per character code, lowest bit first: 'A' is 65, so its bit
// is bit 1 of byte 8.
bool AcceptsChar(const FieldDef& field, std::uint8_t c) {
  return (field.Accepted[c / 8] >> (c % 8)) & 1;
}

void SetAccepted(FieldDef& field, std::uint8_t c, bool accepted) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (c % 8));
  if (accepted) {
    field.Accepted[c / 8] |= bit;
  } else {
    field.Accepted[c / 8] &= static_cast<std::uint8_t>(~bit);
  }
}

KeySet AcceptedKeys(const FieldDef& field) {
  KeySet keys;
  bool everyPrintable = true;
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<std::uint8_t>(c);
    const bool accepted = AcceptsChar(field, ch);
    keys[CharacterKey(ch)] = accepted;
    if (c >= 32 && c <= 126) everyPrintable = everyPrintable && accepted;
  }
  // A field that takes every printable ASCII character is a text field: it
  // takes every character of the set beyond ASCII as well.
  if (everyPrintable) {
    for (int c = 0x80; c < 256; ++c) keys.set(CharacterKey(static_cast<std::uint8_t>(c)));
  }
  return keys;
}

void SetAcceptedKeys(FieldDef& field, const KeySet& keys) {
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<std::uint8_t>(c);
    SetAccepted(field, ch, keys[CharacterKey(ch)]);
  }
}

// Fills the entries that hold no field. Size stays 0, so GetField and PutField copy nothing for
// such an entry.
FieldDef BlankFieldDef() {
  FieldDef blank;
  std::memset(&blank, 0, sizeof blank);
  SetFieldName(blank, PString(kMaxFieldName, ' '));
  blank.Type = ' ';
  blank.CaseRule = kCaseAsTyped;
  blank.KeyKind = kNotKey;
  SetActionText(blank, PString(kMaxActionText, ' '));
  return blank;
}

// Writes the 108-byte file form at fixed positions, so the file does not depend on the padding or
// byte order of FieldDef in memory. Offset goes low byte first: 300 is stored as 44, 1.
// UnpackFieldDef must use the same positions.
void PackFieldDef(const FieldDef& field, std::uint8_t* bytes) {
  std::memcpy(bytes + 0, field.Name, sizeof field.Name);
  bytes[11] = static_cast<std::uint8_t>(field.Type);
  bytes[12] = field.Width;
  bytes[13] = field.Decimals;
  bytes[14] = field.Column;
  bytes[15] = field.Row;
  bytes[16] = field.Screen;
  bytes[17] = field.Size;
  bytes[18] = static_cast<std::uint8_t>(field.Offset & 0xFF);
  bytes[19] = static_cast<std::uint8_t>(field.Offset >> 8);
  bytes[20] = static_cast<std::uint8_t>(field.CaseRule);
  bytes[21] = field.Mandatory;
  bytes[22] = field.DisplayOnly;
  bytes[23] = static_cast<std::uint8_t>(field.KeyKind);
  std::memcpy(bytes + 24, field.Accepted, sizeof field.Accepted);
  std::memcpy(bytes + 56, field.Action, sizeof field.Action);
  bytes[107] = field.LastField;
}

// Copies without checking; ParseDefinitionRecord judges the values before the field is kept.
FieldDef UnpackFieldDef(const std::uint8_t* bytes) {
  FieldDef field;
  std::memcpy(field.Name, bytes + 0, sizeof field.Name);
  field.Type = static_cast<char>(bytes[11]);
  field.Width = bytes[12];
  field.Decimals = bytes[13];
  field.Column = bytes[14];
  field.Row = bytes[15];
  field.Screen = bytes[16];
  field.Size = bytes[17];
  field.Offset = static_cast<std::uint16_t>(bytes[18] | (bytes[19] << 8));
  field.CaseRule = static_cast<char>(bytes[20]);
  field.Mandatory = bytes[21];
  field.DisplayOnly = bytes[22];
  field.KeyKind = static_cast<char>(bytes[23]);
  std::memcpy(field.Accepted, bytes + 24, sizeof field.Accepted);
  std::memcpy(field.Action, bytes + 56, sizeof field.Action);
  field.LastField = bytes[107];
  return field;
}

// ---------------------------------------------------------------------------
// Length-prefixed text
// ---------------------------------------------------------------------------

PString LoadPString(const std::uint8_t* bytes, int maxLen) {
  // The stored length is capped, so a damaged length byte cannot carry the read past the field:
  // 200 with maxLen 10 gives 10 characters.
  const int length = std::min<int>(bytes[0], maxLen);
  return PString(reinterpret_cast<const char*>(bytes + 1), static_cast<std::size_t>(length));
}

// Needs maxLen + 1 bytes at the target, and maxLen may be at most 255 to fit the length byte.
// Longer text is cut and the unused tail zeroed, so no old bytes remain: "AB" with maxLen 4
// becomes 2, 'A', 'B', 0, 0.
void StorePString(std::uint8_t* bytes, const PString& text, int maxLen) {
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(maxLen));
  bytes[0] = static_cast<std::uint8_t>(length);
  std::memcpy(bytes + 1, text.data(), length);
  std::memset(bytes + 1 + length, 0, static_cast<std::size_t>(maxLen) - length);
}

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

PString DatabaseFileName(const PString& base, DatabaseFile kind, int f) {
  switch (kind) {
    case DatabaseFile::kDefinition:
      return base + ".DBD";
    case DatabaseFile::kData:
      return base + ".DB";
    case DatabaseFile::kTransfer:
      return base + ".TFR";
    case DatabaseFile::kLock:
      return base + ".LCK";
    case DatabaseFile::kKey: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const int n = f & 0xFF;
      PString name = base + ".K";
      name += kHex[n >> 4];
      name += kHex[n & 15];
      return name;
    }
  }
  return base;
}

// ---------------------------------------------------------------------------
// Definition bytes
// ---------------------------------------------------------------------------

int TypeSize(char type, int width) {
  // Text types count their length byte, so an 'A' field of width 30 takes 31 bytes. Width matters
  // only for 'A', 'E' and 'N'. An unknown type needs 0 bytes, so the size check in
  // ParseDefinitionRecord lets it pass.
  switch (type) {
    case 'A':
    case 'E':
    case 'N':
      return width + 1;
    case 'D':
      return 11;
    case 'P':
      return 15;
    case 'S':
      return 12;
    case 'T':
      return 7;
    case 'B':
    case 'C':
    case 'H':
    case 'Y':
      return 1;
    case 'I':
    case 'W':
      return 2;
    case 'L':
      return 4;
    case 'R':
      return 6;
    default:
      return 0;
  }
}

// Adds one record to the image. A refused record adds nothing, but what earlier records added
// stays, so a caller must drop the image on failure.
DefinitionStatus ParseDefinitionRecord(const std::uint8_t* record, DefinitionImage& image) {
  if (record[0] == kFieldRecord) {
    if (image.fieldCount >= kMaxFields) return DefinitionStatus::kTooManyFields;
    FieldDef field = UnpackFieldDef(record + 1);
    // Every value must lie inside the record buffer, after the status word,
    // and be as large as its type needs: the field code reads and writes that
    // many bytes at the offset. The key kind must be one the database layer
    // knows: any other would name a key file that is never opened.
    const bool knownKeyKind =
        field.KeyKind == kNotKey || field.KeyKind == kDuplicateKey || field.KeyKind == kUniqueKey;
    if (field.Offset < kRecordStatusBytes ||
        field.Offset + field.Size > static_cast<int>(kRecordBufferBytes) ||
        field.Size < TypeSize(field.Type, field.Width) || !knownKeyKind) {
      return DefinitionStatus::kBadField;
    }
    SetFieldName(field, PadTo(FieldName(field), kMaxFieldName));
    image.fields[image.fieldCount++] = field;
    // LoadDefinition takes this running sum as the data record length.
    image.recordLength += field.Size;
  } else if (record[0] == kScreenLineRecord) {
    const int s = record[1];
    const int row = record[2];
    // Both numbers index the image arrays below. Screens count from 1 in the file, rows from 0.
    if (s < 1 || s > kMaxScreens || row >= kScreenLineRows) {
      return DefinitionStatus::kBadScreenLine;
    }
    // Takes the screen of the latest line, not the highest seen, so the file must hold its screens
    // in ascending order, as EncodeDefinition writes them.
    image.screenCount = s;
    std::memcpy(image.lines[s - 1][row].data(), record + 3, kLineBytes);
    image.hasLine[s - 1][row] = true;
  }
  // A record of another kind also ends here and is skipped without an error.
  return DefinitionStatus::kOk;
}

// Stops at the first refused record. Bytes left over after the last whole record give kTruncated;
// an empty input is kOk and leaves the image as it was.
DefinitionStatus ParseDefinition(const std::uint8_t* bytes, std::size_t length,
                                 DefinitionImage& image) {
  std::size_t at = 0;
  for (; at + kDefinitionRecordBytes <= length; at += kDefinitionRecordBytes) {
    const DefinitionStatus status = ParseDefinitionRecord(bytes + at, image);
    if (status != DefinitionStatus::kOk) return status;
  }
  return at == length ? DefinitionStatus::kOk : DefinitionStatus::kTruncated;
}

// Writes the field records first, then the lines screen by screen. `fields` starts at the first
// real field, so SaveDefinition passes FieldList + 1 to step over the blank entry 0.
std::vector<std::uint8_t> EncodeDefinition(const FieldDef* fields, int fieldCount,
                                           const FormImage* images, int screenCount,
                                           std::uint8_t low, std::uint8_t norm, std::uint8_t inv) {
  std::vector<std::uint8_t> out;
  std::uint8_t record[kDefinitionRecordBytes];
  for (int f = 0; f < fieldCount; ++f) {
    // A copy, so that padding the name does not change the caller's field.
    FieldDef field = fields[f];
    SetFieldName(field, PadTo(FieldName(field), kMaxFieldName));
    std::memset(record, 0, sizeof record);
    record[0] = kFieldRecord;
    PackFieldDef(field, record + 1);
    out.insert(out.end(), record, record + sizeof record);
  }
  for (int s = 1; s <= std::min(screenCount, kMaxScreens); ++s) {
    for (int row = 1; row <= kSavedRows; ++row) {
      record[0] = kScreenLineRecord;
      record[1] = static_cast<std::uint8_t>(s);
      record[2] = static_cast<std::uint8_t>(row);
      // Row 1 begins one whole line into the image; row 0 is not written.
      const std::uint8_t* cells = images[s - 1].data() + row * kLineBytes;
      for (std::size_t i = 0; i < kLineBytes; i += 2) {
        record[3 + i] = cells[i];
        const std::uint8_t attr = cells[i + 1];
        std::uint8_t code = attr;
        // The order decides when two settings share a colour: if low and norm are equal, the cell
        // is stored as low and takes the low colour at the next load. An attribute that matches
        // none is stored unchanged.
        if (attr == low) {
          code = kColourCodeLow;
        } else if (attr == norm) {
          code = kColourCodeNorm;
        } else if (attr == inv) {
          code = kColourCodeInv;
        }
        record[3 + i + 1] = code;
      }
      out.insert(out.end(), record, record + sizeof record);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Loading and saving
// ---------------------------------------------------------------------------

FormImage& ScreenImageOf(int s) { return Loaded.ScreenImages[std::clamp(s, 1, kMaxScreens) - 1]; }

namespace {

// LoadDefinition once the database is claimed.
bool ReadDefinition(const PString& name, bool showStatus) {
  Loaded.ShowStatusLine = showStatus;
  Loaded.DatabaseName = name;
  const PString fileName = DatabaseFileName(name, DatabaseFile::kDefinition);
  if (!screen::FileExists(fileName)) {
    screen::PressAnyKey("Database definition file " + fileName + " not found ");
    return false;
  }
  Loaded.FieldCount = 0;
  Loaded.OrderField = 0;
  Loaded.CurrentScreen = 0;
  Loaded.ScreenCount = 1;
  Loaded.DataRecordLength = kRecordStatusBytes;
  for (int s = 1; s <= kMaxScreens; ++s) SetImageRegion(ScreenImageOf(s));

  platform::FileHandle file;
  platform::FileOpen(file, fileName, platform::OpenMode::kRead);
  if (screen::CheckIOError(true)) return false;
  std::memset(Loaded.CurrentRecord, 0, kRecordBufferBytes);
  std::memset(Loaded.SavedRecord, 0, kRecordBufferBytes);

  auto image = std::make_unique<DefinitionImage>();
  std::uint8_t record[kDefinitionRecordBytes];
  for (std::int64_t at = 0;; at += kDefinitionRecordBytes) {
    std::size_t got = 0;
    if (!platform::FileReadAt(file, at, record, sizeof record, &got)) {
      platform::FileClose(file);
      screen::CheckIOError(true);
      return false;
    }
    if (got == 0) break;
    if (got < sizeof record) return RefuseDefinition(file, kReadPastEnd);
    if (ParseDefinitionRecord(record, *image) != DefinitionStatus::kOk) {
      return RefuseDefinition(file, kInvalidData);
    }
  }
  platform::FileClose(file);
  if (screen::CheckIOError(true)) return false;

  for (int f = 1; f <= image->fieldCount; ++f) {
    Loaded.FieldList[f] = image->fields[f - 1];
    Loaded.FieldCount = static_cast<std::uint8_t>(f);
    PString blank;
    if (BlankText(Loaded.FieldList[f], blank)) {
      std::uint8_t value[256] = {};
      StorePString(value, blank, static_cast<int>(blank.size()));
      PutField(value, f);
    }
  }
  Loaded.DataRecordLength = static_cast<std::uint16_t>(image->recordLength);
  for (int s = 1; s <= kMaxScreens; ++s) {
    for (int row = 0; row < kScreenLineRows; ++row) {
      if (!image->hasLine[s - 1][row]) continue;
      std::uint8_t* cells = ScreenImageOf(s).data() + row * kLineBytes;
      const auto& line = image->lines[s - 1][row];
      for (std::size_t i = 0; i < kLineBytes; i += 2) {
        cells[i] = line[i];
        cells[i + 1] = CodeToAttr(line[i + 1]);
      }
    }
  }
  Loaded.ScreenCount = static_cast<std::uint8_t>(image->screenCount);
  const FieldDef blank = Loaded.FieldList[0];
  for (int f = Loaded.FieldCount + 1; f <= kMaxFields; ++f) Loaded.FieldList[f] = blank;
  std::memcpy(Loaded.BlankRecord, Loaded.CurrentRecord, kRecordBufferBytes);
  return true;
}

}  // namespace

bool LoadDefinition(const PString& name, bool showStatus) {
  assert(Loaded.CurrentRecord != nullptr && Loaded.FieldList != nullptr);
  if (!ClaimLoadedDatabase(name)) return false;
  if (ReadDefinition(name, showStatus)) return true;
  ReleaseLoadedDatabase();
  return false;
}

bool SaveDefinition(const PString& name) {
  const std::vector<std::uint8_t> bytes = EncodeDefinition(
      Loaded.FieldList + 1, Loaded.FieldCount, Loaded.ScreenImages, Loaded.ScreenCount,
      screen::Settings.LowC, screen::Settings.NormC, screen::Settings.InvC);
  // Written beside the definition file and renamed over it only once every
  // byte is on the disk: a save that fails or is stopped half-way leaves the
  // old file whole.
  const PString target = DatabaseFileName(name, DatabaseFile::kDefinition);
  if (platform::ReplaceFile(target, bytes.data(), bytes.size()) !=
      platform::ReplaceResult::kReplaced) {
    screen::CheckIOError(true);
    TakePendingError();
    return false;
  }
  return true;
}

void GetField(int f, std::uint8_t* value) {
  if (f < 0 || f > kMaxFields) return;
  const FieldDef& field = Loaded.FieldList[f];
  if (field.Offset + field.Size > static_cast<int>(kRecordBufferBytes)) return;
  std::memcpy(value, Loaded.CurrentRecord + field.Offset, field.Size);
}

void PutField(const std::uint8_t* value, int f) {
  if (f < 0 || f > kMaxFields) return;
  const FieldDef& field = Loaded.FieldList[f];
  if (field.Offset + field.Size > static_cast<int>(kRecordBufferBytes)) return;
  std::memcpy(Loaded.CurrentRecord + field.Offset, value, field.Size);
}

std::uint8_t KeyFieldCount() {
  std::uint8_t count = 0;
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    if (Loaded.FieldList[f].KeyKind != kNotKey) ++count;
  }
  return count;
}

}  // namespace koru::dbengine
