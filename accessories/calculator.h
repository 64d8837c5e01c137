// The pop-up desk calculator (Alt-C over any prompt).
//
// A four-function pocket calculator with an 11-character display, in a
// window at the right of the work area (columns 55-80, rows 2-16). Numbers
// are typed, + - * / chain from left to right without precedence, = or Enter
// shows the result, C clears all and E the entry, Backspace takes back the
// last typed character, Esc closes the window and puts the screen back cell
// for cell. The module owns the calculator's state, which lives for the
// whole run: the calculator reopens showing its last display.
//
// The key handling is pure (CalculatorKey works on a CalculatorState and
// nothing else), so its arithmetic and display rules are tested without a
// screen; Calculator() is the window around it.
#pragma once

#include "platform/types.h"

namespace koru::accessories {

// The display's width, and the text shown for a result that does not fit or
// a division by zero.
constexpr int kDisplayWidth = 11;
constexpr char kOverflowText[] = "   overflow";

// Pending operations.
enum CalcOperation { kOpNone = 0, kOpAdd, kOpSubtract, kOpMultiply, kOpDivide };

struct CalculatorState {
  double accumulator = 0;  // the running result, always a six-byte number's value
  PString display = "0";   // the number being typed, the last result or kOverflowText
  bool newEntry = true;    // the next digit starts a new number
  int pending = kOpNone;   // the operation the next operand completes
};

// The calculator of this run.
extern CalculatorState Calc;

// No pending operation, accumulator 0, display "0", the next digit starts a
// new number.
void ClearAll(CalculatorState& calc);
// Display "0"; the digits typed next extend it.
void ClearEntry(CalculatorState& calc);

// True for the keys the calculator takes: digits, ".", + - * / =, Enter,
// Backspace, C, c, E, e and Esc.
bool IsCalculatorKey(KeyCode key);
// Acts on one accepted key other than Esc (any other key changes nothing).
void CalculatorKey(CalculatorState& calc, KeyCode key);

// Opens the calculator over the screen, runs it until Esc and puts the
// screen, the cursor position and the cursor shape back. Keys it does not
// take beep. REQUIRES: screen::AccessoryImage is allocated (start-up).
void Calculator();

}  // namespace koru::accessories
