#include "editor/editor_menu.h"

#include <algorithm>
#include <array>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/field_editor.h"
#include "dbengine/layouts.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/system.h"
#include "printing/print_output.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "workbench/browse.h"
#include "workbench/navigation.h"

namespace koru::editor {

// The status hook gets no state argument, so the cursor position travels through this global: the
// hook stores it and LeadingBlanks reads it back.
EditorState Editor;

// Each entry: a length byte and the key bytes (0 and the scan code for an
// extended key); a zero length byte ends the table.
const std::uint8_t ExitKeyTable[] = {
    2, 0x0B, 0x11,  // 0 ^K Q
    2, 0,    0x3B,  // 1 F1
    2, 0,    0x3C,  // 2 F2
    2, 0,    0x3D,  // 3 F3
    2, 0,    0x3E,  // 4 F4
    2, 0,    0x43,  // 5 F9
    2, 0,    0x44,  // 6 F10
    2, 0,    0x23,  // 7 Alt-H
    2, 0,    0x2D,  // 8 Alt-X
    1, 0x01,        // 9 ^A
    0,
};

namespace {

using screen::ColourCode;
using screen::Settings;

constexpr int kMessageRow = 24;
constexpr const char* kPhonebook = "KORUPHON";
constexpr const char* kNoMemory = "Insufficient memory for editor....";

PString N() { return ColourCode(screen::kNormC); }
PString L() { return ColourCode(screen::kLowC); }
PString I() { return ColourCode(screen::kInvC); }

// Drawn once per session. The help screen and the phonebook lookup save and restore rows 2-25,
// which brings these two lines back without another call.
void ShowFunctionKeys() {
  screen::WriteMarked(2, 22,
                      N() + "F1" + L() + "=Date   " + N() + "F3" + L() + "=Lookup     " + N() +
                          "F5" + L() + "=Find      " + N() + "F7" + L() + "=Ins Line    " + N() +
                          "F9" + L() + " =Print    " + N() + "   Alt-H" + L() + "=Help");
  screen::WriteMarked(2, 23,
                      N() + "F2" + L() + "=Save   " + N() + "F4" + L() + "=New File   " + N() +
                          "F6" + L() + "=Replace   " + N() + "F8" + L() + "=Del Line    " + N() +
                          "F10" + L() + "=Save/done" + N() + "   Alt-X" + L() + "=Exit");
}

// Only the low byte of a cell is its character. Codes 0, 32 and 255 all count as blank.
bool IsBlankCell(int col, int row) {
  const std::uint8_t ch = static_cast<std::uint8_t>(screen::ReadCell(col, row) & 0xFF);
  return ch == 0 || ch == ' ' || ch == 255;
}

// Runs the kernel on a single ^A, which returns at once once the kernel has
// placed the cursor on real text.
void Touch() { EditRun(Editor.EditControl, PString(1, '\x01')); }

// Steps 1 and 2 of the date insertion: the blanks needed to start at the
// column the cursor stood in, beyond the end of its line. Leaves the
// remembered cursor position in *col and *row.
int LeadingBlanks(int* col, int* row) {
  *col = Editor.EditCursorColumn;
  *row = Editor.EditCursorRow;
  // The kernel may move the cursor here, and its hook then overwrites the position in Editor; that
  // is why the old one was copied first.
  Touch();
  if (Editor.EditCursorColumn == *col && Editor.EditCursorRow <= *row) return 0;
  const bool wrapped = Editor.EditCursorRow > *row;
  // Goes back through the text one character at a time until the cursor is on the old row. Each
  // step needs its own Touch, since the row in Editor changes only when the hook is called. Offset
  // 0 ends the search if that row is never met.
  while (Editor.EditControl.cursorOffset > 0 && Editor.EditCursorRow != *row) {
    --Editor.EditControl.cursorOffset;
    Touch();
  }
  // Counts blank cells leftwards from the one before the old column. With the column at 10 and
  // text ending in column 5, cells 9, 8, 7 and 6 are blank, which gives 4. The limit stops the
  // count at column 2, the first text column, so the frame in column 1 is not read: at column 10
  // it is at most 8.
  int blanks = 0;
  while (IsBlankCell(*col - blanks - 1, *row) && blanks + 2 < *col) ++blanks;
  if (blanks > 0 && wrapped) --blanks;
  return blanks;
}

// Asks one byte value (3 digits) at column 30 of row 12; false for Esc.
bool AskByte(const PString& prompt, std::uint8_t& value) {
  // The prompt works on a copy, so Esc leaves the caller's value as it was.
  std::uint8_t stored = value;
  if (!dbengine::PromptForValue(&stored, prompt, 'B', 30, 12, 3, 0, Settings.InvC,
                                dbengine::kCaseAsTyped, screen::KeyRange('0', '9'))) {
    return false;
  }
  value = stored;
  return true;
}

// Sends text pieces to the printer, collecting ordinary characters into one
// PrintString of up to 255 bytes.
struct PrintQueue {
  PString pending;
  // Once a print call has failed this stays false: later calls to Send add nothing and Flush
  // prints nothing. A caller may therefore ignore single results and look at this at the end.
  bool ok = true;
  bool Flush() {
    if (ok && !pending.empty()) ok = printing::PrintString(pending);
    // Emptied after a failure too, so the same bytes are not sent twice.
    pending.clear();
    return ok;
  }
  bool Send(const PString& text) {
    if (!ok) return false;
    // Flushes before adding, so the collected text stays within the limit as long as no single
    // piece exceeds it. With 254 bytes waiting, a two-byte piece first sends the 254 and then
    // starts a new string.
    if (pending.size() + text.size() > kMaxPString && !Flush()) return false;
    pending += text;
    return true;
  }
};

// True when a file name can be typed and kept as it is: no blank, control
// character or one of the characters that end a file name.
bool IsDosName(const std::string& name) {
  static const std::string kStops = "\"+,/;<=>[]|";
  for (char c : name) {
    // The cast matters: where char is signed, bytes from 128 up would be negative and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) <= ' ' || kStops.find(c) != std::string::npos) return false;
  }
  return !name.empty();
}

// A data, key or definition file of a database, or a journal: the editor
// does not offer these, since saving one as text would destroy its records.
bool IsDatabaseFile(const std::string& name) {
  // Only the part after the last dot counts, and a name without a dot is not a database file.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  // Folded to capitals first, so that "korugl.k1a" is recognised as well as "KORUGL.K1A".
  for (char& c : ext) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Key files are named by the field's number in two hex digits.
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  // Both characters after the K must be hex digits: "K1A" is held back, while "KEY" is offered
  // because Y is not one.
  return ext == "DB" || ext == "DBD" || ext == "JNL" ||
         (ext.size() == 3 && ext[0] == 'K' && hex(ext[1]) && hex(ext[2]));
}

PString TrimmedField(int offset, int length) {
  return screen::StripTrailing(
      dbengine::LoadPString(dbengine::Loaded.CurrentRecord + offset, length), ' ');
}

}  // namespace

// ============================================================================
// Status hook
// ============================================================================

void EditStatusHook(int event, int lockFlags) {
  // Taken on every call, before the event is looked at, because LeadingBlanks relies on the
  // position being current after each kernel run.
  platform::GetCursorPosition(&Editor.EditCursorColumn, &Editor.EditCursorRow);
  if (event == 1) {
    // An indicator that is off is written as blanks of the same width (4 + 4 + 7 = 15 cells,
    // columns 65-79), so it wipes out what stood there.
    PString indicators = (lockFlags & 0x40) != 0 ? "CAPS" : "    ";
    indicators += (lockFlags & 0x20) != 0 ? " NUM" : "    ";
    indicators += (lockFlags & 0x10) != 0 ? " SCROLL" : "       ";
    screen::WriteMarked(65, 25, ColourCode(screen::kHelpC) + indicators);
  }
  screen::UpdateClock();
}

// ============================================================================
// Files
// ============================================================================

bool SaveText() {
  if (Editor.EditFileName.empty()) {
    screen::PressAnyKey("File has no name, use  ^K W  to write to a file");
    return false;
  }
  // Another editor (or any program) may have saved the file since it was
  // loaded: its version is not overwritten unasked.
  if (EditFileChanged(Editor.EditControl) &&
      !screen::AskYesNo("File " + Editor.EditFileName + " has changed on disk. Overwrite it?")) {
    return false;
  }
  switch (EditSave(Editor.EditControl)) {
    case 0:
      return true;
    case 1:
      screen::PressAnyKey("Unable to create output file " + Editor.EditFileName);
      break;
    case 2:
      screen::PressAnyKey("Drive error or disk full writing " + Editor.EditFileName);
      break;
    case 3:
      screen::PressAnyKey("Unable to close output file " + Editor.EditFileName);
      break;
    default:
      screen::PressAnyKey("Unknown write error");
      break;
  }
  return false;
}

bool LoadText(const PString& name) {
  const int result = EditLoad(Editor.EditControl, name);
  if (result == 0 || result == 1) {
    EditRestart(Editor.EditControl);
    Editor.EditFileName = name;
    return true;
  }
  if (result == 3) {
    screen::PressAnyKey("Error reading file " + name);
    return false;
  }
  screen::PressAnyKey("File too large for editor");
  return false;
}

PString PickFile() {
  constexpr int kMaskWidth = 12;
  KeySet accepted =
      screen::KeyRange('A', 'Z') | screen::KeyRange('a', 'z') | screen::KeyRange('0', '9') |
      screen::KeysOf({'@', '!', '#', '$', '%', '&', '\'', '(', ')', '-', '.', '`', '{', '}', '~'});
  std::array<std::uint8_t, kMaskWidth + 1> value{};
  dbengine::StorePString(value.data(), screen::PadRight(Editor.DirectoryMask, ' ', kMaskWidth),
                         kMaskWidth);
  if (!dbengine::PromptForValue(value.data(), "Directory match: ", 'A', 25, 12, kMaskWidth, 0,
                                Settings.InvC, dbengine::kCaseUpper, accepted)) {
    return "";
  }
  PString mask = screen::StripTrailing(dbengine::LoadPString(value.data(), kMaskWidth), ' ');
  if (mask.empty()) mask = "*.*";
  Editor.DirectoryMask = mask;

  std::vector<std::string> names;
  for (const std::string& name : platform::ListFiles(platform::CurrentDirectory())) {
    if (name.size() <= 15 && IsDosName(name) && !IsDatabaseFile(name) &&
        platform::MatchesMask(name, mask)) {
      names.push_back(name);
    }
  }
  if (names.empty()) {
    screen::PressAnyKey("No matching files found");
    return "";
  }
  std::sort(names.begin(), names.end());
  if (names.size() > screen::kMaxGridItems) names.resize(screen::kMaxGridItems);
  const int chosen = screen::PickFromGrid("Directory: " + mask, names);
  if (chosen < 1 || chosen > static_cast<int>(names.size())) return "";
  return names[static_cast<std::size_t>(chosen - 1)];
}

void NewFile() {
  // Answering no goes on without saving. Answering yes goes on only if the save worked, so a
  // failed save does not cost the user the text.
  if (EditModified(Editor.EditControl) && screen::AskYesNo("Save modified file?") && !SaveText()) {
    return;
  }
  const PString name = PickFile();
  if (name.empty()) return;
  // A file too large for the editor leaves the text being edited exactly as
  // it was, unsaved changes included.
  LoadText(name);
}

// ============================================================================
// Date and name insertion
// ============================================================================

PString InsertDate() {
  int col = 0, row = 0;
  const int blanks = LeadingBlanks(&col, &row);
  return PString(static_cast<std::size_t>(blanks), ' ') + screen::Clock.TodayText;
}

PString LookupName() {
  namespace db = dbengine;
  const int shape = screen::Display.CursorShape;
  screen::SetCursor(screen::kCursorHidden);
  screen::ScreenImage saved;
  screen::SaveRegion(1, 2, 80, 25, saved);
  auto finish = [&](const PString& text) {
    db::CloseDatabase();
    screen::RestoreRegion(saved);
    screen::SetCursor(shape);
    return text;
  };
  if (!db::LoadDefinition(kPhonebook, false) || !db::OpenDatabase()) {
    screen::RestoreRegion(saved);
    screen::SetCursor(shape);
    return "";
  }
  // The table is in name order while the name is a key; a phonebook whose
  // name key was removed is shown in record order, never through a key file
  // it no longer has.
  const bool nameKeyed =
      db::Loaded.FieldCount >= 1 && db::Loaded.FieldList[1].KeyKind != db::kNotKey;
  db::Loaded.OrderField = nameKeyed ? 1 : 0;
  if (!workbench::FirstRecord(false)) {
    screen::PressAnyKey(PString("No records in ") + kPhonebook + " database to lookup");
    return finish("");
  }
  if (!workbench::Browse(false)) return finish("");

  using R = db::NameRecord;
  const PString name = TrimmedField(R::kName, R::kNameLen);
  const PString address1 = TrimmedField(R::kAddress1, R::kAddressLen);
  const PString address2 = TrimmedField(R::kAddress2, R::kAddressLen);
  const PString city = TrimmedField(R::kCity, R::kCityLen);
  const PString state = TrimmedField(R::kState, R::kStateLen);
  const PString zip = TrimmedField(R::kZip, R::kZipLen);

  int col = 0, row = 0;
  const int blanks = LeadingBlanks(&col, &row);
  int indent = 0;
  while (IsBlankCell(indent + 2, row) && indent + 2 < col) ++indent;
  indent = std::max(col - indent - 2, 0);

  PString text(static_cast<std::size_t>(blanks), ' ');
  for (const PString* line : {&name, &address1, &address2}) {
    if (line->empty()) continue;
    text += *line + "\r" + PString(static_cast<std::size_t>(indent), ' ');
    indent = 0;
  }
  if (!city.empty() || !state.empty() || !zip.empty()) {
    if (!city.empty()) text += city + ", ";
    if (!state.empty()) text += state + "  ";
    text += zip;
    text += "\r";
  }
  return finish(text);
}

// ============================================================================
// Printing and help
// ============================================================================

void PrintText() {
  screen::SetCursor(screen::kCursorHidden);
  const std::string& text = Editor.EditControl.text;
  // An empty text asks nothing. Each answer is stored as soon as it is given, so Esc at the second
  // question still keeps the new top margin.
  if (!text.empty() && AskByte("Top margin: ", Editor.TopMargin) &&
      AskByte("Lines per page: ", Editor.PageLines)) {
    // The line count includes the top margin: 3 + 60 makes 63 lines to a page.
    const int pageLength = Editor.TopMargin + Editor.PageLines;
    int line = 0;
    if (printing::PrinterReady()) {
      screen::ShowMessage(Settings.NormC, "Printing in progress - press [Esc] to cancel");
      PrintQueue out;
      for (char ch : text) {
        // Checked before a character is sent, so a page ends only when more text follows. With 3
        // and 60, the 60th line feed brings the count to 63 and the next character starts the new
        // page.
        if (line >= pageLength) {
          // With DefPrt at 2 and 60 or more lines counted, no form feed is sent and only the count
          // starts again.
          if (!(Settings.DefPrt == 2 && line >= 60) && !out.Send(PString("\r") + "\r\f")) break;
          line = 0;
        }
        // Applies to the first page, after a page end and after a form feed in the text. The loop
        // raises the count above 0, so the margin is sent once per page.
        if (Editor.TopMargin > 0 && line == 0) {
          for (int i = 0; i < Editor.TopMargin; ++i) {
            out.Send("\r\n");
            ++line;
          }
        }
        if (ch == '\n') ++line;
        if (ch == '\f') line = 0;
        if (!out.Send(PString(1, ch))) break;
      }
      // The last page is ejected only if nothing failed. The flush is needed because the end of
      // the text may still be waiting in the queue.
      if (out.ok) out.Send("\r\f");
      out.Flush();
    }
  }
  screen::WriteAt(1, kMessageRow, Settings.NormC, PString(80, ' '));
  screen::SetCursor(screen::kCursorUnderline);
}

void EditorHelp() {
  screen::ScreenImage saved;
  screen::SaveRegion(1, 2, 80, 25, saved);
  screen::SetCursor(screen::kCursorHidden);
  screen::DrawBox(1, 2, 80, 23, Settings.NormC, 2, 0, "");
  // Codes 1B and 1A are the left and right arrows of the PC character set. Both strings are 14
  // cells wide, to keep the next column in line.
  const PString left = PString("^") + '\x1b' + PString(12, ' ');
  const PString right = PString("^") + '\x1a' + PString(12, ' ');
  const PString rows[19] = {
      I() + "    CURSOR MOVEMENT    " + N() + "      " + I() +
          "                 EDITING COMMANDS              ",
      N() + " Word left      " + L() + "^F            " + N() + "Find         " + L() + "F5 " +
          N() + "or " + L() + "^Q F      " + N() + "Find Options",
      N() + " Word right     " + L() + "^G            " + N() + "Find/replace " + L() + "F6 " +
          N() + "or " + L() + "^Q A   B=Backwards search",
      N() + " Line up         " + L() + "Up           " + N() + "Find next    " + L() +
          "^L           G=Global search",
      N() + " Line down       " + L() + "Down                                   L=Limit to block",
      N() + " Page up         " + L() + "PgUp         " + N() + "Insert line  " + L() +
          "F7           N=Replace w/o asking",
      N() + " Page down       " + L() + "PgDn         " + N() + "Delete line  " + L() + "F8 " +
          N() + "or " + L() + "^Y     U=Ignore case",
      N() + " Top of screen   " + L() + "Home         " + N() + "Delete word  " + L() +
          "^T           W=Whole words only",
      N() + " End of screen   " + L() + "End",
      N() + " Top of file    " + L() + "^Home        " + I() +
          "                BLOCK COMMANDS                 ",
      N() + " End of file    " + L() + "^End          " + N() + "Begin " + L() + "^K B     " + N() +
          "Copy   " + L() + "^K C     " + N() + "Read   " + L() + "^K R",
      N() + " Left on line   " + L() + left + N() + "End   " + L() + "^K K     " + N() + "Move   " +
          L() + "^K V     " + N() + "Write  " + L() + "^K W",
      N() + " Right on line  " + L() + right + N() + "               Delete " + L() + "^K Y     " +
          N() + "Print  " + L() + "^K P",
      N() + " Top of block   " + L() + "^Q B",
      N() + " End of block   " + L() + "^Q K         " + I() +
          "             MISCELLANEOUS COMMANDS            ",
      N() + "                              Date insert " + L() + "F1      " + N() + "Print file  " +
          L() + "F9",
      I() + "        OPTIONS        " + N() + "       Save/resume " + L() + "F2",
      N() + " Toggle indent  " + L() + "^O I          " + N() + "Lookup name " + L() + "F3      " +
          N() + "Save/done   " + L() + "F10 " + N() + "  or " + L() + "^K D",
      N() + " Toggle tabs    " + L() + "^O T          " + N() + "New file    " + L() + "F4      " +
          N() + "Exit editor" + L() + " Alt-X" + N() + " or " + L() + "^K Q",
  };
  // Fills rows 3-21, inside the frame drawn over rows 2-23.
  for (int r = 0; r < 19; ++r) screen::WriteMarked(3, 3 + r, rows[r]);
  screen::ShowMessage(Settings.NormC, "Press any key to return to editor....");
  screen::UpdateClock();
  screen::WaitKey();
  screen::RestoreRegion(saved);
  screen::SetCursor(screen::kCursorUnderline);
}

// ============================================================================
// The editor
// ============================================================================

void EditorMenu() {
  Editor = EditorState{};
  for (auto& group : Editor.EditAttributes) {
    group[0] = Settings.LowC;
    group[1] = Settings.LowC;
    group[2] = Settings.NormC;
    group[3] = Settings.ErrorC;
  }
  screen::DrawBox(1, 2, 80, 21, Settings.NormC, 2, 0, "");

  const std::size_t free = platform::LargestFreeBlock();
  if (free < kFullBufferMemory) {
    if (free < kLeastEditorMemory) {
      screen::PressAnyKey(kNoMemory);
      return;
    }
    Editor.EditBufferSize = free - kMemoryKeptFree;
  }
  EditControl& ec = Editor.EditControl;
  if (EditInit(ec, Editor.EditBufferSize, 2, 79, 3, 20, screen::Display.SnowCheck,
               kModeInsert | kModeIndent, "", ExitKeyTable, EditStatusHook,
               Editor.EditAttributes[0]) != 0) {
    screen::PressAnyKey(kNoMemory);
    return;
  }
  Editor.DirectoryMask = "*.*";
  ShowFunctionKeys();
  Editor.EditFileName.clear();
  LoadText("");
  Editor.PageLines = 60;
  Editor.TopMargin = Settings.DefPrt == 2 ? 0 : 3;
  screen::SetCursor(screen::kCursorUnderline);

  PString pending;
  for (;;) {
    const int code = EditRun(ec, pending);
    pending = PString(1, static_cast<char>(kKeyEsc));
    bool leave = false;
    switch (code) {
      case kSaveAndExit:
      case kExitSaveDone:
        leave = SaveText();
        break;
      case kExitAbandonKQ:
      case kExitAbandonX:
        leave = !EditModified(ec) || screen::AskYesNo("Abandon changes?");
        break;
      case kExitDate:
        pending = InsertDate();
        break;
      case kExitSave:
        SaveText();
        break;
      case kExitLookup: {
        const PString text = LookupName();
        if (!text.empty()) pending = text;
        break;
      }
      case kExitNewFile:
        NewFile();
        break;
      case kExitPrint:
        PrintText();
        break;
      case kExitHelp:
        EditorHelp();
        break;
      default:
        break;
    }
    if (leave) break;
  }
  EditRelease(ec);
  screen::SetCursor(screen::kCursorHidden);
}

}  // namespace koru::editor
