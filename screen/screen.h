// Direct screen output: cells, colour roles, windows and saved areas.
//
// Every character the program shows is written by this module straight into
// the 80 x 25 cell array of the console (platform::ScreenCells()): a cell is
// a code page 437 character byte followed by its attribute byte, the cell at
// column c, row r (both from 1) at byte ((r-1)*80 + (c-1))*2. The module owns
// the display state (Display in globals.h), the frame characters of the
// windows, the two long-lived screen images for pop-up windows and the desk
// accessories, the beep and the program-held insert state.
//
// Callers keep texts and rectangles inside the screen. A write that would
// run past the end of the cell array is cut off there, and cells before the
// start are skipped, so a wrong coordinate can spoil the picture but never
// memory.
//
// ScreenImage, the save area of one rectangle:
// OFFSET  SIZE  DESCRIPTION
//      0  4000  row y of the rectangle at (y-1)*160, its first saved cell at
//               the start of that 160-byte row (the left column is not an
//               offset); rows outside the rectangle are not touched
//   4000     1  left column
//   4001     1  top row
//   4002     1  right column
//   4003     1  bottom row
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "screen/settings.h"

namespace koru::screen {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kRowBytes = kCols * 2;                     // 160
constexpr std::size_t kScreenBytes = kRows * kRowBytes;  // 4000
constexpr std::size_t kImageBytes = kScreenBytes + 4;    // cells + the rectangle

using ScreenImage = std::array<std::uint8_t, kImageBytes>;

// The colour change code of marked text: 0xFF followed by a role number 0-6
// switches the colour of the characters that follow; it takes no column.
constexpr char kColourChange = '\xFF';

// The two-byte code that switches marked text to the colour of role.
inline PString ColourCode(int role) { return PString{kColourChange, static_cast<char>(role)}; }

// Cursor shapes for SetCursor.
constexpr int kCursorThick = 0;
constexpr int kCursorUnderline = 1;
constexpr int kCursorHidden = 2;

// The display state (MonoDisplay, CursorShape, the pop-up and accessory
// images) is Display (globals.h).

// Decides colour or monochrome display from the terminal; on a monochrome
// display the monochrome colour set replaces the settings for the run.
void DetectDisplay();

// ---- Low-level cell access ----

// Writes the characters of text from (col, row) rightwards, each in attr.
void FastWrite(const PString& text, int row, int col, std::uint8_t attr);
// Sets the attribute of count cells from (col, row) rightwards.
void ChangeAttribute(int count, int row, int col, std::uint8_t attr);
// Copies cells (two bytes each) from the screen at a byte offset to buffer.
void MoveFromScreen(std::size_t screenOffset, std::uint8_t* buffer, int cells);
// Copies cells from buffer to the screen at a byte offset.
void MoveToScreen(const std::uint8_t* buffer, std::size_t screenOffset, int cells);
// The cell at (col, row): character in the low byte, attribute in the high.
// A cell outside the screen reads as 0.
std::uint16_t ReadCell(int col, int row);

// ---- Text writers ----

// FastWrite with the arguments in column-first order.
void WriteAt(int col, int row, std::uint8_t attr, const PString& text);
// Writes text that may hold colour change codes, starting in NormC.
void WriteMarked(int col, int row, const PString& text);
// Writes text with A-Z and ':' in capsAttr and every other character in
// otherAttr: the look of the menu bar.
void WriteMenuRow(int col, int row, std::uint8_t otherAttr, std::uint8_t capsAttr,
                  const PString& text);
// Writes ch in count rows from (col, row) downwards.
void WriteDown(int col, int row, int count, std::uint8_t attr, char ch);
// Sets the attribute of every cell of the rectangle.
void PaintAttribute(int col1, int row1, int col2, int row2, std::uint8_t attr);

// ---- Windows and areas ----

// The pieces of a frame in code page 437: a rule's ends are the pieces that
// join a single rule across the frame to its sides.
struct FramePieces {
  char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical, ruleLeft, ruleRight;
};
inline constexpr FramePieces kSingleFrame = {'\xDA', '\xBF', '\xC0', '\xD9',
                                             '\xC4', '\xB3', '\xC3', '\xB4'};
inline constexpr FramePieces kDoubleFrame = {'\xC9', '\xBB', '\xC8', '\xBC',
                                             '\xCD', '\xBA', '\xC7', '\xB6'};

// lines 0 clears the rectangle to blanks in attr; +1 moves its contents down
// a row and blanks the top row; -1 moves them up and blanks the bottom row.
void ScrollWindow(int col1, int row1, int col2, int row2, std::uint8_t attr, int lines);
// Clears the rectangle in attr and draws a window: style 0 no frame, 1 and 3
// single lines, 2 and 4 double lines; ruleRow > 0 draws a single rule across
// row row1 + ruleRow; the title goes into the top border (styles 1, 2), onto
// the first inner row (3, 4) or at the top left corner (0).
void DrawBox(int col1, int row1, int col2, int row2, std::uint8_t attr, int style, int ruleRow,
             const PString& title);
// Saves the rectangle into image, with its corners in bytes 4000-4003.
void SaveRegion(int col1, int row1, int col2, int row2, ScreenImage& image);
// Puts back the rectangle saved in image where it came from.
void RestoreRegion(const ScreenImage& image);
// Copies count whole rows from firstRow on into buffer (160 bytes a row).
// REQUIRES: buffer is set when count > 0. It must hold count * 160 bytes,
// which the pointer does not show (the sanitizer builds catch a short one).
void SaveRows(int firstRow, int count, std::uint8_t* buffer);
// Copies count whole rows from buffer back to the screen from firstRow on.
void RestoreRows(int firstRow, int count, const std::uint8_t* buffer);

// ---- Cursor, sound and machine state ----

// Sets the cursor shape (0 thick, 1 underline, 2 hidden) and remembers it in
// CursorShape.
void SetCursor(int shape);
// One tone when the Beeper setting is on; otherwise nothing.
void Beep();
// The insert state, held by the program; on at start-up.
bool InsertActive();
void SetInsertActive(bool on);
// The system version as major * 256 + minor; reports 5.0, so every feature
// that needs version 3 or later is available.
int DosVersion();

}  // namespace koru::screen
