// The letter editor of the built program in a real terminal: the keys a
// terminal sends for the function keys, Ctrl-Home and Ctrl-End, the two-key
// commands and Alt-X reach the editor, and the letter written as a block is
// on disk byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/headless.h"
#include "platform/test_support.h"

namespace {

using koru::platform::TempDirectory;
using koru::platform::testing::ReadWholeText;

// A private tmux server with one 80 x 25 pane.
class EditorPane {
 public:
  explicit EditorPane(const std::string& dir) : dir_(dir) {
    socket_ = "koru-editor-" + std::to_string(getpid());
  }
  ~EditorPane() { Tmux("kill-server"); }
  EditorPane(const EditorPane&) = delete;
  EditorPane& operator=(const EditorPane&) = delete;

  std::string Tmux(const std::string& args) {
    const std::string out = dir_ + "/tmux.out";
    std::system(("tmux -L " + socket_ + " " + args + " >" + out + " 2>/dev/null").c_str());
    return ReadWholeText(out);
  }
  void Start(const std::string& command) {
    Tmux("-u -f /dev/null new-session -d -x 80 -y 25 -c " + dir_ + " \"" + command + "\"");
  }
  std::string Row(int r) {
    std::stringstream text(Tmux("capture-pane -p -t 0"));
    std::string line;
    for (int i = 1; i <= r; ++i) {
      if (!std::getline(text, line)) return "";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  std::string Screen() { return Tmux("capture-pane -p -t 0"); }
  void Keys(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }
  void Type(const std::string& text) { Tmux("send-keys -t 0 -l '" + text + "'"); }
  // Polls for at most fifteen seconds (the sanitizers make a start slow).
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

 private:
  std::string dir_;
  std::string socket_;
};

std::string WindowRow(const std::string& text) {
  return "║" + text + std::string(78 - text.size(), ' ') + "║";
}

TEST(EditorInTerminal, WritesALetterWithTheDateAndSavesItAsABlock) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  {
    std::ofstream script("run.sh");
    script << "'" << KORU_BINARY << "'\nexec sleep 600\n";
  }
  EditorPane pane(dir.path());
  pane.Start("sh run.sh");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Row(1).rfind("TAMARIND 2.0", 0) == 0; }))
      << pane.Screen();

  pane.Keys("E");
  ASSERT_TRUE(pane.WaitForRow(3, WindowRow("      Line 1    Col 1   Insert Indent")))
      << pane.Screen();
  pane.Type("Dear Ann,");
  pane.Keys("Enter");
  pane.Type("the roof is mended. ");
  pane.Keys("F1");
  char date[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%m/%d/%Y", std::localtime(&now));
  const std::string today = date;
  ASSERT_TRUE(pane.WaitForRow(5, WindowRow("the roof is mended. " + today))) << pane.Screen();

  // The whole text as the block, written to a file.
  pane.Keys("C-Home C-k b C-End C-k k C-k w");
  ASSERT_TRUE(pane.WaitForRow(3, WindowRow("Write block to file:"))) << pane.Screen();
  pane.Type("note.txt");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitUntil([] { return std::filesystem::exists("NOTE.TXT"); })) << pane.Screen();
  EXPECT_TRUE(pane.WaitUntil([&] {
    return ReadWholeText("NOTE.TXT") == "Dear Ann,\r\nthe roof is mended. " + today + "\x1a";
  })) << ReadWholeText("NOTE.TXT");

  // Alt-X on a changed text asks; Yes goes back to the main menu.
  pane.Keys("M-x");
  ASSERT_TRUE(pane.WaitForRow(24, " Abandon changes? (Y/N)")) << pane.Screen();
  pane.Keys("y");
  EXPECT_TRUE(pane.WaitUntil([&] { return pane.Row(22).rfind(" MAIN MENU:", 0) == 0; }))
      << pane.Screen();
}

}  // namespace
