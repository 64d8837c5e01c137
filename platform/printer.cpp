// The printer channels on POSIX: files appended to, devices and FIFOs opened
// without blocking, and commands started with posix_spawn behind a pipe.
#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

extern char** environ;

namespace koru::platform {

namespace {

constexpr int kDefaultBusyPolls = 20000;  // 20000 x 1 ms
constexpr int kPorts = 2;
// DOS code left pending when the label device stops taking bytes and the
// user aborts: write fault.
constexpr int kDeviceWriteFault = 29;
// Critical-error code of a device that does not respond.
constexpr int kCriticalNotReady = 2;
// The name fields of the printer devices' headers, as the critical-error
// handler reads them: eight characters, the name left-aligned and blank-filled.
constexpr const char* kDeviceHeaderName[kPorts + 1] = {"", "LPT1    ", "LPT2    "};

enum class Kind { kClosed, kFile, kDevice, kPipe };

struct Channel {
  Kind kind = Kind::kClosed;
  int fd = -1;
  pid_t pid = -1;           // the piped command
  std::string destination;  // as named when opened
  dev_t device = 0;         // a file's identity when opened
  ino_t inode = 0;
};

struct PrinterChannels {
  Channel channels[kPorts + 1];  // indexed by port; entry 0 unused
  int holds = 0;
  int busyPolls = kDefaultBusyPolls;
  bool sigpipeIgnored = false;
};

PrinterChannels& State() {
  static PrinterChannels state;
  return state;
}

// Any port number other than 2 is LPT1.
Channel& ChannelOf(int port) { return State().channels[port == kLpt2 ? kLpt2 : kLpt1]; }

// A write into a pipe or FIFO whose reader has gone must fail with EPIPE,
// not end the program.
void IgnoreSigpipe() {
  PrinterChannels& s = State();
  if (s.sigpipeIgnored) return;
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
  s.sigpipeIgnored = true;
}

void CloseChannel(Channel& c) {
  if (c.fd >= 0) ::close(c.fd);
  if (c.kind == Kind::kPipe && c.pid > 0) {
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  c = Channel{};
}

// Starts "/bin/sh -c command" reading from a new pipe. False with errno set.
bool StartCommand(Channel& c, const std::string& command) {
  IgnoreSigpipe();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  int err =
      ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (err != 0) {
    ::close(fds[1]);
    errno = err;
    return false;
  }
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  c.kind = Kind::kPipe;
  c.fd = fds[1];
  c.pid = pid;
  c.destination = "|" + command;
  return true;
}

// Opens the destination of port. False with errno set.
bool OpenChannel(int port, Channel& c) {
  const std::string destination = PrinterDestination(port);
  if (!destination.empty() && destination[0] == '|') {
    return StartCommand(c, destination.substr(1));
  }
  struct stat st;
  const bool special = ::stat(destination.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  int fd = -1;
  do {
    fd = special ? ::open(destination.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)
                 : ::open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  if (special) IgnoreSigpipe();
  c.kind = special ? Kind::kDevice : Kind::kFile;
  c.fd = fd;
  c.destination = destination;
  if (::fstat(fd, &st) == 0) {
    c.device = st.st_dev;
    c.inode = st.st_ino;
  }
  return true;
}

// Closes an open channel whose destination is no longer what it names now:
// another destination in the environment, or a file that was moved away,
// deleted or replaced (or the current directory changed) since it was
// opened. The next use opens the destination afresh.
void CloseIfStale(int port, Channel& c) {
  if (c.kind == Kind::kClosed) return;
  bool stale = c.destination != PrinterDestination(port);
  if (!stale && c.kind == Kind::kFile) {
    struct stat st;
    stale =
        ::stat(c.destination.c_str(), &st) != 0 || st.st_dev != c.device || st.st_ino != c.inode;
  }
  if (stale) CloseChannel(c);
}

// True when the channel is open, opening it when needed.
bool EnsureOpen(int port, Channel& c) {
  if (c.kind != Kind::kClosed) return true;
  return OpenChannel(port, c);
}

// The status of an open channel without writing to it.
PrinterState ProbeOpen(Channel& c) {
  if (c.kind == Kind::kFile) return PrinterState::kReady;
  if (c.kind == Kind::kPipe) {
    int status = 0;
    if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.pid = -1;  // already reaped
      CloseChannel(c);
      return PrinterState::kNotReady;
    }
  }
  struct pollfd p = {c.fd, POLLOUT, 0};
  int r = ::poll(&p, 1, 0);
  if (r < 0) return PrinterState::kBusy;  // interrupted: ask again later
  if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    CloseChannel(c);
    return PrinterState::kNotReady;
  }
  return (p.revents & POLLOUT) != 0 ? PrinterState::kReady : PrinterState::kBusy;
}

}  // namespace

std::string PrinterDestination(int port) {
  const bool second = port == kLpt2;
  const char* value = std::getenv(second ? "KORU_LPT2" : "KORU_LPT1");
  if (value == nullptr || value[0] == '\0') return second ? "LPT2.PRN" : "LPT1.PRN";
  return value;
}

PrinterState PrinterStatus(int port) {
  Channel& c = ChannelOf(port);
  CloseIfStale(port, c);
  if (!EnsureOpen(port, c)) return PrinterState::kNotReady;
  return ProbeOpen(c);
}

std::size_t PrinterWrite(int port, const char* data, std::size_t len, PrinterState* state) {
  Channel& c = ChannelOf(port);
  *state = PrinterState::kReady;
  if (len == 0) return 0;
  if (!EnsureOpen(port, c)) {
    *state = PrinterState::kNotReady;
    return 0;
  }
  std::size_t taken = 0;
  while (taken < len) {
    ssize_t w = ::write(c.fd, data + taken, len - taken);
    if (w > 0) {
      taken += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      *state = PrinterState::kBusy;
      return taken;
    } else {
      // The reader has gone, the disk is full, the device failed: the
      // channel is given up and opened afresh on the next attempt.
      CloseChannel(c);
      *state = PrinterState::kNotReady;
      return taken;
    }
  }
  return taken;
}

bool PrinterWaitNotBusy(int port, int milliseconds) {
  Channel& c = ChannelOf(port);
  if (c.kind == Kind::kClosed || c.kind == Kind::kFile) return true;
  struct pollfd p = {c.fd, POLLOUT, 0};
  int r = ::poll(&p, 1, milliseconds);
  return r > 0;
}

int PrinterBusyPolls() { return State().busyPolls; }

void SetPrinterBusyPollsForTest(int polls) {
  State().busyPolls = polls > 0 ? polls : kDefaultBusyPolls;
}

void PrinterClose(int port) { CloseChannel(ChannelOf(port)); }

void PrinterCloseAll() {
  PrinterClose(kLpt1);
  PrinterClose(kLpt2);
}

void HoldPrinterChannels() { ++State().holds; }

void ReleasePrinterChannels() {
  if (State().holds > 0) --State().holds;
}

bool PrinterDeviceOpen(int port) {
  Channel& c = ChannelOf(port);
  CloseIfStale(port, c);
  if (!EnsureOpen(port, c)) {
    int err = errno;
    // Creating a file can fail only for its directory.
    SetIOResult(err == ENOENT ? 3 : DosErrorFromErrno(err, true));
    return false;
  }
  if (ProbeOpen(c) == PrinterState::kNotReady) {
    SetIOResult(kDeviceWriteFault);
    return false;
  }
  return true;
}

bool PrinterDeviceWrite(int port, const char* data, std::size_t len) {
  while (len > 0) {
    PrinterState state;
    std::size_t taken = PrinterWrite(port, data, len, &state);
    data += taken;
    len -= taken;
    if (state == PrinterState::kReady) continue;
    if (state == PrinterState::kBusy) {
      int polls = 0;
      while (polls < PrinterBusyPolls() && !PrinterWaitNotBusy(port, 1)) ++polls;
      if (polls < PrinterBusyPolls()) continue;
    }
    CriticalHandler handler = GetCriticalHandler();
    HoldPrinterChannels();
    bool retry = handler != nullptr &&
                 handler(kCriticalNotReady, kDeviceHeaderName[port == kLpt2 ? kLpt2 : kLpt1]);
    ReleasePrinterChannels();
    if (!retry) {
      SetIOResult(kDeviceWriteFault);
      return false;
    }
  }
  return true;
}

namespace internal {
void PrinterIdle() {
  if (State().holds == 0) PrinterCloseAll();
}
}  // namespace internal

}  // namespace koru::platform
