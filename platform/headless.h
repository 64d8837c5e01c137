// The headless backend and the test harness.
//
// A HeadlessSession replaces the terminal for a test. The program under test
// (any function, typically the whole program) runs on a second thread, but
// only one of the two threads ever runs at a time: Press() queues keys and
// returns once the program waits for a key with nothing left in the queue, or
// has ended. Between presses the test reads the screen, the bell count and
// the cursor. Finish() (or the destructor) ends the run: the program's
// pending key wait throws ProgramEnded, the run unwinds, and the exit
// procedure (if the program installed one) runs, so files are closed before
// the test inspects them. Nothing here sleeps or waits on time.
//
//   TempDirectory dir;                  // fresh current directory
//   HeadlessSession s(shell::RunProgram);
//   s.Press('P');
//   EXPECT_EQ(s.RowTrimmed(2), "...");
//   s.Type("Ann Smith");
//   s.Press(kKeyF10);
//
// A session made without a program runs "inline": the code under test is
// called directly on the test's thread, takes its keys from those queued with
// Press/Type, and a key wait with the queue empty throws ProgramEnded.
//
// The clock is fixed (by default at Friday 03/15/2024 10:30:00), colours are
// available unless the options say otherwise, the screen starts blank
// (blanks in attribute 0x07) and no exit procedure is installed. Memory and
// disk figures a test lowers (platform/system.h) may be set before or after
// the session is made; the session's end puts them back.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/key_codes.h"
#include "platform/system.h"
#include "platform/types.h"

namespace koru::platform {

// How a session sets up the machine.
struct HeadlessOptions {
  bool colours = true;  // false: the monochrome display
  DateTime clock = {2024, 3, 15, 5, 10, 30, 0, 0};
};

class HeadlessSession {
 public:
  explicit HeadlessSession(HeadlessOptions options = {});
  explicit HeadlessSession(std::function<void()> program, HeadlessOptions options = {});
  ~HeadlessSession();
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  // Starts program on the program thread and returns when it first waits for
  // a key (or ends). Only one program per session.
  void Start(std::function<void()> program);

  // Presses the keys in order (key codes, or characters such as 'P').
  template <typename... Keys>
  void Press(Keys... keys) {
    PressCodes({static_cast<KeyCode>(keys)...});
  }
  // Types text, one key per UTF-8 character: ASCII as itself, a character of
  // CP437 beyond ASCII as its typed-character key (CharacterKey), one that
  // CP437 lacks as kKeyUntypeable.
  void Type(std::string_view text);
  // Presses each byte of codes as one key code (0-255).
  void PressKeys(const std::string& codes);
  // Presses the key codes in order (each below kKeyCodes; a larger one throws
  // std::invalid_argument).
  void PressCodes(const std::vector<KeyCode>& codes);

  // Ends the run (see above). Rethrows an exception the program ended with
  // that was not ProgramEnded.
  void Finish();

  // True when the program ended by itself: returned, or called EndProgram.
  bool Ended() const;
  // The code the program passed to EndProgram, if it did.
  std::optional<int> ExitCode() const;
  // Keys pressed but not yet read.
  std::size_t PendingKeys() const;

  // ---- The screen (rows and columns from 1) ----
  std::string Row(int row) const;                          // the 80 characters as UTF-8
  std::string RowTrimmed(int row) const;                   // the same without trailing blanks
  std::string RowBytes(int row) const;                     // the 80 CP437 bytes
  std::string Text(int col, int row, int len) const;       // UTF-8
  std::string TextBytes(int col, int row, int len) const;  // CP437
  std::uint8_t Char(int col, int row) const;
  std::uint8_t Attr(int col, int row) const;
  // All 25 rows as UTF-8 lines, trailing blanks removed: for failure messages.
  std::string Screen() const;
  // Rows first..last as UTF-8 lines, trailing blanks removed, joined by '\n'
  // (no '\n' after the last): a picture of whole rows to compare with a
  // literal, EXPECT_EQ(s.Picture(2, 4), "row 2\nrow 3\nrow 4").
  std::string Picture(int first, int last) const;
  // One letter per cell of row `row`, columns col1..col2: letterOf(attribute).
  // The colour-role helpers of the screen tests are built on it.
  std::string AttrLetters(int row, int col1, int col2,
                          const std::function<char(std::uint8_t)>& letterOf) const;

  int Bells() const;
  int CursorShape() const;
  // The cursor position as {col, row}.
  std::pair<int, int> CursorPosition() const;

  // Sets the clock the program reads from now on.
  void SetClock(const DateTime& moment);

 private:
  void RunProgramThread(const std::function<void()>& program);
  void HandToProgram();

  std::thread thread_;
  bool started_ = false;
  bool finished_ = false;
};

// A fresh, empty current directory for one test: made under the system's
// temporary directory and entered on construction; left, and removed with
// everything in it, on destruction.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace koru::platform
