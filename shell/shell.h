// The program's entry and top level: start-up, the start-up screen, the
// main menu and the exit procedure.
//
// RunProgram brings the services up in a fixed order (the settings from the
// program file, the screen and keyboard services, the database engine's
// start-up), then runs the main menu until Quit. Each main-menu item hands
// control to one subsystem; when it returns, the start-up screen and the
// menu are painted again. Every end of the program - Quit, a fatal error,
// the memory stop, SIGTERM or SIGHUP - runs RestoreOnExit, which closes the
// open database and gives the terminal back as it was found.
//
// The module owns the start-up state: StartDirectory, StartDrive and the two
// long-lived screen images behind screen::Display.PopupImage and
// screen::Display.AccessoryImage.
#pragma once

#include "platform/types.h"

namespace koru::shell {

// The directory the program was started in (its real path) and the drive
// letter the database utilities name ('C').
extern PString StartDirectory;
extern char StartDrive;

// Main-menu item numbers, as the menu bar leaves them in MenuChoice.
enum MainMenuItem {
  kItemAccount = 1,
  kItemEditor,
  kItemFinance,
  kItemHomework,
  kItemInsurance,
  kItemLabels,
  kItemPhonebook,
  kItemRecords,
  kItemSetup,
  kItemUtility,
  kItemVehicle,
  kItemQuit,
};

// Runs the whole program: start-up, then the main menu. Ends through
// platform::EndProgram; the return value is never reached in a normal run.
int RunProgram();

// Copies the settings block of the program file into screen::Settings.
void LoadProgramSettings();

// Starts the screen and keyboard services: exit procedure, display
// detection, the two screen images (or the insufficient-memory stop), the
// critical-error handler, a cleared screen, hidden cursor, insert on, the
// start directory, the menu state and the accessories' state.
void InitScreenServices();

// Paints rows 1-21: the title row with the clock, and the start-up box with
// the information text and the accessory summary.
void ShowStartScreen();

// The main menu loop; leaves only through Quit, which ends the program.
void MainMenu();

// Acts on one main-menu choice (1-12) and returns when the item is done.
// Quit ends the program with exit code 0.
void RunMainMenuItem(int item);

// The Utility lists: UTILITY OPTIONS, then DATABASE FIXUP; Esc in either
// returns without action.
void UtilityMenu();

// The exit procedure: closes the open database, releases the screen images,
// clears the screen, shows the cursor and removes the critical-error
// handler. Runs once per start-up, however the program ends.
void RestoreOnExit();

}  // namespace koru::shell
