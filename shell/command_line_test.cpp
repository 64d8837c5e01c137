// The command line of the built program, run without a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  const KoruRun version = RunKoru("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("koru 2.0.0 (commit ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, UnknownArgumentsAreUsageErrors) {
  for (const char* args : {"foo", "--frobnicate", "-x 1"}) {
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
  const std::string dir = testing::TempDir() + "koru_cli_data";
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

}  // namespace
