// The command line: CLI11 builds the usage and parses the arguments.
#include "shell/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/program_file.h"
#include "shell/build_info.h"

namespace koru::shell {
namespace {

constexpr int kExitUsage = 2;

const char* const kDescription =
    "koru - a keyboard-driven home manager for one person at a terminal.\n"
    "Started without arguments it runs full-screen in a terminal of at least\n"
    "80 x 25; the current directory holds its database files (KORU*.DB,\n"
    "KORU*.DBD, key files), the standard entries and the letters. Two copies\n"
    "may run there at once; each database is open in one of them at a time.";

const char* const kFooter =
    "\nEnvironment:\n"
    "  KORU_LPT1, KORU_LPT2  where the two printer channels print: a file or\n"
    "                        device path, or '|command' to pipe to a command;\n"
    "                        unset, LPT1.PRN / LPT2.PRN in the current directory\n"
    "\nExit codes:\n"
    "  0  done\n"
    "  1  an error (no terminal, a file that could not be used, a database in\n"
    "     use by another copy of the program ...)\n"
    "  2  a usage error";

std::string VersionText() {
  return std::string("koru ") + kBuildVersion + " (commit " + kBuildCommit + ")";
}

// koru install DIR: exit code 0 when DIR/koru is this program with its
// settings, 1 on an error.
int Install(const std::string& directory) {
  const std::string target = directory + "/koru";
  std::string error;
  switch (platform::InstallProgramFile(platform::OwnProgramPath(), target, &error)) {
    case platform::InstallResult::kInstalled:
      std::cout << target << " installed\n";
      return 0;
    case platform::InstallResult::kUnchanged:
      std::cout << target << " is up to date\n";
      return 0;
    case platform::InstallResult::kFailed:
      break;
  }
  std::cerr << "koru: " << error << '\n';
  return 1;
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
  std::string installDirectory;
  CLI::App* install = app.add_subcommand(
      "install", "Copy this program to DIR/koru, keeping the settings of a copy already there");
  install->add_option("DIR", installDirectory, "The directory of the copy")->required();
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
  if (*install) {
    result.exitCode = Install(installDirectory);
    return result;
  }
  // Options alone, without a subcommand, start the program.
  result.startProgram = true;
  return result;
}

}  // namespace koru::shell
