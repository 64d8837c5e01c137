#include "workbench/transfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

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

// Types whose shown text is their stored characters as they stand.
bool IsPlainText(char type) {
  return type == 'A' || type == 'E' || type == 'N' || type == 'P' || type == 'S';
}

// Bytes of lines gathered before they are written, in one call.
constexpr std::size_t kTransferBufferBytes = 256 * 1024;

// The lines of the transfer file, gathered in one buffer and written at the
// end of the file a buffer at a time.
class TransferWriter {
 public:
  explicit TransferWriter(platform::FileHandle& file) : file_(file) {
    buffer_.reserve(kTransferBufferBytes);
  }

  // Adds one line and its line end; false when writing out the buffer
  // failed (the error is pending for CheckIOError).
  bool AddLine(const PString& line) {
    buffer_ += line;
    buffer_ += "\r\n";
    return buffer_.size() < kTransferBufferBytes || Flush();
  }

  // Writes out what the buffer holds; false when the write failed or was
  // short (a full disk), with the error pending.
  bool Flush() {
    if (buffer_.empty()) return true;
    std::size_t put = 0;
    const bool ok = platform::FileWriteAt(file_, offset_, buffer_.data(), buffer_.size(), &put);
    offset_ += static_cast<std::int64_t>(put);
    if (ok && put != buffer_.size()) platform::SetIOResult(101);  // a short write: the disk is full
    const bool whole = ok && put == buffer_.size();
    buffer_.clear();
    return whole;
  }

 private:
  platform::FileHandle& file_;
  std::int64_t offset_ = 0;
  std::string buffer_;
};

// Adds the lines of the current record; false after a file error, which
// has been reported.
bool WriteRecord(TransferWriter& out) {
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    if (!out.AddLine(TransferLine(db::Loaded.CurrentRecord + field.Offset, field))) break;
  }
  return !scr::CheckIOError(true);
}

}  // namespace

PString TransferLine(const std::uint8_t* value, const db::FieldDef& field) {
  if (!IsQuotedType(field.Type)) {
    return scr::StripLeading(db::DisplayText(value, field), ' ');
  }
  // A plain text shows as its characters: taken straight, the quotes within
  // the field's width turned into blanks, trailing blanks dropped.
  if (IsPlainText(field.Type)) {
    const std::size_t length = field.Size > 0 ? std::min<std::size_t>(value[0], field.Size - 1) : 0;
    const std::size_t cleaned = std::min<std::size_t>(length, std::max(0, int{field.Width}));
    PString line(1, kQuote);
    line.append(reinterpret_cast<const char*>(value + 1), length);
    std::replace(line.begin() + 1, line.begin() + 1 + static_cast<std::ptrdiff_t>(cleaned), kQuote,
                 ' ');
    const std::size_t last = line.find_last_not_of(' ');
    line.resize(last + 1);  // the opening quote is never a blank
    line += kQuote;
    return line;
  }
  // A copy of the value with its double quotes turned into blanks (only the
  // field's bytes are copied, and only they are read).
  std::array<std::uint8_t, 256> clean;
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
  if (db::Loaded.RecordsInUse <= 0) {
    scr::PressAnyKey("No records in database to transfer");
    return;
  }
  if (!scr::AskYesNo("Are you sure you want to transfer (export) the database?")) return;
  const PString name = db::DatabaseFileName(db::Loaded.DatabaseName, db::DatabaseFile::kTransfer);
  if (scr::FileExists(name) &&
      !scr::AskYesNo("Transfer file \"" + name + "\" already exists, Ok to replace?")) {
    return;
  }
  FirstRecord(true);
  platform::FileHandle file;
  platform::FileCreate(file, name);
  if (scr::CheckIOError(true)) return;
  TransferWriter out(file);
  bool written = true;
  while ((written = WriteRecord(out)) && NextRecord(false)) ShowProgress();
  if (written) {
    out.Flush();
    written = !scr::CheckIOError(true);
  }
  ShowScreen(db::Loaded.CurrentScreen);
  platform::FileClose(file);
  if (written) scr::CheckIOError(true);
}

}  // namespace koru::workbench
