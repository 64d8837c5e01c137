// The command line of the koru executable.
//
//   koru                the full-screen program, in the current directory
//   koru --help, -h     the usage on standard output, exit code 0
//   koru --version      the version and the commit it was built from, exit 0
//   koru -C DIR ...     works in DIR instead of the current directory
//   koru export ...     a database's records to a file (exchange/export.h)
//   koru import ...     records from a file into a database (exchange/import.h)
//   koru check [DATABASE...]   checks the databases' files (exchange/check.h)
//   koru backup [DEST]         a backup folder in DEST (exchange/backup.h)
//   koru restore FOLDER        puts a backup back (exchange/backup.h)
//   koru install DIR    puts a copy of the program at DIR/koru, keeping the
//                       settings of the copy there (exit 0; 1 on an error)
//   koru ANYTHING-ELSE  the usage on standard error, exit code 2
//
// The parsing is done with CLI11 and nothing of it shows in this header: the
// subcommands that work without a terminal are added to the parser in
// command_line.cpp, each calling a procedure of its own folder with the
// values it parsed.
#pragma once

namespace koru::shell {

// What the command line asks for.
struct CommandLine {
  bool startProgram = false;  // no arguments: run the full-screen program
  int exitCode = 0;           // otherwise: the exit code, after the work is done
};

// Parses argv and carries out anything that needs no terminal (usage,
// version, the subcommands), printing to standard output and standard error.
// Returns whether to start the full-screen program, or the exit code.
CommandLine RunCommandLine(int argc, char** argv);

}  // namespace koru::shell
