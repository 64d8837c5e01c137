// The command line: CLI11 builds the usage and parses the arguments.
#include "shell/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "shell/build_info.h"

namespace koru::shell {
namespace {

constexpr int kExitUsage = 2;

const char* const kDescription =
    "koru - a keyboard-driven home manager for one person at a terminal.\n"
    "Started without arguments it runs full-screen in a terminal of at least\n"
    "80 x 25; the current directory holds its database files (KORU*.DB,\n"
    "KORU*.DBD, key files), the standard entries and the letters.";

const char* const kFooter =
    "\nEnvironment:\n"
    "  KORU_LPT1, KORU_LPT2  where the two printer channels print: a file or\n"
    "                        device path, or '|command' to pipe to a command;\n"
    "                        unset, LPT1.PRN / LPT2.PRN in the current directory\n"
    "\nExit codes:\n"
    "  0  done\n"
    "  1  an error (no terminal, a file that could not be used ...)\n"
    "  2  a usage error";

std::string VersionText() {
  return std::string("koru ") + kBuildVersion + " (commit " + kBuildCommit + ")";
}

}  // namespace

CommandLine RunCommandLine(int argc, char** argv) {
  CommandLine result;
  if (argc <= 1) {
    result.startProgram = true;
    return result;
  }
  CLI::App app{kDescription, "koru"};
  app.footer(kFooter);
  // -C DIR may stand before or after a subcommand: subcommands fall through
  // to the options of the whole command.
  std::string directory;
  app.add_option("-C", directory,
                 "Work in DIR (holding the database files) instead of the current directory")
      ->option_text("DIR");
  app.fallthrough();
  app.set_version_flag("--version", VersionText(),
                       "Print the version and the commit it was built from");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return result;
  } catch (const CLI::CallForVersion&) {
    std::cout << VersionText() << '\n';
    return result;
  } catch (const CLI::ParseError& error) {
    std::cerr << "koru: " << error.what() << "\n\n" << app.help();
    result.exitCode = kExitUsage;
    return result;
  }
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    std::cerr << "koru: cannot work in " << directory << ": " << std::strerror(errno) << '\n';
    result.exitCode = 1;
    return result;
  }
  // Options alone, without a subcommand, start the program.
  result.startProgram = true;
  return result;
}

}  // namespace koru::shell
