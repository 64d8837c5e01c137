// The terminal backend: presents the cell array on a text terminal and reads
// its keys.
//
// Output is composed with the terminal's own control strings from the
// terminfo database (through ncurses' terminfo layer) into one buffer per
// frame and written once. A shadow copy of the cells last sent makes each
// frame carry only the cells that changed. Every cell is drawn as the Unicode
// glyph of its CP437 byte, so no byte of program data ever reaches the
// terminal as a control character. Padding specifications in the control
// strings are removed rather than sent as NUL bytes.
//
// Input: the terminal runs in raw mode (no echo, no signals from Ctrl-C or
// Ctrl-Z, no flow control, so ^C, ^S, ^Q and ^Z are keys); the bytes read are
// decoded by the key decoder, with a short time-out to tell a lone Esc from
// the start of a sequence. Keys that arrive while the window is too small
// for the screen (and the notice asks for a larger one) are dropped. A
// terminal whose Alt key sets the eighth bit is asked to send Esc before
// Alt keys instead (xterm's modes 1036 and 1039), so Alt-letters are told
// from letters beyond ASCII.
//
// Cursor shapes use the terminal's cursor style (terminfo Ss/Se) where it
// has one, its normal and very visible cursors otherwise. Whatever was
// changed at start-up is put back at every end.
//
// Signals: SIGTERM, SIGHUP, SIGINT and SIGQUIT (and a terminal that goes
// away) only set a flag; the next console call ends the program through
// EndProgram, outside the signal handler, so the exit procedure runs in
// normal context. A second such signal, or a crash, restores the terminal
// at once with async-signal-safe calls only and ends the process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/system.h"

// The terminfo layer defines many lower-case macros; it comes last.
#include <curses.h>
#include <term.h>

namespace koru::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kEscTimeoutMs = 50;       // silence after Esc that makes it a key
constexpr int kPresentIntervalMs = 50;  // PresentIfDue at most this often
// Work that polls for keys between small steps (Esc to stop a report) looks
// at the input at most this often: far below what a user notices.
constexpr int kWorkPollIntervalMs = 2;
constexpr int kIdleCheckMs = 250;  // a key wait looks at the window size this often
constexpr char kSmallNotice[] = "Please make the window at least 80 x 25.";

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 grey) to the terminal's ANSI colour number.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The control strings the backend uses, padding removed; empty when absent.
struct Capabilities {
  const char* cup = nullptr;  // cursor address template (needs tiparm)
  const char* setaf = nullptr;
  const char* setab = nullptr;
  std::string clear, sgr0, bold, blink, reverse, underline;
  std::string civis, cnorm, cvvis, smcup, rmcup, bel;
  const char* cursorStyle = nullptr;      // Ss: the cursor style template (needs tiparm)
  std::string cursorStyleReset;           // Se
  std::string altEscapeOn, altEscapeOff;  // the Esc-before-Alt modes, where offered
  int colours = 0;
  bool lastCellSafe = true;  // writing the bottom-right cell does not scroll
};

struct TerminalState {
  bool active = false;
  int inFd = -1;
  int outFd = -1;
  termios savedModes{};
  Capabilities caps;
  bool colours = false;
  std::array<std::string, 256> attrCodes;  // the SGR string of each attribute
  std::array<std::string, 16> fgCodes;     // setaf for each PC foreground colour
  std::array<std::string, 8> bgCodes;      // setab for each PC background colour

  std::array<std::uint8_t, kScreenBytes> shadow{};  // the cells the terminal shows
  bool shadowValid = false;
  bool forceFull = false;
  bool showingNotice = false;
  int sgrAttr = -1;     // attribute the terminal is set to, -1 unknown
  int shownShape = -1;  // cursor shape last sent, -1 unknown
  int shownCol = -1;    // cursor position last sent
  int shownRow = -1;
  std::string frame;  // output being composed
  std::uint64_t bytesSent = 0;
  SteadyClock::time_point lastPresent{};

  KeyDecoder decoder;
  std::deque<KeyCode> keys;
  SteadyClock::time_point lastByte{};
  SteadyClock::time_point lastWorkPoll{};  // the input last looked at during work

  struct sigaction oldEnd[4]{};
  struct sigaction oldWinch {};
  struct sigaction oldFatal[5]{};
};

constexpr int kFatalSignals[5] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The signals that ask the program to end. The terminal's own Ctrl-C and
// Ctrl-\ are keys in raw mode; these come from outside (kill, a closing
// window), and each ends the program through the exit procedure.
constexpr int kEndSignals[4] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

TerminalState& T() {
  static TerminalState state;
  return state;
}

// Set once the terminal backend runs on the controlling terminal.
bool gRealProgramRun = false;

// Written by the signal handlers, read by the program.
volatile sig_atomic_t gPendingSignal = 0;
volatile sig_atomic_t gResized = 0;
// For the handlers' emergency restore: fixed storage, no allocation.
char gResetBytes[256];
std::size_t gResetLength = 0;
int gResetOutFd = -1;  // where the reset strings go
int gResetInFd = -1;   // whose modes are put back
termios gResetModes{};
volatile sig_atomic_t gResetArmed = 0;

// Restores the terminal with async-signal-safe calls only.
void EmergencyRestore() {
  if (!gResetArmed) return;
  gResetArmed = 0;
  ssize_t ignored = write(gResetOutFd, gResetBytes, gResetLength);
  (void)ignored;
  tcsetattr(gResetInFd, TCSANOW, &gResetModes);
}

extern "C" void OnEndSignal(int sig) {
  if (gPendingSignal) {  // asked twice: end now
    EmergencyRestore();
    _exit(128 + sig);
  }
  gPendingSignal = sig;
}

extern "C" void OnResize(int) { gResized = 1; }

extern "C" void OnFatalSignal(int sig) {
  EmergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string StripPadding(const char* cap) {
  std::string out;
  if (!cap) return out;
  for (const char* p = cap; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

const char* StringCap(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  // (char*)-1 is how tigetstr says the name is not a string capability.
  if (value == nullptr ||
      value == reinterpret_cast<char*>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return nullptr;
  }
  return value;
}

std::string Param1(const char* cap, int value) { return StripPadding(tiparm(cap, value)); }

std::string CursorTo(int row, int col) {
  return StripPadding(tiparm(T().caps.cup, row - 1, col - 1));
}

// The SGR string for one PC attribute.
std::string AttributeCode(std::uint8_t attr) {
  const TerminalState& t = T();
  const Capabilities& c = t.caps;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string s = c.sgr0;
  if (attr & 0x80) s += c.blink;
  if (t.colours) {
    const bool sixteen = c.colours >= 16;
    if (fg >= 8 && !sixteen) s += c.bold;
    s += Param1(c.setaf, kPcToAnsi[fg & 7] + (fg >= 8 && sixteen ? 8 : 0));
    s += Param1(c.setab, kPcToAnsi[bg]);
  } else {
    // The monochrome display: a background means reverse video, the
    // intensity bit bold, foreground 1 on black the underline.
    if (bg != 0) s += c.reverse;
    if (fg & 8) s += c.bold;
    if ((fg & 7) == 1 && bg == 0) s += c.underline;
  }
  return s;
}

void Flush() {
  TerminalState& t = T();
  std::size_t at = 0;
  while (at < t.frame.size()) {
    const ssize_t n = write(t.outFd, t.frame.data() + at, t.frame.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      t.bytesSent += static_cast<std::uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{t.outFd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      break;  // the terminal is gone; SIGHUP or the input's end will follow
    }
  }
  t.frame.clear();
}

void WindowSize(int* rows, int* cols) {
  winsize ws{};
  if (ioctl(T().outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *cols = ws.ws_col;
  } else {
    *rows = kScreenRows;  // size unknown: assume it fits
    *cols = kScreenCols;
  }
}

bool WindowTooSmall() {
  int rows = 0;
  int cols = 0;
  WindowSize(&rows, &cols);
  return rows < kScreenRows || cols < kScreenCols;
}

void ShowCursor() {
  TerminalState& t = T();
  int col = 1;
  int row = 1;
  GetCursorPosition(&col, &row);
  col = col < 1 ? 1 : (col > kScreenCols ? kScreenCols : col);
  row = row < 1 ? 1 : (row > kScreenRows ? kScreenRows : row);
  const int shape = GetCursorShape();
  if (shape != 2) {
    t.frame += CursorTo(row, col);
    t.shownCol = col;
    t.shownRow = row;
  } else {
    t.shownCol = -1;  // unknown once drawing moves the terminal's cursor
  }
  if (shape != t.shownShape) {
    if (shape == 2) {
      t.frame += t.caps.civis;
    } else if (t.caps.cursorStyle != nullptr) {
      // The PC's cursors blink: a blinking block for thick, a blinking
      // underline for underline.
      t.frame += t.caps.cnorm + Param1(t.caps.cursorStyle, shape == 0 ? 1 : 3);
    } else {
      t.frame += shape == 0 && !t.caps.cvvis.empty() ? t.caps.cvvis : t.caps.cnorm;
    }
    t.shownShape = shape;
  }
}

// The parts of an attribute that only a full SGR string (which starts with
// sgr0) can change: blink, and bold where it stands for a bright foreground.
int StyleBits(int attr) {
  const TerminalState& t = T();
  return (attr & 0x80) | (t.caps.colours >= 16 ? 0 : (attr & 0x08));
}

// Switches the terminal from attribute from (-1 unknown) to to. When only the
// colours differ, only the colours that differ are sent.
void AppendAttributeChange(int from, std::uint8_t to) {
  TerminalState& t = T();
  if (from == to) return;
  if (from < 0 || !t.colours || StyleBits(from) != StyleBits(to)) {
    t.frame += t.attrCodes[to];
    return;
  }
  const int fgMask = t.caps.colours >= 16 ? 0x0F : 0x07;
  if ((from & fgMask) != (to & fgMask)) t.frame += t.fgCodes[to & 0x0F];
  if ((from & 0x70) != (to & 0x70)) t.frame += t.bgCodes[(to >> 4) & 0x07];
}

// Appends the glyph of one cell.
void AppendGlyph(std::string& out, std::uint8_t ch, std::uint8_t attr) {
  // On the monochrome display attributes without foreground and background
  // are invisible.
  const bool invisible = !T().colours && (attr & 0x77) == 0;
  AppendUtf8(out, invisible ? U' ' : Cp437ToUnicode(ch));
}

// Moves the terminal's cursor from column from (-1 unknown) to column col of
// row. A few unchanged cells in the current attribute are cheaper to write
// again than a cursor address, so such a gap is filled instead.
void MoveAlongRow(const std::uint8_t* cells, int row, int from, int col) {
  TerminalState& t = T();
  if (from == col) return;
  const std::string address = CursorTo(row, col);
  if (from > 0 && from < col) {
    std::string fill;
    int c = from;
    for (; c < col; ++c) {
      const std::size_t i = static_cast<std::size_t>((row - 1) * kScreenCols + (c - 1)) * 2;
      if (cells[i + 1] != t.sgrAttr) break;
      AppendGlyph(fill, cells[i], cells[i + 1]);
      if (fill.size() >= address.size()) break;
    }
    if (c == col) {
      t.frame += fill;
      return;
    }
  }
  t.frame += address;
}

void TerminalPresent(bool onlyIfDue) {
  TerminalState& t = T();
  if (!t.active) return;
  const auto now = SteadyClock::now();
  if (onlyIfDue && now - t.lastPresent < std::chrono::milliseconds(kPresentIntervalMs)) return;
  t.lastPresent = now;
  gResized = 0;

  int rows = 0;
  int cols = 0;
  WindowSize(&rows, &cols);
  if (rows < kScreenRows || cols < kScreenCols) {
    if (!t.showingNotice) {
      t.frame += t.caps.sgr0 + t.caps.clear;
      t.frame.append(kSmallNotice, std::min<std::size_t>(sizeof kSmallNotice - 1, cols));
      t.showingNotice = true;
      t.sgrAttr = -1;
      Flush();
    }
    return;
  }

  const std::uint8_t* cells = ScreenCells();
  bool full = t.forceFull || t.showingNotice || !t.shadowValid;
  if (full) {
    t.frame += t.caps.sgr0 + t.caps.clear;
    t.sgrAttr = -1;
  }
  bool drew = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    int termCol = -1;  // where the terminal's cursor is on this row, -1 unknown
    for (int col = 1; col <= kScreenCols; ++col) {
      const std::size_t i = static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1)) * 2;
      if (!full && cells[i] == t.shadow[i] && cells[i + 1] == t.shadow[i + 1]) continue;
      t.shadow[i] = cells[i];
      t.shadow[i + 1] = cells[i + 1];
      if (row == kScreenRows && col == kScreenCols && !t.caps.lastCellSafe) continue;
      MoveAlongRow(cells, row, termCol, col);
      const std::uint8_t attr = cells[i + 1];
      AppendAttributeChange(t.sgrAttr, attr);
      t.sgrAttr = attr;
      AppendGlyph(t.frame, cells[i], attr);
      termCol = col + 1 > kScreenCols ? -1 : col + 1;
      drew = true;
    }
  }
  t.shadowValid = true;
  t.forceFull = false;
  t.showingNotice = false;
  int col = 0;
  int row = 0;
  GetCursorPosition(&col, &row);
  const int shape = GetCursorShape();
  // A hidden cursor is not moved: its place is sent when it is shown again.
  const bool moved = shape != 2 && (drew || col != t.shownCol || row != t.shownRow);
  if (moved || shape != t.shownShape) ShowCursor();
  Flush();
}

// Queues keys just decoded. While the window is too small (the notice is
// shown, or is about to be) the user cannot see what a key would do, so keys
// that arrive then are dropped. Once the window is large enough again the
// screen is shown before any key is taken.
void TakeKeys(const std::vector<KeyCode>& keys) {
  TerminalState& t = T();
  if (keys.empty() || WindowTooSmall()) return;
  if (t.showingNotice) TerminalPresent(false);
  t.keys.insert(t.keys.end(), keys.begin(), keys.end());
}

// Turns pending bytes into keys once the terminal has been quiet for the Esc
// time-out.
void DecideQuietInput() {
  TerminalState& t = T();
  if (!KeyBytesPending(t.decoder) ||
      SteadyClock::now() - t.lastByte < std::chrono::milliseconds(kEscTimeoutMs)) {
    return;
  }
  std::vector<KeyCode> keys;
  KeyTimeout(t.decoder, &keys);
  TakeKeys(keys);
}

// Reads what the terminal has sent. Waits up to timeoutMs (-1: until
// something happens) for a key; a lone Esc becomes a key after its
// time-out. Returns early on a signal or a resize.
void PumpInput(int timeoutMs) {
  TerminalState& t = T();
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  bool polled = false;
  for (;;) {
    DecideQuietInput();
    if (!t.keys.empty()) return;
    const auto now = SteadyClock::now();
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      if (left.count() <= 0 && polled) return;
      wait = static_cast<int>(std::max<long long>(0, left.count()));
    }
    if (KeyBytesPending(t.decoder)) {
      const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - t.lastByte);
      const int escWait = static_cast<int>(std::max<long long>(0, kEscTimeoutMs - quiet.count()));
      wait = wait < 0 ? escWait : std::min(wait, escWait);
    }
    pollfd p{t.inFd, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    polled = true;
    if (ready < 0) {
      if (errno == EINTR && !gPendingSignal && !gResized) continue;
      return;
    }
    if (ready == 0) continue;
    char buffer[256];
    const ssize_t n = read(t.inFd, buffer, sizeof buffer);
    if (n > 0) {
      std::vector<KeyCode> keys;
      FeedKeyBytes(t.decoder, std::string_view(buffer, static_cast<std::size_t>(n)), &keys);
      TakeKeys(keys);
      t.lastByte = SteadyClock::now();
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The terminal went away: end as on a hang-up.
    if (!gPendingSignal) gPendingSignal = SIGHUP;
    return;
  }
}

bool TerminalKeyWaiting() {
  PumpInput(0);
  return !T().keys.empty();
}

bool TerminalKeyWaitingDuringWork() {
  TerminalState& t = T();
  if (!t.keys.empty()) return true;
  const auto now = SteadyClock::now();
  if (now - t.lastWorkPoll < std::chrono::milliseconds(kWorkPollIntervalMs)) return false;
  t.lastWorkPoll = now;
  PumpInput(0);
  if (!t.keys.empty()) return true;
  TerminalPresent(true);
  return false;
}

bool TerminalWaitForKey(int ms) {
  TerminalPresent(false);
  PumpInput(ms);
  return !T().keys.empty();
}

KeyCode TerminalReadKeyCode() {
  TerminalState& t = T();
  TerminalPresent(false);
  while (t.keys.empty()) {
    PumpInput(kIdleCheckMs);
    internal::CheckPendingSignal();
    TerminalPresent(false);  // a resize shows the notice or the screen again
  }
  const KeyCode key = t.keys.front();
  t.keys.pop_front();
  return key;
}

void TerminalBell() {
  TerminalState& t = T();
  t.frame += t.caps.bel;
  Flush();
}

bool TerminalHasColours() { return T().colours; }

const internal::ConsoleBackend kTerminalBackend = {
    TerminalKeyWaiting, TerminalKeyWaitingDuringWork,
    TerminalWaitForKey, TerminalReadKeyCode,
    TerminalPresent,    TerminalBell,
    TerminalHasColours,
};

void InstallSignals() {
  TerminalState& t = T();
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a key wait wakes up
  sa.sa_handler = OnEndSignal;
  for (int i = 0; i < 4; ++i) sigaction(kEndSignals[i], &sa, &t.oldEnd[i]);
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, &t.oldWinch);
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND;
  for (int i = 0; i < 5; ++i) sigaction(kFatalSignals[i], &sa, &t.oldFatal[i]);
}

void RestoreSignals() {
  TerminalState& t = T();
  for (int i = 0; i < 4; ++i) sigaction(kEndSignals[i], &t.oldEnd[i], nullptr);
  sigaction(SIGWINCH, &t.oldWinch, nullptr);
  for (int i = 0; i < 5; ++i) sigaction(kFatalSignals[i], &t.oldFatal[i], nullptr);
}

// What gives the terminal back: attributes and screen cleared, the normal
// screen, the cursor shown in the terminal's own style, the Alt modes as
// they were.
std::string ResetString(const Capabilities& caps) {
  return caps.sgr0 + caps.clear + caps.rmcup + caps.cnorm + caps.cursorStyleReset +
         caps.altEscapeOff;
}

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

}  // namespace

namespace internal {

bool RealProgramRun() { return gRealProgramRun; }

void CheckPendingSignal() {
  if (!gPendingSignal || !T().active || ExitProcedureRunning()) return;
  EndProgram(128 + gPendingSignal);
}

}  // namespace internal

bool StartTerminal(std::string* error) {
  if (!StartTerminalOn(stdin, stdout, nullptr, error)) return false;
  gRealProgramRun = true;
  return true;
}

bool StartTerminalOn(std::FILE* in, std::FILE* out, const char* term, std::string* error) {
  TerminalState& t = T();
  if (t.active) return Fail(error, "koru: the terminal is already started");
  if (!term) term = std::getenv("TERM");
  if (!term || !*term) return Fail(error, "koru: TERM is not set; run the program in a terminal");
  if (!in || !out) return Fail(error, "koru: no terminal to run on");
  const int inFd = fileno(in);
  const int outFd = fileno(out);
  if (inFd < 0 || outFd < 0 || !isatty(inFd) || !isatty(outFd)) {
    return Fail(error, "koru: input and output must be a terminal");
  }
  int status = 0;
  if (setupterm(const_cast<char*>(term), outFd, &status) != OK) {
    return Fail(error, std::string("koru: unknown terminal type \"") + term + "\"");
  }
  Capabilities caps;
  caps.cup = StringCap("cup");
  const char* clear = StringCap("clear");
  if (!caps.cup || !clear) {
    del_curterm(cur_term);
    return Fail(error, std::string("koru: terminal type \"") + term + "\" cannot place the cursor");
  }
  caps.clear = StripPadding(clear);
  caps.sgr0 = StripPadding(StringCap("sgr0"));
  caps.bold = StripPadding(StringCap("bold"));
  caps.blink = StripPadding(StringCap("blink"));
  caps.reverse = StripPadding(StringCap("rev"));
  caps.underline = StripPadding(StringCap("smul"));
  caps.civis = StripPadding(StringCap("civis"));
  caps.cnorm = StripPadding(StringCap("cnorm"));
  caps.cvvis = StripPadding(StringCap("cvvis"));
  caps.smcup = StripPadding(StringCap("smcup"));
  caps.rmcup = StripPadding(StringCap("rmcup"));
  caps.bel = StripPadding(StringCap("bel"));
  caps.cursorStyle = StringCap("Ss");
  if (caps.cursorStyle != nullptr) caps.cursorStyleReset = StripPadding(StringCap("Se"));
  if (tigetflag(const_cast<char*>("km")) > 0) {
    // A terminal whose Alt (Meta) key sets the eighth bit of the character
    // would send Alt-C as a letter of its own (c + 128 is a-tilde). Where it
    // speaks xterm's private modes 1036 and 1039 it is asked to send Esc
    // before the key instead; their values of before are saved first and
    // put back at the end. A terminal that knows neither ignores them.
    caps.altEscapeOn = "\x1b[?1036;1039s\x1b[?1036;1039h";
    caps.altEscapeOff = "\x1b[?1036;1039r";
  }
  caps.setaf = StringCap("setaf");
  caps.setab = StringCap("setab");
  caps.colours = tigetnum(const_cast<char*>("colors"));
  caps.lastCellSafe =
      tigetflag(const_cast<char*>("am")) <= 0 || tigetflag(const_cast<char*>("xenl")) > 0;

  termios modes{};
  if (tcgetattr(inFd, &modes) != 0) {
    del_curterm(cur_term);
    return Fail(error, "koru: cannot read the terminal's modes");
  }
  fflush(out);

  // Reset member by member through a named fresh state: assigning a
  // temporary trips a false uninitialised-use warning in optimised builds.
  {
    TerminalState fresh;
    t = std::move(fresh);
  }
  t.inFd = inFd;
  t.outFd = outFd;
  t.savedModes = modes;
  t.caps = caps;
  t.colours = caps.colours >= 8 && caps.setaf && caps.setab && !caps.sgr0.empty();
  for (int a = 0; a < 256; ++a) t.attrCodes[a] = AttributeCode(static_cast<std::uint8_t>(a));
  if (t.colours) {
    const bool sixteen = caps.colours >= 16;
    for (int fg = 0; fg < 16; ++fg) {
      t.fgCodes[fg] = Param1(caps.setaf, kPcToAnsi[fg & 7] + (fg >= 8 && sixteen ? 8 : 0));
    }
    for (int bg = 0; bg < 8; ++bg) t.bgCodes[bg] = Param1(caps.setab, kPcToAnsi[bg]);
  }

  // Raw mode: bytes as typed, no echo, no signal keys, no flow control.
  termios raw = modes;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(inFd, TCSAFLUSH, &raw);

  // The emergency restore, prepared now so a signal handler only writes it.
  const std::string reset = ResetString(caps);
  gResetLength = std::min(reset.size(), sizeof gResetBytes);
  std::memcpy(gResetBytes, reset.data(), gResetLength);
  gResetOutFd = outFd;
  gResetInFd = inFd;
  gResetModes = modes;
  gPendingSignal = 0;
  gResized = 0;
  gResetArmed = 1;
  InstallSignals();

  t.active = true;
  t.frame = caps.smcup + caps.altEscapeOn + caps.sgr0 + caps.clear;
  Flush();
  internal::SetConsoleBackend(&kTerminalBackend);
  return true;
}

void StopTerminal() {
  TerminalState& t = T();
  if (!t.active) return;
  t.frame += ResetString(t.caps);
  Flush();
  tcsetattr(t.inFd, TCSADRAIN, &t.savedModes);
  gResetArmed = 0;
  RestoreSignals();
  gPendingSignal = 0;
  del_curterm(cur_term);
  t.active = false;
  internal::SetConsoleBackend(nullptr);
}

bool TerminalActive() { return T().active; }

std::uint64_t TerminalBytesSent() { return T().bytesSent; }

void ForceFullRepaint() { T().forceFull = true; }

}  // namespace koru::platform
