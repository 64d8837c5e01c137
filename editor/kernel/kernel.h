// The editing kernel: a self-contained full-screen text editor over one text
// in one buffer, drawn into a rectangular window of the text screen.
//
// The kernel knows nothing of the rest of the program. Its user gives it a
// window, a buffer size, four colours, a table of key sequences on which it
// hands control back, and a hook it calls each time it polls the keyboard.
// Between two calls of EditRun the user may act on the text (save it, print
// it, feed it typed keys); the kernel keeps its cursor, modes, block marks
// and search answers from one call to the next.
//
// The text is one contiguous block of bytes whose lines end in CR LF. The
// window's first row is the status line; the text uses the rows below it.
// The cursor may stand anywhere from column 1 to column 249 of a line, also
// beyond the line's last character; typing there first fills the gap with
// blanks. A tab character is shown as blanks up to the next column that is a
// multiple of 8 plus 1.
//
// Commands are single control keys, cursor and function keys, and two-key
// commands beginning with ^K (blocks), ^Q (quick movement and find) and ^O
// (options); see the command table in kernel.cpp. Find, replace and the block
// files are in search.cpp and block_files.cpp.
//
// Text files (EditSave, EditLoad) and block files (^K W, ^K R):
// OFFSET  SIZE  DESCRIPTION
//      0     n  the text's bytes, lines ended by CR LF (13 10)
//      n     1  ^Z (26), the end of the text
// Loading keeps the bytes before the first ^Z found from 512 bytes before the
// end of the file (from its start when it is shorter); an earlier ^Z is a
// character of the text. A block file's text ends at its first ^Z.
//
// The exit-key table: entries of a length byte followed by that many key
// bytes (an extended key is the byte 0 followed by its scan code, a control
// key its control code), ended by a zero length byte. The first entry that a
// typed key sequence equals ends EditRun with the entry's number (from 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace koru::editor {

// Bits of EditControl::modes.
constexpr unsigned kModeInsert = 0x01;
constexpr unsigned kModeIndent = 0x02;
constexpr unsigned kModeTab = 0x08;
constexpr unsigned kModeBlockShown = 0x10;

// The kernel keeps its working data in this many bytes of the buffer; the
// rest holds the text.
constexpr std::size_t kWorkingBytes = 2890;
// The widest line, and the last column the cursor may reach.
constexpr int kMaxLineColumns = 250;
constexpr int kLastCursorColumn = 249;
// Fewer free bytes than this after a change bring a warning.
constexpr std::size_t kLowSpaceWarning = 500;
// Longest answers of the prompts.
constexpr std::size_t kMaxSearchText = 30;
constexpr std::size_t kMaxOptions = 10;
constexpr std::size_t kMaxFileAnswer = 64;

// ExitKey result of EditRun for the kernel's own ^K D (save and exit).
constexpr int kSaveAndExit = -1;

// Called at every keyboard poll with the event (1 when the lock flags
// changed since the previous poll, 0 otherwise) and the lock flags (0x10
// Scroll Lock, 0x20 Num Lock, 0x40 Caps Lock).
using EditHook = void (*)(int event, int lockFlags);

// The control record of one text. Fields marked "kernel" are the kernel's
// own; the user reads text, cursorOffset and modified.
struct EditControl {
  // The window, 0-based, inclusive.
  int firstCol = 0, lastCol = 0, firstRow = 0, lastRow = 0;
  std::size_t bufferSize = 0;  // as requested
  std::size_t capacity = 0;    // largest text length: bufferSize - kWorkingBytes
  unsigned modes = 0;
  std::string pending;           // keys to process before the keyboard is read
  std::string defaultExtension;  // appended to a block file name without one
  const std::uint8_t* exitKeys = nullptr;
  EditHook hook = nullptr;
  std::string fileName;  // full path of the file last loaded ("" none)
  // The file as it was on the disk when it was loaded or last saved (there
  // or not, and a hash of its bytes), so that a change made since by another
  // program can be noticed before a save.
  bool loadedExists = false;
  std::size_t loadedHash = 0;
  std::string text;  // the text; lines end in CR LF
  std::size_t cursorOffset = 0;
  bool modified = false;
  std::uint8_t attributes[4] = {0x07, 0x07, 0x70, 0x07};  // text, status, block, message
  bool retraceWait = false;
  bool ready = false;  // between EditInit and EditRelease

  // ---- kernel ----
  std::size_t lineStart = 0;  // offset of the cursor's line
  int column = 1;             // the cursor's column (1-based, free)
  std::size_t topLine = 1;    // line number shown on the first text row
  int viewColumn = 1;         // text column shown in the window's first column
  std::size_t blockBegin = 0, blockEnd = 0;
  bool beginSet = false, endSet = false;
  int lastLockFlags = 0;
  std::string findText, replaceText, options;
  bool lastWasReplace = false;
  bool searched = false;
  std::string blockFileName;  // the block file answer, for read and write
  std::string note;           // a message shown until the next key
  std::string sequence;       // an incomplete key sequence being typed
  unsigned long changes = 0;  // counts changes of the text
  // A line start whose line number is known; valid while no change was made
  // before it.
  std::size_t numberedLine = 0, numberedLineNumber = 1;
  bool numberValid = false;
};

// Sets up the control record. Window columns and rows are 1-based and
// inclusive. Returns 0 when ready, 1 when the largest free memory block is
// smaller than bufferSize (or the buffer holds no text at all).
int EditInit(EditControl& ec, std::size_t bufferSize, int firstCol, int lastCol, int firstRow,
             int lastRow, bool retraceWait, unsigned modes, const std::string& defaultExtension,
             const std::uint8_t* exitKeys, EditHook hook, const std::uint8_t* attributes);

// Loads a file. Returns 0 loaded; 1 there is no such file and the text is
// now empty (the name is kept, so saving creates it); 2 the file is larger
// than the capacity, or could not be read, and the text is unchanged; 3 the
// name is not a regular file that may be read (a directory, FIFO or device,
// or no permission) and the text is unchanged.
int EditLoad(EditControl& ec, const std::string& name);

// Cursor to the start of the text, no marked block, view from the top.
void EditRestart(EditControl& ec);

// Runs the editing loop: the pending keys first, then the keyboard, until a
// key sequence matches the exit-key table (returns its number) or ^K D is
// given (returns kSaveAndExit). The pending keys are ASCII keys and control
// keys by their codes; a byte 128-255 among them types that character. The
// cursor offset is kept for the next call.
int EditRun(EditControl& ec, const PString& pendingKeys);

bool EditModified(const EditControl& ec);

// Writes the text followed by one ^Z (26) to the file last loaded, as a
// whole: through a temporary file beside it, synced and renamed over it
// (its mode kept), so that a failed save leaves the old file as it was.
// Returns 0 saved (modified cleared); 1 the file could not be created (or
// put in place, or the name is not a regular file); 2 not all bytes were
// written; 3 the new file is in place but closing it reported an error. The
// text is kept either way.
int EditSave(EditControl& ec);

// True when the file last loaded or saved has changed on the disk since
// (another program wrote it, renamed a file over it, created or deleted it).
bool EditFileChanged(const EditControl& ec);

// Ends the control record's life: the text and every answer are dropped.
void EditRelease(EditControl& ec);

// The full path a typed file name stands for: capitals, cut at the first
// blank, control character or one of " + , / ; < = > [ ] |, with a drive
// letter removed, extension (when not empty) added to a name without one,
// and a relative name placed in the current directory. When that exact name
// does not exist but a name differing only in case does, that one is used.
// "" for an empty name.
std::string ExpandFileName(const std::string& typed, const std::string& extension = "");

// The name as the status line shows it: "C:" and the name without the path.
std::string ShortFileName(const std::string& path);

// The text a file's bytes hold: all of them, or those before the first ^Z
// found searching from 512 bytes before the end (from the start when the
// file is shorter).
std::string TextOfFile(const std::string& bytes);

}  // namespace koru::editor
