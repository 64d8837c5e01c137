// The report printer: every printed page of the program goes through here.
//
// Reports (record summaries, accounting statements, the finance schedule,
// printed letters) go to the report printer, channel LPT1 of
// platform/printer.h, through PrinterReady and PrintString. PrintString hands
// each text to the channel in one call (the channel buffers it for a file or
// a pipe), keeps the not-ready prompt and the Esc question ("Print cancel
// requested, Ok to stop?") between characters, and empties the keyboard
// buffer afterwards, so keys typed while printing never reach the next
// screen. The job ends when the program next waits for a key: the buffer is
// written out and a piped command's input closed, and a destination that
// refuses the rest, or a command that ended early or with a failure, gets the
// not-ready prompt there (PrinterReady and PrintLabel install that ending).
// Labels go through PrintLabel to the label port of the settings (DefLPort)
// as a printer device.
//
// This module also owns the page machinery every report shares: the report
// page state (Report), the rules of dashes and equals signs, the page header
// and the condensed-print strings of the three printer types.
//
// How a report prints (balance sheet, income statement, schedules ...):
//
//   if (!PrinterReady()) return;                 // once, before anything
//   if (!PrintString(CondensedOn())) return;     // wide (129-column) reports only
//   Report.ReportPage = 0;
//   Report.ReportLine = 66;                      // the first block opens a page
//   for each block of n lines:
//     if (Report.ReportLine >= Report.ReportPageLength - n) {
//       if (!PrintPageHeader(title, kWideHeader)) return;   // or kNarrowHeader
//       ... column headings, each line one PrintString, ReportLine += their lines
//     }
//     ... each line one PrintString ending in "\r\n"; on false return at once
//     Report.ReportLine += n;
//   PrintString(CondensedOff() + "\r\x0C");      // wide; a narrow report ends its
//                                                // last line with "\r\x0C" instead
//
// Any false from PrintString or PrintPageHeader ends the whole report at once:
// print nothing more, not even the form feed or the condensed-off string.
// Texts may hold any byte, NUL included (std::string lengths count).
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace koru::printing {

// The report page state, one set for the whole program.
struct ReportState {
  // Number of the page being printed; a report sets it to 0 first.
  std::int16_t ReportPage = 0;
  // Lines printed on the current page; a report sets it to 66 first.
  std::int16_t ReportLine = 0;
  // Last usable line of a page: 59 for a laser printer (DefPrt 2), 64
  // otherwise. The report menu sets it each time it is entered; 59 at start.
  std::uint8_t ReportPageLength = 59;
  // 129 "-" and 129 "=" (InitReportRules builds them again at start-up).
  PString WideDashRule = PString(129, '-');
  PString WideEqualRule = PString(129, '=');
};
extern ReportState Report;

// The narrow rules, 79 characters each.
extern const PString kNarrowDashRule;
extern const PString kNarrowEqualRule;

// Header layouts for PrintPageHeader.
constexpr std::uint8_t kNarrowHeader = 0;  // 79 columns, normal print
constexpr std::uint8_t kWideHeader = 1;    // 129 columns, condensed print
// Any other layout prints no header lines.

// Page lengths set by the report menu.
constexpr std::uint8_t kLaserPageLength = 59;
constexpr std::uint8_t kPageLength = 64;

// CR LF and CR FF as text.
extern const PString kLineEnd;  // "\r\n"
extern const PString kPageEnd;  // "\r\x0C"

// The Esc question and the not-ready prompt.
extern const PString kCancelQuestion;  // "Print cancel requested, Ok to stop?"
extern const PString kNotReadyPrompt;  // "Printer not ready  --  A)bort or R)etry?"

// Builds WideDashRule and WideEqualRule: the 79-character rule followed by
// its first 50 characters. Called once at start-up.
void InitReportRules();

// The 10-byte condensed-print on and off strings (the control sequence, then
// NULs to 10 bytes) of printer type defPrt (1 IBM Graphics, 2 HP Laserjet,
// 3 Toshiba); any other value reads as 1. Without an argument: the type of
// the settings (DefPrt).
PString CondensedOn(int defPrt);
PString CondensedOff(int defPrt);
PString CondensedOn();
PString CondensedOff();

// The page length of printer type defPrt: 59 for 2, 64 otherwise.
std::uint8_t PageLengthFor(int defPrt);

// Checks the report printer and, while it is not ready, asks "Printer not
// ready  --  A)bort or R)etry?" on row 24 (row and cursor put back). True
// when ready; false when the user chose Abort (A or Esc). Call once before
// the first character of every report.
bool PrinterReady();

// Sends text (its first 255 characters) to the report printer. True when
// every character was sent. False when the user answered Yes to the Esc
// question, chose Abort at the not-ready prompt, or a file error was pending
// (it is cleared). An empty text returns true at once. The keyboard buffer
// is empty afterwards. The bytes are at the destination once the buffer of
// the channel is full or the program waits for a key.
bool PrintString(const PString& text);

// While a report of records prints, the function that draws the record it
// prints on the form (the report itself draws only when a frame is due):
// PrintString calls it before it stops for a busy or not-ready printer or
// the Esc question, so the form then shows the record the report stands at.
// Null, the default, for every other printing.
using ReportProgress = void (*)();
void SetReportProgress(ReportProgress show);

// Opens a new page: CR FF unless it is the first page of the report
// (ReportPage was 0), then for kNarrowHeader / kWideHeader the dash rule,
// the line title (padded to 44 / 94) + "Print Date: " + today +
// "    Page: " + the page number in 3 places, and the equals rule, each ending
// in CR LF. Sets ReportLine to 3. False when a PrintString failed.
bool PrintPageHeader(const PString& title, std::uint8_t layout);

// The lines of one address label or envelope, up to 30 characters each,
// indexed 0-4.
using LabelLines = std::array<PString, 5>;

// Writes one label to the label port (LPT1, or LPT2 when DefLPort is 2):
// the five lines as they stand, each with CR LF, then one empty line. False
// after "Printer not ready" (the port cannot be opened) or a write error
// (reported with its text; an aborted device error is not reported again).
bool PrintLabel(const LabelLines& lines);

}  // namespace koru::printing
