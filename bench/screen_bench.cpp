// Terminal output figures of the shell, on the terminal backend driving a
// pseudo-terminal of 80 x 25:
//
// - the bytes sent for one move of the main-menu highlight, against the
//   bytes of a full repaint of the same screen (goal: under 5 %);
// - the time from start (terminal started, settings read, screen services
//   and database engine up) to the first painted start-up screen with its
//   menu (goal: under 20 ms).
//
// A thread drains the pseudo-terminal so that output never blocks. The
// figures are printed after the benchmark runs; the start-up time is the
// median of many starts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/pseudo_terminal.h"
#include "dbengine/database.h"
#include "dbengine/engine.h"
#include "platform/console.h"
#include "screen/menus.h"
#include "shell/shell.h"

namespace {

using namespace koru;

constexpr const char* kTerminalType = "xterm-256color";

using bench::OpenPseudoTerminal;
using bench::PseudoTerminal;

PseudoTerminal* pty = nullptr;

// Starts everything the first screen needs and paints it, as the program
// does up to its first key wait.
void StartAndPaint() {
  std::string error;
  if (!platform::StartTerminalOn(pty->in, pty->out, kTerminalType, &error)) {
    std::fprintf(stderr, "cannot start the terminal backend: %s\n", error.c_str());
    std::exit(1);
  }
  shell::LoadProgramSettings();
  shell::InitScreenServices();
  dbengine::InitRecordLayer();
  dbengine::InitDatabaseLayer();
  screen::ShowCommandArea(screen::kMainMenu);
  shell::ShowStartScreen();
  screen::MenuMove(0);
  platform::Present();
}

// Ends one start as the program's end does: the exit procedure, then the
// terminal given back.
void EndRun() {
  shell::RestoreOnExit();
  platform::StopTerminal();
}

double StartUpMilliseconds() {
  const auto start = std::chrono::steady_clock::now();
  StartAndPaint();
  const auto end = std::chrono::steady_clock::now();
  EndRun();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_StartToFirstScreen(benchmark::State& state) {
  for (auto _ : state) {
    StartAndPaint();
    state.PauseTiming();
    EndRun();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstScreen)->Unit(benchmark::kMillisecond);

void BM_MenuMove(benchmark::State& state) {
  StartAndPaint();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const std::uint64_t before = platform::TerminalBytesSent();
    screen::MenuMove(+1);
    platform::Present();
    bytes += platform::TerminalBytesSent() - before;
  }
  state.counters["bytes_per_move"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  EndRun();
}
BENCHMARK(BM_MenuMove);

void BM_FullRepaint(benchmark::State& state) {
  StartAndPaint();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const std::uint64_t before = platform::TerminalBytesSent();
    platform::ForceFullRepaint();
    platform::Present();
    bytes += platform::TerminalBytesSent() - before;
  }
  state.counters["bytes_per_repaint"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  EndRun();
}
BENCHMARK(BM_FullRepaint);

// The whole program as a process: from fork to the moment its first screen
// (whose last row is the help line) has arrived on the pseudo-terminal, in
// milliseconds; negative when it could not be measured. The program is then
// ended with Esc.
double ProcessStartMilliseconds(const std::string& program) {
  int master = -1;
  int slave = -1;
  if (!OpenPseudoTerminal(&master, &slave)) return -1;
  char directory[] = "/tmp/koru-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    if (chdir(directory) != 0) _exit(127);
    setenv("TERM", kTerminalType, 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  const std::string helpLine = "Work with the accounting system";
  std::string received;
  double elapsed = -1;
  char buffer[65536];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) break;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
    if (received.find(helpLine) != std::string::npos) {
      elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
      break;
    }
  }
  if (write(master, "\x1b", 1) != 1) kill(child, SIGTERM);
  // Drain until the program has given the terminal back and ended.
  while (true) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0 || read(master, buffer, sizeof buffer) <= 0) break;
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  rmdir(directory);
  return elapsed;
}

// The koru executable of the same build tree, beside the bench/ directory.
std::string ProgramBesideBench() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<std::size_t>(n));
  path = path.substr(0, path.rfind('/'));  // .../bench
  path = path.substr(0, path.rfind('/'));  // the build tree
  return path + "/shell/koru";
}

// The median of a list of figures.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The figures against their goals, each measured on one start of the screen.
void PrintFigures() {
  StartAndPaint();
  std::uint64_t at = platform::TerminalBytesSent();
  screen::MenuMove(+1);  // Account -> Editor
  platform::Present();
  const std::uint64_t move = platform::TerminalBytesSent() - at;
  at = platform::TerminalBytesSent();
  platform::ForceFullRepaint();
  platform::Present();
  const std::uint64_t full = platform::TerminalBytesSent() - at;
  EndRun();

  std::vector<double> times;
  for (int i = 0; i < 51; ++i) times.push_back(StartUpMilliseconds());
  std::sort(times.begin(), times.end());

  const double ratio = full == 0 ? 0.0 : 100.0 * static_cast<double>(move) / full;
  std::printf("\nmenu move:     %llu bytes\n", static_cast<unsigned long long>(move));
  std::printf("full repaint:  %llu bytes\n", static_cast<unsigned long long>(full));
  std::printf("ratio:         %.2f %% (goal: under 5 %%)\n", ratio);
  std::printf(
      "start-up:      %.3f ms median, %.3f ms fastest, %.3f ms slowest of %zu "
      "(goal: under 20 ms)\n",
      times[times.size() / 2], times.front(), times.back(), times.size());

  const std::string program = ProgramBesideBench();
  if (access(program.c_str(), X_OK) != 0) {
    std::printf("process start: not measured (%s is not built)\n", program.c_str());
    return;
  }
  std::vector<double> starts;
  for (int i = 0; i < 21; ++i) {
    const double ms = ProcessStartMilliseconds(program);
    if (ms < 0) {
      std::printf("process start: not measured (no first screen from %s)\n", program.c_str());
      return;
    }
    starts.push_back(ms);
  }
  std::printf(
      "process start: %.3f ms median of %zu, from fork to the first screen received "
      "(goal: under 20 ms)\n",
      Median(starts), starts.size());
}

}  // namespace

int main(int argc, char** argv) {
  PseudoTerminal terminal;
  if (!terminal.Open()) {
    std::perror("pseudo-terminal");
    return 1;
  }
  pty = &terminal;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintFigures();
  return 0;
}
