// What the kernel's parts share: line arithmetic over the text, changes of
// the text with their space limits, the status line's prompts and messages,
// and key reading. Only kernel.cpp, search.cpp and block_files.cpp include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/kernel/kernel.h"
#include "platform/key_codes.h"
#include "platform/types.h"

namespace koru::editor::internal {

constexpr std::uint8_t kCR = 13;
constexpr std::uint8_t kLF = 10;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// ---- Lines ----

// Offset of the CR that ends the line starting at lineStart, or the text
// length for the last line.
std::size_t LineEnd(const std::string& text, std::size_t lineStart);
// Offset of the line after the one starting at lineStart; kNone for the last.
std::size_t NextLine(const std::string& text, std::size_t lineStart);
// Offset of the line before; kNone for the first.
std::size_t PreviousLine(const std::string& text, std::size_t lineStart);
// Offset of the start of the line holding offset.
std::size_t StartOfLine(const std::string& text, std::size_t offset);
// The column (1-based) at which the byte at offset of the line is shown.
int ColumnOf(const std::string& text, std::size_t lineStart, std::size_t offset);
// The columns the line occupies (its last character's last column).
int LineWidth(const std::string& text, std::size_t lineStart);
// The offset of the character shown at column, or the line's end when the
// column lies beyond it.
std::size_t OffsetOfColumn(const std::string& text, std::size_t lineStart, int column);
// 1-based number of the line starting at lineStart.
std::size_t LineNumberOf(const std::string& text, std::size_t lineStart);
// The line number of the cursor's line, counted from the last line number
// known (the whole text is counted only when none is known).
std::size_t CursorLineNumber(EditControl& ec);
// Offset of line number n (1-based), or of the last line when n is beyond.
std::size_t OffsetOfLine(const std::string& text, std::size_t n);

// ---- The cursor ----

// The text offset the cursor stands on (the line end when it stands beyond).
std::size_t CursorOffset(const EditControl& ec);
// Puts the cursor on the character at offset.
void SetCursorOffset(EditControl& ec, std::size_t offset);
// Fills the gap between the line's end and a cursor beyond it with blanks.
// False (message shown) when there is no room.
bool PadToCursor(EditControl& ec);

// ---- Changes ----

// Inserts bytes at offset, moving the marks behind it. False (with "ERROR:
// Out of space" shown) when the text would exceed the capacity. Sets the
// modified flag; the caller moves the cursor.
bool InsertBytes(EditControl& ec, std::size_t offset, const std::string& bytes);
// Deletes count bytes at offset, moving the marks behind it.
void DeleteBytes(EditControl& ec, std::size_t offset, std::size_t count);
// The shown block as offsets; false when no block is shown.
bool ShownBlock(const EditControl& ec, std::size_t* begin, std::size_t* end);
// Shows the block when its begin lies before its end, hides it otherwise.
void UpdateBlockShown(EditControl& ec);
// Sets the low-space note after a change when fewer than 500 bytes are free.
void NoteFreeSpace(EditControl& ec);

// ---- The status line ----

std::uint8_t TextAttr(const EditControl& ec);
std::uint8_t StatusAttr(const EditControl& ec);
std::uint8_t BlockAttr(const EditControl& ec);
std::uint8_t MessageAttr(const EditControl& ec);

// Writes text on the status line in attr from the window's first column,
// the rest of the row blank in the status colour.
void WriteStatusRow(const EditControl& ec, const std::string& text, std::uint8_t attr);
// Shows message + ". Press <ESC>" in the message colour and waits for Esc.
void WaitMessage(EditControl& ec, const std::string& message);
// Asks a question (text + " (Y/N)? ") and returns true for Y, false for N.
bool AskYesNo(EditControl& ec, const std::string& question);
// What an answer may hold: any character of the set, or, for a file name,
// printable ASCII only (a name with code page 437 bytes beyond ASCII would
// not be a UTF-8 name on the disk).
enum class AnswerText { kAnyCharacter, kFileName };
// Asks for an answer on the status line, starting from the previous one.
// Returns false when the user abandoned it with ^U (the message has been
// shown); answer is then unchanged.
bool Prompt(EditControl& ec, const std::string& question, std::string& answer,
            std::size_t maxLength, AnswerText text = AnswerText::kAnyCharacter);

// Redraws the window (status line and text rows) and places the cursor.
void Redisplay(EditControl& ec);

// ---- Keys ----

// The next key: the pending keys first, then the keyboard; the hook runs at
// every poll.
KeyCode ReadKey(EditControl& ec);
// True when a key is waiting (pending or typed); calls the hook.
bool PollKey(EditControl& ec);

// ---- Commands of search.cpp and block_files.cpp ----

void FindCommand(EditControl& ec);
void ReplaceCommand(EditControl& ec);
void FindNextCommand(EditControl& ec);
void ReadBlockCommand(EditControl& ec);
void WriteBlockCommand(EditControl& ec);
void PrintBlockCommand(EditControl& ec);

}  // namespace koru::editor::internal
