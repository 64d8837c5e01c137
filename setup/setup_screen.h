// The setup screen: the user's colours, beeper, hour chime, printer type,
// label port and return address.
//
// One full screen of 16 fields. The seven colours are chosen with Left and
// Right while a sample box shows them live (on a terminal without colours
// they cannot be changed); the other settings are ordinary fields of the
// field editor. The screen edits a working copy of the settings held in the
// engine's CurrentRecord; F10 puts it into force for the run and saves it
// into the program file (settings_file.h), Esc leaves everything as it was.
//
// The working copy, at the offsets of screen::SettingsBlock:
//
//   FIELD  NAME      TYPE  WIDTH  COLUMN  ROW   OFFSET  SIZE  ACCEPTS
//    1-7   BackC ..  H      2     18      5-11  0-6      1    hex digits
//          HelpC
//      8   Beeper    Y      1     19      14    7        1    Y N y n
//      9   Chime     Y      1     19      15    8        1    Y N y n
//     10   DefPrt    B      1     19      17    9        1    1-3
//     11   DefLPort  B      1     38      17    10       1    1-2
//  12-16   DefRAdd1  A     30     47      5-9   11 + 31k 31   32-126
//          .. DefRAdd5
#pragma once

#include "platform/types.h"

namespace koru::setup {

constexpr int kSetupFields = 16;
constexpr int kColourFields = 7;  // fields 1-7
constexpr char kMonoNotice[] = "(NO COLOR SELECTION ON MONO)";

// The whole setup dialogue; returns to the main menu.
// REQUIRES: the database layer is started (the engine's record buffers).
void SetupScreen();

// Chooses the colour of colour field 1-7 of the working copy with Left and
// Right; returns the key that ended it (Enter, Esc, F10, Up or Down).
KeyCode SelectColour(int field);

// Paints the sample box from the working copy's colours.
void ShowColourSample();

// The lowest and highest value Left and Right step through on colour field
// 1-7, given the working copy's background colour backC.
void ColourRange(int field, int backC, int& lowest, int& highest);

}  // namespace koru::setup
