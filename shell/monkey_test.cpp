// A seeded monkey: random keys through the whole program on the headless
// console, over every item of the main menu, in a directory holding the
// seven definition files (and a stand-in program file, so that Setup saves
// its settings there and never into a real program).
//
// The keys lean towards what moves through the program: the menu letters,
// Enter, Esc, Y and N, the function and cursor keys, digits and a little
// text. Each run starts one main-menu item in turn and then gets a share of
// the keys; when it quits, or its share is spent (the program is then ended
// as when its terminal goes away), the program is started again in the same
// directory, so databases are reopened as left. After every
// key the program must be waiting, never on a fatal database error; after
// every run no journal may be left, since each run ends with the databases
// closed, and every data and key file still has the record length it was
// created with.
//
// KORU_MONKEY_KEYS (default 4000) and KORU_MONKEY_SEED (default 20240315)
// choose the run; scripts/monkey runs a long one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/program_file.h"
#include "shell/shell.h"

namespace koru::shell {
namespace {

namespace fs = std::filesystem;

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

// One random key, weighted.
KeyCode MonkeyKey(std::mt19937& random) {
  static const std::string menuLetters = "AEFHILPRSUVQBDKNOTYX";
  static const std::vector<KeyCode> moves = {
      kKeyEnter,     kKeyEnter,   kKeyEnter, kKeyEsc,  kKeyEsc,  kKeyUp,  kKeyDown,
      kKeyLeft,      kKeyRight,   kKeyPgUp,  kKeyPgDn, kKeyHome, kKeyEnd, kKeyTab,
      kKeyBackspace, kKeyF1,      kKeyF2,    kKeyF3,   kKeyF4,   kKeyF5,  kKeyF6,
      kKeyF7,        kKeyF8,      kKeyF9,    kKeyF10,  kKeyF10,  kKeyIns, kKeyDel,
      kKeyCtrlHome,  kKeyCtrlEnd, kKeyAltC,  kKeyAltL, kKeySpace};
  const unsigned pick = random() % 100;
  if (pick < 35) return static_cast<KeyCode>(menuLetters[random() % menuLetters.size()]);
  if (pick < 75) return moves[random() % moves.size()];
  if (pick < 85) return static_cast<KeyCode>('0' + random() % 10);
  if (pick < 90) return static_cast<KeyCode>(1 + random() % 26);  // Ctrl-letters (the editor)
  if (pick < 97) return static_cast<KeyCode>('a' + random() % 26);
  if (pick < 99) return static_cast<KeyCode>(32 + random() % 95);
  // Typed characters beyond ASCII, and one the character set lacks.
  if (random() % 8 == 0) return kKeyUntypeable;
  return CharacterKey(static_cast<std::uint8_t>(0x80 + random() % 128));
}

std::vector<std::string> Journals() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().extension() == ".JNL") found.push_back(entry.path().filename().string());
  }
  return found;
}

TEST(Monkey, RandomKeysThroughEveryMenuItemLeaveNoFatalErrorAndNoJournal) {
  const long keys = EnvNumber("KORU_MONKEY_KEYS", 4000);
  const long seed = EnvNumber("KORU_MONKEY_SEED", 20240315);
  platform::TempDirectory dir;
  for (const auto& entry : fs::directory_iterator(KORU_DEFINITIONS_DIR)) {
    if (entry.path().extension() == ".DBD") fs::copy_file(entry.path(), entry.path().filename());
  }
  {
    // The stand-in program file: the marker and room for the settings.
    std::ofstream program("koru", std::ios::binary);
    program << "stand-in program file " << platform::InstallationMarker() << std::string(400, '\0');
  }
  setenv("KORU_LPT1", "LPT1.OUT", 1);
  setenv("KORU_LPT2", "LPT2.OUT", 1);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  long pressed = 0;
  int runs = 0;
  std::vector<std::string> trail;
  // Every key of the previous run and of this one, to replay them (runs
  // separated by ';') when this one fails.
  std::string previousRunKeys, runKeys;
  std::map<std::string, int> recordLengths;
  while (pressed < keys) {
    ++runs;
    // KORU_MONKEY_SNAPSHOT=DIR keeps a copy of the directory as each run
    // finds it, for Monkey.Replay (KORU_MONKEY_FROM) to start from.
    if (const char* snap = std::getenv("KORU_MONKEY_SNAPSHOT")) {
      fs::remove_all(snap);
      fs::copy(".", snap, fs::copy_options::recursive);
    }
    platform::HeadlessSession s([] { RunProgram(); });
    // Every main-menu item in turn first, then whatever the monkey presses.
    const std::string items = "AEFHILPRSUV";
    const char item = items[static_cast<std::size_t>(runs - 1) % items.size()];
    s.Press(item);
    previousRunKeys = runKeys;
    runKeys = std::to_string(int{static_cast<KeyCode>(item)});
    // A run ends by itself (Quit) or after its share of keys, when the
    // program is ended as at a kill of the terminal (the exit procedure runs).
    long budget = 100 + static_cast<long>(random() % 300);
    while (pressed < keys && budget-- > 0 && !s.Ended()) {
      const KeyCode key = MonkeyKey(random);
      s.Press(key);
      ++pressed;
      runKeys += "," + std::to_string(int{key});
      const std::string message = s.RowTrimmed(24);
      trail.push_back(std::to_string(int{key}) + ": " + message);
      if (trail.size() > 30) trail.erase(trail.begin());
      if (message.find("Fatal database error") != std::string::npos) {
        std::string keysAndMessages;
        for (const std::string& line : trail) keysAndMessages += line + "\n";
        FAIL() << "seed " << seed << ", key " << pressed << ", run " << runs
               << "; the last keys and row 24:\n"
               << keysAndMessages << s.Screen()
               << "\nthe keys of the previous run and this one: " << previousRunKeys << ";"
               << runKeys;
      }
    }
    s.Finish();
    // A data or key file keeps the record length it was created with: one
    // that changes has been written over by something other than the engine.
    for (const auto& entry : fs::directory_iterator(".")) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".DB" && ext.rfind(".K", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      unsigned char h[14] = {};
      in.read(reinterpret_cast<char*>(h), 14);
      if (in.gcount() < 14) continue;
      const int length = h[12] | (h[13] << 8);
      const auto it = recordLengths.emplace(entry.path().filename().string(), length).first;
      ASSERT_EQ(it->second, length)
          << entry.path() << " after run " << runs << " at key " << pressed
          << "\nthe keys: " << previousRunKeys << ";" << runKeys;
    }
    const std::vector<std::string> journals = Journals();
    ASSERT_TRUE(journals.empty()) << "seed " << seed << ", after run " << runs << " at key "
                                  << pressed << ": " << journals.front()
                                  << "\nthe keys: " << previousRunKeys << ";" << runKeys;
  }
  unsetenv("KORU_LPT1");
  unsetenv("KORU_LPT2");
  std::cout << "monkey: seed " << seed << ", " << pressed << " keys, " << runs << " runs\n";
}

// KORU_MONKEY_REPLAY="65,13,...;69,..." replays runs' keys (as a failing run
// prints them; ';' starts the program again) in a fresh directory, to shrink
// a failure by hand; no fatal error and no journal left after each run.
TEST(Monkey, Replay) {
  const char* list = std::getenv("KORU_MONKEY_REPLAY");
  if (list == nullptr || *list == '\0') GTEST_SKIP() << "KORU_MONKEY_REPLAY is not set";
  platform::TempDirectory dir;
  // The files a run found (KORU_MONKEY_SNAPSHOT of the long run), else the
  // definitions and a stand-in program file as a long run starts with.
  if (const char* from = std::getenv("KORU_MONKEY_FROM")) {
    for (const auto& entry : fs::directory_iterator(from)) {
      fs::copy_file(entry.path(), entry.path().filename());
    }
  } else {
    for (const auto& entry : fs::directory_iterator(KORU_DEFINITIONS_DIR)) {
      if (entry.path().extension() == ".DBD") fs::copy_file(entry.path(), entry.path().filename());
    }
    std::ofstream program("koru", std::ios::binary);
    program << "stand-in program file " << platform::InstallationMarker() << std::string(400, '\0');
  }
  long index = 0;
  for (const char* p = list; *p != '\0';) {
    platform::HeadlessSession s([] { RunProgram(); });
    while (*p != '\0' && *p != ';') {
      char* end = nullptr;
      const long key = std::strtol(p, &end, 10);
      if (end == p) break;
      p = *end == ',' ? end + 1 : end;
      if (s.Ended()) continue;
      s.Press(static_cast<KeyCode>(key));
      ++index;
      const std::string message = s.RowTrimmed(24);
      ASSERT_EQ(message.find("Fatal database error"), std::string::npos)
          << "key " << index << " (" << key << ")\n"
          << s.Screen();
    }
    const std::string screenAtEnd = s.Screen();
    s.Finish();
    ASSERT_TRUE(Journals().empty()) << "after key " << index << "\n" << screenAtEnd;
    if (*p == ';') ++p;
  }
}

}  // namespace
}  // namespace koru::shell
