#include "printing/labels.h"

#include <cassert>

#include "dbengine/definition.h"
#include "dbengine/field_editor.h"
#include "dbengine/globals.h"
#include "dbengine/layouts.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "workbench/navigation.h"

namespace koru::printing {

namespace db = koru::dbengine;
namespace scr = koru::screen;

const PString kLaserOnlyMessage = "Envelope print only works for laser printer (see Setup)";

namespace {

constexpr int kLineWidth = 30;
constexpr int kLaserPrinter = 2;

// PCL: reset, landscape, paper source 2 (manual feed) with page size 81 (a
// No. 10 envelope), 17 characters per inch.
const PString kEnvelopeSetUp =
    "\x1B"
    "E"
    "\x1B&l1O"
    "\x1B&l2h81A"
    "\x1B(s17H";
const PString kTenPitch = "\x1B(s10H";
const PString kEnvelopeEnd =
    "\x1B"
    "E";  // reset, which ejects the envelope
// At ten characters per inch, 35 blanks put the recipient 3.5 inches from the left margin.
constexpr int kRecipientIndent = 35;

// The generic label window, columns 23-58, rows 8-17, and its five lines.
constexpr int kBoxLeft = 23;
constexpr int kBoxTop = 8;
constexpr int kBoxRight = 58;
constexpr int kBoxBottom = 17;
constexpr int kFirstLineRow = 10;
constexpr int kLineColumn = 26;
// The extra byte holds the length in front of the 30 characters, so the five lines start at
// offsets 0, 31, 62, 93 and 124.
constexpr int kLineBytes = kLineWidth + 1;
constexpr int kLabelFields = 5;

// Text shorter than 30 characters passes through unchanged; nothing is padded here.
PString Cut(const PString& text) { return text.substr(0, kLineWidth); }

PString StoredText(const std::uint8_t* record, int offset, int width) {
  return scr::FormatFieldValue(record + offset, width, 0, 'A', static_cast<std::size_t>(width) + 1);
}

// The space between the frame sides is 58 - 23 - 1 = 34 columns, and the title and key texts are
// spaced by hand to fill exactly that. Changing the box width means changing both texts too.
void DrawLabelWindow() {
  const std::uint8_t attr = scr::Settings.NormC;
  const scr::FramePieces& frame = scr::kDoubleFrame;
  const PString inner(kBoxRight - kBoxLeft - 1, ' ');
  const PString rule(inner.size(), frame.horizontal);
  scr::WriteAt(kBoxLeft, kBoxTop, attr, frame.topLeft + rule + frame.topRight);
  scr::WriteAt(kBoxLeft, kBoxTop + 1, attr,
               frame.vertical + PString("      GENERIC LABEL PRINTER       ") + frame.vertical);
  for (int row = kFirstLineRow; row <= kBoxBottom - 2; ++row) {
    scr::WriteAt(kBoxLeft, row, attr, frame.vertical + inner + frame.vertical);
  }
  const PString low = scr::ColourCode(scr::kLowC);
  const PString norm = scr::ColourCode(scr::kNormC);
  scr::WriteMarked(kBoxLeft, kBoxBottom - 1,
                   frame.vertical + PString("  ") + low + "[" + norm + "F3" + low + "]=Envelope [" +
                       norm + "F4" + low + "]=Label [" + norm + "Esc" + low + "]" + norm + "  " +
                       frame.vertical);
  scr::WriteAt(kBoxLeft, kBoxBottom, attr, frame.bottomLeft + rule + frame.bottomRight);
}

// Puts the five line fields into the engine's field table, replacing any
// database form, with all five lines blank in the record buffer.
void RegisterLabelFields() {
  for (int i = 1; i <= kLabelFields; ++i) {
    db::MakeFieldDef(db::Loaded.FieldList[i], "", 'A', kLineWidth, 0, kLineColumn,
                     kFirstLineRow + i - 1, 1, kLineBytes, (i - 1) * kLineBytes, 'E', false, false,
                     'N', scr::TextKeys(), "", i == kLabelFields);
    db::StorePString(db::Loaded.CurrentRecord + db::Loaded.FieldList[i].Offset,
                     PString(kLineWidth, ' '), kLineWidth);
    scr::WriteAt(kLineColumn, kFirstLineRow + i - 1, scr::Settings.InvC, PString(kLineWidth, ' '));
  }
  db::Loaded.FieldCount = kLabelFields;
  db::Loaded.ScreenCount = 1;
  db::Loaded.CurrentScreen = 1;
}

LabelLines TypedLines() {
  LabelLines lines;
  for (int i = 1; i <= kLabelFields; ++i) {
    lines[static_cast<std::size_t>(i - 1)] =
        db::LoadPString(db::Loaded.CurrentRecord + db::Loaded.FieldList[i].Offset, kLineWidth);
  }
  return lines;
}

}  // namespace

LabelLines LabelLinesOf(const std::uint8_t* record) {
  assert(record != nullptr);
  using N = db::NameRecord;
  LabelLines lines;
  lines[0] = Cut(StoredText(record, N::kName, N::kNameLen));
  lines[1] = Cut(StoredText(record, N::kAddress1, N::kAddressLen));
  lines[2] = Cut(StoredText(record, N::kAddress2, N::kAddressLen));
  lines[3] = Cut(scr::PadRight(scr::StripTrailing(StoredText(record, N::kCity, N::kCityLen), ' ') +
                                   ", " + StoredText(record, N::kState, N::kStateLen),
                               ' ', kLineWidth));
  lines[4] = Cut(
      scr::PadRight(PString(20, ' ') + StoredText(record, N::kZip, N::kZipLen), ' ', kLineWidth));
  return lines;
}

bool PrintEnvelope(const LabelLines& lines) {
  // The printer type is checked before anything is sent, since the set-up strings are PCL.
  if (scr::Settings.DefPrt != kLaserPrinter) {
    scr::PressAnyKey(kLaserOnlyMessage);
    return false;
  }
  if (!PrinterReady()) return false;
  const auto address = [](int n) { return scr::AddressLine(scr::Settings, n); };
  if (!PrintString(kEnvelopeSetUp)) return false;
  if (!PrintString(address(1) + kLineEnd + address(2) + kLineEnd + address(3) + kLineEnd)) {
    return false;
  }
  if (!PrintString(address(4) + kLineEnd + address(5) + kLineEnd + kLineEnd + kLineEnd + kLineEnd +
                   kLineEnd + kTenPitch)) {
    return false;
  }
  for (const PString& line : lines) {
    if (!PrintString(PString(kRecipientIndent, ' ') + line + kLineEnd)) return false;
  }
  return PrintString(kEnvelopeEnd);
}

void EnvelopeForCurrentName() { PrintEnvelope(LabelLinesOf(db::Loaded.CurrentRecord)); }

void LabelOptions() {
  const int choice = scr::PickFromList("LABEL OPTIONS", {"All Names", "Current Name"}, 50, 16);
  if (choice == 1) {
    if (!workbench::FirstRecord(true)) return;
    do {
      if (!PrintLabel(LabelLinesOf(db::Loaded.CurrentRecord))) return;
    } while (workbench::NextRecord(true));
  } else if (choice == 2) {
    PrintLabel(LabelLinesOf(db::Loaded.CurrentRecord));
  }
}

void GenericLabelPrinter() {
  scr::SaveRegion(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, *scr::Display.PopupImage);
  DrawLabelWindow();
  RegisterLabelFields();
  const KeySet extraKeys = scr::KeysOf({kKeyF3, kKeyF4});
  int field = 1;
  for (;;) {
    KeyCode exitKey = 0;
    db::EditField(db::Loaded.CurrentRecord + db::Loaded.FieldList[field].Offset, exitKey,
                  db::Loaded.FieldList[field], db::kEditLabels, scr::Settings.InvC, extraKeys);
    if (exitKey == kKeyEsc) break;
    if (exitKey == kKeyF3) {
      PrintEnvelope(TypedLines());
    } else if (exitKey == kKeyF4) {
      PrintLabel(TypedLines());
    } else {
      db::MoveToField(field, exitKey);
    }
  }
  scr::RestoreRegion(*scr::Display.PopupImage);
}

}  // namespace koru::printing
