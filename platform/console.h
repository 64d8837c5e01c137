// The console: the 80 x 25 cell screen and the keyboard.
//
// The screen is an array of 25 x 80 cells, each a code page 437 character
// byte followed by its attribute byte, in the layout of the PC text screen:
// the cell at column c, row r (from 1) is at byte ((r-1)*80 + (c-1))*2.
// Everything above this layer writes into ScreenCells(); the backend presents
// it. Two backends exist: the terminal (ncursesw), started by StartTerminal,
// and the headless backend used by tests (platform/headless.h), which takes
// keys from a script and a set clock. Until the terminal is started the
// headless backend is in place.
//
// Waiting for a key: an idle wait (the key reader's loop that keeps the clock
// current) should call WaitForKey, which sleeps in the terminal and hands
// control to the test under the headless backend. A loop that only spins on
// KeyWaiting is recognised as idle too (it reads the clock between polls, or
// polls very many times) and is treated the same way, so it neither burns the
// processor nor hangs a test. KeyWaiting alone, polled during long work (Esc
// to cancel printing), never waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/types.h"

namespace koru::platform {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;
constexpr std::size_t kScreenBytes = kScreenRows * kScreenCols * 2;  // 4000

// The cell array (kScreenBytes bytes), valid for the whole run.
std::uint8_t* ScreenCells();

// True when a key is waiting. The terminal backend brings the screen up to
// date (at most every ~50 ms) and checks without blocking.
bool KeyWaiting();
// As KeyWaiting, for work that polls between small steps (the report
// printer between the characters it sends): however often it is called it
// never counts as an idle wait, so it never waits. The terminal looks at its
// input at most every 2 ms, so polling per printed text costs next to nothing.
bool KeyWaitingDuringWork();
// Waits up to milliseconds for a key and returns true when one is waiting.
// The terminal is brought up to date first, and the printer channels are
// closed unless a printer operation holds them (platform/printer.h). Under the headless backend
// this is where a program waiting with an empty key script hands control back to the test (it
// returns true once a key is pressed).
bool WaitForKey(int milliseconds);
// Returns the next key code, waiting for one (the screen is presented first).
KeyCode ReadKeyCode();

// Brings the terminal up to date with ScreenCells() now (only changed cells
// are sent).
void Present();
// Presents at most every ~50 ms; called from long loops.
void PresentIfDue();

// Cursor: shape 0 thick, 1 underline, 2 hidden; position 1-based. The
// terminal shows them with the next present.
void SetCursorShape(int shape);
void SetCursorPosition(int col, int row);
// The shape and position last set.
int GetCursorShape();
void GetCursorPosition(int* col, int* row);

// Rings the bell once (one tone).
void Bell();

// False on a terminal without colours: the monochrome display.
bool HasColours();

// ---- The terminal backend ----

// Starts the terminal backend on the controlling terminal (stdin/stdout):
// raw mode, no echo, the screen cleared, and where the terminal has a Meta
// key, Esc asked for before Alt keys. Returns false with a one-line
// message in *error when there is no terminal (TERM unset, not a tty, or a
// terminal type ncurses cannot drive); the caller prints it and ends.
bool StartTerminal(std::string* error);
// As StartTerminal, on the given streams and terminal type (for example a
// pseudo-terminal). term may be null to use TERM.
bool StartTerminalOn(std::FILE* in, std::FILE* out, const char* term, std::string* error);
// Restores the terminal: the screen cleared, the cursor shown in the
// terminal's own style, the Alt-key modes and the normal mode back. Harmless when the terminal is
// not started.
void StopTerminal();
// True while the terminal backend is started.
bool TerminalActive();

// Bytes written to the terminal since it was started.
std::uint64_t TerminalBytesSent();
// Makes the next Present() send every cell again, as after a resize.
void ForceFullRepaint();

}  // namespace koru::platform
