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

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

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

// How long a command whose input was closed is given to end before it is left
// to end by itself, and how often it is looked at meanwhile.
constexpr int kCommandEndWaitMs = 100;
constexpr int kCommandEndPollUs = 1000;

struct Channel {
  Kind kind = Kind::kClosed;
  int fd = -1;
  pid_t pid = -1;           // the piped command
  std::string destination;  // as named when opened
  dev_t device = 0;         // a file's identity when opened
  ino_t inode = 0;
};

// One port: its open channel, the bytes taken for it and not yet written,
// and what went wrong since the last status.
struct Port {
  Channel channel;
  std::string pending;   // for a file or pipe; kept across a reopen
  bool refused = false;  // a write was refused: the next status is not ready
  bool failed = false;   // its command ended early or with a failure
};

// A command whose input was closed and that had not ended a moment later.
struct EndingCommand {
  int port;
  pid_t pid;
};

struct PrinterChannels {
  Port ports[kPorts + 1];  // indexed by port; entry 0 unused
  std::vector<EndingCommand> ending;
  PrinterJobEndHandler jobEndHandler = nullptr;
  int holds = 0;
  int busyPolls = kDefaultBusyPolls;
  bool sigpipeIgnored = false;
};

PrinterChannels& State() {
  static PrinterChannels state;
  return state;
}

// Any port number other than 2 is LPT1.
int PortNumber(int port) { return port == kLpt2 ? kLpt2 : kLpt1; }
Port& PortOf(int port) { return State().ports[PortNumber(port)]; }
Channel& ChannelOf(int port) { return PortOf(port).channel; }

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

bool EndedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Reaps the port's command without waiting. True when it has ended; *well
// tells whether it ended with success.
bool CommandEnded(pid_t pid, bool* well) {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return false;
  *well = r == pid && EndedWell(status);
  return true;  // ended, or not ours to wait for any more
}

// Reaps the commands left to end; one that ended with a failure marks its
// port failed, for the next job end to report.
void ReapEndingCommands() {
  std::vector<EndingCommand>& ending = State().ending;
  for (std::size_t i = 0; i < ending.size();) {
    bool well = true;
    if (!CommandEnded(ending[i].pid, &well)) {
      ++i;
      continue;
    }
    if (!well && ending[i].port != 0) State().ports[ending[i].port].failed = true;
    ending[i] = ending.back();
    ending.pop_back();
  }
}

// Closes the channel of port. A command is given a moment to end after its
// input is closed; one that ends with a failure marks the port failed when
// noteEnd is set. One still running is left to end and reaped later.
void CloseChannel(int port, bool noteEnd) {
  Channel& c = ChannelOf(port);
  if (c.fd >= 0) ::close(c.fd);
  if (c.kind == Kind::kPipe && c.pid > 0) {
    bool well = true;
    bool ended = false;
    for (int waited = 0; !(ended = CommandEnded(c.pid, &well)) &&
                         waited < kCommandEndWaitMs * 1000 / kCommandEndPollUs;
         ++waited) {
      ::usleep(kCommandEndPollUs);
    }
    if (!ended) {
      // Reaped later; port 0 when its end no longer matters.
      State().ending.push_back(EndingCommand{noteEnd ? PortNumber(port) : 0, c.pid});
    } else if (!well && noteEnd) {
      PortOf(port).failed = true;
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

// True when the channel is open, opening it when needed.
bool EnsureOpen(int port, Channel& c) {
  if (c.kind != Kind::kClosed) return true;
  return OpenChannel(port, c);
}

// Writes bytes straight to the open channel of port, as far as it takes
// them; *written counts them. A refusal (the reader gone, a full disk, a
// device error) closes the channel and marks the port refused.
PrinterState WriteOut(int port, const char* data, std::size_t len, std::size_t* written) {
  Channel& c = ChannelOf(port);
  *written = 0;
  while (*written < len) {
    ssize_t w = ::write(c.fd, data + *written, len - *written);
    if (w > 0) {
      *written += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return PrinterState::kBusy;
    } else {
      // The channel is given up and opened afresh on the next attempt.
      CloseChannel(port, false);
      PortOf(port).refused = true;
      return PrinterState::kNotReady;
    }
  }
  return PrinterState::kReady;
}

// Writes out what the port's buffer holds, opening the destination when
// needed; the bytes written leave the buffer.
PrinterState Flush(int port) {
  Port& p = PortOf(port);
  if (p.pending.empty()) return PrinterState::kReady;
  if (p.refused) return PrinterState::kNotReady;
  if (!EnsureOpen(port, p.channel)) return PrinterState::kNotReady;
  std::size_t written = 0;
  const PrinterState state = WriteOut(port, p.pending.data(), p.pending.size(), &written);
  p.pending.erase(0, written);
  return state;
}

// Closes an open channel whose destination is no longer what it names now:
// another destination in the environment, or a file that was moved away,
// deleted or replaced (or the current directory changed) since it was
// opened. What its buffer holds goes to the destination it was taken for.
// The next use opens the destination afresh.
void CloseIfStale(int port, Channel& c) {
  if (c.kind == Kind::kClosed) return;
  bool stale = c.destination != PrinterDestination(port);
  if (!stale && c.kind == Kind::kFile) {
    struct stat st;
    stale =
        ::stat(c.destination.c_str(), &st) != 0 || st.st_dev != c.device || st.st_ino != c.inode;
  }
  if (!stale) return;
  Flush(port);
  PortOf(port).pending.clear();
  CloseChannel(port, false);
}

// The status of an open channel without writing to it.
PrinterState ProbeOpen(int port, Channel& c) {
  if (c.kind == Kind::kFile) return PrinterState::kReady;
  if (c.kind == Kind::kPipe) {
    bool well = true;
    if (CommandEnded(c.pid, &well)) {
      c.pid = -1;  // already reaped
      CloseChannel(port, false);
      return PrinterState::kNotReady;
    }
  }
  struct pollfd p = {c.fd, POLLOUT, 0};
  int r = ::poll(&p, 1, 0);
  if (r < 0) return PrinterState::kBusy;  // interrupted: ask again later
  if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    CloseChannel(port, false);
    return PrinterState::kNotReady;
  }
  return (p.revents & POLLOUT) != 0 ? PrinterState::kReady : PrinterState::kBusy;
}

// The quiet end of a job, without a handler: a busy destination is given
// the time-out, and bytes that still cannot be written are dropped.
void EndJobQuietly(int port) {
  for (int polls = 0;; ++polls) {
    const PrinterState state = PrinterEndJob(port);
    if (state == PrinterState::kBusy && polls < PrinterBusyPolls() && PrinterWaitNotBusy(port, 1)) {
      continue;
    }
    if (state != PrinterState::kReady) PrinterDiscard(port);
    return;
  }
}

// True when the port has a job to end: an open channel, buffered bytes, or
// a failure not yet reported.
bool JobOpen(const Port& p) {
  return p.channel.kind != Kind::kClosed || !p.pending.empty() || p.refused || p.failed;
}

}  // namespace

std::string PrinterDestination(int port) {
  const bool second = port == kLpt2;
  const char* value = std::getenv(second ? "KORU_LPT2" : "KORU_LPT1");
  if (value == nullptr || value[0] == '\0') return second ? "LPT2.PRN" : "LPT1.PRN";
  return value;
}

PrinterState PrinterStatus(int port) {
  Port& p = PortOf(port);
  Channel& c = p.channel;
  ReapEndingCommands();
  CloseIfStale(port, c);
  if (p.refused) {
    p.refused = false;
    return PrinterState::kNotReady;
  }
  if (!EnsureOpen(port, c)) return PrinterState::kNotReady;
  return ProbeOpen(port, c);
}

std::size_t PrinterWrite(int port, const char* data, std::size_t len, PrinterState* state) {
  Port& p = PortOf(port);
  Channel& c = p.channel;
  *state = PrinterState::kReady;
  if (len == 0) return 0;
  if (p.refused || !EnsureOpen(port, c)) {
    *state = PrinterState::kNotReady;
    return 0;
  }
  if (c.kind == Kind::kDevice) {
    std::size_t written = 0;
    *state = WriteOut(port, data, len, &written);
    return written;
  }
  if (p.pending.size() + len > kPrinterBufferBytes) {
    *state = Flush(port);
    if (*state != PrinterState::kReady) {
      // Kept as far as the buffer has room; the rest is asked for again.
      const std::size_t room =
          kPrinterBufferBytes > p.pending.size() ? kPrinterBufferBytes - p.pending.size() : 0;
      const std::size_t taken = std::min(room, len);
      p.pending.append(data, taken);
      return taken;
    }
  }
  if (p.pending.capacity() < kPrinterBufferBytes) p.pending.reserve(kPrinterBufferBytes);
  p.pending.append(data, len);
  return len;
}

PrinterState PrinterFlush(int port) { return Flush(port); }

PrinterState PrinterEndJob(int port) {
  Port& p = PortOf(port);
  ReapEndingCommands();
  if (p.refused) {
    p.refused = false;
    return PrinterState::kNotReady;
  }
  if (p.failed) {
    p.failed = false;
    return PrinterState::kNotReady;
  }
  const PrinterState state = Flush(port);
  if (state == PrinterState::kNotReady) p.refused = false;  // reported here
  if (state != PrinterState::kReady) return state;
  Channel& c = p.channel;
  if (c.kind == Kind::kPipe) {
    bool well = true;
    if (CommandEnded(c.pid, &well)) {
      // It ended before its input was closed: what it was sent may be lost.
      c.pid = -1;
      CloseChannel(port, false);
      return PrinterState::kNotReady;
    }
  }
  CloseChannel(port, true);
  if (p.failed) {
    p.failed = false;
    return PrinterState::kNotReady;
  }
  return PrinterState::kReady;
}

void PrinterDiscard(int port) {
  Port& p = PortOf(port);
  p.pending.clear();
  p.refused = false;
  p.failed = false;
}

void SetPrinterJobEndHandler(PrinterJobEndHandler handler) { State().jobEndHandler = handler; }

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

void PrinterClose(int port) {
  Flush(port);
  PortOf(port).pending.clear();
  PortOf(port).refused = false;
  PortOf(port).failed = false;
  CloseChannel(port, false);
}

void PrinterCloseAll() {
  PrinterClose(kLpt1);
  PrinterClose(kLpt2);
}

void HoldPrinterChannels() { ++State().holds; }

void ReleasePrinterChannels() {
  if (State().holds > 0) --State().holds;
}

bool PrinterDeviceOpen(int port) {
  Port& p = PortOf(port);
  Channel& c = p.channel;
  ReapEndingCommands();
  CloseIfStale(port, c);
  if (p.refused) {
    p.refused = false;
    SetIOResult(kDeviceWriteFault);
    return false;
  }
  if (!EnsureOpen(port, c)) {
    int err = errno;
    // Creating a file can fail only for its directory.
    SetIOResult(err == ENOENT ? 3 : DosErrorFromErrno(err, true));
    return false;
  }
  if (ProbeOpen(port, c) == PrinterState::kNotReady) {
    SetIOResult(kDeviceWriteFault);
    return false;
  }
  return true;
}

bool PrinterDeviceWrite(int port, const char* data, std::size_t len) {
  while (len > 0) {
    Port& p = PortOf(port);
    PrinterState state = Flush(port);
    if (state == PrinterState::kReady && !EnsureOpen(port, p.channel)) {
      state = PrinterState::kNotReady;
    }
    if (state == PrinterState::kReady) {
      std::size_t taken = 0;
      state = WriteOut(port, data, len, &taken);
      data += taken;
      len -= taken;
    }
    if (state == PrinterState::kReady) continue;
    if (state == PrinterState::kBusy) {
      int polls = 0;
      while (polls < PrinterBusyPolls() && !PrinterWaitNotBusy(port, 1)) ++polls;
      if (polls < PrinterBusyPolls()) continue;
    }
    CriticalHandler handler = GetCriticalHandler();
    HoldPrinterChannels();
    bool retry =
        handler != nullptr && handler(kCriticalNotReady, kDeviceHeaderName[PortNumber(port)]);
    ReleasePrinterChannels();
    p.refused = false;  // answered here
    if (!retry) {
      SetIOResult(kDeviceWriteFault);
      return false;
    }
  }
  return true;
}

namespace internal {
void PrinterIdle() {
  PrinterChannels& s = State();
  if (!s.ending.empty()) ReapEndingCommands();
  for (int port = kLpt1; port <= kLpt2; ++port) {
    Port& p = s.ports[port];
    if (!JobOpen(p)) continue;
    if (s.holds > 0) {
      // A question in the middle of a job: what was printed so far is shown
      // at the destination, and the job goes on.
      Flush(port);
      continue;
    }
    if (s.jobEndHandler != nullptr) {
      s.jobEndHandler(port);
    } else {
      EndJobQuietly(port);
    }
  }
}
}  // namespace internal

}  // namespace koru::platform
