// The database a subcommand works on, opened without a screen.
//
// The subcommands run without a terminal: the engine's messages, which the
// full-screen program shows on the message line and waits on, have no one
// to answer them. So a subcommand checks for itself what would make the
// engine ask (a missing definition or data file), opens the database only
// when nothing needs asking, and runs inside RunWithoutScreen, which turns
// any message the engine still shows (a damaged file, a fatal database
// error) into an error line instead of a wait. Every database it works on is
// claimed first, so another copy of the program cannot change its files in
// the meantime; a database in use by another copy is an error.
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
// and runs body, returning its exit code; the claims taken on the way are
// let go at the end. When the engine shows a message
// and would wait for a key, or ends the program, the run stops there: the
// message is reported as an error and the result is kExitFailed.
int RunWithoutScreen(const std::function<int()>& body);

// True while RunWithoutScreen runs its body.
bool InsideRunWithoutScreen();

// How OpenForExchange found the database.
enum class OpenResult {
  kOpen,        // loaded and open
  kNotCreated,  // its data file is missing (and create was false)
  kFailed,      // an error, already reported
};

// Claims database 1-7 for this process (dbengine/database_claim.h) until
// RunWithoutScreen ends; a claim already held is kept. False after
// reporting "Database NAME.DB is in use by another copy of the program", or
// the error of its lock file. REQUIRES: inside RunWithoutScreen.
bool ClaimForExchange(int database);

// What OpenForExchange does with a database whose files are missing.
enum class Missing {
  kReport,          // kNotCreated, nothing claimed or loaded
  kLoadDefinition,  // kNotCreated with the database claimed and its
                    // definition loaded (to check rows, or to build it)
};

// Claims database 1-7 (ClaimForExchange), loads its definition from the
// working directory and opens its files; a database whose data file is
// missing is not created here but handled as `missing` says. REQUIRES:
// inside RunWithoutScreen.
OpenResult OpenForExchange(int database, Missing missing);

// Closes the open database, if any.
void CloseForExchange();

}  // namespace koru::exchange
