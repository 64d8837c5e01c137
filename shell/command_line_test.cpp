// The command line of the built program, run without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct KoruRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program with args, standard input from /dev/null, and collects
// both output streams.
KoruRun RunKoru(const std::string& args) {
  char errTemplate[] = "/tmp/koru_cli_err_XXXXXX";
  const int errFd = mkstemp(errTemplate);
  if (errFd >= 0) close(errFd);
  const std::string errFile = errTemplate;
  const std::string command =
      std::string("env -u TERM ") + KORU_BINARY + " " + args + " </dev/null 2>" + errFile;
  KoruRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* f = fopen(errFile.c_str(), "r")) {
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) run.err.append(buffer, got);
    fclose(f);
  }
  unlink(errFile.c_str());
  return run;
}

TEST(CommandLine, HelpAndVersionNeedNoTerminal) {
  for (const char* flag : {"--help", "-h"}) {
    const KoruRun help = RunKoru(flag);
    EXPECT_EQ(help.exitCode, 0) << flag;
    EXPECT_NE(help.out.find("Usage: koru"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("KORU_LPT1"), std::string::npos) << help.out;
    for (const char* form : {"pdf:PATH", "text:PATH", "pdf|command"}) {
      EXPECT_NE(help.out.find(form), std::string::npos) << form;
    }
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  const KoruRun version = RunKoru("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("koru 2.0.0 (commit ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, UnknownArgumentsAreUsageErrors) {
  for (const char* args : {"foo", "--frobnicate", "-x 1", "--version extra", "extra --version",
                           "--version --frobnicate", "--version backup", "backup --version"}) {
    const KoruRun run = RunKoru(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_NE(run.err.find("Usage: koru"), std::string::npos) << args << run.err;
  }
}

TEST(CommandLine, NoArgumentsStartsTheProgramWhichNeedsATerminal) {
  // Without TERM the full-screen program refuses to start, with exit code 1:
  // proof that no argument means the program and not the usage.
  const KoruRun run = RunKoru("");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out.find("Usage"), std::string::npos);
}

TEST(CommandLine, WorkingDirectoryThatCannotBeEnteredIsAnError) {
  const KoruRun run = RunKoru("-C /nonexistent/koru-dir");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("koru: cannot work in /nonexistent/koru-dir"), std::string::npos)
      << run.err;
}

// The whole file; empty when it cannot be read.
std::string FileText(const std::string& name) {
  std::string bytes;
  if (FILE* f = fopen(name.c_str(), "rb")) {
    char buffer[65536];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    fclose(f);
  }
  return bytes;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  if (FILE* f = fopen(name.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

// koru install DIR puts the program at DIR/koru; installed again it keeps
// the settings saved into that copy, and writes nothing when nothing else
// changed.
TEST(CommandLine, InstallPutsACopyThatKeepsItsSettings) {
  const std::string dir = testing::TempDir() + "koru_install_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  const std::string program = FileText(KORU_BINARY);
  ASSERT_FALSE(program.empty());

  KoruRun run = RunKoru("install " + dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, dir + "/koru installed\n");
  EXPECT_EQ(FileText(dir + "/koru"), program);

  // The user's settings in the copy (the return address's first letter, as
  // Setup's F10 would save it), then the same build installed again.
  const std::size_t marker = program.find(std::string(1, 22) + "VELD INSTALLATION AREA");
  ASSERT_NE(marker, std::string::npos);
  const std::size_t address = marker + 1 + 22 + 1 + 11 + 1;
  std::string saved = program;
  saved[address] = 'Z';
  WriteFile(dir + "/koru", saved);
  run = RunKoru("install " + dir);
  EXPECT_EQ(run.out, dir + "/koru is up to date\n");
  EXPECT_EQ(FileText(dir + "/koru"), saved);

  // An older build with those settings is replaced by this one, settings kept.
  std::string older = "an older program " + saved.substr(marker, 1 + 22 + 1 + 167) + " end";
  WriteFile(dir + "/koru", older);
  run = RunKoru("install " + dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, dir + "/koru installed\n");
  EXPECT_EQ(FileText(dir + "/koru"), saved);
  std::filesystem::remove_all(dir);

  run = RunKoru("install /nonexistent/koru-dir");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("koru: "), std::string::npos) << run.err;
  EXPECT_EQ(RunKoru("install").exitCode, 2);
}

// The data subcommands, as a script runs them: in another directory with -C
// before or after the subcommand, the results on standard output, errors on
// standard error as "koru: ...".
TEST(CommandLine, CheckBackupAndRestoreWorkWithoutATerminal) {
  namespace fs = std::filesystem;
  const std::string dir = testing::TempDir() + "koru_cli_data_" + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", dir + "/KORUPHON.DBD");

  const KoruRun help = RunKoru("--help");
  for (const char* name : {"check", "backup", "restore"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
  }
  const KoruRun check = RunKoru("check phonebook KORUINS -C " + dir);
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.out, "KORUPHON: not created\nKORUINS: not created\n");
  const KoruRun unknown = RunKoru("-C " + dir + " check phonebook nosuch");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err.rfind("koru: unknown database 'nosuch' (one of accounts, ledger,", 0), 0u)
      << unknown.err;

  const KoruRun backup = RunKoru("-C " + dir + " backup");
  EXPECT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_EQ(backup.out.rfind("backup backups/koru-backup-", 0), 0u) << backup.out;
  const std::string folder = dir + "/" + backup.out.substr(7, backup.out.find(' ', 7) - 7);
  EXPECT_TRUE(fs::exists(folder + "/KORUBACK.LST")) << folder;

  fs::remove(dir + "/KORUPHON.DBD");
  const KoruRun restore = RunKoru("restore " + folder + " -C " + dir);
  EXPECT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(restore.out, "restored 1 file from " + folder + "\n");
  EXPECT_TRUE(fs::exists(dir + "/KORUPHON.DBD"));
  const KoruRun notBackup = RunKoru("-C " + dir + " restore " + dir);
  EXPECT_EQ(notBackup.exitCode, 1);
  EXPECT_EQ(notBackup.err,
            "koru: " + dir + ": not a backup (no KORUBACK.LST)\nkoru: nothing was restored\n");
  EXPECT_EQ(RunKoru("-C " + dir + " restore").exitCode, 2);
  fs::remove_all(dir);
}

TEST(CommandLine, ExportAndImportWorkWithoutATerminal) {
  namespace fs = std::filesystem;
  const std::string dir = testing::TempDir() + "koru_cli_exchange_" + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", dir + "/KORUPHON.DBD");
  const KoruRun help = RunKoru("--help");
  for (const char* name : {"export", "import"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
  }
  {
    FILE* f = fopen((dir + "/in.csv").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("Name,City\nAnn Lee,Salem\nBo Cole,\"Paris, TX\"\n", f);
    fclose(f);
  }
  // -C after the subcommand as well as before it.
  const KoruRun dry = RunKoru("import phonebook in.csv --dry-run -C " + dir);
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, "2 of 2 records could be stored in KORUPHON (dry run: nothing stored)\n");
  const KoruRun imported = RunKoru("-C " + dir + " import KORUPHON in.csv");
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.out, "stored 2 of 2 records in KORUPHON\n");
  const KoruRun exported = RunKoru("export phonebook --order name -C " + dir);
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(exported.out.substr(exported.out.find("\r\n") + 2),
            "Bo Cole,,,\"Paris, TX\",,,,,,,,,\r\nAnn Lee,,,Salem,,,,,,,,,\r\n");
  EXPECT_EQ(RunKoru("-C " + dir + " export phonebook -o out.vcf --format vcard").exitCode, 0);
  EXPECT_TRUE(fs::exists(dir + "/out.vcf"));
  const KoruRun again = RunKoru("-C " + dir + " import phonebook in.csv");
  EXPECT_EQ(again.exitCode, 0);  // names may repeat in the phonebook
  const KoruRun badFormat = RunKoru("-C " + dir + " export phonebook --format xml");
  EXPECT_EQ(badFormat.exitCode, 2);
  EXPECT_EQ(RunKoru("-C " + dir + " import phonebook").exitCode, 2);
  const KoruRun refused = RunKoru("-C " + dir + " import vehicle in.csv");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "koru: the definition file KORUVEH.DBD is not in this directory\n");
  fs::remove_all(dir);
}

// An import killed at any moment leaves the phonebook as it was (not
// created, or with its one entry) or with all of the rows, and sound.
TEST(CommandLine, AKilledImportStoresAllOrNothing) {
  namespace fs = std::filesystem;
  const std::string dir = testing::TempDir() + "koru_cli_kill_" + std::to_string(getpid());
  constexpr int kRows = 4000;
  std::string csv = "Name,City,Birthday\n";
  for (int i = 0; i < kRows; ++i) csv += "Name " + std::to_string(i) + ",Town,1990-01-01\n";
  // How long a whole import takes here, to spread the kills over it.
  const auto time = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", dir + "/KORUPHON.DBD");
    FILE* f = fopen((dir + "/in.csv").c_str(), "w");
    fputs(csv.c_str(), f);
    fclose(f);
  };
  time();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunKoru("-C " + dir + " import phonebook in.csv").exitCode, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  int partial = 0;
  for (int step = 0; step <= 25; ++step) {
    // Odd steps import into a phonebook that already holds one entry.
    const bool existing = step % 2 == 1;
    time();
    if (existing) {
      FILE* f = fopen((dir + "/one.csv").c_str(), "w");
      fputs("Name\nFirst\n", f);
      fclose(f);
      ASSERT_EQ(RunKoru("-C " + dir + " import phonebook one.csv").exitCode, 0);
    }
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(KORU_BINARY, KORU_BINARY, "-C", dir.c_str(), "import", "phonebook", "in.csv",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(child, 0);
    usleep(static_cast<useconds_t>(whole * (step / 2) / 10));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const KoruRun check = RunKoru("-C " + dir + " check phonebook");
    EXPECT_EQ(check.exitCode, 0) << step << ": " << check.out << check.err;
    const KoruRun exported = RunKoru("-C " + dir + " export phonebook");
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const long lines = std::count(exported.out.begin(), exported.out.end(), '\n');
    const long before = existing ? 2 : 0;  // the header and the one entry, or nothing
    EXPECT_TRUE(lines == before || lines == kRows + (existing ? 2 : 1)) << step << ": " << lines;
    if (WIFSIGNALED(status)) ++partial;
  }
  EXPECT_GT(partial, 0);  // some of the imports were cut off
  fs::remove_all(dir);
}

}  // namespace
