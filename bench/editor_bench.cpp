// Figures of the editing kernel on a text at the buffer's full capacity
// (62614 bytes in the editor's 65504-byte buffer):
//
// - on the headless console: the time to load the file (and to load the
//   full text again after saving it), to type 1,000 lines
//   into the middle of the text (which then fills the buffer exactly), to
//   replace a common word everywhere without asking, and to save the file;
//   the replace is set against a plain reference in the same run, the same
//   replacements made one by one with erase and insert on a string (goal for
//   the replace: under 100 ms);
// - on the terminal backend driving a pseudo-terminal of 80 x 25: the bytes
//   sent for each keystroke while typing in the middle of that text, against
//   the bytes of a full repaint of the same screen (goal: every keystroke
//   under 5 %).
//
// Keys reach the kernel as its pending keys, each run ended by ^A, an exit
// key; the terminal is brought up to date after every keystroke.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/pseudo_terminal.h"
#include "editor/editor_menu.h"
#include "editor/kernel/kernel.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace {

using namespace koru;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBuffer = 65504;
constexpr std::size_t kCapacity = kBuffer - editor::kWorkingBytes;
constexpr int kInsertedLines = 1000;
// Each inserted line: 20 typed characters and Enter (CR LF).
constexpr std::size_t kInsertedBytes = kInsertedLines * (20 + 2);
constexpr char kCtrlA = 1;
const std::uint8_t kExitKeys[] = {1, 0x01, 0};
const std::uint8_t kAttributes[4] = {0x13, 0x13, 0x1F, 0x4F};

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Letter-like text of exactly size bytes, lines of about 60 characters, with
// "the" as its common word.
std::string LetterText(std::size_t size) {
  static const char* const kWords[] = {"the", "house",  "roof", "was", "mended",    "and",
                                       "the", "garden", "gate", "the", "insurance", "paid",
                                       "for", "most",   "of",   "it"};
  std::string text;
  std::string line;
  std::size_t w = 0;
  while (text.size() < size) {
    const std::string word = kWords[w++ % (sizeof kWords / sizeof *kWords)];
    if (line.size() + word.size() + 1 > 60) {
      text += line + "\r\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  text += line;
  text.resize(size);
  return text;
}

int Run(editor::EditControl& ec, const std::string& keys) {
  return editor::EditRun(ec, keys + kCtrlA);
}

bool Init(editor::EditControl& ec) {
  return editor::EditInit(ec, kBuffer, 2, 79, 3, 20, false, editor::kModeInsert, "", kExitKeys,
                          nullptr, kAttributes) == 0;
}

// ---- Timings on the headless console ----

void Timings() {
  platform::HeadlessSession session;
  editor::EditControl ec;
  if (!Init(ec)) std::exit(1);
  const std::string initial = LetterText(kCapacity - kInsertedBytes);
  { std::ofstream("BENCH.TXT", std::ios::binary) << initial; }

  auto t0 = Clock::now();
  const int loaded = editor::EditLoad(ec, "BENCH.TXT");
  auto t1 = Clock::now();
  editor::EditRestart(ec);
  std::printf("load %zu bytes: %.3f ms (result %d)\n", initial.size(), Ms(t0, t1), loaded);

  // The middle line.
  std::size_t middle = initial.find("\r\n", initial.size() / 2) + 2;
  ec.cursorOffset = middle;
  std::string keys;
  t0 = Clock::now();
  for (int i = 0; i < kInsertedLines; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "Inserted line  %05d\r", i + 1);
    if (keys.size() + 21 > 254) {
      Run(ec, keys);
      keys.clear();
    }
    keys += line;
  }
  Run(ec, keys);
  t1 = Clock::now();
  std::printf(
      "insert %d lines (%zu keys) in the middle: %.1f ms, %.1f us per key; text %zu of %zu\n",
      kInsertedLines, kInsertedBytes - kInsertedLines, Ms(t0, t1),
      Ms(t0, t1) * 1000.0 / static_cast<double>(kInsertedBytes - kInsertedLines), ec.text.size(),
      ec.capacity);

  // The reference: the same replacements one by one on a string.
  std::string reference = ec.text;
  std::size_t occurrences = 0;
  t0 = Clock::now();
  for (std::size_t p = reference.find("the"); p != std::string::npos;
       p = reference.find("the", p + 3)) {
    const bool before = p == 0 || !std::isalnum(static_cast<unsigned char>(reference[p - 1]));
    const bool after =
        p + 3 >= reference.size() || !std::isalnum(static_cast<unsigned char>(reference[p + 3]));
    if (!before || !after) continue;
    reference.erase(p, 3);
    reference.insert(p, "one");
    ++occurrences;
  }
  t1 = Clock::now();
  const double referenceMs = Ms(t0, t1);

  ec.cursorOffset = 0;
  t0 = Clock::now();
  Run(ec, std::string("\x11") + "athe\rone\rGNW\r");
  t1 = Clock::now();
  const double replaceMs = Ms(t0, t1);
  std::printf(
      "replace \"the\" by \"one\" (GNW) over %zu bytes, %zu matches: kernel %.3f ms (goal < 100 "
      "ms), one-by-one reference %.3f ms, ratio %.3f; same text: %s\n",
      ec.text.size(), occurrences, replaceMs, referenceMs, replaceMs / referenceMs,
      ec.text == reference ? "yes" : "NO");

  t0 = Clock::now();
  const int saved = editor::EditSave(ec);
  t1 = Clock::now();
  std::printf("save %zu bytes: %.3f ms (result %d)\n", ec.text.size() + 1, Ms(t0, t1), saved);

  t0 = Clock::now();
  const int reloaded = editor::EditLoad(ec, "BENCH.TXT");
  t1 = Clock::now();
  std::printf("load the saved full text, %zu bytes: %.3f ms (result %d)\n", ec.text.size(),
              Ms(t0, t1), reloaded);
  std::remove("BENCH.TXT");
  editor::EditRelease(ec);
}

// ---- Bytes per keystroke on a pseudo-terminal ----

using bench::PseudoTerminal;

void KeystrokeBytes() {
  PseudoTerminal pty;
  std::string error;
  if (!pty.Open() || !platform::StartTerminalOn(pty.in, pty.out, "xterm-256color", &error)) {
    std::printf("keystroke bytes: no pseudo-terminal (%s)\n", error.c_str());
    return;
  }
  screen::Settings = screen::DeliveredSettings();
  screen::DrawBox(1, 2, 80, 21, screen::Settings.NormC, 2, 0, "");
  editor::EditControl ec;
  if (!Init(ec)) std::exit(1);
  ec.text = LetterText(kCapacity - 2000);
  editor::EditRestart(ec);
  ec.cursorOffset = ec.text.find("\r\n", ec.text.size() / 2) + 2;
  Run(ec, "");
  platform::Present();

  platform::ForceFullRepaint();
  std::uint64_t before = platform::TerminalBytesSent();
  platform::Present();
  const std::uint64_t full = platform::TerminalBytesSent() - before;

  const std::string typed =
      "Dear Ann, thank you for the quick repair of the garden gate last week.";
  std::uint64_t total = 0, most = 0;
  for (char c : typed) {
    before = platform::TerminalBytesSent();
    Run(ec, std::string(1, c));
    platform::Present();
    const std::uint64_t sent = platform::TerminalBytesSent() - before;
    total += sent;
    most = std::max(most, sent);
  }
  // Cursor keys, Backspace and Del on the same line.
  std::uint64_t editingMost = 0;
  const std::string editing = {static_cast<char>(0xCB), static_cast<char>(0xCB), 8,
                               static_cast<char>(0xD3), static_cast<char>(0xCD)};
  for (char c : editing) {
    before = platform::TerminalBytesSent();
    Run(ec, std::string(1, c));
    platform::Present();
    editingMost = std::max(editingMost, platform::TerminalBytesSent() - before);
  }
  std::printf(
      "keystroke bytes while typing %zu characters: average %.1f, most %llu; cursor and delete "
      "keys most %llu; full repaint %llu; most/full %.2f %% (goal < 5 %%)\n",
      typed.size(), static_cast<double>(total) / static_cast<double>(typed.size()),
      static_cast<unsigned long long>(most), static_cast<unsigned long long>(editingMost),
      static_cast<unsigned long long>(full),
      100.0 * static_cast<double>(std::max(most, editingMost)) / static_cast<double>(full));
  editor::EditRelease(ec);
  platform::StopTerminal();
}

}  // namespace

int main() {
  char dir[] = "/tmp/editor_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 1;
  Timings();
  KeystrokeBytes();
  if (chdir("/") == 0) rmdir(dir);
  return 0;
}
