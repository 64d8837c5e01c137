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
#include <sys/ioctl.h>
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

#include "dbengine/database.h"
#include "dbengine/engine.h"
#include "platform/console.h"
#include "screen/menus.h"
#include "shell/shell.h"

namespace {

using namespace koru;

constexpr const char* kTerminalType = "xterm-256color";

// A pseudo-terminal of 80 x 25 whose output is read and thrown away.
struct PseudoTerminal {
  int master = -1;
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  std::thread drain;
  std::atomic<bool> stop{false};

  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* name = ptsname(master);
    if (name == nullptr) return false;
    int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &size);
    in = fdopen(slave, "r");
    out = fdopen(dup(slave), "w");
    drain = std::thread([this] {
      char buffer[65536];
      while (!stop) {
        if (read(master, buffer, sizeof buffer) <= 0) break;
      }
    });
    return in != nullptr && out != nullptr;
  }

  ~PseudoTerminal() {
    stop = true;
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    if (master >= 0) close(master);
    if (drain.joinable()) drain.join();
  }
};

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
