#include "platform/system.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/printer.h"

namespace koru::platform {

namespace {

// What LargestFreeBlock reports on Linux: more than any request the program
// makes.
constexpr std::size_t kPlentyOfMemory = std::size_t{64} << 20;
constexpr std::uint64_t kRealDiskSpace = std::numeric_limits<std::uint64_t>::max();

struct SystemState {
  std::size_t largestBlockForTest = 0;
  std::uint64_t diskSpaceForTest = kRealDiskSpace;
  std::uint64_t shownDiskSpace = 0;  // FreeDiskSpaceShown's figure, read in shownFrame
  std::uint64_t shownFrame = 0;
  void (*exitProcedure)() = nullptr;
  bool exitProcedureRan = false;
  bool exitProcedureRunning = false;
  bool endingProcess = false;  // EndProgram is ending the process
};

SystemState& State() {
  static SystemState state;
  return state;
}

}  // namespace

std::size_t LargestFreeBlock() {
  const std::size_t forTest = State().largestBlockForTest;
  return forTest ? forTest : kPlentyOfMemory;
}

void SetLargestFreeBlockForTest(std::size_t bytes) { State().largestBlockForTest = bytes; }

std::uint64_t FreeDiskSpace() {
  if (State().diskSpaceForTest != kRealDiskSpace) return State().diskSpaceForTest;
  struct statvfs fs {};
  if (statvfs(".", &fs) != 0) return 0;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::uint64_t FreeDiskSpaceShown() {
  SystemState& s = State();
  if (s.diskSpaceForTest != kRealDiskSpace) return s.diskSpaceForTest;
  const std::uint64_t frame = internal::FrameNumber();
  if (frame != s.shownFrame) {
    s.shownDiskSpace = FreeDiskSpace();
    s.shownFrame = frame;
  }
  return s.shownDiskSpace;
}

void SetFreeDiskSpaceForTest(std::uint64_t bytes) {
  State().diskSpaceForTest = bytes;
  State().shownFrame = 0;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string GetEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

void SetExitProcedure(void (*procedure)()) {
  State().exitProcedure = procedure;
  State().exitProcedureRan = false;
}

void RunExitProcedure() {
  SystemState& s = State();
  if (s.exitProcedureRan || !s.exitProcedure) return;
  s.exitProcedureRan = true;  // marked first: an EndProgram inside it must not run it again
  s.exitProcedureRunning = true;
  struct Done {
    SystemState& state;
    ~Done() { state.exitProcedureRunning = false; }
  } done{s};
  s.exitProcedure();
}

namespace internal {
bool ExitProcedureRunning() { return State().exitProcedureRunning; }
}  // namespace internal

void EndProgram(int code) {
  // Decided before the exit procedure runs, since that procedure stops the
  // terminal: a run on a terminal ends the process, a headless run throws.
  // An end from inside the exit procedure of a terminal run ends at once.
  SystemState& s = State();
  if (!s.endingProcess && (TerminalActive() || internal::RealProgramRun())) {
    s.endingProcess = true;
  }
  if (s.endingProcess) {
    RunExitProcedure();
    PrinterCloseAll();  // what the printer buffers still hold goes out
    StopTerminal();
    std::exit(code);
  }
  RunExitProcedure();
  PrinterCloseAll();
  throw ProgramEnded{code, false};
}

}  // namespace koru::platform
