#include "editor/kernel/kernel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

#include "editor/kernel/kernel_internal.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/system.h"
#include "screen/screen.h"

namespace koru::editor {

namespace internal {

// ============================================================================
// Lines
// ============================================================================

std::size_t LineEnd(const std::string& text, std::size_t lineStart) {
  // A start equal to the text size is the empty last line that follows a closing line end.
  if (lineStart >= text.size()) return text.size();
  const void* cr = std::memchr(text.data() + lineStart, kCR, text.size() - lineStart);
  return cr == nullptr ? text.size() : static_cast<const char*>(cr) - text.data();
}

std::size_t NextLine(const std::string& text, std::size_t lineStart) {
  std::size_t end = LineEnd(text, lineStart);
  if (end >= text.size()) return kNone;
  ++end;
  if (end < text.size() && static_cast<std::uint8_t>(text[end]) == kLF) ++end;
  return end;
}

// Accepts an offset anywhere in a line or its line end. In "ab\r\ncd" offset 3, the LF, is first
// moved back to 2 and gives 0, while offset 4 gives 4.
std::size_t StartOfLine(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  // The LF of a line end belongs to the line it ends.
  if (offset > 0 && offset < text.size() && static_cast<std::uint8_t>(text[offset]) == kLF &&
      static_cast<std::uint8_t>(text[offset - 1]) == kCR) {
    --offset;
  }
  std::size_t p = offset;
  while (p > 0 && static_cast<std::uint8_t>(text[p - 1]) != kCR) --p;
  // The scan stops right after a CR, which is on the LF of a full pair, so the LF is stepped over
  // to reach the line's first character.
  if (p > 0 && p < text.size() && static_cast<std::uint8_t>(text[p]) == kLF) ++p;
  return p;
}

// The byte before a line start belongs to the line end above it, and StartOfLine counts that as
// part of the line above. Returns kNone on the first line.
std::size_t PreviousLine(const std::string& text, std::size_t lineStart) {
  if (lineStart == 0) return kNone;
  return StartOfLine(text, lineStart - 1);
}

namespace {
// A tab leads to the next column of the series 9, 17, 25: from column 1 or 8 it goes to 9, from 9
// to 17. Other bytes take one column.
int NextColumn(int column, std::uint8_t ch) {
  return ch == kTab ? ((column - 1) / 8 + 1) * 8 + 1 : column + 1;
}
}  // namespace

int ColumnOf(const std::string& text, std::size_t lineStart, std::size_t offset) {
  int column = 1;
  for (std::size_t i = lineStart; i < offset && i < text.size(); ++i) {
    column = NextColumn(column, static_cast<std::uint8_t>(text[i]));
  }
  return column;
}

// ColumnOf gives the column just after the last character, starting from 1, so the width is one
// less; an empty line has width 0.
int LineWidth(const std::string& text, std::size_t lineStart) {
  return ColumnOf(text, lineStart, LineEnd(text, lineStart)) - 1;
}

// The reverse of ColumnOf. A column inside the blanks of a tab gives the tab's own offset: in
// "\tx" columns 1 to 8 give 0 and column 9 gives 1. Columns past the end give the line end, so
// distinct columns can share an offset.
std::size_t OffsetOfColumn(const std::string& text, std::size_t lineStart, int column) {
  const std::size_t end = LineEnd(text, lineStart);
  int col = 1;
  for (std::size_t i = lineStart; i < end; ++i) {
    const int next = NextColumn(col, static_cast<std::uint8_t>(text[i]));
    if (column < next) return i;
    col = next;
  }
  return end;
}

std::size_t LineNumberOf(const std::string& text, std::size_t lineStart) {
  lineStart = std::min(lineStart, text.size());
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<long>(lineStart), '\r'));
}

// Counts CRs just between the line numbered last time and the cursor's line, adding when the
// cursor went down and subtracting when it went up. This keeps a redraw cheap in a long text. It
// relies on the remembered pair of offset and number being right, which is why changes before that
// offset clear numberValid.
std::size_t CursorLineNumber(EditControl& ec) {
  const std::size_t to = std::min(ec.lineStart, ec.text.size());
  if (!ec.numberValid || ec.numberedLine > ec.text.size()) {
    ec.numberedLine = 0;
    ec.numberedLineNumber = 1;
  }
  const std::size_t from = ec.numberedLine;
  const auto first = ec.text.begin();
  if (to >= from) {
    ec.numberedLineNumber += static_cast<std::size_t>(
        std::count(first + static_cast<long>(from), first + static_cast<long>(to), '\r'));
  } else {
    ec.numberedLineNumber -= static_cast<std::size_t>(
        std::count(first + static_cast<long>(to), first + static_cast<long>(from), '\r'));
  }
  ec.numberedLine = to;
  ec.numberValid = true;
  return ec.numberedLineNumber;
}

// Line numbers start at 1. A number beyond the text gives the start of the last line, and 0 gives
// the first line.
std::size_t OffsetOfLine(const std::string& text, std::size_t n) {
  std::size_t line = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t next = NextLine(text, line);
    if (next == kNone) break;
    line = next;
  }
  return line;
}

// ============================================================================
// The cursor
// ============================================================================

std::size_t CursorOffset(const EditControl& ec) {
  // The cursor may stand to the right of the line's end; the result is then the line end. Code
  // that inserts at the cursor calls PadToCursor first when the text must land in the cursor's
  // column.
  return OffsetOfColumn(ec.text, ec.lineStart, ec.column);
}

// Offsets past the end are cut to the text size, and the LF of a pair is taken as its CR, so the
// cursor cannot stand between the two. Code that changed text before the cursor calls this to work
// out lineStart and column again.
void SetCursorOffset(EditControl& ec, std::size_t offset) {
  offset = std::min(offset, ec.text.size());
  if (offset > 0 && offset < ec.text.size() && static_cast<std::uint8_t>(ec.text[offset]) == kLF &&
      static_cast<std::uint8_t>(ec.text[offset - 1]) == kCR) {
    --offset;
  }
  ec.lineStart = StartOfLine(ec.text, offset);
  ec.column = std::min(ColumnOf(ec.text, ec.lineStart, offset), kLastCursorColumn);
}

// Fills the gap between the line's end and the cursor with blanks. With width 3 and the cursor at
// column 8 it adds 8 - 3 - 1 = 4 blanks, and the cursor then stands right after them. False means
// there was no room and the message has been shown, so callers give up.
bool PadToCursor(EditControl& ec) {
  const int width = LineWidth(ec.text, ec.lineStart);
  if (ec.column <= width + 1) return true;
  return InsertBytes(ec, LineEnd(ec.text, ec.lineStart),
                     std::string(static_cast<std::size_t>(ec.column - width - 1), ' '));
}

// ============================================================================
// Changes
// ============================================================================

bool InsertBytes(EditControl& ec, std::size_t offset, const std::string& bytes) {
  // The offset must not lie beyond the text, since std::string::insert throws there. When the
  // bytes do not fit nothing is changed, and the user has already seen the message when false is
  // returned.
  if (bytes.empty()) return true;
  if (ec.text.size() + bytes.size() > ec.capacity) {
    WaitMessage(ec, "ERROR: Out of space");
    return false;
  }
  ec.text.insert(offset, bytes);
  // Line starts up to the insertion point keep their numbers, so the remembered number is dropped
  // just for a change in front of it.
  if (offset < ec.numberedLine) ec.numberValid = false;
  // A mark exactly at the offset stays put. Text inserted at the block's beginning therefore joins
  // the block, and text inserted at its end stays outside.
  if (ec.blockBegin > offset) ec.blockBegin += bytes.size();
  if (ec.blockEnd > offset) ec.blockEnd += bytes.size();
  ec.modified = true;
  ++ec.changes;
  return true;
}

// Takes a count that reaches beyond the text and cuts it to what is there. A count of 0 leaves the
// modified flag and the change counter alone.
void DeleteBytes(EditControl& ec, std::size_t offset, std::size_t count) {
  count = std::min(count, ec.text.size() - std::min(offset, ec.text.size()));
  if (count == 0) return;
  ec.text.erase(offset, count);
  if (offset < ec.numberedLine) ec.numberValid = false;
  // Marks behind the deleted part move left by count, and marks inside it fall to its start.
  // Deleting 10 bytes at offset 10 turns a mark at 25 into 15 and one at 15 into 10.
  auto shift = [&](std::size_t& mark) {
    if (mark > offset + count) {
      mark -= count;
    } else if (mark > offset) {
      mark = offset;
    }
  };
  shift(ec.blockBegin);
  shift(ec.blockEnd);
  ec.modified = true;
  ++ec.changes;
  // The deletion may have brought both marks together, and an empty block must not stay shown.
  UpdateBlockShown(ec);
}

// The marks are cut to the text size, so the range can be passed to substr. On false the outputs
// may or may not have been written; a caller that goes on without a block has to set them itself.
bool ShownBlock(const EditControl& ec, std::size_t* begin, std::size_t* end) {
  if ((ec.modes & kModeBlockShown) == 0) return false;
  *begin = std::min(ec.blockBegin, ec.text.size());
  *end = std::min(ec.blockEnd, ec.text.size());
  return *begin < *end;
}

// The single place that turns the block display on: both marks must have been set, and the
// beginning must lie before the end. It has to be called after the marks are assigned directly.
void UpdateBlockShown(EditControl& ec) {
  if (ec.beginSet && ec.endSet && ec.blockBegin < ec.blockEnd) {
    ec.modes |= kModeBlockShown;
  } else {
    ec.modes &= ~kModeBlockShown;
  }
}

void NoteFreeSpace(EditControl& ec) {
  // The inner min keeps the unsigned subtraction from wrapping if the text is larger than the
  // capacity.
  const std::size_t free = ec.capacity - std::min(ec.capacity, ec.text.size());
  if (free < kLowSpaceWarning) {
    // The note takes the place of the status line until EditRun clears it at the next key.
    ec.note = "WARNING: " + std::to_string(free) + " byte(s) left";
  }
}

// ============================================================================
// The window
// ============================================================================

std::uint8_t TextAttr(const EditControl& ec) { return ec.attributes[0]; }
// The four attributes lie in the order text, status, block, message, the order in which EditInit
// copies them.
std::uint8_t StatusAttr(const EditControl& ec) { return ec.attributes[1]; }
std::uint8_t BlockAttr(const EditControl& ec) { return ec.attributes[2]; }
std::uint8_t MessageAttr(const EditControl& ec) { return ec.attributes[3]; }

namespace {

int WindowWidth(const EditControl& ec) { return ec.lastCol - ec.firstCol + 1; }
// One less than the window's height, since the first row is the status line.
int TextRows(const EditControl& ec) { return ec.lastRow - ec.firstRow; }

// Writes one window row (0 the status line) from cells of char/attr pairs.
void PutRow(const EditControl& ec, int windowRow, const std::uint8_t* cells) {
  const std::size_t offset =
      (static_cast<std::size_t>(ec.firstRow + windowRow) * screen::kCols + ec.firstCol) * 2;
  screen::MoveToScreen(cells, offset, WindowWidth(ec));
}

// The window fields count from 0 and the console from 1, and the status line takes one more row,
// which makes the 2. topLine and viewColumn must already be adjusted to the cursor, as Redisplay
// does before calling this.
void PlaceCursor(const EditControl& ec, std::size_t lineNumber) {
  platform::SetCursorPosition(ec.firstCol + 1 + (ec.column - ec.viewColumn),
                              ec.firstRow + 2 + static_cast<int>(lineNumber - ec.topLine));
}

// Puts text into a status row at column col (0-based in the window).
void Place(std::string& row, int col, const std::string& text) {
  // Text that would run past the row's end is cut, so a long file name cannot write beyond the
  // string.
  for (std::size_t i = 0;
       i < text.size() && col + static_cast<int>(i) < static_cast<int>(row.size()); ++i) {
    row[static_cast<std::size_t>(col) + i] = text[i];
  }
}

void DrawStatusLine(const EditControl& ec, std::size_t lineNumber) {
  // A pending note replaces the whole line, including the file name and the mode words.
  if (!ec.note.empty()) {
    WriteStatusRow(ec, ec.note, MessageAttr(ec));
    return;
  }
  std::string row(static_cast<std::size_t>(WindowWidth(ec)), ' ');
  Place(row, 0, ec.sequence);
  Place(row, 6, "Line " + std::to_string(lineNumber));
  Place(row, 16, "Col " + std::to_string(ec.column));
  if ((ec.modes & kModeInsert) != 0) Place(row, 24, "Insert");
  if ((ec.modes & kModeIndent) != 0) Place(row, 31, "Indent");
  if ((ec.modes & kModeTab) != 0) Place(row, 38, "Tab");
  Place(row, 42, ShortFileName(ec.fileName));
  WriteStatusRow(ec, row, StatusAttr(ec));
}

}  // namespace

void WriteStatusRow(const EditControl& ec, const std::string& text, std::uint8_t attr) {
  const int width = WindowWidth(ec);
  // Two bytes for each cell, character and attribute, which limits the window width to 256
  // columns.
  std::uint8_t cells[2 * 256];
  for (int i = 0; i < width; ++i) {
    const bool inText = i < static_cast<int>(text.size());
    cells[2 * i] = inText ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) : ' ';
    cells[2 * i + 1] = inText ? attr : StatusAttr(ec);
  }
  PutRow(ec, 0, cells);
  // Leaves the cursor right behind the text, where a prompt's answer continues, or in the last
  // column when the text fills the row. The next Redisplay takes it back into the text.
  platform::SetCursorPosition(ec.firstCol + 1 + std::min(static_cast<int>(text.size()), width - 1),
                              ec.firstRow + 1);
}

void Redisplay(EditControl& ec) {
  const int rows = TextRows(ec);
  const int width = WindowWidth(ec);
  const std::size_t lineNumber = CursorLineNumber(ec);
  // Keep the cursor between the first and the second-to-last text row, and
  // out of the window's last column.
  const std::size_t lowest = static_cast<std::size_t>(std::max(rows - 2, 0));
  // With 20 text rows lowest is 18, so the cursor's line is at most the 19th row and one row below
  // it stays visible. topLine moves just as far as needed.
  if (lineNumber < ec.topLine) ec.topLine = lineNumber;
  if (lineNumber > ec.topLine + lowest) ec.topLine = lineNumber - lowest;
  if (ec.column < ec.viewColumn) ec.viewColumn = ec.column;
  // Scrolls sideways once the cursor would reach the last column. At width 78 with viewColumn 1,
  // cursor column 80 makes viewColumn 80 - 76 = 4, which puts the cursor in the window's 77th
  // column.
  if (ec.column - ec.viewColumn >= width - 1) ec.viewColumn = ec.column - std::max(width - 2, 0);

  DrawStatusLine(ec, lineNumber);

  std::size_t begin = 0, end = 0;
  const bool block = ShownBlock(ec, &begin, &end);
  // The top line, found back from the cursor's line (at most the window's
  // height away).
  std::size_t line = ec.lineStart;
  // Walking back from the cursor's line avoids searching for the top line from the start of the
  // text.
  for (std::size_t n = lineNumber; n > ec.topLine; --n) {
    const std::size_t above = PreviousLine(ec.text, line);
    if (above == kNone) break;
    line = above;
  }
  bool more = true;
  std::uint8_t cells[2 * 256];
  for (int r = 1; r <= rows; ++r) {
    for (int i = 0; i < width; ++i) {
      cells[2 * i] = ' ';
      cells[2 * i + 1] = TextAttr(ec);
    }
    if (more) {
      const std::size_t lineEnd = LineEnd(ec.text, line);
      int column = 1;
      for (std::size_t i = line; i < lineEnd; ++i) {
        const std::uint8_t ch = static_cast<std::uint8_t>(ec.text[i]);
        const int next = NextColumn(column, ch);
        const std::uint8_t attr = block && i >= begin && i < end ? BlockAttr(ec) : TextAttr(ec);
        // Draws the columns the character covers, eight for a tab in column 1. Testing each column
        // separately lets a tab that is partly scrolled off show its remaining blanks.
        for (int c = column; c < next; ++c) {
          const int x = c - ec.viewColumn;
          if (x < 0) continue;
          if (x >= width) break;
          cells[2 * x] = ch == kTab ? ' ' : ch;
          cells[2 * x + 1] = attr;
        }
        column = next;
        if (column - ec.viewColumn >= width) break;
      }
      const std::size_t next = NextLine(ec.text, line);
      // After the last line the remaining rows are still written, as blanks, so that nothing of an
      // earlier display stays there.
      if (next == kNone) {
        more = false;
      } else {
        line = next;
      }
    }
    PutRow(ec, r, cells);
  }
  PlaceCursor(ec, lineNumber);
}

// ============================================================================
// Keys, prompts and messages
// ============================================================================

namespace {

// How long one keyboard poll waits before the hook runs again.
constexpr int kPollMs = 100;

void CallHook(EditControl& ec) {
  // No lock key state can be read from a terminal: the flags stay 0.
  const int flags = 0;
  const int event = flags != ec.lastLockFlags ? 1 : 0;
  ec.lastLockFlags = flags;
  // The hook may write to the screen and move the cursor, so the position is saved before the call
  // and restored after it.
  if (ec.hook == nullptr) return;
  int col = 0, row = 0;
  platform::GetCursorPosition(&col, &row);
  ec.hook(event, flags);
  platform::SetCursorPosition(col, row);
}

}  // namespace

// Tells whether a key is waiting without taking it; the hook runs first, so a long operation that
// polls here keeps the hook going.
bool PollKey(EditControl& ec) {
  CallHook(ec);
  return !ec.pending.empty() || platform::KeyWaiting();
}

KeyCode ReadKey(EditControl& ec) {
  for (;;) {
    CallHook(ec);
    if (!ec.pending.empty()) {
      // A byte 128-255 of the pending text types its character, as the
      // keyboard's typed characters do; it never stands for a command key.
      const KeyCode key = CharacterKey(static_cast<std::uint8_t>(ec.pending[0]));
      ec.pending.erase(0, 1);
      return key;
    }
    if (platform::WaitForKey(kPollMs)) return platform::ReadKeyCode();
  }
}

void WaitMessage(EditControl& ec, const std::string& message) {
  WriteStatusRow(ec, message + ". Press <ESC>", MessageAttr(ec));
  // Keys other than Esc are read and dropped, pending ones included.
  while (ReadKey(ec) != kKeyEsc) {
  }
}

bool AskYesNo(EditControl& ec, const std::string& question) {
  WriteStatusRow(ec, question + " (Y/N)? ", StatusAttr(ec));
  for (;;) {
    const KeyCode key = ReadKey(ec);
    if (key == 'Y' || key == 'y') return true;
    if (key == 'N' || key == 'n') return false;
  }
}

bool Prompt(EditControl& ec, const std::string& question, std::string& answer,
            std::size_t maxLength, AnswerText text) {
  const std::string previous = answer.substr(0, maxLength);
  std::string current = previous;
  bool first = true;
  for (;;) {
    WriteStatusRow(ec, question + ": " + current, StatusAttr(ec));
    const KeyCode key = ReadKey(ec);
    if (IsTypedCharacter(key) && (text == AnswerText::kAnyCharacter || key <= 126)) {
      const char typed = static_cast<char>(CharacterOfKey(key));
      if (first) {
        current = std::string(1, typed);
      } else if (current.size() < maxLength) {
        current += typed;
      }
    } else if (key > 0xFF) {
      screen::Beep();  // a character the set lacks, or one a file name cannot hold
      continue;
    } else if (key == kKeyRight) {
      if (current.size() < previous.size()) current += previous[current.size()];
    } else if (key == CtrlKey('G') || key == CtrlKey('R')) {
      current = previous;
    } else if (key == kKeyLeft || key == kKeyBackspace) {
      if (!current.empty()) current.pop_back();
    } else if (key == CtrlKey('F')) {
      current.clear();
    } else if (key == kKeyEnter) {
      answer = current;
      return true;
    } else if (key == CtrlKey('U')) {
      WaitMessage(ec, "*** INTERRUPTED");
      return false;
    } else {
      continue;  // Esc and the other keys are ignored
    }
    first = false;
  }
}

}  // namespace internal

using namespace internal;

// ============================================================================
// File names and files
// ============================================================================

std::string ExpandFileName(const std::string& typed, const std::string& extension) {
  static const std::string kStops = "\"+,/;<=>[]|";
  std::string name;
  for (char c : typed) {
    const auto u = static_cast<unsigned char>(c);
    // The name ends at the first blank, control character or stop character: "my file" becomes MY.
    // Names that begin with one come out empty, which callers take as no name.
    if (u <= ' ' || u == 127 || kStops.find(c) != std::string::npos) break;
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // A drive such as C: is dropped, because paths here have no drives.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    name.erase(0, 2);
  }
  if (name.empty()) return "";
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return "";
  // The dot is looked for in the last part of the path alone, so a dot in a directory name does
  // not keep the extension from being added.
  if (!extension.empty() && base.find('.') == std::string::npos) name += "." + extension;
  std::string path = name[0] == '/' ? name : platform::CurrentDirectory() + "/" + name;
  // The typed name is in capitals by now, while the file on disk may not be. If the exact path
  // does not exist, the directory is searched for a name that differs just in case: NOTE.TXT finds
  // note.txt. Without a match the path in capitals is returned, which is the name a new file gets.
  if (!platform::PathExists(path)) {
    const std::size_t cut = path.rfind('/');
    const std::string dir = path.substr(0, cut);
    const std::string file = path.substr(cut + 1);
    for (const std::string& entry : platform::ListFiles(dir.empty() ? "/" : dir)) {
      if (entry.size() != file.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < entry.size() && same; ++i) {
        same = std::toupper(static_cast<unsigned char>(entry[i])) ==
               static_cast<unsigned char>(file[i]);
      }
      if (same) return dir + "/" + entry;
    }
  }
  return path;
}

std::string ShortFileName(const std::string& path) {
  if (path.empty()) return "";
  const std::size_t slash = path.rfind('/');
  return "C:" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string TextOfFile(const std::string& bytes) {
  // The ^Z is searched for in the last 512 bytes. In a file of 2000 bytes the search starts at
  // 1488, so a ^Z at offset 100 stays part of the text.
  const std::size_t from = bytes.size() > 512 ? bytes.size() - 512 : 0;
  const std::size_t z = bytes.find(static_cast<char>(kCtrlZ), from);
  return z == std::string::npos ? bytes : bytes.substr(0, z);
}

// ============================================================================
// The interface
// ============================================================================

int EditInit(EditControl& ec, std::size_t bufferSize, int firstCol, int lastCol, int firstRow,
             int lastRow, bool retraceWait, unsigned modes, const std::string& defaultExtension,
             const std::uint8_t* exitKeys, EditHook hook, const std::uint8_t* attributes) {
  // A refusal returns before ec is touched, so an earlier state of the control survives it. The
  // buffer must be larger than the working bytes, or the subtraction for the capacity would wrap
  // or leave no room.
  if (platform::LargestFreeBlock() < bufferSize || bufferSize <= kWorkingBytes) return 1;
  ec = EditControl{};
  // Callers count columns and rows from 1, the control from 0; both limits are included in the
  // window.
  ec.firstCol = firstCol - 1;
  ec.lastCol = lastCol - 1;
  ec.firstRow = firstRow - 1;
  ec.lastRow = lastRow - 1;
  ec.bufferSize = bufferSize;
  ec.capacity = bufferSize - kWorkingBytes;
  // Masks out other bits, above all kModeBlockShown, which must follow from the marks.
  ec.modes = modes & (kModeInsert | kModeIndent | kModeTab);
  ec.defaultExtension = defaultExtension.substr(0, 8);
  // The pointer itself is kept, so the caller's table has to exist for as long as the control is
  // used.
  ec.exitKeys = exitKeys;
  ec.hook = hook;
  if (attributes != nullptr) std::memcpy(ec.attributes, attributes, 4);
  ec.retraceWait = retraceWait;
  ec.text.reserve(ec.capacity + 1);
  ec.ready = true;
  return 0;
}

namespace {

enum class FileRead { kRead, kMissing, kNotAFile, kFailed };

// Reads the whole file at path into *bytes: kRead; kMissing when there is no
// such file; kNotAFile for a directory, FIFO or device of that name, or one
// that may not be read; kFailed for a read error or a file of more than
// limit bytes.
FileRead ReadFileBytes(const std::string& path, std::size_t limit, std::string* bytes) {
  platform::FileHandle file;
  if (!platform::FileOpen(file, path, platform::OpenMode::kRead)) {
    const int code = platform::ClearIOResult();
    return code == 2 || code == 3 ? FileRead::kMissing : FileRead::kNotAFile;
  }
  const std::int64_t size = platform::FileSize(file);
  bool ok = size >= 0 && static_cast<std::uint64_t>(size) <= limit;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    ok = platform::FileReadAt(file, 0, bytes->data(), bytes->size(), &got) && got == bytes->size();
  }
  platform::FileClose(file);
  platform::ClearIOResult();
  return ok ? FileRead::kRead : FileRead::kFailed;
}

std::size_t HashOf(const std::string& bytes) { return std::hash<std::string>{}(bytes); }

}  // namespace

int EditLoad(EditControl& ec, const std::string& name) {
  const std::string path = ExpandFileName(name);
  std::string bytes;
  // A file of one byte more than the capacity loads when that byte is its
  // closing ^Z: it is a full text as this editor saves it.
  const FileRead read =
      path.empty() ? FileRead::kMissing : ReadFileBytes(path, ec.capacity + 1, &bytes);
  switch (read) {
    case FileRead::kMissing:
      ec.text.clear();
      ec.fileName = path;
      ec.loadedExists = false;
      ec.modified = false;
      return 1;
    case FileRead::kNotAFile:
      // There but no text to read: no new file either, the text stays.
      return 3;
    case FileRead::kFailed:
      return 2;
    case FileRead::kRead:
      break;
  }
  std::string text = TextOfFile(bytes);
  if (text.size() > ec.capacity) return 2;
  ec.text = std::move(text);
  ec.fileName = path;
  ec.loadedExists = true;
  ec.loadedHash = HashOf(bytes);
  ec.modified = false;
  return 0;
}

// Needed after another text is loaded, as the old offsets may lie beyond it. The text, its
// modified flag and the insert, indent and tab modes stay as they are.
void EditRestart(EditControl& ec) {
  ec.cursorOffset = 0;
  ec.lineStart = 0;
  ec.column = 1;
  ec.topLine = 1;
  ec.viewColumn = 1;
  ec.blockBegin = ec.blockEnd = 0;
  ec.beginSet = ec.endSet = false;
  ec.modes &= ~kModeBlockShown;
  ec.note.clear();
  ec.sequence.clear();
}

bool EditModified(const EditControl& ec) { return ec.modified; }

bool EditFileChanged(const EditControl& ec) {
  if (ec.fileName.empty()) return false;
  std::string bytes;
  switch (ReadFileBytes(ec.fileName, ec.capacity + 1, &bytes)) {
    case FileRead::kMissing:
      return ec.loadedExists;
    case FileRead::kRead:
      return !ec.loadedExists || HashOf(bytes) != ec.loadedHash;
    case FileRead::kNotAFile:
    case FileRead::kFailed:
      break;
  }
  return true;  // what is there now cannot be what was loaded or saved
}

int EditSave(EditControl& ec) {
  if (ec.fileName.empty()) return 1;
  std::string bytes = ec.text;
  bytes += static_cast<char>(kCtrlZ);
  const platform::ReplaceResult result =
      platform::ReplaceFile(ec.fileName, bytes.data(), bytes.size());
  platform::ClearIOResult();
  switch (result) {
    case platform::ReplaceResult::kReplaced:
      break;
    case platform::ReplaceResult::kNotCreated:
      return 1;
    case platform::ReplaceResult::kNotWritten:
      return 2;
    case platform::ReplaceResult::kNotClosed:
      return 3;
  }
  ec.loadedExists = true;
  ec.loadedHash = HashOf(bytes);
  ec.modified = false;
  return 0;
}

void EditRelease(EditControl& ec) {
  ec.text.clear();
  ec.text.shrink_to_fit();
  ec.ready = false;
}

// ============================================================================
// The editing loop
// ============================================================================

namespace {

// The values start at 0, which lets Match use -1 for no command.
enum Command {
  kNewLine,
  kCharLeft,
  kCharRight,
  kWordLeft,
  kWordRight,
  kLineUp,
  kLineDown,
  kPageUp,
  kPageDown,
  kLeftOnLine,
  kRightOnLine,
  kTopOfScreen,
  kEndOfScreen,
  kTopOfFile,
  kEndOfFile,
  kTopOfBlock,
  kEndOfBlock,
  kToggleInsert,
  kInsertLine,
  kDeleteLine,
  kDeleteWord,
  kDeleteChar,
  kDeleteLeft,
  kBlockBegin,
  kBlockEnd,
  kCopyBlock,
  kMoveBlock,
  kDeleteBlock,
  kReadBlock,
  kWriteBlock,
  kPrintBlock,
  kSaveExit,
  kTabCommand,
  kToggleIndent,
  kToggleTabs,
  kFind,
  kReplace,
  kFindNext,
};

// An extended key as a key sequence: 0 and its scan code.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
// Keeps the low five bits, as the Ctrl key does: M is 0x4D and gives 13, the code of Enter.
std::string Ctl(char letter) { return std::string(1, static_cast<char>(letter & 0x1F)); }
std::string Two(char first, char second) { return Ctl(first) + Ctl(second); }

struct CommandKeys {
  std::string main;
  std::string alternative;  // "" none
  Command command;
};

// The table is built at the first call and shared afterwards. An empty alternative means there is
// none and must not be compared, since an empty string is the beginning of any sequence.
const std::vector<CommandKeys>& CommandTable() {
  static const std::vector<CommandKeys> table = {
      {Ctl('M'), "", kNewLine},
      {Ext(0x4B), "", kCharLeft},
      {Ext(0x4D), "", kCharRight},
      {Ctl('F'), "", kWordLeft},
      {Ctl('G'), "", kWordRight},
      {Ext(0x48), "", kLineUp},
      {Ext(0x50), "", kLineDown},
      {Ext(0x49), "", kPageUp},
      {Ext(0x51), "", kPageDown},
      {Ext(0x73), "", kLeftOnLine},
      {Ext(0x74), "", kRightOnLine},
      {Ext(0x47), "", kTopOfScreen},
      {Ext(0x4F), "", kEndOfScreen},
      {Ext(0x77), "", kTopOfFile},
      {Ext(0x75), "", kEndOfFile},
      {Two('Q', 'B'), "", kTopOfBlock},
      {Two('Q', 'K'), "", kEndOfBlock},
      {Ext(0x52), "", kToggleInsert},
      {Ctl('N'), Ext(0x41), kInsertLine},
      {Ctl('Y'), Ext(0x42), kDeleteLine},
      {Ctl('T'), "", kDeleteWord},
      {Ext(0x53), "", kDeleteChar},
      {Ctl('H'), "", kDeleteLeft},
      {Two('K', 'B'), "", kBlockBegin},
      {Two('K', 'K'), "", kBlockEnd},
      {Two('K', 'C'), "", kCopyBlock},
      {Two('K', 'V'), "", kMoveBlock},
      {Two('K', 'Y'), "", kDeleteBlock},
      {Two('K', 'R'), "", kReadBlock},
      {Two('K', 'W'), "", kWriteBlock},
      {Two('K', 'P'), "", kPrintBlock},
      {Two('K', 'D'), "", kSaveExit},
      {Ctl('I'), "", kTabCommand},
      {Two('Q', 'I'), "", kToggleIndent},
      {Two('O', 'T'), "", kToggleTabs},
      {Two('Q', 'F'), Ext(0x3F), kFind},
      {Two('Q', 'A'), Ext(0x40), kReplace},
      {Ctl('L'), "", kFindNext},
  };
  return table;
}

// The exit-key table's entries, in order.
std::vector<std::string> ExitEntries(const EditControl& ec) {
  std::vector<std::string> entries;
  if (ec.exitKeys == nullptr) return entries;
  const std::uint8_t* p = ec.exitKeys;
  // Each entry is a length byte followed by that many key bytes, and a length of 0 ends the table.
  // The bytes 2, 11, 17, 0 give one entry, ^K ^Q, with number 0.
  while (*p != 0) {
    entries.emplace_back(reinterpret_cast<const char*>(p + 1), *p);
    p += 1 + *p;
  }
  return entries;
}

// The bytes a key adds to a key sequence (command keys only, codes 0-255).
std::string SequenceBytes(KeyCode key) {
  if (key > 0xFF) return "\xFF\xFF";  // no command starts with it
  if (key >= 128) return Ext(key - 128);
  return std::string(1, static_cast<char>(key));
}

// How a sequence stands against every table: -2 no entry begins with it, -1
// an entry begins with it but is longer; otherwise matched.
struct Match {
  int exitNumber = -1;  // >= 0: the exit-key entry
  int command = -1;     // >= 0: a Command
  bool prefix = false;
};

// Looks for exact matches first: exit keys, then the alternatives, then the main keys, so an exit
// entry takes precedence over a command with the same keys. The prefix is worked out when nothing
// matched exactly. ^K alone gives prefix, and ^K ^B gives kBlockBegin.
Match MatchSequence(const std::vector<std::string>& exits, const std::string& sequence) {
  Match match;
  for (std::size_t i = 0; i < exits.size(); ++i) {
    if (exits[i] == sequence) {
      match.exitNumber = static_cast<int>(i);
      return match;
    }
  }
  for (const CommandKeys& entry : CommandTable()) {
    if (!entry.alternative.empty() && entry.alternative == sequence) {
      match.command = entry.command;
      return match;
    }
  }
  for (const CommandKeys& entry : CommandTable()) {
    if (entry.main == sequence) {
      match.command = entry.command;
      return match;
    }
  }
  auto begins = [&](const std::string& entry) {
    return entry.size() > sequence.size() && entry.compare(0, sequence.size(), sequence) == 0;
  };
  for (const std::string& entry : exits) match.prefix = match.prefix || begins(entry);
  for (const CommandKeys& entry : CommandTable()) {
    match.prefix = match.prefix || begins(entry.main) ||
                   (!entry.alternative.empty() && begins(entry.alternative));
  }
  return match;
}

// How a key typed in a sequence shows on the status line.
std::string KeyName(KeyCode key) {
  // Code 11 plus '@' (64) is 75, which shows ^K.
  if (key < 32) return std::string{'^', static_cast<char>(key + '@')};
  return "";
}

// CR and LF are not in this list, so word movement tests them separately with IsLineByte.
bool IsDelimiter(std::uint8_t ch) {
  static const std::string kDelimiters = " \t<>,[].*+-/$:=(){}^#\\';";
  return kDelimiters.find(static_cast<char>(ch)) != std::string::npos;
}

bool IsLineByte(std::uint8_t ch) { return ch == kCR || ch == kLF; }

// Splits the cursor's line when it grew beyond 250 columns.
void FixLongLine(EditControl& ec) {
  if (LineWidth(ec.text, ec.lineStart) <= kMaxLineColumns) return;
  // Taken before the insertion, since the stored column no longer fits once the line is split.
  const std::size_t cursor = CursorOffset(ec);
  const std::size_t cut = OffsetOfColumn(ec.text, ec.lineStart, kMaxLineColumns + 1);
  if (!InsertBytes(ec, cut, "\r\n")) return;
  // A cursor at or behind the cut belongs to the new line and moves with its text, 2 bytes on for
  // the CR LF.
  if (cursor >= cut) SetCursorOffset(ec, cursor + 2);
  WaitMessage(ec, "Line too long - CR inserted");
}

// The column of the start of the next word (blank-separated) of the line
// above after column; 0 when there is none.
int NextWordAbove(const EditControl& ec, int column) {
  const std::size_t above = PreviousLine(ec.text, ec.lineStart);
  if (above == kNone) return 0;
  const std::size_t end = LineEnd(ec.text, above);
  int col = 1;
  // Starts as false, so a word in column 1 does not count as a next word. For "ab  cd" and column
  // 1 the result is 5; for column 5 it is 0.
  bool previousBlank = false;
  for (std::size_t i = above; i < end; ++i) {
    const std::uint8_t ch = static_cast<std::uint8_t>(ec.text[i]);
    if (ch != ' ' && previousBlank && col > column) return col;
    previousBlank = ch == ' ';
    col = NextColumn(col, ch);
  }
  return 0;
}

// Moves the cursor under the next word of the line above, inserting blanks
// in insert mode.
void TabToWordAbove(EditControl& ec) {
  const int target = std::min(NextWordAbove(ec, ec.column), kLastCursorColumn);
  // Also covers the result 0, when there is no further word above or no line above.
  if (target <= ec.column) return;
  if ((ec.modes & kModeInsert) != 0) {
    if (!PadToCursor(ec)) return;
    if (!InsertBytes(ec, CursorOffset(ec),
                     std::string(static_cast<std::size_t>(target - ec.column), ' '))) {
      return;
    }
  }
  ec.column = target;
  FixLongLine(ec);
}

// When the cursor stands inside the blanks a tab is shown as (not on its
// first column), turns that tab into those blanks, so that what is typed
// lands under the cursor. False (message shown) when there is no room.
bool ExpandTabUnderCursor(EditControl& ec) {
  const std::size_t offset = CursorOffset(ec);
  if (offset >= LineEnd(ec.text, ec.lineStart) ||
      static_cast<std::uint8_t>(ec.text[offset]) != kTab) {
    return true;
  }
  // A tab at column 1 with the cursor at 5 has width 8: seven blanks go in before it, and the tab
  // itself is overwritten as the eighth. Inserting first means that a lack of room leaves the tab
  // as it was.
  const int first = ColumnOf(ec.text, ec.lineStart, offset);
  if (first >= ec.column) return true;
  const int width = NextColumn(first, kTab) - first;
  if (!InsertBytes(ec, offset, std::string(static_cast<std::size_t>(width - 1), ' '))) return false;
  ec.text[offset + static_cast<std::size_t>(width - 1)] = ' ';
  return true;
}

void TypeCharacter(EditControl& ec, std::uint8_t ch) {
  if (ec.column >= kLastCursorColumn) {
    platform::Bell();
    return;
  }
  if (!PadToCursor(ec) || !ExpandTabUnderCursor(ec)) return;
  const std::size_t offset = CursorOffset(ec);
  const bool overwrite = (ec.modes & kModeInsert) == 0 && offset < LineEnd(ec.text, ec.lineStart);
  if (overwrite) {
    ec.text[offset] = static_cast<char>(ch);
    ec.modified = true;
    ++ec.changes;
  } else if (!InsertBytes(ec, offset, std::string(1, static_cast<char>(ch)))) {
    return;
  }
  ec.column = std::min(ColumnOf(ec.text, ec.lineStart, offset + 1), kLastCursorColumn);
  FixLongLine(ec);
}

void NewLine(EditControl& ec) {
  // In overwrite mode Enter just moves to the start of the next line, and on the last line it does
  // nothing.
  if ((ec.modes & kModeInsert) == 0) {
    const std::size_t next = NextLine(ec.text, ec.lineStart);
    if (next != kNone) {
      ec.lineStart = next;
      ec.column = 1;
    }
    return;
  }
  const std::size_t above = ec.lineStart;
  const std::size_t offset = CursorOffset(ec);
  if (!InsertBytes(ec, offset, "\r\n")) return;
  ec.lineStart = offset + 2;
  ec.column = 1;
  // Indents when the line above begins with a blank. From column 1, TabToWordAbove goes under that
  // line's first word: below "    Ann" the cursor lands at column 5.
  if ((ec.modes & kModeIndent) != 0 && above < ec.text.size() && ec.text[above] == ' ') {
    TabToWordAbove(ec);
  }
}

void DeleteWord(EditControl& ec) {
  const std::size_t offset = CursorOffset(ec);
  const std::size_t end = LineEnd(ec.text, ec.lineStart);
  // A blank is a space; a tab is one of the other delimiters.
  std::size_t lastUsed = end;  // just after the last non-blank character
  while (lastUsed > ec.lineStart && ec.text[lastUsed - 1] == ' ') --lastUsed;
  // With nothing but blanks to the right, the deletion takes them and the line end, which joins
  // the next line: "ab  \r\ncd" with the cursor at offset 2 becomes "abcd". The joined line may be
  // too long, hence FixLongLine.
  if (offset >= lastUsed) {
    const std::size_t next = NextLine(ec.text, ec.lineStart);
    if (next != kNone) {
      DeleteBytes(ec, offset, next - offset);
      FixLongLine(ec);
    }
    return;
  }
  const auto ch = static_cast<std::uint8_t>(ec.text[offset]);
  // A delimiter other than a blank is deleted by itself, while blanks go as a run and other
  // characters up to the next delimiter.
  std::size_t stop = offset + 1;
  if (ch == ' ') {
    while (stop < end && ec.text[stop] == ' ') ++stop;
  } else if (!IsDelimiter(ch)) {
    while (stop < end && !IsDelimiter(static_cast<std::uint8_t>(ec.text[stop]))) ++stop;
  }
  DeleteBytes(ec, offset, stop - offset);
}

void DeleteLeft(EditControl& ec) {
  if (ec.column > 1) {
    // To the right of the line's end there is nothing to delete, so the cursor just steps back.
    // With width 3 this holds down to column 5; at column 4 the third character is deleted.
    if (ec.column - 1 > LineWidth(ec.text, ec.lineStart)) {
      --ec.column;
      return;
    }
    const std::size_t offset = OffsetOfColumn(ec.text, ec.lineStart, ec.column - 1);
    // When the character to the left is a tab, the cursor has to jump to the tab's first column,
    // not just one column back.
    const int column = ColumnOf(ec.text, ec.lineStart, offset);
    DeleteBytes(ec, offset, 1);
    ec.column = column;
    return;
  }
  const std::size_t above = PreviousLine(ec.text, ec.lineStart);
  if (above == kNone) return;
  // The join point has to be measured before the deletion, while the line above still ends there.
  const int column = LineWidth(ec.text, above) + 1;
  const std::size_t end = LineEnd(ec.text, above);
  DeleteBytes(ec, end, ec.lineStart - end);
  ec.lineStart = above;
  ec.column = std::min(column, kLastCursorColumn);
  FixLongLine(ec);
}

// A positive count moves down, a negative one up, stopping at the first or last line. The column
// is kept even when the new line is shorter.
void MoveLines(EditControl& ec, long count) {
  for (; count > 0; --count) {
    const std::size_t next = NextLine(ec.text, ec.lineStart);
    if (next == kNone) break;
    ec.lineStart = next;
  }
  for (; count < 0; ++count) {
    const std::size_t above = PreviousLine(ec.text, ec.lineStart);
    if (above == kNone) break;
    ec.lineStart = above;
  }
}

// Skips the rest of the current word, then delimiters and line ends, so it runs on into the next
// line. WordLeft does the reverse and stops at the beginning of a word.
void WordRight(EditControl& ec) {
  std::size_t p = CursorOffset(ec);
  const std::size_t n = ec.text.size();
  while (p < n && !IsDelimiter(static_cast<std::uint8_t>(ec.text[p])) &&
         !IsLineByte(static_cast<std::uint8_t>(ec.text[p]))) {
    ++p;
  }
  while (p < n && (IsDelimiter(static_cast<std::uint8_t>(ec.text[p])) ||
                   IsLineByte(static_cast<std::uint8_t>(ec.text[p])))) {
    ++p;
  }
  SetCursorOffset(ec, p);
}

void WordLeft(EditControl& ec) {
  std::size_t p = CursorOffset(ec);
  auto gap = [&](std::size_t i) {
    const auto ch = static_cast<std::uint8_t>(ec.text[i]);
    return IsDelimiter(ch) || IsLineByte(ch);
  };
  while (p > 0 && gap(p - 1)) --p;
  while (p > 0 && !gap(p - 1)) --p;
  SetCursorOffset(ec, p);
}

void CopyOrMoveBlock(EditControl& ec, bool move) {
  std::size_t begin = 0, end = 0;
  if (!ShownBlock(ec, &begin, &end)) return;
  std::size_t cursor = CursorOffset(ec);
  // The block cannot go into itself; its two edges are allowed as targets.
  if (cursor > begin && cursor < end) return;
  if (!PadToCursor(ec)) return;
  cursor = CursorOffset(ec);
  // The padding may have moved the marks, so the range is read again before the bytes are taken.
  ShownBlock(ec, &begin, &end);
  const std::string bytes = ec.text.substr(begin, end - begin);
  std::size_t at = cursor;
  if (move) {
    DeleteBytes(ec, begin, bytes.size());
    // Once the block is gone, a target behind it lies that much further left: with the block from
    // 10 to 15 and the cursor at 20, the bytes go in at 15.
    if (at > begin) at -= bytes.size();
  }
  if (!InsertBytes(ec, at, bytes)) return;
  // The marks are set to the inserted bytes, so the copy becomes the block, whatever InsertBytes
  // did to the old marks.
  ec.blockBegin = at;
  ec.blockEnd = at + bytes.size();
  ec.beginSet = ec.endSet = true;
  UpdateBlockShown(ec);
  SetCursorOffset(ec, at);
}

void DeleteBlock(EditControl& ec) {
  std::size_t begin = 0, end = 0;
  if (!ShownBlock(ec, &begin, &end)) return;
  std::size_t cursor = CursorOffset(ec);
  const bool lineMoves = ec.lineStart > begin;
  DeleteBytes(ec, begin, end - begin);
  ec.blockBegin = ec.blockEnd = begin;
  UpdateBlockShown(ec);
  if (lineMoves || cursor > begin) {
    // A cursor behind the block moves left by its length, and one inside falls to the block's
    // start. A cursor in front of it needs no change and keeps a column beyond the line's end.
    cursor = cursor >= end ? cursor - (end - begin) : std::min(cursor, begin);
    SetCursorOffset(ec, cursor);
  }
}

// Carries out one command; returns true for ^K D.
bool RunCommand(EditControl& ec, Command command) {
  const int rows = TextRows(ec);
  switch (command) {
    case kNewLine:
      NewLine(ec);
      break;
    case kCharLeft:
      if (ec.column > 1) --ec.column;
      break;
    case kCharRight:
      if (ec.column < kLastCursorColumn) ++ec.column;
      break;
    case kWordLeft:
      WordLeft(ec);
      break;
    case kWordRight:
      WordRight(ec);
      break;
    case kLineUp:
      MoveLines(ec, -1);
      break;
    case kLineDown:
      MoveLines(ec, 1);
      break;
    case kPageUp: {
      const std::size_t before = CursorLineNumber(ec);
      MoveLines(ec, -(rows - 1));
      // The window scrolls by the lines really moved, fewer than rows - 1 near the top, so the
      // cursor keeps its screen row where it can.
      const std::size_t moved = before - CursorLineNumber(ec);
      ec.topLine = ec.topLine > moved ? ec.topLine - moved : 1;
      break;
    }
    case kPageDown: {
      const std::size_t before = CursorLineNumber(ec);
      MoveLines(ec, rows - 1);
      ec.topLine += CursorLineNumber(ec) - before;
      break;
    }
    case kLeftOnLine:
      ec.column = 1;
      break;
    case kRightOnLine:
      ec.column = std::min(LineWidth(ec.text, ec.lineStart) + 1, kLastCursorColumn);
      break;
    case kTopOfScreen:
      ec.lineStart = OffsetOfLine(ec.text, ec.topLine);
      break;
    case kEndOfScreen:
      // rows - 2 matches the lowest cursor row in Redisplay, so the window does not scroll.
      ec.lineStart = OffsetOfLine(ec.text, ec.topLine + static_cast<std::size_t>(rows - 2));
      break;
    case kTopOfFile:
      SetCursorOffset(ec, 0);
      break;
    case kEndOfFile:
      SetCursorOffset(ec, ec.text.size());
      break;
    case kTopOfBlock:
      if (ec.beginSet) SetCursorOffset(ec, ec.blockBegin);
      break;
    case kEndOfBlock:
      if (ec.endSet) SetCursorOffset(ec, ec.blockEnd);
      break;
    case kToggleInsert:
      ec.modes ^= kModeInsert;
      break;
    case kInsertLine:
      // The cursor is not moved: it stays in front of the new line end, unlike after Enter.
      InsertBytes(ec, CursorOffset(ec), "\r\n");
      break;
    case kDeleteLine: {
      const std::size_t next = NextLine(ec.text, ec.lineStart);
      // The last line has no line end and is deleted up to the end of the text. Otherwise
      // lineStart stays valid, as the next line now begins there.
      DeleteBytes(ec, ec.lineStart, (next == kNone ? ec.text.size() : next) - ec.lineStart);
      ec.column = 1;
      break;
    }
    case kDeleteWord:
      DeleteWord(ec);
      break;
    case kDeleteChar: {
      const std::size_t offset = CursorOffset(ec);
      // At the line's end nothing is deleted, so this command does not join lines.
      if (offset < LineEnd(ec.text, ec.lineStart)) DeleteBytes(ec, offset, 1);
      break;
    }
    case kDeleteLeft:
      DeleteLeft(ec);
      break;
    case kBlockBegin:
      ec.blockBegin = CursorOffset(ec);
      // Each mark can be set on its own and in either order; the block appears once both are set
      // and enclose some text.
      ec.beginSet = true;
      UpdateBlockShown(ec);
      break;
    case kBlockEnd:
      ec.blockEnd = CursorOffset(ec);
      ec.endSet = true;
      UpdateBlockShown(ec);
      break;
    case kCopyBlock:
      CopyOrMoveBlock(ec, false);
      break;
    case kMoveBlock:
      CopyOrMoveBlock(ec, true);
      break;
    case kDeleteBlock:
      DeleteBlock(ec);
      break;
    case kReadBlock:
      ReadBlockCommand(ec);
      break;
    case kWriteBlock:
      WriteBlockCommand(ec);
      break;
    case kPrintBlock:
      PrintBlockCommand(ec);
      break;
    case kSaveExit:
      return true;
    case kTabCommand:
      if ((ec.modes & kModeTab) != 0) {
        if (ec.column < kLastCursorColumn && PadToCursor(ec)) {
          const std::size_t offset = CursorOffset(ec);
          if (InsertBytes(ec, offset, "\t")) {
            ec.column = std::min(ColumnOf(ec.text, ec.lineStart, offset + 1), kLastCursorColumn);
            FixLongLine(ec);
          }
        }
      } else {
        TabToWordAbove(ec);
      }
      break;
    case kToggleIndent:
      ec.modes ^= kModeIndent;
      break;
    case kToggleTabs:
      ec.modes ^= kModeTab;
      break;
    case kFind:
      FindCommand(ec);
      break;
    case kReplace:
      ReplaceCommand(ec);
      break;
    case kFindNext:
      FindNextCommand(ec);
      break;
  }
  return false;
}

}  // namespace

int EditRun(EditControl& ec, const PString& pendingKeys) {
  ec.pending = pendingKeys.substr(0, 255);
  ec.numberValid = false;  // the text may have been set from outside
  SetCursorOffset(ec, ec.cursorOffset);
  ec.sequence.clear();
  const std::vector<std::string> exits = ExitEntries(ec);
  int result = 0;
  for (;;) {
    Redisplay(ec);
    KeyCode key = ReadKey(ec);
    const unsigned long changes = ec.changes;
    ec.note.clear();
    if (IsTypedCharacter(key)) {
      TypeCharacter(ec, CharacterOfKey(key));
    } else if (key > 0xFF) {
      screen::Beep();  // a typed character the set lacks: refused
    } else {
      std::string sequence = SequenceBytes(key);
      Match match = MatchSequence(exits, sequence);
      while (match.exitNumber < 0 && match.command < 0 && match.prefix) {
        ec.sequence += KeyName(key);
        Redisplay(ec);
        key = ReadKey(ec);
        // The second key of a two-key command may be a letter in either case
        // or the control key itself.
        if ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z')) key &= 0x1F;
        sequence += SequenceBytes(key);
        match = MatchSequence(exits, sequence);
      }
      ec.sequence.clear();
      if (match.exitNumber >= 0) {
        result = match.exitNumber;
        break;
      }
      if (match.command >= 0 && RunCommand(ec, static_cast<Command>(match.command))) {
        result = kSaveAndExit;
        break;
      }
    }
    if (ec.changes != changes) NoteFreeSpace(ec);
  }
  ec.cursorOffset = CursorOffset(ec);
  Redisplay(ec);
  return result;
}

}  // namespace koru::editor
