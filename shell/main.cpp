// The koru executable: the terminal backend, then the program.
#include <iostream>
#include <string>

#include "platform/console.h"
#include "shell/shell.h"

int main() {
  std::string error;
  if (!koru::platform::StartTerminal(&error)) {
    std::cerr << error << '\n';
    return 1;
  }
  return koru::shell::RunProgram();
}
