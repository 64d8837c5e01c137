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
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/print_job.h"
#include "platform/print_pdf.h"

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
// A rendered destination's bytes made and not yet taken by a busy pipe,
// beyond which the channel takes no more of the program's bytes.
constexpr std::size_t kRenderedBacklog = 1 << 20;

enum class Kind { kClosed, kFile, kDevice, kPipe };

// A rendered destination (pdf:, text:) of an open channel: the job that
// turns the program's bytes into a document, and the file it goes to (the
// channel's fd is that file's, or the pipe's).
struct Rendered {
  std::unique_ptr<PrintJob> job;
  JobFile file;         // for a path; unused for a pipe
  bool failed = false;  // a write failed: the document is given up
  PrinterLanguage language = PrinterLanguage::kIbmGraphics;
  bool labels = false;
  // The bytes the job was handed, so that it can be printed again from its
  // start after a failure.
  std::unique_ptr<JobSpool> spool;
  // A job printed again: the spool's first replayEnd bytes are fed to it
  // before any new byte, replayed of them so far; and the first skip bytes
  // it makes are not sent, as they reached the destination before.
  std::uint64_t replayed = 0;
  std::uint64_t replayEnd = 0;
  std::uint64_t skip = 0;
  std::uint64_t delivered = 0;  // the bytes of the document the destination took
};

// A rendered job given up when its destination failed part way: what it was
// handed, printed again from its start when the destination opens again
// (the user's Retry). A file made new for the job, or a command started
// again, gets a whole new document; a text file appended to, or a device,
// gets the rest of the same one.
struct GivenUpJob {
  std::unique_ptr<JobSpool> spool;
  std::string destination;
  PrinterLanguage language = PrinterLanguage::kIbmGraphics;
  bool labels = false;
  std::uint64_t delivered = 0;  // bytes already at a destination that keeps them
};

struct Channel {
  Kind kind = Kind::kClosed;
  int fd = -1;
  pid_t pid = -1;           // the piped command
  std::string destination;  // as named when opened
  dev_t device = 0;         // a file's identity when opened
  ino_t inode = 0;
  bool labels = false;                 // the job is a run of labels (SetPrinterLabelJob)
  std::unique_ptr<Rendered> rendered;  // a rendered destination's job
};

// How long a command whose input was closed is given to end before it is left
// to end by itself, and how often it is looked at meanwhile.
constexpr int kCommandEndWaitMs = 100;
constexpr int kCommandEndPollUs = 1000;

// One port: its open channel, the bytes taken for it and not yet written
// (a file or pipe that is not rendered), and what went wrong since the last
// status.
struct Port {
  Channel channel;
  std::string pending;   // kept across a reopen
  bool refused = false;  // a write was refused: the next status is not ready
  bool failed = false;   // its command ended early or with a failure, or its document failed
  std::unique_ptr<GivenUpJob> givenUp;  // a rendered job to print again
};

// A command whose input was closed and that had not ended a moment later.
struct EndingCommand {
  int port;  // 0 when its end no longer matters
  pid_t pid;
};

struct PrinterChannels {
  Port ports[kPorts + 1];  // indexed by port; entry 0 unused
  std::vector<EndingCommand> ending;
  PrinterJobEndHandler jobEndHandler = nullptr;
  int holds = 0;
  int busyPolls = kDefaultBusyPolls;
  bool sigpipeIgnored = false;
  int printerType = 1;  // SetPrinterType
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

bool FinishRendered(int port);
PrinterState Flush(int port);

bool EndedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Reaps a command without waiting. True when it has ended; *well tells
// whether it ended with success.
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

// Closes the channel of port, a rendered job's document finished first. A
// command is given a moment to end after its input is closed and otherwise
// reaped later, never waited for. With noteEnd, a document that could not
// be finished or a command that ends with a failure marks the port failed.
void CloseChannel(int port, bool noteEnd) {
  Channel& c = ChannelOf(port);
  if (c.rendered != nullptr && !FinishRendered(port) && noteEnd) PortOf(port).failed = true;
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
  // The program ignores SIGPIPE and SIGXFSZ for itself; the command starts
  // with their default actions, so a pipeline behind it ends quietly when
  // its reader goes, as it would from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  int err = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv),
                          environ);
  posix_spawnattr_destroy(&attributes);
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

// Opens a rendered destination: starts its command or makes its file, and
// a new job, which is the port's job given up at a failure when there is
// one for this destination. False with errno set.
bool OpenRendered(int port, Channel& c, const std::string& destination,
                  const RenderedDestination& named) {
  if ((named.format == RenderedFormat::kPdf && !PdfFontAvailable()) || named.target.empty()) {
    errno = ENOENT;  // no font to print with, or no command or path named
    return false;
  }
  auto rendered = std::make_unique<Rendered>();
  if (named.pipe) {
    if (!StartCommand(c, named.target)) return false;
  } else {
    if (!OpenJobFile(named, &rendered->file)) return false;
    c.kind = rendered->file.device ? Kind::kDevice : Kind::kFile;
    c.fd = rendered->file.fd;
    if (rendered->file.device) IgnoreSigpipe();
    struct stat st;
    if (::fstat(c.fd, &st) == 0) {
      c.device = st.st_dev;
      c.inode = st.st_ino;
    }
  }
  std::unique_ptr<GivenUpJob> again = std::move(PortOf(port).givenUp);
  if (again != nullptr && again->destination == destination) {
    rendered->language = again->language;
    rendered->labels = again->labels;
    rendered->spool = std::move(again->spool);
    rendered->replayEnd = rendered->spool->Size();
    rendered->skip = again->delivered;
  } else {
    const int type = State().printerType;
    rendered->language = type == 2   ? PrinterLanguage::kLaserJet
                         : type == 3 ? PrinterLanguage::kToshiba
                                     : PrinterLanguage::kIbmGraphics;
    rendered->labels = c.labels;
    rendered->spool = std::make_unique<JobSpool>();
  }
  c.labels = rendered->labels;
  rendered->job =
      std::make_unique<PrintJob>(named.format, rendered->language,
                                 c.labels ? PrintForm::kLabel : PrintForm::kPaper, SystemPaper());
  c.destination = destination;
  c.rendered = std::move(rendered);
  return true;
}

// Opens the destination of port. False with errno set.
bool OpenChannel(int port, Channel& c) {
  const std::string destination = PrinterDestination(port);
  RenderedDestination named;
  if (ParseRenderedDestination(destination, &named)) {
    return OpenRendered(port, c, destination, named);
  }
  PortOf(port).givenUp.reset();  // not a rendered destination any more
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
    // A file appended to (a rendered job's temporary file is its own).
    const JobFile* job = c.rendered != nullptr ? &c.rendered->file : nullptr;
    const std::string& path = job != nullptr ? job->path : c.destination;
    struct stat st;
    if (job == nullptr || job->temporary.empty()) {
      stale = ::stat(path.c_str(), &st) != 0 || st.st_dev != c.device || st.st_ino != c.inode;
    }
  }
  if (!stale) return;
  // What the buffer holds goes to the destination it was taken for.
  Flush(port);
  PortOf(port).pending.clear();
  const bool labels = c.labels;  // asked for the job about to start
  CloseChannel(port, false);
  PortOf(port).givenUp.reset();
  c.labels = labels;
}

// True when the channel is open, opening it when needed.
bool EnsureOpen(int port, Channel& c) {
  if (c.kind != Kind::kClosed) return true;
  return OpenChannel(port, c);
}

// Sends len bytes to the channel's file, device or pipe, as many as it
// takes without blocking. Returns the number taken; *state is kReady when
// all were taken, kBusy when the rest would block, kNotReady when the write
// failed (the caller gives the channel up).
std::size_t SendBytes(Channel& c, const char* data, std::size_t len, PrinterState* state) {
  *state = PrinterState::kReady;
  std::size_t taken = 0;
  while (taken < len) {
    // A file destination's writes take the file layer's injected faults.
    ssize_t w = c.kind == Kind::kFile && internal::InjectedFault()
                    ? -1
                    : ::write(c.fd, data + taken, len - taken);
    if (w > 0) {
      taken += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      *state = PrinterState::kBusy;
      return taken;
    } else {
      *state = PrinterState::kNotReady;
      return taken;
    }
  }
  return taken;
}

// Drops the bytes a job printed again makes that reached the destination
// the first time. True when no byte is left to send.
bool SkipDelivered(Rendered& r) {
  std::string& out = r.job->Output();
  if (r.skip > 0 && !out.empty()) {
    const std::size_t skipped =
        static_cast<std::size_t>(std::min<std::uint64_t>(r.skip, out.size()));
    out.erase(0, skipped);
    r.skip -= skipped;
    r.delivered += skipped;
  }
  return out.empty();
}

// Sends what a rendered channel's job has made. False when the write failed:
// the document is given up and the channel closed.
bool SendRendered(int port, PrinterState* state) {
  Channel& c = ChannelOf(port);
  Rendered& r = *c.rendered;
  std::string& out = r.job->Output();
  *state = PrinterState::kReady;
  if (SkipDelivered(r)) return true;
  const std::size_t sent = SendBytes(c, out.data(), out.size(), state);
  out.erase(0, sent);
  r.delivered += sent;
  if (*state != PrinterState::kNotReady) return true;
  c.rendered->failed = true;
  CloseChannel(port, false);
  return false;
}

// The most bytes of a spool fed to a job printed again at one time.
constexpr std::size_t kReplayChunk = 64 * 1024;

// Feeds a job printed again the next of the bytes it was handed before.
// False when the spool cannot be read.
bool FeedReplay(Rendered& r) {
  std::string chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(kReplayChunk, r.replayEnd - r.replayed)),
      '\0');
  const std::size_t got = r.spool->ReadAt(r.replayed, chunk.data(), chunk.size());
  if (got == 0) return false;
  r.job->Feed(chunk.data(), got);
  r.replayed += got;
  return true;
}

// Whether a rendered job takes no new bytes now: its output waits for a
// busy pipe, or it is still being fed what it was handed before a failure.
bool Backlogged(const Rendered& r) {
  return r.job->Output().size() > kRenderedBacklog || r.replayed < r.replayEnd;
}

// Sends what a rendered channel's job has made and, for a job printed
// again, feeds it what it was handed before as far as the destination takes
// the output. False when a write failed (the channel is closed).
bool Pump(int port, PrinterState* state) {
  Channel& c = ChannelOf(port);
  for (;;) {
    if (!SendRendered(port, state)) return false;
    Rendered& r = *c.rendered;
    if (r.replayed >= r.replayEnd || r.job->Output().size() > kRenderedBacklog) return true;
    if (!FeedReplay(r)) {
      r.failed = true;
      CloseChannel(port, false);
      *state = PrinterState::kNotReady;
      return false;
    }
  }
}

// Hands the program's bytes to a rendered channel's job. All are taken
// unless the job's output waits for a busy pipe (kBusy, none taken) or the
// destination failed (kNotReady, none taken: Retry prints the job again
// from its start, and then these bytes).
std::size_t WriteRendered(int port, const char* data, std::size_t len, PrinterState* state) {
  Channel& c = ChannelOf(port);
  if (!Pump(port, state)) return 0;
  if (Backlogged(*c.rendered)) {
    *state = PrinterState::kBusy;
    return 0;
  }
  c.rendered->job->Feed(data, len);
  if (!SendRendered(port, state)) return 0;
  c.rendered->spool->Append(data, len);
  *state = PrinterState::kReady;
  return len;
}

// Ends a rendered channel's job: the document is finished and sent, and a
// file gets its final name; a failed or empty job leaves no file. False when
// a document was begun and could not be finished.
bool FinishRendered(int port) {
  Channel& c = ChannelOf(port);
  std::unique_ptr<Rendered> rendered = std::move(c.rendered);
  PrintJob& job = *rendered->job;
  // A pipe still reading gets the rest; one that stays full for the busy
  // time-out, or has gone, loses the document.
  auto sendAll = [&] {
    int idlePolls = 0;
    while (!SkipDelivered(*rendered)) {
      PrinterState state;
      const std::size_t sent = SendBytes(c, job.Output().data(), job.Output().size(), &state);
      job.Output().erase(0, sent);
      rendered->delivered += sent;
      if (state == PrinterState::kNotReady) return false;
      if (state != PrinterState::kBusy) continue;
      idlePolls = sent > 0 ? 0 : idlePolls + 1;
      if (idlePolls >= State().busyPolls) return false;
      struct pollfd p = {c.fd, POLLOUT, 0};
      ::poll(&p, 1, 1);
    }
    return true;
  };
  bool ok = !rendered->failed;
  // A job printed again is first fed all it was handed before.
  while (ok && rendered->replayed < rendered->replayEnd) ok = FeedReplay(*rendered) && sendAll();
  const bool started = job.Started();
  ok = ok && started && job.Finish() && sendAll();
  const bool finished = ok || !started || rendered->failed;
  // Given up part way: kept for printing again from the start on Retry.
  if (!ok && rendered->spool->Size() > 0 && rendered->spool->Whole()) {
    auto givenUp = std::make_unique<GivenUpJob>();
    givenUp->spool = std::move(rendered->spool);
    givenUp->destination = c.destination;
    givenUp->language = rendered->language;
    givenUp->labels = rendered->labels;
    // A text file appended to, and a device, keep what they took.
    const bool keeps =
        c.kind == Kind::kDevice || (c.kind == Kind::kFile && rendered->file.temporary.empty());
    givenUp->delivered = keeps ? rendered->delivered : 0;
    PortOf(port).givenUp = std::move(givenUp);
  }
  if (c.kind != Kind::kFile) return finished;
  c.fd = -1;  // the job file's own descriptor, closed below
  if (ok || rendered->file.temporary.empty()) {
    CommitJobFile(&rendered->file);  // a failure removes the temporary file
  } else {
    DiscardJobFile(&rendered->file);
  }
  return finished;
}

// At the end of a rendered job to a pipe or device: finishes the document
// and sends as much of it as the destination takes now. kBusy while some is
// left, so that the job's end waits for it as for a busy printer, with the
// screen kept up to date and the not-ready question after the time-out
// (Retry sends the rest); kReady once all is sent, or when the document was
// given up (the port is then marked failed).
PrinterState SendDocumentEnd(int port) {
  Channel& c = ChannelOf(port);
  Rendered& rendered = *c.rendered;
  if (rendered.failed) return PrinterState::kReady;
  PrinterState state;
  if (rendered.replayed < rendered.replayEnd) {
    // A job printed again: what it was handed before goes first.
    if (!Pump(port, &state)) {
      PortOf(port).failed = true;
      return PrinterState::kReady;
    }
    if (rendered.replayed < rendered.replayEnd) return PrinterState::kBusy;
  }
  if (!rendered.job->Started()) return PrinterState::kReady;
  if (!rendered.job->Finished() && !rendered.job->Finish()) return PrinterState::kReady;
  if (!SendRendered(port, &state)) {
    PortOf(port).failed = true;
    return PrinterState::kReady;
  }
  return rendered.job->Output().empty() ? PrinterState::kReady : PrinterState::kBusy;
}

// Writes bytes straight to the open channel of port, as far as it takes
// them; *written counts them. A refusal (the reader gone, a full disk, a
// device error) closes the channel and marks the port refused.
PrinterState WriteOut(int port, const char* data, std::size_t len, std::size_t* written) {
  PrinterState state;
  *written = SendBytes(ChannelOf(port), data, len, &state);
  if (state == PrinterState::kNotReady) {
    // The channel is given up and opened afresh on the next attempt.
    CloseChannel(port, false);
    PortOf(port).refused = true;
  }
  return state;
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

// The status of an open channel without writing to it.
PrinterState ProbeOpen(int port) {
  Channel& c = ChannelOf(port);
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
  if ((p.revents & POLLOUT) == 0) return PrinterState::kBusy;
  if (c.rendered != nullptr) {
    PrinterState state;
    if (!Pump(port, &state)) return PrinterState::kNotReady;
    // A job being printed again is fed as the destination takes its output;
    // whether that keeps it busy is for the next write to find.
    const Rendered& job = *c.rendered;
    if (job.replayed >= job.replayEnd && job.job->Output().size() > kRenderedBacklog) {
      return PrinterState::kBusy;
    }
  }
  return PrinterState::kReady;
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
  return ProbeOpen(port);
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
  if (c.rendered != nullptr) {
    const std::size_t taken = WriteRendered(port, data, len, state);
    if (*state == PrinterState::kNotReady) p.refused = true;
    return taken;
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
  // A rendered job given up at a failure is printed again from its start.
  if (p.givenUp != nullptr && c.kind == Kind::kClosed && !EnsureOpen(port, c)) {
    return PrinterState::kNotReady;
  }
  if (c.rendered != nullptr && c.kind != Kind::kFile &&
      SendDocumentEnd(port) == PrinterState::kBusy) {
    return PrinterState::kBusy;
  }
  if (c.kind == Kind::kPipe && c.rendered == nullptr) {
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
  // A finished document that waits for a busy destination is given up, and
  // so is a job being printed again.
  Channel& c = p.channel;
  if (c.rendered != nullptr &&
      (c.rendered->job->Finished() || c.rendered->replayed < c.rendered->replayEnd)) {
    c.rendered->failed = true;
    CloseChannel(port, false);
  }
  p.givenUp.reset();  // a job given up at a failure is not printed again
}

void SetPrinterJobEndHandler(PrinterJobEndHandler handler) { State().jobEndHandler = handler; }

bool PrinterWaitNotBusy(int port, int milliseconds) {
  Channel& c = ChannelOf(port);
  if (c.kind == Kind::kClosed || c.kind == Kind::kFile) return true;
  struct pollfd p = {c.fd, POLLOUT, 0};
  int r = ::poll(&p, 1, milliseconds);
  if (r <= 0 || c.rendered == nullptr) return r > 0;
  // A rendered pipe is busy until its job's output is down to the backlog;
  // a job being printed again is not busy while it gets on.
  PrinterState state;
  const std::uint64_t replayed = c.rendered->replayed;
  if (!Pump(port, &state)) return true;
  return !Backlogged(*c.rendered) || c.rendered->replayed != replayed;
}

int PrinterBusyPolls() { return State().busyPolls; }

void SetPrinterBusyPollsForTest(int polls) {
  State().busyPolls = polls > 0 ? polls : kDefaultBusyPolls;
}

void PrinterClose(int port) {
  Flush(port);
  Port& p = PortOf(port);
  p.pending.clear();
  p.refused = false;
  p.failed = false;
  CloseChannel(port, false);
  p.givenUp.reset();
}

void SetPrinterType(int type) { State().printerType = type >= 1 && type <= 3 ? type : 1; }

void SetPrinterLabelJob(int port) {
  Channel& c = ChannelOf(port);
  // A rendered job of another kind ends first: a label job has pages of its own.
  if (c.rendered != nullptr && !c.labels) CloseChannel(port, false);
  Port& p = PortOf(port);
  if (p.givenUp != nullptr && !p.givenUp->labels) p.givenUp.reset();
  c.labels = true;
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
  if (ProbeOpen(port) == PrinterState::kNotReady) {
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
      if (p.channel.rendered != nullptr) {
        taken = WriteRendered(port, data, len, &state);
      } else {
        state = WriteOut(port, data, len, &taken);
      }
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
      // at the destination, and the job goes on. A channel given up is not
      // opened again here: that waits for the user's Retry.
      if (p.channel.kind != Kind::kClosed) Flush(port);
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
