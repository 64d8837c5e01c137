// The database a subcommand works on, opened without a screen.
//
// The subcommands run without a terminal: the engine's messages, which the
// full-screen program shows on the message line and waits on, have no one
// to answer them. So a subcommand checks for itself what would make the
// engine ask (a missing definition or data file), opens the database only
// when nothing needs asking, and runs inside RunWithoutScreen, which turns
// any message the engine still shows (a damaged file, a fatal database
// error) into an error line instead of a wait.
#pragma once

#include <functional>
#include <string>

namespace koru::exchange {

// Exit codes of the subcommands.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints "koru: " + text on standard error.
void ReportError(const std::string& text);

// Brings up what the engine needs (settings, record and database layers)
// and runs body, returning its exit code. When the engine shows a message
// and would wait for a key, or ends the program, the run stops there: the
// message is reported as an error and the result is kExitFailed.
int RunWithoutScreen(const std::function<int()>& body);

// How OpenForExchange found the database.
enum class OpenResult {
  kOpen,        // loaded and open
  kNotCreated,  // its data file is missing (and create was false)
  kFailed,      // an error, already reported
};

// Loads the definition of database 1-7 from the working directory and opens
// its files; with create, a database whose data file is missing is created
// first. REQUIRES: inside RunWithoutScreen.
OpenResult OpenForExchange(int database, bool create);

// Closes the open database, if any.
void CloseForExchange();

}  // namespace koru::exchange
