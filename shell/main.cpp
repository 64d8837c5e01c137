// The koru executable: the command line, then the terminal backend and the
// program.
#include <iostream>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "shell/command_line.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  const koru::shell::CommandLine command = koru::shell::RunCommandLine(argc, argv);
  if (!command.startProgram) return command.exitCode;
  koru::platform::IgnoreFileSizeSignal();
  std::string error;
  if (!koru::platform::StartTerminal(&error)) {
    std::cerr << error << '\n';
    return 1;
  }
  return koru::shell::RunProgram();
}
