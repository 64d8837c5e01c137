// The command line: CLI11 builds the usage and parses the arguments.
#include "shell/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "exchange/backup.h"
#include "exchange/check.h"
#include "exchange/database_names.h"
#include "exchange/export.h"
#include "exchange/import.h"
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
    "                        'pdf:PATH' or 'text:PATH' for each job as a PDF or\n"
    "                        plain text (a new file per job in a directory),\n"
    "                        'pdf|command' or 'text|command' to pipe it;\n"
    "                        unset, LPT1.PRN / LPT2.PRN in the current directory\n"
    "\nExit codes:\n"
    "  0  done\n"
    "  1  an error (no terminal, a file that could not be used, a database in\n"
    "     use by another copy of the program, a record an import refused ...)\n"
    "  2  a usage error";

// Turns the names given to a subcommand into database numbers. False, with
// the name that is none of the databases in *unknown, when one is not.
bool DatabaseNumbers(const std::vector<std::string>& names, std::vector<int>* numbers,
                     std::string* unknown) {
  for (const std::string& name : names) {
    const int database = exchange::DatabaseNumberOf(name);
    if (database == 0) {
      *unknown = name;
      return false;
    }
    numbers->push_back(database);
  }
  return true;
}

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
    // A restore stopped after its commit is finished before anything reads
    // the files.
    result.startProgram = exchange::FinishRestore(std::cerr);
    result.exitCode = result.startProgram ? 0 : 1;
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

  // Subcommands that work without a terminal.
  exchange::ExportOptions exportOptions;
  CLI::App* exportCommand = app.add_subcommand(
      "export", "Write a database's records to standard output or a file (no terminal needed)");
  exportCommand
      ->add_option("DATABASE", exportOptions.database,
                   "accounts, ledger, home, insurance, phonebook, records, vehicle, or a base "
                   "name such as KORUPHON")
      ->required();
  exportCommand
      ->add_option("--format", exportOptions.format,
                   "csv (every database), vcard (phonebook), ledger (accounts and ledger: a "
                   "journal of the books)")
      ->check(CLI::IsMember({"csv", "vcard", "ledger"}))
      ->capture_default_str();
  exportCommand->add_option("--order", exportOptions.order,
                            "Write the records in the order of this key field");
  exportCommand
      ->add_option("-o", exportOptions.output,
                   "Write to FILE (whole, through a temporary name) instead of "
                   "standard output")
      ->option_text("FILE");
  exchange::ImportOptions importOptions;
  CLI::App* importCommand = app.add_subcommand(
      "import", "Store records from a CSV or vCard file in a database (no terminal needed)");
  importCommand
      ->add_option("DATABASE", importOptions.database,
                   "accounts, ledger, home, insurance, phonebook, records, vehicle, or a base "
                   "name such as KORUPHON")
      ->required();
  importCommand->add_option("FILE", importOptions.file, "The file to read; - for standard input")
      ->required();
  importCommand
      ->add_option("--format", importOptions.format,
                   "csv (a header row of field names) or vcard (phonebook; vCard 3.0 or 4.0); "
                   "by default vcard for a FILE ending in .vcf, else csv")
      ->check(CLI::IsMember({"csv", "vcard"}));
  importCommand->add_flag("--dry-run", importOptions.dryRun, "Check every record, store nothing");
  importCommand->add_flag("--skip-bad", importOptions.skipBad,
                          "Store the good records even when some are refused");
  std::vector<std::string> checkNames;
  CLI::App* check = app.add_subcommand(
      "check", "Check the databases' data and key files for damage (all seven unless named)");
  check->add_option("DATABASE", checkNames,
                    "accounts, ledger, home, insurance, phonebook, records, vehicle, or a base "
                    "name such as KORUPHON");
  std::string backupDestination = exchange::kDefaultBackupFolder;
  CLI::App* backup = app.add_subcommand(
      "backup",
      "Copy every database, the definitions and the standard entries into a new folder "
      "DEST/koru-backup-YYYYMMDD-HHMMSS");
  backup->add_option("DEST", backupDestination, "Where the backup folder is made")
      ->capture_default_str();
  std::string restoreFolder;
  CLI::App* restore = app.add_subcommand(
      "restore",
      "Check a backup folder, then replace the working directory's database files with it "
      "(all or nothing)");
  restore->add_option("FOLDER", restoreFolder, "A folder made by koru backup")->required();
  std::string installDirectory;
  CLI::App* install = app.add_subcommand(
      "install", "Copy this program to DIR/koru, keeping the settings of a copy already there");
  install->add_option("DIR", installDirectory, "The directory of the copy")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return result;
  } catch (const CLI::CallForVersion&) {
    // The version flag ends the parse where it stands; any other argument
    // given with it, before or after, is refused as elsewhere.
    std::vector<std::string> others = app.remaining(true);
    for (const CLI::App* command : app.get_subcommands()) others.push_back(command->get_name());
    if (others.empty()) {
      std::cout << VersionText() << '\n';
      return result;
    }
    std::cerr << "koru: " << CLI::ExtrasError(others).what() << "\n\n" << app.help();
    result.exitCode = kExitUsage;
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
  // The program file only: no database is touched.
  if (install->parsed()) {
    result.exitCode = Install(installDirectory);
    return result;
  }
  if (!exchange::FinishRestore(std::cerr)) {
    result.exitCode = 1;
    return result;
  }
  if (exportCommand->parsed()) {
    result.exitCode = exchange::RunExport(exportOptions);
    return result;
  }
  if (importCommand->parsed()) {
    result.exitCode = exchange::RunImport(importOptions);
    return result;
  }
  if (backup->parsed()) {
    exchange::BackupOptions options;
    options.destination = backupDestination;
    result.exitCode = exchange::RunBackup(options, std::cout, std::cerr);
    return result;
  }
  if (restore->parsed()) {
    exchange::RestoreOptions options;
    options.folder = restoreFolder;
    result.exitCode = exchange::RunRestore(options, std::cout, std::cerr);
    return result;
  }
  if (check->parsed()) {
    exchange::CheckOptions options;
    std::string unknown;
    if (!DatabaseNumbers(checkNames, &options.databases, &unknown)) {
      std::cerr << "koru: unknown database '" << unknown << "' (one of "
                << exchange::DatabaseNameList() << ", or a base name such as KORUPHON)\n";
      result.exitCode = kExitUsage;
      return result;
    }
    result.exitCode = exchange::RunCheck(options, std::cout, std::cerr);
    return result;
  }
  // Options alone, without a subcommand, start the program.
  result.startProgram = true;
  return result;
}

}  // namespace koru::shell
