// The one place where the folders are wired together.
//
// Lower folders call upward only through their hooks structures
// (screen/hooks.h, dbengine/hooks.h, workbench/hooks.h, and those of the
// folders above them). InstallHooks fills in every one of them with the
// procedures of the folders above; the program calls it once at start-up,
// and tests that need the whole program's behaviour call it too. Nothing else
// assigns a hook outside tests.
//
// The platform takes its two upward calls by registration: the exit
// procedure (platform::SetExitProcedure) and the handler that asks Abort or
// Retry after a failed disk or printer call (platform::SetCriticalHandler).
// Both are installed from here too, by the two Install calls below, which
// InitScreenServices makes at its start and once the pop-up images are
// there. The engine's fatal-error hook is the one upward call within a
// folder: dbengine's database layer gives the record layer below it
// CloseDatabase (InitDatabaseLayer).
#pragma once

namespace koru::shell {

// Sets every hooks structure of the program to the procedures that serve it.
// Safe to call more than once.
void InstallHooks();

// Makes RestoreOnExit the platform's exit procedure: however the run ends,
// the open database and every stored file are closed and the terminal is
// given back.
void InstallExitProcedure();

// Makes the screen's Abort/Retry prompt the platform's critical-error
// handler (screen::InstallCriticalHandler keeps the one before it for
// RestoreOnExit to put back, and clears the error codes).
void InstallCriticalErrorPrompt();

}  // namespace koru::shell
