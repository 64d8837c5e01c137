// The message line, the help line and the program's error reporting.
//
// Row 24 is the message line: messages, press-any-key messages and yes/no
// questions appear there over whatever the row held, which is put back
// afterwards. Row 25 is the help line. File errors are collected in one
// place, CheckIOError, which turns the pending error code into a text of the
// error table and can report it. Device faults (drive not ready, write
// protect, printer out of paper) reach the program's critical-error handler,
// which asks Abort or Retry on the message line and leaves its verdict in
// CriticalError.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "screen/globals.h"

namespace koru::screen {

// The critical-error code kept for an aborted write-protect error. Its DOS
// code is 0, which would read as "no critical error". 0x80 can be told from
// every other critical-error code (0-13) and from every file error code,
// which CheckIOError shifts by 8 bits (0x100 would read as code 1).
constexpr int kWriteProtectAborted = 0x80;

// The error state (CriticalError, EngineError, LastIOError) is Errors
// (globals.h).

// Writes " " + text, padded to 80 columns, on row 25 in HelpC.
void ShowHelpLine(const PString& text);
// Writes " " + text, padded to 80 columns, on row 24 in attr.
void ShowMessage(std::uint8_t attr, const PString& text);
// Shows text + " (press any key)" on row 24 in ErrorC, beeps, waits for any
// key and puts row 24 and the cursor back.
void PressAnyKey(const PString& text);
// Shows text + " (Y/N)" on row 24 in ErrorC, beeps, waits for Y, N or Esc
// (other keys beep) and puts row 24 back; true for Y or y.
bool AskYesNo(const PString& text);

// The error table text for a file, engine or run-time error code.
PString ErrorText(int code);
// The critical-error text for a DOS critical-error code.
PString CriticalErrorText(int code);

// Collects the pending file error (file layer, EngineError or an aborted
// critical error) and clears it; with report, shows "Error: " + its text with
// PressAnyKey (not for an aborted critical error, which the user has seen).
// Returns true when an error was pending.
bool CheckIOError(bool report);
// Returns the file layer's pending error code and clears it.
int ClearIOResult();

// Installs the critical-error handler and clears the three error globals;
// removes it again, putting back the handler that was there before.
void InstallCriticalHandler();
void RemoveCriticalHandler();

// The critical-error handler itself: shows the Abort/Retry prompt for a DOS
// critical-error code on a disk (device empty) or for a device that does not
// respond ("LPT1"), and returns true for Retry. On Abort, CriticalError holds
// the code (kWriteProtectAborted for write protect).
bool CriticalErrorHandler(int code, const std::string& device);

}  // namespace koru::screen
