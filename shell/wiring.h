// The one place where the folders are wired together.
//
// Lower folders call upward only through their hooks structures
// (screen/hooks.h, dbengine/hooks.h, workbench/hooks.h, and those of the
// folders above them). InstallHooks fills in every one of them with the
// procedures of the folders above; the program calls it once at start-up,
// and tests that need the whole program's behaviour call it too. Nothing else
// assigns a hook outside tests.
#pragma once

namespace koru::shell {

// Sets every hooks structure of the program to the procedures that serve it.
// Safe to call more than once.
void InstallHooks();

}  // namespace koru::shell
