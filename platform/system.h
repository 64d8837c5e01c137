// The machine around the program: memory and disk figures, the current
// directory, and the end of the program.
//
// The program ends only through EndProgram, which first runs the exit
// procedure the shell installs (it closes the open database and restores the
// terminal). SIGTERM and SIGHUP end the program the same way once the
// terminal backend is started. Under the headless backend EndProgram throws
// ProgramEnded instead of ending the process, so a test can look at the
// screen and the files afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace koru::platform {

// Thrown by EndProgram under the headless backend, and by a key wait when the
// test's key script is exhausted (keysExhausted). Deliberately not a
// std::exception, so no catch of those swallows it.
struct ProgramEnded {
  int code = 0;
  bool keysExhausted = false;
};

// The largest block of memory the program may take: plenty on Linux, unless
// a test lowered it.
std::size_t LargestFreeBlock();
// Makes LargestFreeBlock() report bytes (0 puts the real figure back).
void SetLargestFreeBlockForTest(std::size_t bytes);

// Free bytes on the disk of the current directory (statvfs); 0 when it
// cannot be read.
std::uint64_t FreeDiskSpace();
// As FreeDiskSpace, for figures shown on the screen: read at most once per
// frame of the console (a key, a full present, or 50 ms of work).
std::uint64_t FreeDiskSpaceShown();
// Makes FreeDiskSpace() report bytes (UINT64_MAX puts the real figure back).
void SetFreeDiskSpaceForTest(std::uint64_t bytes);

// The real path of the current directory ("" when it cannot be read).
std::string CurrentDirectory();

// The value of the environment variable name ("" when it is not set).
std::string GetEnvironment(const std::string& name);

// Installs the procedure that runs once when the program ends (null for
// none). Installing resets the "has run" mark.
void SetExitProcedure(void (*procedure)());
// Runs the exit procedure if it has not run yet.
void RunExitProcedure();

// Ends the program with exit code code: runs the exit procedure once,
// restores the terminal and ends the process. Under the headless backend it
// throws ProgramEnded{code} instead.
[[noreturn]] void EndProgram(int code);

}  // namespace koru::platform
