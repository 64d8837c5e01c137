// The terminal the shell's real-program tests drive: a private tmux server
// (its own socket, so tests running side by side never share one) with a
// single 80 x 25 pane that runs one shell command. A test starts the command,
// sends keys or literal text, reads the pane back as a whole screen, as rows
// of text or with the colour sequences tmux reports, and polls until what it
// waits for is on the screen. The server is killed when the pane goes.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_support.h"

namespace koru::shell::testing {

// Whether tmux can be run; the terminal tests skip themselves without it.
inline bool TmuxInstalled() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class TmuxPane {
 public:
  // The pane keeps tmux's output in `dir` (the test's own directory, also
  // where the command starts). The socket is named `socket_prefix`, the
  // process id and a serial number, so every pane has a server of its own.
  TmuxPane(const std::string& dir, const std::string& socket_prefix) : dir_(dir) {
    static int serial = 0;
    socket_ = socket_prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  }
  ~TmuxPane() { Tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Runs a tmux command on the private server; returns its output.
  std::string Tmux(const std::string& args) {
    const std::string out = dir_ + "/tmux.out";
    std::system(("tmux -L " + socket_ + " " + args + " >" + out + " 2>/dev/null").c_str());
    return platform::testing::ReadWholeText(out);
  }

  // Starts command (run by sh, so it may set variables or chain commands) in
  // a new 80 x 25 pane, from the test's directory.
  void Start(const std::string& command) {
    Tmux("-u -f /dev/null new-session -d -x 80 -y 25 -c " + dir_ + " \"" + command + "\"");
  }

  // The pane as text, one line per row.
  std::string Screen() { return Tmux("capture-pane -p -t 0"); }
  // The pane with the escape sequences of its colours.
  std::string ScreenWithColours() { return Tmux("capture-pane -p -e -t 0"); }

  // The 25 rows as text, as tmux gives them.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::stringstream text(Screen());
    for (std::string line; std::getline(text, line);) rows.push_back(line);
    rows.resize(25);
    return rows;
  }
  // Row r (1-25) as text, trailing blanks removed; empty past the last row.
  std::string Row(int r) {
    std::string line = LineOf(Screen(), r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  // The escape sequences and text of row r as tmux reports them.
  std::string RowWithColours(int r) { return LineOf(ScreenWithColours(), r); }

  // The value of a tmux format (such as "#{cursor_flag}") for the pane.
  std::string Format(const std::string& format) {
    std::string value = Tmux("display-message -p -t 0 '" + format + "'");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // Sends tmux key names ("Enter", "C-k b", "F10").
  void Keys(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }
  // Sends text as it is, character by character.
  void Type(const std::string& text) { Tmux("send-keys -t 0 -l '" + text + "'"); }

  // Polls until done() holds, for at most fifteen seconds (a start-up under
  // the sanitizers can be slow); true when it held.
  bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  bool WaitForRow(int r, const std::string& text) {
    return WaitUntil([&] { return Row(r) == text; });
  }
  bool WaitForRowStart(int r, const std::string& text) {
    return WaitUntil([&] { return Row(r).rfind(text, 0) == 0; });
  }
  bool WaitForText(int r, const std::string& text) {
    return WaitUntil([&] { return Row(r).find(text) != std::string::npos; });
  }

 private:
  // Line r (1-based) of text, empty when text has fewer lines.
  static std::string LineOf(const std::string& text, int r) {
    std::stringstream lines(text);
    std::string line;
    for (int i = 1; i <= r; ++i) {
      if (!std::getline(lines, line)) return "";
    }
    return line;
  }

  std::string dir_;
  std::string socket_;
};

}  // namespace koru::shell::testing
