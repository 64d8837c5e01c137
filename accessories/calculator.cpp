#include "accessories/calculator.h"

#include <cassert>
#include <cmath>

#include "platform/console.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/real48.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::accessories {

CalculatorState Calc;

namespace {

using screen::ColourCode;
using screen::Settings;

// The largest result the display shows; anything above is an overflow.
constexpr double kLargestResult = 99999999999.0;
// The most negative result that fits: a minus sign and ten digits.
constexpr double kSmallestResult = -9999999999.0;
// A result is first formatted with this many decimals in this many
// positions, then shortened to the display.
constexpr int kResultDecimals = 11;
constexpr int kResultWidth = 23;

// The window and its parts.
constexpr int kLeft = 55, kTop = 2, kRight = 80, kBottom = 16;
constexpr int kDisplayLeft = 57, kDisplayTop = 3, kDisplayRight = 78, kDisplayBottom = 5;
constexpr int kDisplayRow = 4;
constexpr int kDisplayClearFrom = 58;  // row 4, columns 58-77 are cleared
constexpr int kDisplayClearWidth = 20;
constexpr int kDisplayEnd = 77;  // the display's last character stands just left of it
constexpr int kDoubleFrame = 2;

// The value x takes when stored as a six-byte number.
double AsReal48(double x) { return screen::FromReal48(screen::ToReal48(x)); }

void Overflow(CalculatorState& calc) {
  calc.accumulator = 0;
  calc.display = kOverflowText;
  calc.pending = kOpNone;
}

bool IsDigit(KeyCode key) { return key >= '0' && key <= '9'; }

void TypeCharacter(CalculatorState& calc, char c) {
  if (calc.newEntry) ClearEntry(calc);
  if (calc.display.size() < static_cast<std::size_t>(kDisplayWidth)) calc.display += c;
  // Leading zeros never stay.
  if (calc.display.find('.') == PString::npos && !calc.display.empty() && calc.display[0] == '0') {
    calc.display.erase(0, 1);
  }
  if (calc.display.empty()) calc.display = "0";
}

void TakeBack(CalculatorState& calc) {
  if (calc.newEntry) return;  // only a number being typed
  if (!calc.display.empty()) calc.display.pop_back();
  if (calc.display.empty()) calc.display = "0";
  if (calc.display.back() == '.') calc.display.pop_back();
  if (calc.display.empty()) calc.display = "0";
}

// Shows the accumulator on the display, rounding it to what fits in 11
// characters; the accumulator keeps the rounded value.
void ShowResult(CalculatorState& calc) {
  PString t = screen::FormatFixed(calc.accumulator, kResultWidth, kResultDecimals);
  t = screen::StripLeading(t, ' ');
  t = screen::StripTrailing(t, '0');
  if (!t.empty() && t.back() == '.') t.pop_back();
  if (t.size() <= static_cast<std::size_t>(kDisplayWidth)) {
    calc.display = t;
    return;
  }
  const std::size_t point = t.find('.');
  const int pointPosition = point == PString::npos ? 0 : static_cast<int>(point) + 1;
  const int k = kDisplayWidth - pointPosition;
  const int places = k > 0 ? k : 0;
  double f = 1;
  for (int i = 0; i < places; ++i) f /= 10;
  double x = calc.accumulator / f;
  const double r = x - std::trunc(x);
  x -= r;
  // Halves and more round away from zero, for negative results too.
  if (r > 0.5) x += 1;
  if (r < -0.5) x -= 1;
  calc.accumulator = AsReal48(x * f);
  if (calc.accumulator < kSmallestResult) {
    Overflow(calc);
    return;
  }
  calc.display =
      screen::FormatFixed(calc.accumulator, kDisplayWidth, places).substr(0, kDisplayWidth);
}

void Operate(CalculatorState& calc, KeyCode key) {
  const double v = AsReal48(screen::TextToReal(calc.display));
  switch (calc.pending) {
    case kOpNone:
      calc.accumulator = v;
      break;
    case kOpAdd:
      calc.accumulator = v + calc.accumulator;
      break;
    case kOpSubtract:
      calc.accumulator = calc.accumulator - v;
      break;
    case kOpMultiply:
      calc.accumulator = v * calc.accumulator;
      break;
    case kOpDivide:
      if (v == 0) {
        calc.accumulator = 0;
        calc.display = kOverflowText;
        key = kKeyEnter;  // the chain ends here
      } else {
        calc.accumulator = calc.accumulator / v;
      }
      break;
  }
  calc.accumulator = AsReal48(calc.accumulator);
  switch (key) {
    case '+':
      calc.pending = kOpAdd;
      break;
    case '-':
      calc.pending = kOpSubtract;
      break;
    case '*':
      calc.pending = kOpMultiply;
      break;
    case '/':
      calc.pending = kOpDivide;
      break;
    default:  // = and Enter
      calc.pending = kOpNone;
      break;
  }
  calc.newEntry = true;
  if (calc.display == kOverflowText) return;
  if (calc.accumulator > kLargestResult || calc.accumulator < kSmallestResult) {
    Overflow(calc);
    return;
  }
  ShowResult(calc);
}

// ---- The window ----

// The key picture: key symbols in InvC, the blanks between them in LowC.
void ShowKeyPicture() {
  const PString inv = ColourCode(screen::kInvC);
  const PString low = ColourCode(screen::kLowC);
  screen::WriteMarked(60, 9,
                      inv + "\x1B" + low + "    " + inv + "=" + low + "   " + inv + "7" + low +
                          " " + inv + "8" + low + " " + inv + "9" + low + "  " + inv + "*");
  screen::WriteMarked(59, 11,
                      low + "C" + inv + "E" + low + "   " + inv + "\x11\xD9" + low + "   " + inv +
                          "4" + low + " " + inv + "5" + low + " " + inv + "6" + low + "  " + inv +
                          "-");
  screen::WriteMarked(60, 13,
                      inv + "C" + low + "    " + inv + "/" + low + "   " + inv + "1" + low + " " +
                          inv + "2" + low + " " + inv + "3" + low + "  " + inv + " ");
  screen::WriteMarked(76, 14, inv + "+");
  screen::WriteMarked(
      60, 15,
      inv + "<Esc>" + low + "    " + inv + "0  " + low + " " + inv + "." + low + "  " + inv + " ");
}

void ShowDisplay(const CalculatorState& calc) {
  screen::WriteAt(kDisplayClearFrom, kDisplayRow, Settings.NormC, PString(kDisplayClearWidth, ' '));
  screen::WriteAt(kDisplayEnd - static_cast<int>(calc.display.size()), kDisplayRow, Settings.NormC,
                  calc.display);
}

}  // namespace

void ClearAll(CalculatorState& calc) {
  calc.pending = kOpNone;
  calc.accumulator = 0;
  calc.display = "0";
  calc.newEntry = true;
}

void ClearEntry(CalculatorState& calc) {
  calc.display = "0";
  calc.newEntry = false;
}

bool IsCalculatorKey(KeyCode key) {
  if (IsDigit(key)) return true;
  switch (key) {
    case '.':
    case '+':
    case '-':
    case '*':
    case '/':
    case '=':
    case kKeyEnter:
    case kKeyBackspace:
    case 'C':
    case 'c':
    case 'E':
    case 'e':
    case kKeyEsc:
      return true;
    default:
      return false;
  }
}

void CalculatorKey(CalculatorState& calc, KeyCode key) {
  if (IsDigit(key) || key == '.') {
    TypeCharacter(calc, static_cast<char>(key));
    return;
  }
  switch (key) {
    case kKeyBackspace:
      TakeBack(calc);
      break;
    case 'E':
    case 'e':
      ClearEntry(calc);
      break;
    case 'C':
    case 'c':
      ClearAll(calc);
      break;
    case '+':
    case '-':
    case '*':
    case '/':
    case '=':
    case kKeyEnter:
      Operate(calc, key);
      break;
    default:
      break;
  }
}

void Calculator() {
  assert(screen::Display.AccessoryImage != nullptr);
  if (screen::Display.AccessoryImage == nullptr) return;
  // The terminal's keypad sends digits whatever its lock state, so there is
  // no NumLock to turn on here.
  int cursorCol = 1, cursorRow = 1;
  platform::GetCursorPosition(&cursorCol, &cursorRow);
  const int cursorShape = screen::Display.CursorShape;
  screen::SetCursor(screen::kCursorHidden);

  screen::SaveRegion(kLeft, kTop, kRight, kBottom, *screen::Display.AccessoryImage);
  screen::DrawBox(kLeft, kTop, kRight, kBottom, Settings.NormC, kDoubleFrame, 0, "");
  screen::DrawBox(kDisplayLeft, kDisplayTop, kDisplayRight, kDisplayBottom, Settings.InvC,
                  kDoubleFrame, 0, "");
  screen::WriteAt(59, 7, Settings.NormC, "CALCULATOR COMMANDS");
  ShowKeyPicture();

  for (;;) {
    ShowDisplay(Calc);
    KeyCode key = screen::WaitKey();
    while (!IsCalculatorKey(key)) {
      screen::Beep();
      key = screen::WaitKey();
    }
    if (key == kKeyEsc) break;
    CalculatorKey(Calc, key);
  }

  screen::RestoreRegion(*screen::Display.AccessoryImage);
  platform::SetCursorPosition(cursorCol, cursorRow);
  screen::SetCursor(cursorShape);
}

}  // namespace koru::accessories
