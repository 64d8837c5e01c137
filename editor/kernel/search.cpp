#include "editor/kernel/search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/kernel/kernel.h"
#include "editor/kernel/kernel_internal.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace koru::editor {

namespace {

bool IsLetter(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool IsWordChar(unsigned char ch) { return IsLetter(ch) || (ch >= '0' && ch <= '9'); }

unsigned char At(const std::string& text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The classes of a text after skipping, as the find text is reduced.
std::vector<int> SoundClasses(const std::string& text) {
  std::vector<int> classes;
  int previous = 0;
  for (unsigned char ch : text) {
    const int c = SoundClass(ch);
    if (c != 0 && c != previous) classes.push_back(c);
    // Updated for skipped letters too, so a vowel separates equal classes: "ss" gives 2, but "sas"
    // gives 2, 2.
    previous = c;
  }
  return classes;
}

// Looks at the neighbours in the whole text, not in the searched range, so a letter just outside a
// block still spoils a whole-word match at its edge.
bool WordBoundaries(const std::string& text, std::size_t pos, std::size_t length) {
  if (pos > 0 && IsWordChar(At(text, pos - 1))) return false;
  if (pos + length < text.size() && IsWordChar(At(text, pos + length))) return false;
  return true;
}

}  // namespace

SearchOptions ParseSearchOptions(const std::string& options) {
  SearchOptions result;
  // -1 means no digit was seen. Letters do not reset the number, so "1g2" gives a count of 12.
  int number = -1;
  for (unsigned char ch : options) {
    if (ch >= '0' && ch <= '9') {
      number = (number < 0 ? 0 : number) * 10 + (ch - '0');
      // The cap keeps the next step within an int: at most 100000 * 10 + 9.
      if (number > 100000) number = 100000;
      continue;
    }
    switch (ch | 0x20) {
      case 'w':
        result.wholeWords = true;
        break;
      case 'u':
        result.ignoreCase = true;
        break;
      case 'n':
        result.noAsking = true;
        break;
      case 'g':
        result.global = true;
        break;
      case 'b':
        result.backwards = true;
        break;
      case 'l':
        result.limitToBlock = true;
        break;
      case 's':
        result.soundsLike = true;
        break;
      default:
        break;
    }
  }
  // Done after the loop so that L wins over G in either order.
  if (result.limitToBlock) result.global = false;
  result.count = number < 1 ? 1 : number;
  return result;
}

int SoundClass(unsigned char ch) {
  if (IsLetter(ch)) {
    // A..Z
    static const char kLetters[] = "01230120022455010623010202";
    // The digit at the letter's index is its class: 'r' has index 17, which holds '6'.
    return kLetters[(ch | 0x20) - 'a'] - '0';
  }
  if (ch >= '0' && ch <= '9') return 7;
  if (ch >= 32 && ch <= 126) return 8;
  return 9;
}

std::size_t MatchLength(const std::string& text, std::size_t pos, std::size_t limit,
                        const std::string& find, const SearchOptions& options) {
  if (find.empty() || pos >= limit) return 0;
  std::size_t length = 0;
  if (options.soundsLike) {
    const unsigned char a = At(text, pos), b = At(find, 0);
    if (a != b && !(IsLetter(a) && IsLetter(b) && (a ^ b) == 0x20)) return 0;
    const std::vector<int> wanted = SoundClasses(find);
    std::size_t k = 0;
    int previous = 0;
    std::size_t i = pos;
    for (; i < limit; ++i) {
      const int c = SoundClass(At(text, i));
      if (c != 0 && c != previous) {
        if (k == wanted.size()) break;
        if (c != wanted[k]) return 0;
        ++k;
      }
      previous = c;
    }
    if (k < wanted.size()) return 0;
    length = i - pos;
  } else {
    if (pos + find.size() > limit) return 0;
    if (options.ignoreCase) {
      for (std::size_t i = 0; i < find.size(); ++i) {
        const unsigned char a = At(text, pos + i), f = At(find, i);
        if (a != f && platform::Cp437Upper(a) != platform::Cp437Upper(f)) return 0;
      }
    } else if (std::memcmp(text.data() + pos, find.data(), find.size()) != 0) {
      return 0;
    }
    length = find.size();
  }
  if ((options.wholeWords || options.soundsLike) && !WordBoundaries(text, pos, length)) return 0;
  return length;
}

std::size_t FindMatch(const std::string& text, std::size_t begin, std::size_t end, std::size_t from,
                      const std::string& find, const SearchOptions& options, std::size_t* length) {
  end = std::min(end, text.size());
  if (find.empty() || begin >= end) return std::string::npos;
  const unsigned char first = At(find, 0) & ~0x20;
  // Ignoring case, a letter beyond ASCII also starts a match in its other
  // case (ü and Ü), which the 0x20 bit does not give.
  unsigned char other = first;
  if (options.ignoreCase) {
    const unsigned char f = At(find, 0);
    other = platform::Cp437Upper(f) != f ? platform::Cp437Upper(f) : platform::Cp437Lower(f);
  }
  auto candidate = [&](std::size_t p) {
    return (At(text, p) & ~0x20) == first || At(text, p) == other;
  };
  if (!options.backwards) {
    for (std::size_t p = std::max(from, begin); p < end; ++p) {
      if (!candidate(p)) {
        // Skip ahead to the next byte that can start a match.
        const char* next = nullptr;
        for (const unsigned char c : {first, static_cast<unsigned char>(first | 0x20), other}) {
          const void* at = std::memchr(text.data() + p, c, end - p);
          if (at != nullptr && (next == nullptr || static_cast<const char*>(at) < next)) {
            next = static_cast<const char*>(at);
          }
        }
        if (next == nullptr) return std::string::npos;
        p = static_cast<std::size_t>(next - text.data());
      }
      const std::size_t n = MatchLength(text, p, end, find, options);
      if (n > 0) {
        *length = n;
        return p;
      }
    }
    return std::string::npos;
  }
  for (std::size_t p = std::min(from, end); p > begin;) {
    --p;
    if (!candidate(p)) continue;
    const std::size_t n = MatchLength(text, p, end, find, options);
    if (n > 0) {
      *length = n;
      return p;
    }
  }
  return std::string::npos;
}

// ============================================================================
// The commands
// ============================================================================

namespace internal {

namespace {

// The range a search covers, or false when "L" is given without a shown
// block.
bool SearchRange(const EditControl& ec, const SearchOptions& options, std::size_t* begin,
                 std::size_t* end) {
  if (options.limitToBlock) return ShownBlock(ec, begin, end);
  *begin = 0;
  *end = ec.text.size();
  return true;
}

std::size_t StartOf(const EditControl& ec, const SearchOptions& options, std::size_t begin,
                    std::size_t end) {
  // G and L cover the whole range, so they ignore the cursor and start at the edge the direction
  // begins from.
  if (options.global || options.limitToBlock) return options.backwards ? end : begin;
  return CursorOffset(ec);
}

// With G or L the count is ignored: the loop runs through all matches, leaves the cursor at the
// last one and stays silent when there is none.
void RunFind(EditControl& ec) {
  const SearchOptions options = ParseSearchOptions(ec.options);
  std::size_t begin = 0, end = 0;
  if (!SearchRange(ec, options, &begin, &end)) return;
  const bool all = options.global || options.limitToBlock;
  std::size_t from = StartOf(ec, options, begin, end);
  std::size_t found = std::string::npos, foundLength = 0;
  int matches = 0;
  for (;;) {
    std::size_t length = 0;
    const std::size_t p = FindMatch(ec.text, begin, end, from, ec.findText, options, &length);
    if (p == std::string::npos) break;
    found = p;
    foundLength = length;
    ++matches;
    if (!all && matches >= options.count) break;
    from = options.backwards ? p : p + length;
  }
  if (found == std::string::npos) {
    if (!all) WaitMessage(ec, "Search string not found");
    return;
  }
  // Some matches were found, but fewer than the count asks for; this is a failure too, and the
  // cursor is not moved to the last of them.
  if (!all && matches < options.count) {
    WaitMessage(ec, "Search string not found");
    return;
  }
  SetCursorOffset(ec, options.backwards ? found : found + foundLength);
}

// Asks the replace question with the cursor alternating between the match
// and the question. Returns the key pressed.
KeyCode AskReplace(EditControl& ec, std::size_t match) {
  SetCursorOffset(ec, match);
  // The match must be on the screen before its position is read. Writing the question then moves
  // the cursor, and the second reading takes the place to return to.
  Redisplay(ec);
  int matchCol = 0, matchRow = 0;
  platform::GetCursorPosition(&matchCol, &matchRow);
  const std::string question = "Replace (Y/N): ";
  WriteStatusRow(ec, question, StatusAttr(ec));
  int promptCol = 0, promptRow = 0;
  platform::GetCursorPosition(&promptCol, &promptRow);
  bool onMatch = true;
  for (;;) {
    if (onMatch) {
      platform::SetCursorPosition(matchCol, matchRow);
    } else {
      platform::SetCursorPosition(promptCol, promptRow);
    }
    if (PollKey(ec) || platform::WaitForKey(400)) break;
    onMatch = !onMatch;
  }
  // The loop only notices that a key is there; it is taken here.
  return ReadKey(ec);
}

void RunReplace(EditControl& ec) {
  const SearchOptions options = ParseSearchOptions(ec.options);
  std::size_t begin = 0, end = 0;
  if (!SearchRange(ec, options, &begin, &end)) return;
  const bool all = options.global || options.limitToBlock;
  // Matches are replaced one at a time, asked or not: the search goes on
  // over the text as the replacements have left it, so a replacement can
  // make or spoil the next match (backwards, or at a word boundary).
  std::size_t from = StartOf(ec, options, begin, end);
  int handled = 0;
  bool any = false;
  std::size_t cursor = CursorOffset(ec);
  for (;;) {
    std::size_t length = 0;
    const std::size_t p = FindMatch(ec.text, begin, end, from, ec.findText, options, &length);
    if (p == std::string::npos) break;
    any = true;
    const KeyCode key = options.noAsking ? 'Y' : AskReplace(ec, p);
    if (key == CtrlKey('U')) {
      WaitMessage(ec, "*** INTERRUPTED");
      return;
    }
    std::size_t after = p + length;
    if (key == 'Y' || key == 'y' || key == CtrlKey('Y')) {
      const std::string& with = ec.replaceText;
      // Checked before the text is touched, so a replacement that does not fit leaves its match
      // whole. Those already made stay.
      if (ec.text.size() - length + with.size() > ec.capacity) {
        SetCursorOffset(ec, p);
        WaitMessage(ec, "ERROR: Out of space");
        return;
      }
      // A block mark just after the match stays just after the replacement.
      const bool beginAfter = ec.blockBegin == p + length;
      const bool endAfter = ec.blockEnd == p + length;
      DeleteBytes(ec, p, length);
      InsertBytes(ec, p, with);
      if (beginAfter) ec.blockBegin = p + with.size();
      if (endAfter) ec.blockEnd = p + with.size();
      UpdateBlockShown(ec);
      // The range grows or shrinks with the text: with end 10, a 3-byte match and a 4-byte
      // replacement, end becomes 11 and still marks the same place.
      end = end - length + with.size();
      after = p + with.size();
    }
    cursor = options.backwards ? p : after;
    // A refused match counts as well, so a count of 2 asks at most twice.
    ++handled;
    if (!all && handled >= options.count) break;
    // Forwards the search resumes after the replacement and never rescans it. Backwards it may
    // reuse it: "aa" to "a" in "xaaa" gives "xaa" at offset 2, then "xa" at offset 1.
    from = options.backwards ? p : after;
  }
  if (!any) {
    if (!all) WaitMessage(ec, "Search string not found");
    return;
  }
  SetCursorOffset(ec, cursor);
}

}  // namespace

void FindCommand(EditControl& ec) {
  if (!Prompt(ec, "Find", ec.findText, kMaxSearchText)) return;
  if (!Prompt(ec, "Options", ec.options, kMaxOptions)) return;
  // Set only once every prompt is accepted, so a cancelled one does not change which command Find
  // next repeats, and before the search, so a failed one can be repeated.
  ec.lastWasReplace = false;
  ec.searched = true;
  RunFind(ec);
}

void ReplaceCommand(EditControl& ec) {
  if (!Prompt(ec, "Find", ec.findText, kMaxSearchText)) return;
  if (!Prompt(ec, "Replace with", ec.replaceText, kMaxSearchText)) return;
  if (!Prompt(ec, "Options", ec.options, kMaxOptions)) return;
  ec.lastWasReplace = true;
  ec.searched = true;
  RunReplace(ec);
}

// The stored options are parsed again on each call. A plain search goes on from the cursor, while
// G or L starts over at the edge of the range.
void FindNextCommand(EditControl& ec) {
  if (!ec.searched) return;
  if (ec.lastWasReplace) {
    RunReplace(ec);
  } else {
    RunFind(ec);
  }
}

}  // namespace internal

}  // namespace koru::editor
