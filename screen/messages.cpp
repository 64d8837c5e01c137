#include "screen/messages.h"

#include <array>

#include "platform/console.h"
#include "platform/files.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::screen {

namespace {

constexpr int kMessageRow = 24;
constexpr int kHelpRow = 25;

// One slot only: a second InstallCriticalHandler without a removal between would save
// CriticalErrorHandler here and lose the earlier handler.
platform::CriticalHandler previousHandler = nullptr;

struct CodeText {
  int code;
  const char* text;
};

// The codes have gaps, such as 28 to 99, so ErrorText searches for the code and does not index;
// the first match wins.
constexpr CodeText kErrorTexts[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Read-only or duplicate file, or non-empty directory"},
    {6, "Invalid file access code"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {10, "Invalid environment"},
    {11, "Invalid format"},
    {12, "Invalid drive number"},
    {13, "Invalid data"},
    {14, "Unknown I/O error"},
    {15, "Invalid drive"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename (move) across drives"},
    {18, "No more files to be found"},
    {19, "Duplicate or illegal subdirectory name"},
    {20, "Cannot create subdirectories on floppy disks"},
    {21, "No more space available for subdirectories"},
    {22, "Cannot delete floppy drive or root directory"},
    {23, "Move requires different origin and target"},
    {24, "Cannot move files between drives"},
    {25, "Insufficient disk space or too many files"},
    {26, "Duplicate filename"},
    {27, "Illegal filename"},
    {100, "Attempt to read past end of file"},
    {101, "Disk full"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {194, "Record size is greater than MaxDataRecSize"},
    {195, "Record size is too small"},
    {196, "Key length is greater than MaxKeyLen"},
    {197, "Data File created with different record size"},
    {198, "Index File created with different key or page size"},
    {199, "Not enough memory for page stack"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
};

// CriticalErrorText indexes this table by the code itself, so the repeated texts at 1, 3 and 5
// must keep their places.
constexpr const char* kCriticalTexts[] = {
    "Write protect",              // 0
    "Internal DOS",               // 1
    "Not ready",                  // 2
    "Internal DOS",               // 3
    "Bad sector",                 // 4
    "Internal DOS",               // 5
    "Seek",                       // 6
    "Unknown media or bad disk",  // 7
    "Sector not found",           // 8
    "Printer out of paper",       // 9
    "Write fault",                // 10
    "Read fault",                 // 11
    "General failure",            // 12
    "Bad FAT",                    // 13
};

constexpr int kPrinterOutOfPaper = 9;
constexpr int kDeviceNotReady = 2;
constexpr std::size_t kDeviceNameMax = 8;

// " " + text, cut or padded with blanks to the 80 columns of a row.
PString LineText(const PString& text) {
  PString line = " " + text;
  // The leading blank counts: 100 characters of text make 101 here, and 79 of them survive the
  // cut.
  if (line.size() > static_cast<std::size_t>(kCols)) line.resize(kCols);
  return PadRight(line, ' ', kCols);
}

// Shows a message with a question and the cursor hidden, beeps, and returns
// the first key for which accept is true (other keys beep when beepOthers);
// row 24 and the cursor shape are put back.
template <typename Accept>
KeyCode AskOnMessageLine(const PString& text, Accept accept, bool beepOthers) {
  int savedShape = Display.CursorShape;
  SetCursor(kCursorHidden);
  std::array<std::uint8_t, kRowBytes> saved{};
  SaveRows(kMessageRow, 1, saved.data());
  ShowMessage(Settings.ErrorC, text);
  Beep();
  KeyCode key;
  for (;;) {
    key = WaitKey();
    if (accept(key)) break;
    if (beepOthers) Beep();
  }
  RestoreRows(kMessageRow, 1, saved.data());
  SetCursor(savedShape);
  return key;
}

}  // namespace

void ShowHelpLine(const PString& text) { FastWrite(LineText(text), kHelpRow, 1, Settings.HelpC); }

void ShowMessage(std::uint8_t attr, const PString& text) {
  FastWrite(LineText(text), kMessageRow, 1, attr);
}

void PressAnyKey(const PString& text) {
  AskOnMessageLine(
      text + " (press any key)", [](KeyCode) { return true; }, false);
}

bool AskYesNo(const PString& text) {
  KeyCode key = AskOnMessageLine(
      text + " (Y/N)",
      [](KeyCode k) { return k == 'Y' || k == 'y' || k == 'N' || k == 'n' || k == kKeyEsc; }, true);
  return key == 'Y' || key == 'y';
}

PString ErrorText(int code) {
  for (const CodeText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  // Code 0 ends here too, which lets CheckIOError fetch a text before it knows whether anything
  // failed.
  return "Unknown I/O error";
}

PString CriticalErrorText(int code) {
  if (code >= 0 && code < static_cast<int>(std::size(kCriticalTexts))) {
    return kCriticalTexts[code];
  }
  return "Unknown";
}

int ClearIOResult() { return platform::ClearIOResult(); }

bool CheckIOError(bool report) {
  int code = ClearIOResult();
  if (Errors.EngineError != 0) code = Errors.EngineError;
  if (code > 0 && Errors.CriticalError == 0) {
    Errors.LastIOError = code * 256;
    if (report) PressAnyKey("Error: " + ErrorText(code));
  } else {
    Errors.LastIOError = Errors.CriticalError;
  }
  Errors.CriticalError = 0;
  Errors.EngineError = 0;
  return Errors.LastIOError != 0;
}

bool CriticalErrorHandler(int code, const std::string& device) {
  platform::ClearIOResult();
  std::array<std::uint8_t, 2 * kRowBytes> saved{};
  SaveRows(kMessageRow, 2, saved.data());

  PString message;
  int verdictCode = code;
  if (device.empty()) {
    message = CriticalErrorText(code);
    if (code != kPrinterOutOfPaper) message += " error on drive C";
  } else {
    // The device name stops at its eighth character or a zero byte.
    PString name = device.substr(0, kDeviceNameMax);
    name = name.substr(0, name.find('\0'));
    message = name + " not responding";
    verdictCode = kDeviceNotReady;
  }
  ScrollWindow(1, kMessageRow, kCols, kMessageRow, Settings.ErrorC, 0);
  FastWrite(message + "  --  A)bort or R)etry?", kMessageRow, 1, Settings.ErrorC);
  Beep();
  platform::Present();

  KeyCode key;
  for (;;) {
    key = platform::ReadKeyCode();
    if (key >= 'a' && key <= 'z') key = static_cast<KeyCode>(key - 'a' + 'A');
    if (key == kKeyEsc || key == 'A' || key == 'R') break;
  }

  RestoreRows(kMessageRow, 2, saved.data());
  bool retry = key == 'R';
  if (retry) {
    Errors.CriticalError = 0;
  } else {
    Errors.CriticalError = verdictCode == 0 ? kWriteProtectAborted : verdictCode;
  }
  platform::ClearIOResult();
  return retry;
}

void InstallCriticalHandler() {
  previousHandler = platform::GetCriticalHandler();
  platform::SetCriticalHandler(&CriticalErrorHandler);
  Errors.CriticalError = 0;
  Errors.EngineError = 0;
  Errors.LastIOError = 0;
}

void RemoveCriticalHandler() { platform::SetCriticalHandler(previousHandler); }

}  // namespace koru::screen
