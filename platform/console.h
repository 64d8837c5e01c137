// The console: the 80 x 25 cell screen and the keyboard.
//
// The screen is an array of 25 x 80 cells, each a code page 437 character
// byte followed by its attribute byte, in the layout of the PC text screen:
// the cell at column c, row r (from 1) is at byte ((r-1)*80 + (c-1))*2.
// Everything above this layer writes into ScreenCells(); the backend presents
// it. Two backends exist: the terminal (ncursesw) and the headless backend
// used by tests, which takes keys from a script and a set clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace koru::platform {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;
constexpr std::size_t kScreenBytes = kScreenRows * kScreenCols * 2;  // 4000

// The cell array (kScreenBytes bytes), valid for the whole run.
std::uint8_t* ScreenCells();

// True when a key is waiting. The terminal backend flushes the screen first
// when it is about to block; never blocks longer than a short poll.
bool KeyWaiting();
// Returns the next key code, waiting for one.
KeyCode ReadKeyCode();

// Brings the terminal up to date with ScreenCells() now (only changed cells
// are sent).
void Present();
// Presents at most every ~50 ms; called from long loops.
void PresentIfDue();

// Cursor: shape 0 thick, 1 underline, 2 hidden; position 1-based.
void SetCursorShape(int shape);
void SetCursorPosition(int col, int row);

// Rings the bell once (one tone).
void Bell();

// False on a terminal without colours: the monochrome display.
bool HasColours();

}  // namespace koru::platform
