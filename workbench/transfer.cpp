#include "workbench/transfer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dbengine/database.h"
#include "dbengine/field_types.h"
#include "platform/files.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "workbench/navigation.h"
#include "workbench/progress.h"

namespace koru::workbench {

namespace db = koru::dbengine;
namespace scr = koru::screen;

namespace {

constexpr char kQuote = '"';

bool IsQuotedType(char type) {
  switch (type) {
    case 'A':
    case 'C':
    case 'D':
    case 'E':
    case 'N':
    case 'P':
    case 'S':
    case 'T':
    case 'Y':
      return true;
    default:
      return false;
  }
}

// Types stored as a length byte and characters.
bool IsTextValue(char type) { return type != 'C' && type != 'Y'; }

// Writes one line and its line end at *offset; false when the write failed
// (the error is pending for CheckIOError).
bool WriteLine(platform::FileHandle& file, std::int64_t* offset, const PString& line) {
  const PString bytes = line + "\r\n";
  std::size_t put = 0;
  if (!platform::FileWriteAt(file, *offset, bytes.data(), bytes.size(), &put)) return false;
  *offset += static_cast<std::int64_t>(put);
  if (put != bytes.size()) {
    platform::SetIOResult(101);  // a short write: the disk is full
    return false;
  }
  return true;
}

// Writes the lines of the current record; false after a file error, which
// has been reported.
bool WriteRecord(platform::FileHandle& file, std::int64_t* offset) {
  for (int f = 1; f <= db::FieldCount; ++f) {
    const db::FieldDef& field = db::FieldList[f];
    WriteLine(file, offset, TransferLine(db::CurrentRecord + field.Offset, field));
    if (scr::CheckIOError(true)) return false;
  }
  return true;
}

}  // namespace

PString TransferLine(const std::uint8_t* value, const db::FieldDef& field) {
  if (!IsQuotedType(field.Type)) {
    return scr::StripLeading(db::DisplayText(value, field), ' ');
  }
  // A copy of the value with its double quotes turned into blanks.
  std::array<std::uint8_t, 256> clean{};
  std::memcpy(clean.data(), value, std::min<std::size_t>(field.Size, clean.size()));
  if (IsTextValue(field.Type)) {
    const int length = std::min<int>({clean[0], field.Width, field.Size - 1});
    for (int i = 1; i <= length; ++i) {
      if (clean[i] == kQuote) clean[i] = ' ';
    }
  } else if (clean[0] == kQuote) {
    clean[0] = ' ';
  }
  const PString text = scr::FormatFieldValue(clean.data(), 0, 0, field.Type, field.Size);
  return kQuote + scr::StripTrailing(text, ' ') + kQuote;
}

void TransferCommand() {
  if (db::RecordsInUse <= 0) {
    scr::PressAnyKey("No records in database to transfer");
    return;
  }
  if (!scr::AskYesNo("Are you sure you want to transfer (export) the database?")) return;
  const PString name = db::DatabaseFileName(db::DatabaseName, db::DatabaseFile::kTransfer);
  if (scr::FileExists(name) &&
      !scr::AskYesNo("Transfer file \"" + name + "\" already exists, Ok to replace?")) {
    return;
  }
  FirstRecord(true);
  platform::FileHandle file;
  platform::FileCreate(file, name);
  if (scr::CheckIOError(true)) return;
  std::int64_t offset = 0;
  while (WriteRecord(file, &offset) && NextRecord(false)) ShowProgress();
  ShowScreen(db::CurrentScreen);
  platform::FileClose(file);
  scr::CheckIOError(true);
}

}  // namespace koru::workbench
