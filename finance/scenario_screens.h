// The FINANCE menu: the information screen, the eight scenario screens and
// the editing of a scenario's values.
//
// Each scenario screen is a fill-in paragraph: its blanks are fields of the
// engine's field editor. The calculator borrows the engine's current-record
// machinery for them: every paint registers ten field definitions (D1, D2,
// F1 .. F8) as FieldList entries 1-10, with FieldCount 10 and one form
// screen, and keeps the values in CurrentRecord at the offsets of
// scenario_solver.h. Input fields are editable; result fields are
// display-only, so the field-to-field movement never stops on them. On the
// information screen all ten fields are on no screen, so nothing is shown or
// edited there. Nothing is stored: the values live only while the menu runs,
// and paging to another scenario starts it empty.
//
// This module owns the calculator's state, Finance.
#pragma once

namespace koru::finance {

struct FinanceState {
  // The scenario on screen, 1-8; 0 is the information screen.
  int CurrentScenario = 0;
  // True while the values on screen are not a complete, solved scenario.
  bool ScenarioIncomplete = true;
};
extern FinanceState Finance;

// Runs the FINANCE menu until the user quits: PgUp, PgDn and Home page
// through the information screen and the scenarios, Update edits the
// current scenario (F10 calculates), Report prints it. Leaves the ten
// field definitions in FieldList; whoever loads a database next replaces them.
// REQUIRES: InitDatabaseLayer has run (CurrentRecord and SavedRecord exist).
void FinanceMenu();

// Clears the values (dates "00/00/0000", numbers 0), sets
// ScenarioIncomplete, paints the frame and the screen of CurrentScenario,
// registers its field definitions and shows the fields.
void PaintScenario();

// The UPDATE command: edits the input fields from D1 on until Esc (which
// puts back the values from before) or F10 (which calculates).
void UpdateScenario();

// Writes every field of the current screen at its place in InvC.
void ShowScenarioFields();

// Solves CurrentScenario in CurrentRecord, sets ScenarioIncomplete, shows
// the message of a failed calculation with PressAnyKey and redisplays the
// fields. With no scenario selected only the redisplay is done.
void CalculateScenario();

}  // namespace koru::finance
