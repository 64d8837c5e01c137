#include "printing/print_output.h"

#include <array>
#include <cstdint>

#include "platform/console.h"
#include "platform/key_codes.h"
#include "platform/printer.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::printing {

namespace scr = koru::screen;
namespace plat = koru::platform;

ReportState Report;

const PString kNarrowDashRule(79, '-');
const PString kNarrowEqualRule(79, '=');
const PString kLineEnd = "\r\n";
const PString kPageEnd = "\r\x0C";
const PString kCancelQuestion = "Print cancel requested, Ok to stop?";
const PString kNotReadyPrompt = "Printer not ready  --  A)bort or R)etry?";

namespace {

constexpr int kReportPort = plat::kLpt1;
constexpr int kMessageRow = 24;
constexpr std::size_t kWideExtra = 50;  // the wide rules add this much of the narrow one
constexpr int kNarrowTitleWidth = 44;   // 44 + 35 = 79 columns
constexpr int kWideTitleWidth = 94;     // 94 + 35 = 129 columns
constexpr std::size_t kControlStringBytes = 10;

// The condensed-print strings, indexed by printer type 1-3 (entry 0 unused).
// Each is the control sequence followed by NULs to 10 bytes; all 10 are sent.
const std::array<PString, 4> kCondensedOn = {
    PString(), PString("\x0F", 1),  // IBM Graphics: SI
    PString("\x1B(s17H", 6),        // HP LaserJet: 17 characters per inch
    PString("\x1B[", 2),            // Toshiba
};
const std::array<PString, 4> kCondensedOff = {
    PString(), PString("\x12", 1),  // IBM Graphics: DC2
    PString("\x1B(s10H", 6),        // HP LaserJet: 10 characters per inch
    PString("\x1B]", 2),            // Toshiba
};

int PrinterType(int defPrt) { return defPrt >= 1 && defPrt <= 3 ? defPrt : 1; }

PString ControlString(const PString& sequence) {
  PString text = sequence;
  text.resize(kControlStringBytes, '\0');
  return text;
}

ReportProgress gReportProgress = nullptr;  // SetReportProgress

// Brings the form up to the record being printed before printing stops to
// wait.
void ShowReportProgress() {
  if (gReportProgress != nullptr) gReportProgress();
}

// Reads a key straight from the keyboard, past the key reader and its hot
// keys: Esc asks whether to stop; any other key is dropped. Returns true
// when the user chose to stop.
bool CancelRequested() {
  bool cancelled = false;
  while (!cancelled && plat::KeyWaitingDuringWork()) {
    if (plat::ReadKeyCode() != kKeyEsc) continue;
    ShowReportProgress();
    plat::HoldPrinterChannels();
    cancelled = scr::AskYesNo(kCancelQuestion);
    plat::ReleasePrinterChannels();
  }
  return cancelled;
}

// Waits while the printer is busy, up to the time-out; true when it still
// is busy at the end. The terminal is kept up to date meanwhile, so a
// printer that holds the report for a while shows the screen the report
// left (its progress message, a closed option list) rather than an old one.
bool BusyTimedOut(int port) {
  const int limit = plat::PrinterBusyPolls();
  int counter = 0;
  while (counter < limit && !plat::PrinterWaitNotBusy(port, 1)) {
    ++counter;
    plat::PresentIfDue();
  }
  return counter == limit;
}

// Asks "Printer not ready  --  A)bort or R)etry?" on row 24 (row and cursor
// put back); true for Retry.
bool AskRetry() {
  const int savedShape = scr::Display.CursorShape;
  scr::SetCursor(scr::kCursorHidden);
  std::array<std::uint8_t, scr::kRowBytes> saved{};
  scr::SaveRows(kMessageRow, 1, saved.data());
  scr::ShowMessage(scr::Settings.ErrorC, kNotReadyPrompt);
  scr::Beep();
  KeyCode key = 0;
  plat::HoldPrinterChannels();
  for (;;) {
    key = scr::WaitKey();
    if (key == kKeyEsc || key == 'A' || key == 'a' || key == 'R' || key == 'r') break;
  }
  plat::ReleasePrinterChannels();
  scr::RestoreRows(kMessageRow, 1, saved.data());
  scr::SetCursor(savedShape);
  return key == 'R' || key == 'r';
}

// Ends a printing job when the program next waits for a key: the buffered
// bytes go out and a piped command sees the end of its input. A destination
// that refuses them, or a command that ended early or with a failure, gets
// the not-ready prompt: Retry opens it again and sends what is left, Abort
// drops it.
void EndPrintJob(int port) {
  plat::HoldPrinterChannels();
  for (;;) {
    const plat::PrinterState state = plat::PrinterEndJob(port);
    if (state == plat::PrinterState::kReady) break;
    if (state == plat::PrinterState::kBusy && !BusyTimedOut(port)) continue;
    if (!AskRetry()) {
      plat::PrinterDiscard(port);
      break;
    }
  }
  plat::ReleasePrinterChannels();
}

void DropWaitingKeys() {
  while (plat::KeyWaitingDuringWork()) plat::ReadKeyCode();
}

}  // namespace

void InitReportRules() {
  Report.WideDashRule = kNarrowDashRule + kNarrowDashRule.substr(0, kWideExtra);
  Report.WideEqualRule = kNarrowEqualRule + kNarrowEqualRule.substr(0, kWideExtra);
}

PString CondensedOn(int defPrt) { return ControlString(kCondensedOn[PrinterType(defPrt)]); }
PString CondensedOff(int defPrt) { return ControlString(kCondensedOff[PrinterType(defPrt)]); }
PString CondensedOn() { return CondensedOn(scr::Settings.DefPrt); }
PString CondensedOff() { return CondensedOff(scr::Settings.DefPrt); }

std::uint8_t PageLengthFor(int defPrt) { return defPrt == 2 ? kLaserPageLength : kPageLength; }

bool PrinterReady() {
  plat::SetPrinterJobEndHandler(EndPrintJob);
  plat::SetPrinterType(scr::Settings.DefPrt);
  while (plat::PrinterStatus(kReportPort) != plat::PrinterState::kReady) {
    if (!AskRetry()) {
      plat::PrinterDiscard(kReportPort);
      return false;
    }
  }
  return true;
}

bool PrintString(const PString& text) {
  if (text.empty()) return true;
  const PString line = text.substr(0, kMaxPString);
  bool cancelled = scr::CheckIOError(false);
  std::size_t next = 0;  // the first character not yet sent
  // The characters go to the channel in one write. The keyboard is read
  // before it, and again whenever the printer took only part of the text, so
  // an Esc is seen between the characters the printer accepts.
  while (!cancelled && next < line.size()) {
    if (CancelRequested()) {
      cancelled = true;
      break;
    }
    plat::PrinterState state;
    next += plat::PrinterWrite(kReportPort, line.data() + next, line.size() - next, &state);
    if (state != plat::PrinterState::kReady) ShowReportProgress();
    if (state == plat::PrinterState::kBusy && BusyTimedOut(kReportPort)) {
      cancelled = !PrinterReady();
    } else if (state == plat::PrinterState::kNotReady) {
      cancelled = !PrinterReady();
    }
  }
  // The keys typed while the text was sent are dropped, but an Esc among
  // them asks as one seen before the text would: the keyboard is read at
  // most every few milliseconds, and often the first read after an Esc is
  // this one.
  if (!cancelled && CancelRequested()) cancelled = true;
  DropWaitingKeys();
  return !cancelled;
}

void SetReportProgress(ReportProgress show) { gReportProgress = show; }

bool PrintPageHeader(const PString& title, std::uint8_t layout) {
  ++Report.ReportPage;
  if (Report.ReportPage > 1 && !PrintString(kPageEnd)) return false;
  if (layout == kNarrowHeader || layout == kWideHeader) {
    const bool wide = layout == kWideHeader;
    std::uint8_t page[2] = {static_cast<std::uint8_t>(Report.ReportPage & 0xFF),
                            static_cast<std::uint8_t>((Report.ReportPage >> 8) & 0xFF)};
    const PString header = scr::PadRight(title, ' ', wide ? kWideTitleWidth : kNarrowTitleWidth) +
                           "Print Date: " + scr::Clock.TodayText +
                           "    Page: " + scr::FormatFieldValue(page, 3, 0, 'I', sizeof page);
    if (!PrintString((wide ? Report.WideDashRule : kNarrowDashRule) + kLineEnd)) return false;
    if (!PrintString(header + kLineEnd)) return false;
    if (!PrintString((wide ? Report.WideEqualRule : kNarrowEqualRule) + kLineEnd)) return false;
  }
  Report.ReportLine = 3;
  return true;
}

bool PrintLabel(const LabelLines& lines) {
  plat::SetPrinterJobEndHandler(EndPrintJob);
  const int port = scr::Settings.DefLPort == 2 ? plat::kLpt2 : plat::kLpt1;
  plat::SetPrinterType(scr::Settings.DefPrt);
  plat::SetPrinterLabelJob(port);
  plat::PrinterDeviceOpen(port);
  if (scr::CheckIOError(false)) {
    scr::PressAnyKey("Printer not ready");
    return false;
  }
  for (const PString& line : lines) {
    const PString text = line + kLineEnd;
    plat::PrinterDeviceWrite(port, text.data(), text.size());
    if (scr::CheckIOError(true)) return false;
  }
  plat::PrinterDeviceWrite(port, kLineEnd.data(), kLineEnd.size());
  scr::CheckIOError(false);
  return true;
}

}  // namespace koru::printing
