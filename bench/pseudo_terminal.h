// A pseudo-terminal for the benchmarks that run the program on a real
// terminal driver: an 80 x 25 window whose output is read and thrown away
// (or counted by the caller on the master side).
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace koru::bench {

// Opens a pseudo-terminal pair with a window of 80 x 25; false on failure.
inline bool OpenPseudoTerminal(int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY);
  if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
  const char* name = ptsname(*master);
  if (name == nullptr) return false;
  *slave = open(name, O_RDWR | O_NOCTTY);
  if (*slave < 0) return false;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  return ioctl(*slave, TIOCSWINSZ, &size) == 0;
}

// A pseudo-terminal whose output is read and thrown away.
struct PseudoTerminal {
  int master = -1;
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  std::thread drain;
  std::atomic<bool> stop{false};

  bool Open() {
    int slave = -1;
    if (!OpenPseudoTerminal(&master, &slave)) return false;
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

}  // namespace koru::bench
