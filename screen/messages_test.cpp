#include "screen/messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/headless.h"
#include "screen/hooks.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::screen {
namespace {

using platform::HeadlessSession;

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    Settings = DeliveredSettings();
    Errors.CriticalError = 0;
    Errors.EngineError = 0;
    Errors.LastIOError = 0;
    platform::ClearIOResult();
    Hooks.Calculator = nullptr;
    Hooks.Calendar = nullptr;
  }
  // Fills rows 24 and 25 with a recognisable picture.
  static void PaintBottomRows() {
    FastWrite(std::string(80, '-'), 24, 1, 0x1F);
    FastWrite(" help text", 25, 1, 0x3E);
  }
  static std::string Padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
  }
};

TEST_F(MessagesTest, HelpAndMessageLinesFillTheRow) {
  HeadlessSession s;
  ShowHelpLine("F1 Help");
  EXPECT_EQ(s.Row(25), Padded(" F1 Help"));
  EXPECT_EQ(s.Attr(1, 25), Settings.HelpC);
  EXPECT_EQ(s.Attr(80, 25), Settings.HelpC);
  ShowMessage(Settings.InvC, "Working");
  EXPECT_EQ(s.Row(24), Padded(" Working"));
  EXPECT_EQ(s.Attr(80, 24), Settings.InvC);
  ShowMessage(Settings.ErrorC, std::string(100, 'z'));  // cut at the end of the row
  EXPECT_EQ(s.Row(24), " " + std::string(79, 'z'));
  EXPECT_EQ(s.Row(25), Padded(" F1 Help"));
}

TEST_F(MessagesTest, PressAnyKeyShowsBeepsAndRestoresRow24) {
  // Set before the session so that a known shape has to come back after the message hides it.
  SetCursor(kCursorUnderline);
  HeadlessSession t([] {
    PaintBottomRows();
    PressAnyKey("Record saved");
  });
  EXPECT_EQ(t.Row(24), Padded(" Record saved (press any key)"));
  EXPECT_EQ(t.Attr(1, 24), Settings.ErrorC);
  EXPECT_EQ(t.Attr(80, 24), Settings.ErrorC);
  EXPECT_EQ(t.Bells(), 1);
  EXPECT_EQ(t.CursorShape(), kCursorHidden);
  t.Press(kKeyAltZ);  // any key at all ends the wait
  EXPECT_TRUE(t.Ended());
  EXPECT_EQ(t.Row(24), std::string(80, '-'));
  EXPECT_EQ(t.Attr(1, 24), 0x1F);
  EXPECT_EQ(t.Row(25), Padded(" help text"));
  EXPECT_EQ(t.CursorShape(), kCursorUnderline);
  EXPECT_EQ(t.Bells(), 1);
}

TEST_F(MessagesTest, PressAnyKeyDoesNotOpenAccessories) {
  static int runs = 0;
  runs = 0;
  Hooks.Calculator = [] { ++runs; };
  HeadlessSession s;
  // Alt-C is the key that would open the calculator; here it has to end the wait, leaving the
  // queue empty and the hook uncalled.
  s.Press(kKeyAltC);
  PressAnyKey("Done");
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(s.PendingKeys(), 0u);
}

// A question reads its answer with WaitKey, not the key reader: Alt-C is
// refused there with a beep like any other key that is no answer.
TEST_F(MessagesTest, AskYesNoDoesNotOpenAccessories) {
  static int runs = 0;
  runs = 0;
  Hooks.Calculator = [] { ++runs; };
  HeadlessSession s;
  s.Press(kKeyAltC, 'y');
  EXPECT_TRUE(AskYesNo("Ok to create?"));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(s.Bells(), 2);  // the question's own beep and the refused Alt-C
}

TEST_F(MessagesTest, AskYesNoAnswers) {
  struct Case {
    KeyCode key;
    bool answer;
  };
  const Case cases[] = {{'Y', true}, {'y', true}, {'N', false}, {'n', false}, {kKeyEsc, false}};
  for (const Case& c : cases) {
    // A new session for each answer starts the bell count again, so 1 is the question's own beep.
    HeadlessSession s;
    s.Press(c.key);
    EXPECT_EQ(AskYesNo("Delete this record?"), c.answer) << int(c.key);
    EXPECT_EQ(s.Bells(), 1);
  }
}

TEST_F(MessagesTest, AskYesNoBeepsAtOtherKeysAndKeepsTheQuestion) {
  // Starts as true, because Esc has to turn it into false.
  bool answer = true;
  HeadlessSession s([&] {
    PaintBottomRows();
    answer = AskYesNo("Delete this record?");
  });
  EXPECT_EQ(s.Row(24), Padded(" Delete this record? (Y/N)"));
  EXPECT_EQ(s.Bells(), 1);
  s.Press('x');
  EXPECT_FALSE(s.Ended());
  EXPECT_EQ(s.Bells(), 2);
  EXPECT_EQ(s.Row(24), Padded(" Delete this record? (Y/N)"));
  s.Press(kKeyF1, kKeyAltZ);
  EXPECT_EQ(s.Bells(), 4);  // the question beeps at Alt-letters too
  s.Press(kKeyEsc);
  EXPECT_TRUE(s.Ended());
  EXPECT_FALSE(answer);
  EXPECT_EQ(s.Row(24), std::string(80, '-'));
}

TEST_F(MessagesTest, ErrorTexts) {
  struct Case {
    int code;
    const char* text;
  };
  // 150 and 28 fall in gaps of the table and 0 has no entry, so all three give the default text.
  const Case cases[] = {
      {2, "File not found"},
      {5, "Read-only or duplicate file, or non-empty directory"},
      {27, "Illegal filename"},
      {101, "Disk full"},
      {197, "Data File created with different record size"},
      {204, "Invalid pointer operation"},
      {150, "Unknown I/O error"},
      {28, "Unknown I/O error"},
      {0, "Unknown I/O error"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
  EXPECT_EQ(CriticalErrorText(0), "Write protect");
  EXPECT_EQ(CriticalErrorText(5), "Internal DOS");
  EXPECT_EQ(CriticalErrorText(13), "Bad FAT");
  EXPECT_EQ(CriticalErrorText(14), "Unknown");
}

TEST_F(MessagesTest, CheckIOErrorReportsAMissingFileOnce) {
  platform::TempDirectory dir;
  bool first = false;
  bool second = true;
  HeadlessSession s([&] {
    PaintBottomRows();
    platform::FileHandle file;
    EXPECT_FALSE(platform::FileOpen(file, "NOSUCH.DB", platform::OpenMode::kRead));
    first = CheckIOError(true);
    second = CheckIOError(true);
  });
  EXPECT_EQ(s.Row(24), Padded(" Error: File not found (press any key)"));
  s.Press(kKeyEnter);
  EXPECT_TRUE(s.Ended());
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);  // everything pending was consumed
  EXPECT_EQ(Errors.LastIOError, 0);
  EXPECT_EQ(s.Row(24), std::string(80, '-'));
}

TEST_F(MessagesTest, CheckIOErrorSources) {
  HeadlessSession s;
  // An unknown code, reported.
  platform::SetIOResult(150);
  s.Press('k');
  EXPECT_TRUE(CheckIOError(true));
  EXPECT_EQ(Errors.LastIOError, 150 * 256);
  EXPECT_EQ(s.PendingKeys(), 0u);  // the message waited for the key

  // Silent check: no message, no key read.
  platform::SetIOResult(2);
  EXPECT_TRUE(CheckIOError(false));
  EXPECT_EQ(Errors.LastIOError, 2 * 256);

  // The engine's code wins over the file layer's and is cleared.
  platform::SetIOResult(2);
  Errors.EngineError = 197;
  EXPECT_TRUE(CheckIOError(false));
  EXPECT_EQ(Errors.LastIOError, 197 * 256);
  EXPECT_EQ(Errors.EngineError, 0);
  EXPECT_FALSE(CheckIOError(false));

  // An aborted critical error: its code unshifted and no second message.
  platform::SetIOResult(5);
  Errors.CriticalError = 2;
  EXPECT_TRUE(CheckIOError(true));
  EXPECT_EQ(Errors.LastIOError, 2);
  EXPECT_EQ(Errors.CriticalError, 0);
  EXPECT_EQ(s.Bells(), 1);  // only the first report beeped
  EXPECT_FALSE(CheckIOError(true));
}

TEST_F(MessagesTest, CriticalPromptTexts) {
  struct Case {
    int code;
    const char* device;
    const char* prompt;
  };
  // 40 lies outside the table and gives Unknown; 9 has no drive ending; with a device name the
  // code 10 does not show in the text.
  const Case cases[] = {
      {2, "", "Not ready error on drive C  --  A)bort or R)etry?"},
      {0, "", "Write protect error on drive C  --  A)bort or R)etry?"},
      {11, "", "Read fault error on drive C  --  A)bort or R)etry?"},
      {9, "", "Printer out of paper  --  A)bort or R)etry?"},
      {40, "", "Unknown error on drive C  --  A)bort or R)etry?"},
      {10, "LPT1", "LPT1 not responding  --  A)bort or R)etry?"},
  };
  for (const Case& c : cases) {
    HeadlessSession s([&] {
      PaintBottomRows();
      CriticalErrorHandler(c.code, c.device);
    });
    EXPECT_EQ(s.Row(24), Padded(c.prompt)) << c.code;
    EXPECT_EQ(s.Attr(1, 24), Settings.ErrorC);
    EXPECT_EQ(s.Attr(80, 24), Settings.ErrorC);
    EXPECT_EQ(s.Bells(), 1);
    s.Press('r');
    EXPECT_TRUE(s.Ended());
  }
}

TEST_F(MessagesTest, CriticalHandlerRetryAndAbort) {
  struct Case {
    const char* name;
    int code;
    const char* device;
    KeyCode answer;
    bool retry;
    int criticalError;
  };
  const Case cases[] = {
      {"retry", 2, "", 'R', true, 0},
      {"retry lower case", 2, "", 'r', true, 0},
      {"abort", 2, "", 'A', false, 2},
      {"escape aborts", 11, "", kKeyEsc, false, 11},
      {"device abort", 10, "LPT1", 'a', false, 2},
      {"write protect abort", 0, "", 'A', false, kWriteProtectAborted},
  };
  for (const Case& c : cases) {
    Errors.CriticalError = 77;
    bool retry = !c.retry;
    HeadlessSession s([&] {
      PaintBottomRows();
      platform::SetIOResult(5);
      retry = CriticalErrorHandler(c.code, c.device);
    });
    s.Press('x', 'Q', kKeyEnter);  // ignored, and without a beep
    EXPECT_FALSE(s.Ended()) << c.name;
    EXPECT_EQ(s.Bells(), 1) << c.name;
    s.Press(c.answer);
    ASSERT_TRUE(s.Ended()) << c.name;
    EXPECT_EQ(retry, c.retry) << c.name;
    EXPECT_EQ(Errors.CriticalError, c.criticalError) << c.name;
    EXPECT_EQ(s.Row(24), std::string(80, '-')) << c.name;
    EXPECT_EQ(s.Row(25), Padded(" help text")) << c.name;
    EXPECT_EQ(platform::ClearIOResult(), 0) << c.name;
    // After an abort the caller's check fails without a second message.
    EXPECT_EQ(CheckIOError(true), !c.retry) << c.name;
    EXPECT_EQ(s.Bells(), 1) << c.name;
  }
}

// A device fault met by a real file call raises the prompt; Retry repeats the
// call, Abort fails it and the next check reports no second message.
TEST_F(MessagesTest, DeviceFaultsOnFilesAskAbortOrRetry) {
  struct Case {
    const char* name;
    int err;
    bool writing;
    KeyCode answer;
    const char* prompt;
    bool succeeds;
  };
  const Case cases[] = {
      {"read fault, retry", EIO, false, 'R', "Read fault error on drive C", true},
      {"write fault, abort", EIO, true, 'A', "Write fault error on drive C", false},
      {"write protect, abort", EROFS, true, kKeyEsc, "Write protect error on drive C", false},
  };
  platform::TempDirectory dir;
  for (const Case& c : cases) {
    platform::FileHandle file;
    // File and content are made before the handler and the fault are in place, so the setup raises
    // no prompt.
    ASSERT_TRUE(platform::FileCreate(file, "FAULT.DAT"));
    char data[4] = {'a', 'b', 'c', 'd'};
    std::size_t count = 0;
    ASSERT_TRUE(platform::FileWriteAt(file, 0, data, 4, &count));
    InstallCriticalHandler();
    bool ok = !c.succeeds;
    bool checked = false;
    HeadlessSession s([&] {
      PaintBottomRows();
      // One fault only: the first call meets it, and the call repeated after R goes through.
      platform::InjectFileFaultForTest(c.err, 1);
      ok = c.writing ? platform::FileWriteAt(file, 0, data, 4, &count)
                     : platform::FileReadAt(file, 0, data, 4, &count);
      checked = CheckIOError(true);
    });
    EXPECT_EQ(s.Row(24), Padded(std::string(c.prompt) + "  --  A)bort or R)etry?")) << c.name;
    s.Press(c.answer);
    ASSERT_TRUE(s.Ended()) << c.name;
    EXPECT_EQ(ok, c.succeeds) << c.name;
    // The setup write left count at 4, so 0 shows that the aborted call set it.
    EXPECT_EQ(count, c.succeeds ? 4u : 0u) << c.name;
    EXPECT_EQ(checked, !c.succeeds) << c.name;
    EXPECT_EQ(s.Bells(), 1) << c.name;  // the prompt's beep only: no "Error:" message
    EXPECT_EQ(s.Row(24), std::string(80, '-')) << c.name;
    platform::InjectFileFaultForTest(0, 0);
    // Removed in each round, or the next install would save CriticalErrorHandler as the previous
    // handler.
    RemoveCriticalHandler();
    platform::FileClose(file);
  }
}

TEST_F(MessagesTest, InstallAndRemoveCriticalHandler) {
  auto previous = [](int, const std::string&) { return false; };
  platform::SetCriticalHandler(previous);
  Errors.CriticalError = 3;
  Errors.EngineError = 4;
  Errors.LastIOError = 5;
  InstallCriticalHandler();
  EXPECT_EQ(platform::GetCriticalHandler(), &CriticalErrorHandler);
  EXPECT_EQ(Errors.CriticalError + Errors.EngineError + Errors.LastIOError, 0);
  RemoveCriticalHandler();
  EXPECT_EQ(platform::GetCriticalHandler(), static_cast<platform::CriticalHandler>(previous));
  platform::SetCriticalHandler(nullptr);
}

}  // namespace
}  // namespace koru::screen
