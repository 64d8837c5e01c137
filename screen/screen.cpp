#include "screen/screen.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/console.h"
#include "screen/globals.h"

namespace koru::screen {

namespace {

// InScreen tests offsets against this module's size while the memory belongs to the platform, so
// the bounds test holds only if both sizes agree.
static_assert(kScreenBytes == platform::kScreenBytes, "screen and console disagree on size");

bool insertActive = true;

// Frame pieces indexed by line style 1 (single) and 2 (double).
constexpr FramePieces kFrames[3] = {{}, kSingleFrame, kDoubleFrame};
constexpr char kSingleHorizontal = kSingleFrame.horizontal;

std::uint8_t* Cells() { return platform::ScreenCells(); }

// Byte offset of the cell at (col, row); negative before the screen.
long CellOffset(int col, int row) { return (static_cast<long>(row - 1) * kCols + (col - 1)) * 2; }

// Both bytes of the cell must fit: offset 3998 passes and 4000 fails. The signed type lets the
// negative offsets of CellOffset be refused here too.
bool InScreen(long offset) { return offset >= 0 && offset + 1 < static_cast<long>(kScreenBytes); }

void PutCell(long offset, std::uint8_t ch, std::uint8_t attr) {
  if (!InScreen(offset)) return;
  Cells()[offset] = ch;
  Cells()[offset + 1] = attr;
}

// Rows first..last of a rectangle, cut to the screen; the saved width cut so
// that a row never runs past its 160 bytes.
struct Span {
  int col1, row1, row2, cells;
};
// Columns 70 to 90 give col1 70 and cells 80 - 70 + 1 = 11. A rectangle wholly off the screen ends
// with cells 0 or row1 > row2, which callers treat as empty.
Span ClipRect(int col1, int row1, int col2, int row2) {
  Span s{};
  s.col1 = std::max(col1, 1);
  s.row1 = std::max(row1, 1);
  s.row2 = std::min(row2, kRows);
  s.cells = std::min(col2, kCols) - s.col1 + 1;
  if (s.cells < 0) s.cells = 0;
  return s;
}

}  // namespace

void DetectDisplay() {
  Display.MonoDisplay = !platform::HasColours();
  Display.SnowCheck = false;
  if (Display.MonoDisplay) ApplyMonochromeColours();
}

// ---- Low-level cell access ----

void FastWrite(const PString& text, int row, int col, std::uint8_t attr) {
  long offset = CellOffset(col, row);
  for (unsigned char ch : text) {
    PutCell(offset, ch, attr);
    offset += 2;
  }
}

void ChangeAttribute(int count, int row, int col, std::uint8_t attr) {
  long offset = CellOffset(col, row);
  for (int i = 0; i < count; ++i, offset += 2) {
    if (InScreen(offset)) Cells()[offset + 1] = attr;
  }
}

void MoveFromScreen(std::size_t screenOffset, std::uint8_t* buffer, int cells) {
  // A negative cell offset cast to size_t becomes a huge number, so this test refuses it as well.
  if (cells <= 0 || screenOffset >= kScreenBytes) return;
  // Ten cells at offset 3990 ask for 20 bytes, but 4000 - 3990 = 10 are copied; the rest of the
  // buffer keeps its old contents.
  std::size_t bytes =
      std::min<std::size_t>(static_cast<std::size_t>(cells) * 2, kScreenBytes - screenOffset);
  std::memcpy(buffer, Cells() + screenOffset, bytes);
}

void MoveToScreen(const std::uint8_t* buffer, std::size_t screenOffset, int cells) {
  if (cells <= 0 || screenOffset >= kScreenBytes) return;
  std::size_t bytes =
      std::min<std::size_t>(static_cast<std::size_t>(cells) * 2, kScreenBytes - screenOffset);
  std::memcpy(Cells() + screenOffset, buffer, bytes);
}

std::uint16_t ReadCell(int col, int row) {
  long offset = CellOffset(col, row);
  if (!InScreen(offset)) return 0;
  return static_cast<std::uint16_t>(Cells()[offset] | (Cells()[offset + 1] << 8));
}

// ---- Text writers ----

void WriteAt(int col, int row, std::uint8_t attr, const PString& text) {
  FastWrite(text, row, col, attr);
}

void WriteMarked(int col, int row, const PString& text) {
  if (text.find(kColourChange) == PString::npos) {
    FastWrite(text, row, col, Settings.NormC);
    return;
  }
  std::uint8_t attr = Settings.NormC;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == kColourChange) {
      if (pos + 1 >= text.size()) return;  // a code with no role byte
      attr = RoleAttr(static_cast<unsigned char>(text[pos + 1]));
      pos += 2;
      if (pos >= text.size()) return;  // a code with nothing after it
    }
    PutCell(CellOffset(col, row), static_cast<unsigned char>(text[pos]), attr);
    ++col;
    ++pos;
  }
}

void WriteMenuRow(int col, int row, std::uint8_t otherAttr, std::uint8_t capsAttr,
                  const PString& text) {
  long offset = CellOffset(col, row);
  for (unsigned char ch : text) {
    // The test covers plain A-Z, so accented capitals of the code page get otherAttr, as do digits
    // and blanks.
    bool caps = (ch >= 'A' && ch <= 'Z') || ch == ':';
    PutCell(offset, ch, caps ? capsAttr : otherAttr);
    offset += 2;
  }
}

void WriteDown(int col, int row, int count, std::uint8_t attr, char ch) {
  // A zero or negative count writes nothing, which DrawBox relies on for boxes of two rows or
  // fewer.
  for (int i = 0; i < count; ++i) {
    PutCell(CellOffset(col, row + i), static_cast<unsigned char>(ch), attr);
  }
}

void PaintAttribute(int col1, int row1, int col2, int row2, std::uint8_t attr) {
  for (int row = row1; row <= row2; ++row) {
    ChangeAttribute(col2 - col1 + 1, row, col1, attr);
  }
}

// ---- Windows and areas ----

void ScrollWindow(int col1, int row1, int col2, int row2, std::uint8_t attr, int lines) {
  Span s = ClipRect(col1, row1, col2, row2);
  // rowStart below does no bounds test of its own, so empty spans must leave here before a pointer
  // is formed.
  if (s.cells == 0 || s.row1 > s.row2) return;
  int height = s.row2 - s.row1 + 1;
  int shift = lines < 0 ? -lines : lines;
  if (shift == 0 || shift >= height) shift = height;  // clear the whole window
  std::size_t bytes = static_cast<std::size_t>(s.cells) * 2;
  auto rowStart = [&](int row) { return Cells() + CellOffset(s.col1, row); };
  if (shift < height) {
    if (lines > 0) {
      // Moving down runs from the bottom up, so a row is read before it is overwritten: in rows 4
      // to 20 with shift 1, row 20 takes 19 first and row 5 takes 4 last. Moving up needs the
      // opposite order.
      for (int row = s.row2; row >= s.row1 + shift; --row) {
        std::memmove(rowStart(row), rowStart(row - shift), bytes);
      }
    } else {
      for (int row = s.row1; row + shift <= s.row2; ++row) {
        std::memmove(rowStart(row), rowStart(row + shift), bytes);
      }
    }
  }
  int blankFirst = s.row1;
  int blankLast = s.row2;
  if (shift < height && lines > 0) blankLast = s.row1 + shift - 1;
  if (shift < height && lines < 0) blankFirst = s.row2 - shift + 1;
  for (int row = blankFirst; row <= blankLast; ++row) {
    std::uint8_t* cell = rowStart(row);
    for (int i = 0; i < s.cells; ++i) {
      cell[2 * i] = ' ';
      cell[2 * i + 1] = attr;
    }
  }
}

void DrawBox(int col1, int row1, int col2, int row2, std::uint8_t attr, int style, int ruleRow,
             const PString& title) {
  // The clear has to come first, since it would wipe out the frame and title.
  ScrollWindow(col1, row1, col2, row2, attr, 0);
  if (style > 0) {
    int line = (style == 3 || style == 4) ? style - 2 : style;
    if (line < 1 || line > 2) line = 1;
    const FramePieces& f = kFrames[line];
    int width = col2 - col1 + 1;
    // A box one column wide gives -1 here, and a negative count must not reach the string
    // constructor, which would take it as a huge length.
    int inner = std::max(width - 2, 0);
    FastWrite(f.topLeft + PString(inner, f.horizontal) + f.topRight, row1, col1, attr);
    WriteDown(col1, row1 + 1, row2 - row1 - 1, attr, f.vertical);
    WriteDown(col2, row1 + 1, row2 - row1 - 1, attr, f.vertical);
    FastWrite(f.bottomLeft + PString(inner, f.horizontal) + f.bottomRight, row2, col1, attr);
    if (ruleRow > 0) {
      // Drawn after the sides, so that the end pieces of the rule replace the vertical pieces on
      // that row.
      FastWrite(f.ruleLeft + PString(inner, kSingleHorizontal) + f.ruleRight, row1 + ruleRow, col1,
                attr);
    }
  }
  // The title is not cut to the box; a longer one runs over the right side, so its length is the
  // caller's duty.
  if (!title.empty()) {
    if (style == 0) {
      FastWrite(title, row1, col1, attr);
    } else if (style == 1 || style == 2) {
      FastWrite(" " + title + " ", row1, col1 + 2, attr);
    } else {
      FastWrite(title, row1 + 1, col1 + 2, attr);
    }
  }
}

void SaveRegion(int col1, int row1, int col2, int row2, ScreenImage& image) {
  Span s = ClipRect(col1, row1, col2, row2);
  for (int row = s.row1; row <= s.row2; ++row) {
    MoveFromScreen(static_cast<std::size_t>(CellOffset(s.col1, row)),
                   image.data() + (row - 1) * kRowBytes, s.cells);
  }
  // The corners are stored as passed, not as clipped. RestoreRegion clips them again and reaches
  // the same span as long as each fits in a byte.
  image[kScreenBytes + 0] = static_cast<std::uint8_t>(col1);
  image[kScreenBytes + 1] = static_cast<std::uint8_t>(row1);
  image[kScreenBytes + 2] = static_cast<std::uint8_t>(col2);
  image[kScreenBytes + 3] = static_cast<std::uint8_t>(row2);
}

void RestoreRegion(const ScreenImage& image) {
  // An image still filled with zeros has corners 0, 0, 0, 0, which clip to an empty span, so
  // nothing is drawn.
  Span s = ClipRect(image[kScreenBytes + 0], image[kScreenBytes + 1], image[kScreenBytes + 2],
                    image[kScreenBytes + 3]);
  for (int row = s.row1; row <= s.row2; ++row) {
    MoveToScreen(image.data() + (row - 1) * kRowBytes,
                 static_cast<std::size_t>(CellOffset(s.col1, row)), s.cells);
  }
}

void SaveRows(int firstRow, int count, std::uint8_t* buffer) {
  assert(count <= 0 || buffer != nullptr);
  for (int i = 0; i < count; ++i) {
    int row = firstRow + i;
    if (row < 1 || row > kRows) continue;
    MoveFromScreen(static_cast<std::size_t>(CellOffset(1, row)), buffer + i * kRowBytes, kCols);
  }
}

void RestoreRows(int firstRow, int count, const std::uint8_t* buffer) {
  for (int i = 0; i < count; ++i) {
    int row = firstRow + i;
    if (row < 1 || row > kRows) continue;
    MoveToScreen(buffer + i * kRowBytes, static_cast<std::size_t>(CellOffset(1, row)), kCols);
  }
}

// ---- Cursor, sound and machine state ----

void SetCursor(int shape) {
  Display.CursorShape = shape;
  platform::SetCursorShape(shape);
}

void Beep() {
  if (Settings.Beeper != 0) platform::Bell();
}

bool InsertActive() { return insertActive; }

void SetInsertActive(bool on) { insertActive = on; }

int DosVersion() { return 5 * 256 + 0; }

}  // namespace koru::screen
