// The terminal backend.

#include "platform/console.h"
#include "platform/console_internal.h"

namespace koru::platform {

bool StartTerminal(std::string* error) { return StartTerminalOn(nullptr, nullptr, nullptr, error); }

bool StartTerminalOn(std::FILE*, std::FILE*, const char*, std::string* error) {
  if (error) *error = "koru: the terminal backend is not built yet";
  return false;
}

void StopTerminal() {}
bool TerminalActive() { return false; }
std::uint64_t TerminalBytesSent() { return 0; }
void ForceFullRepaint() {}

namespace internal {
void CheckPendingSignal() {}
}  // namespace internal

}  // namespace koru::platform
