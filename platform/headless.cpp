// The headless backend: keys from a queue filled by the test, a counted bell,
// a fixed clock, and the hand-off between the test thread and the program
// thread.
//
// Hand-off: `programTurn` says which thread may run. The test thread sets it
// and waits until it is cleared; the program thread clears it when it waits
// for a key with an empty queue, or when it ends. Only the thread whose turn
// it is touches the program's state, so the screen and every global of the
// program are handed over whole under the mutex.

#include "platform/headless.h"

#include <stdlib.h>
#include <unistd.h>

#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/cp437.h"

namespace koru::platform {

namespace {

struct HeadlessState {
  std::mutex mutex;
  std::condition_variable turnChanged;
  std::deque<KeyCode> keys;
  bool sessionOpen = false;  // a HeadlessSession exists
  bool threaded = false;     // its program runs on the program thread
  std::thread::id programThread;
  bool programTurn = false;
  bool programDone = false;
  bool closing = false;  // Finish() is ending the run
  bool ended = false;    // the program ended by itself
  std::optional<int> exitCode;
  std::exception_ptr failure;  // an exception other than ProgramEnded
  int bells = 0;
  bool colours = true;
};

HeadlessState& State() {
  static HeadlessState state;
  return state;
}

// Called with the lock held when the program needs a key and may have to wait
// for the test. Returns with a key in the queue, or throws ProgramEnded.
void AwaitKey(std::unique_lock<std::mutex>& lock) {
  HeadlessState& s = State();
  if (!s.keys.empty()) return;
  const bool onProgramThread = s.threaded && std::this_thread::get_id() == s.programThread;
  // A turn handed over without keys (nothing queued, session not closing) is
  // handed straight back: only keys or the end of the session wake the
  // program for good.
  while (onProgramThread && !s.closing) {
    s.programTurn = false;
    s.turnChanged.notify_all();
    s.turnChanged.wait(lock, [&] { return s.programTurn; });
    if (!s.keys.empty()) return;
  }
  throw ProgramEnded{0, true};
}

bool HeadlessKeyWaiting() {
  HeadlessState& s = State();
  std::lock_guard lock(s.mutex);
  return !s.keys.empty();
}

bool HeadlessWaitForKey(int) {
  HeadlessState& s = State();
  std::unique_lock lock(s.mutex);
  AwaitKey(lock);
  return true;
}

KeyCode HeadlessReadKeyCode() {
  HeadlessState& s = State();
  std::unique_lock lock(s.mutex);
  AwaitKey(lock);
  const KeyCode key = s.keys.front();
  s.keys.pop_front();
  return key;
}

void HeadlessPresent(bool) {}

void HeadlessBell() {
  HeadlessState& s = State();
  std::lock_guard lock(s.mutex);
  ++s.bells;
}

bool HeadlessHasColours() { return State().colours; }

const internal::ConsoleBackend kHeadlessBackend = {
    HeadlessKeyWaiting, HeadlessKeyWaiting, HeadlessWaitForKey, HeadlessReadKeyCode,
    HeadlessPresent,    HeadlessBell,       HeadlessHasColours,
};

const std::uint8_t* Cell(int col, int row) {
  assert(col >= 1 && col <= kScreenCols && row >= 1 && row <= kScreenRows);
  return ScreenCells() + ((row - 1) * kScreenCols + (col - 1)) * 2;
}

}  // namespace

namespace internal {
const ConsoleBackend& HeadlessBackend() { return kHeadlessBackend; }
}  // namespace internal

// ---- HeadlessSession ----

HeadlessSession::HeadlessSession(HeadlessOptions options) {
  HeadlessState& s = State();
  {
    std::lock_guard lock(s.mutex);
    assert(!s.sessionOpen && "only one HeadlessSession at a time");
    s.sessionOpen = true;
    s.keys.clear();
    s.threaded = false;
    s.programTurn = false;
    s.programDone = false;
    s.closing = false;
    s.ended = false;
    s.exitCode.reset();
    s.failure = nullptr;
    s.bells = 0;
    s.colours = options.colours;
  }
  internal::SetConsoleBackend(nullptr);
  internal::ResetConsoleState();
  SetFixedClock(&options.clock);
  SetExitProcedure(nullptr);
}

HeadlessSession::HeadlessSession(std::function<void()> program, HeadlessOptions options)
    : HeadlessSession(options) {
  Start(std::move(program));
}

HeadlessSession::~HeadlessSession() {
  try {
    Finish();
  } catch (...) {
    // The program failed while the run was being ended; a destructor cannot
    // report it to the test, so the whole test binary stops loudly.
    std::fputs("HeadlessSession: the program ended with an exception\n", stderr);
    std::abort();
  }
  // Leave the machine as a test without a session expects it.
  HeadlessState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.sessionOpen = false;
    s.keys.clear();
    s.threaded = false;
    s.colours = true;
  }
  SetFixedClock(nullptr);
  SetExitProcedure(nullptr);
  SetLargestFreeBlockForTest(0);
  SetFreeDiskSpaceForTest(UINT64_MAX);
}

void HeadlessSession::Start(std::function<void()> program) {
  assert(!started_ && "one program per session");
  started_ = true;
  HeadlessState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.threaded = true;
    s.programTurn = true;
  }
  thread_ = std::thread([this, program = std::move(program)] { RunProgramThread(program); });
  // The turn is already the program's: wait until it first waits for a key or
  // ends. Handing the turn over again here could wake it with no key queued.
  std::unique_lock lock(s.mutex);
  s.turnChanged.wait(lock, [&] { return !s.programTurn; });
  if (s.failure) {
    std::exception_ptr failure = s.failure;
    s.failure = nullptr;
    std::rethrow_exception(failure);
  }
}

void HeadlessSession::RunProgramThread(const std::function<void()>& program) {
  HeadlessState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.programThread = std::this_thread::get_id();
  }
  std::exception_ptr failure;
  std::optional<int> exitCode;
  bool ended = true;
  try {
    program();
  } catch (const ProgramEnded& end) {
    if (end.keysExhausted) {
      ended = false;
    } else {
      exitCode = end.code;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Every end of the program runs the exit procedure, as in a real run.
  try {
    RunExitProcedure();
  } catch (const ProgramEnded&) {
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  std::lock_guard lock(s.mutex);
  s.ended = ended;
  s.exitCode = exitCode;
  s.failure = failure;
  s.programDone = true;
  s.programTurn = false;
  s.turnChanged.notify_all();
}

// Gives the turn to the program thread and waits until it hands it back.
void HeadlessSession::HandToProgram() {
  HeadlessState& s = State();
  std::unique_lock lock(s.mutex);
  if (s.threaded && !s.programDone) {
    s.programTurn = true;
    s.turnChanged.notify_all();
    s.turnChanged.wait(lock, [&] { return !s.programTurn; });
  }
  if (s.failure) {
    std::exception_ptr failure = s.failure;
    s.failure = nullptr;
    std::rethrow_exception(failure);
  }
}

void HeadlessSession::PressKeys(const std::string& codes) {
  std::vector<KeyCode> keys;
  keys.reserve(codes.size());
  for (char c : codes) keys.push_back(static_cast<std::uint8_t>(c));
  PressCodes(keys);
}

void HeadlessSession::PressCodes(const std::vector<KeyCode>& codes) {
  for (KeyCode code : codes) {
    // No key set could tell such a code: a test's mistake, not a key.
    if (code >= kKeyCodes) throw std::invalid_argument("no key has code " + std::to_string(code));
  }
  HeadlessState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.keys.insert(s.keys.end(), codes.begin(), codes.end());
  }
  HandToProgram();
}

void HeadlessSession::Type(std::string_view text) {
  // As the terminal delivers them: ASCII as itself, a character of the set
  // beyond ASCII as its typed-character key, one the set lacks as
  // kKeyUntypeable. A byte that is not UTF-8 is taken as a CP437 byte.
  std::vector<KeyCode> keys;
  while (!text.empty()) {
    char32_t ch = 0;
    const int len = DecodeUtf8(text, &ch);
    if (len <= 0) {
      keys.push_back(CharacterKey(static_cast<std::uint8_t>(text[0])));
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(static_cast<std::size_t>(len));
    const int b = ch < 0x80 ? static_cast<int>(ch) : UnicodeToCp437(ch);
    keys.push_back(b < 0 ? kKeyUntypeable : CharacterKey(static_cast<std::uint8_t>(b)));
  }
  PressCodes(keys);
}

void HeadlessSession::Finish() {
  if (finished_) return;
  finished_ = true;
  HeadlessState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.closing = true;
  }
  std::exception_ptr failure;
  try {
    HandToProgram();
  } catch (...) {
    failure = std::current_exception();
  }
  if (thread_.joinable()) thread_.join();
  if (failure) std::rethrow_exception(failure);
}

bool HeadlessSession::Ended() const {
  std::lock_guard lock(State().mutex);
  return State().ended && State().programDone;
}

std::optional<int> HeadlessSession::ExitCode() const {
  std::lock_guard lock(State().mutex);
  return State().exitCode;
}

std::size_t HeadlessSession::PendingKeys() const {
  std::lock_guard lock(State().mutex);
  return State().keys.size();
}

std::string HeadlessSession::Row(int row) const { return Text(1, row, kScreenCols); }

std::string HeadlessSession::RowTrimmed(int row) const {
  std::string bytes = RowBytes(row);
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
  return Cp437ToUtf8(bytes);
}

std::string HeadlessSession::RowBytes(int row) const { return TextBytes(1, row, kScreenCols); }

std::string HeadlessSession::Text(int col, int row, int len) const {
  return Cp437ToUtf8(TextBytes(col, row, len));
}

std::string HeadlessSession::TextBytes(int col, int row, int len) const {
  assert(len >= 0 && col + len - 1 <= kScreenCols);
  std::string bytes;
  const std::uint8_t* cell = Cell(col, row);
  for (int i = 0; i < len; ++i) bytes += static_cast<char>(cell[i * 2]);
  return bytes;
}

std::uint8_t HeadlessSession::Char(int col, int row) const { return Cell(col, row)[0]; }

std::uint8_t HeadlessSession::Attr(int col, int row) const { return Cell(col, row)[1]; }

std::string HeadlessSession::Screen() const {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    out += RowTrimmed(row);
    out += '\n';
  }
  return out;
}

std::string HeadlessSession::Picture(int first, int last) const {
  std::string out;
  for (int row = first; row <= last; ++row) {
    if (row > first) out += '\n';
    out += RowTrimmed(row);
  }
  return out;
}

std::string HeadlessSession::AttrLetters(int row, int col1, int col2,
                                         const std::function<char(std::uint8_t)>& letterOf) const {
  std::string out;
  for (int col = col1; col <= col2; ++col) out += letterOf(Attr(col, row));
  return out;
}

int HeadlessSession::Bells() const {
  std::lock_guard lock(State().mutex);
  return State().bells;
}

int HeadlessSession::CursorShape() const { return GetCursorShape(); }

std::pair<int, int> HeadlessSession::CursorPosition() const {
  int col = 0;
  int row = 0;
  GetCursorPosition(&col, &row);
  return {col, row};
}

void HeadlessSession::SetClock(const DateTime& moment) { SetFixedClock(&moment); }

// ---- TempDirectory ----

TempDirectory::TempDirectory() {
  previous_ = CurrentDirectory();
  std::string pattern = (std::filesystem::temp_directory_path() / "koru-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("TempDirectory");
    std::abort();
  }
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("TempDirectory");
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace koru::platform
