// The screen layer's process-wide state, in one place.
//
// Four structures hold what the screen modules keep between calls and share
// with the rest of the program; each names who writes it. Arrays are indexed
// from 1 and element 0 is unused. The layer's other two shared objects sit
// with their own types: Settings (settings.h), the colours and texts the
// setup screen edits, and Hooks (hooks.h), the upward calls the shell fills
// in. Two flags no other module sees stay private to theirs: the insert
// state (screen.cpp) and the critical-error handler it replaced
// (messages.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"
#include "screen/screen.h"

namespace koru::screen {

constexpr int kMaxContext = 127;  // the highest menu or command context
constexpr int kMaxMenuItems = 12;
constexpr int kMaxOptionItems = 15;
constexpr int kMaxGridItems = 255;

// The display. DetectDisplay (screen.h) writes MonoDisplay and SnowCheck at
// start-up and SetCursor writes CursorShape; the shell's start-up points the
// two images at the buffers it allocates (null until then).
struct DisplayState {
  bool MonoDisplay = false;               // the terminal has no colours
  bool SnowCheck = false;                 // always false here: no retrace wait is needed
  int CursorShape = kCursorHidden;        // the shape last passed to SetCursor
  ScreenImage* PopupImage = nullptr;      // saved area under pop-up windows
  ScreenImage* AccessoryImage = nullptr;  // saved area under the desk accessories
};
extern DisplayState Display;

// The menus. The menu module (menus.h) writes all of it: ShowCommandArea the
// lines and the help texts, MenuMove and MenuKeyPressed the highlight and
// the choice, the pickers their own title and names.
struct MenuState {
  PString MenuLine1;  // row 22 of the current menu or command context
  PString MenuLine2;  // row 23
  // The explanation of each item of the current menu, in item order.
  std::array<PString, kMaxMenuItems + 1> MenuHelp;
  int MenuContext = 1;  // the menu on screen (1-4), kMainMenu at start-up
  // The highlighted item of each menu context, kept for the whole run.
  std::array<std::uint8_t, kMaxContext + 1> MenuItem{};
  int MenuChoice = 0;  // the item chosen in the current menu; 0 while none is
  // Title and items of the option list on display (PickFromList), up to 40 each.
  PString OptionTitle;
  std::array<PString, kMaxOptionItems + 1> OptionItems;
  // Names of the next grid picker (PickFromGrid), up to 15 each.
  std::array<PString, kMaxGridItems + 1> GridItems;
};
extern MenuState Menu;

// The clock. WaitKey (keys.h) writes it each time it redraws the title-row
// clock; the rest of the program reads it as its notion of today and now.
struct ClockState {
  PString ClockText;  // "MM/DD/YYYY  hh:mmx" (18 characters)
  PString TodayText;  // MM/DD/YYYY
  PString NowText;    // hh:mma or hh:mmp
};
extern ClockState Clock;

// The error state, all 0 at start-up. The critical-error handler and
// CheckIOError (messages.h) write it; a caller that wants an engine fault
// reported by CheckIOError sets EngineError.
struct ErrorState {
  int CriticalError = 0;  // the last critical error the user aborted; 0 after Retry
  // An error of the record and index file layer (194-199) or a file code the
  // engine wants reported; 0 when none.
  int EngineError = 0;
  // The result of the last CheckIOError: 0, a file error code * 256, or the
  // critical-error code.
  int LastIOError = 0;
};
extern ErrorState Errors;

}  // namespace koru::screen
