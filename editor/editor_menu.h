// The editor front end: the main menu's Editor item.
//
// It sets the editing kernel (editor/kernel/kernel.h) up in the program's
// screen - a double frame over rows 2-21, the status line on row 3, the text
// on rows 4-20, the function-key lines on rows 22-23 - and carries out the
// commands the kernel hands back through its exit keys: save (F2, F10, ^K D),
// load another file (F4), insert today's date (F1) or a name and address
// from the phonebook (F3), print the text (F9), the help screen (Alt-H) and
// leaving (^K Q, Alt-X). Every start of the editor begins with an empty,
// unnamed text; the text is lost on leaving unless it was saved.
//
// The module owns the front end's state (EditorState), set up again at every
// start.
#pragma once

#include <cstdint>
#include <string>

#include "editor/kernel/kernel.h"
#include "platform/types.h"

namespace koru::editor {

// Buffer size asked for when memory allows it, and the thresholds below
// which the buffer shrinks or the editor does not start.
constexpr std::size_t kFullBufferSize = 65504;
constexpr std::size_t kFullBufferMemory = 73696;
constexpr std::size_t kLeastEditorMemory = 16384;
constexpr std::size_t kMemoryKeptFree = 8192;

// Numbers of the exit-key table's entries.
enum ExitKey {
  kExitAbandonKQ = 0,  // ^K Q
  kExitDate = 1,       // F1
  kExitSave = 2,       // F2
  kExitLookup = 3,     // F3
  kExitNewFile = 4,    // F4
  kExitPrint = 5,      // F9
  kExitSaveDone = 6,   // F10
  kExitHelp = 7,       // Alt-H
  kExitAbandonX = 8,   // Alt-X
  kExitCtrlA = 9,      // ^A, used by the front end itself
};

struct EditorState {
  ::koru::editor::EditControl EditControl;
  std::size_t EditBufferSize = kFullBufferSize;
  PString EditFileName;         // "" for a new, unnamed text
  PString DirectoryMask;        // last mask typed at "Directory match: "
  std::uint8_t TopMargin = 3;   // blank lines at the top of each printed page
  std::uint8_t PageLines = 60;  // text lines per page
  int EditCursorColumn = 0;     // cursor position last reported by the hook
  int EditCursorRow = 0;
  std::uint8_t EditAttributes[3][4] = {};
};

extern EditorState Editor;

// The main-menu Editor item; returns when the user leaves the editor.
void EditorMenu();

// The kernel's status hook: keeps the cursor position, the lock-key
// indicators and the clock.
void EditStatusHook(int event, int lockFlags);

// The keys that make the kernel hand control back (see ExitKey).
extern const std::uint8_t ExitKeyTable[];

// ---- The front end's commands, for the tests ----

// Saves the text; true when saved (messages shown otherwise).
bool SaveText();
// Loads name; true when the kernel now holds a text under that name.
bool LoadText(const PString& name);
// Asks for a mask and lets the user pick a file; "" for none.
PString PickFile();
// F4: saves on request, picks a file and loads it.
void NewFile();
// F1: the keys that insert today's date where the cursor stands.
PString InsertDate();
// F3: the keys that insert a name and address chosen from the phonebook, or
// "" when nothing is chosen.
PString LookupName();
// F9: prints the text with the top margin and page length asked for.
void PrintText();
// Alt-H: the help screen until a key is pressed.
void EditorHelp();

}  // namespace koru::editor
