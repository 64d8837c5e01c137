// Find and replace: the options text, the comparison of the find text with
// the text at one position (plain, ignoring case, or sounds-like), and the
// search over a range. Pure functions over bytes, used by the kernel's Find,
// Find and replace and Find next commands.
//
// Sounds-like comparison reduces both sides to sound classes:
//
//   CLASS  CHARACTERS
//   none   A E H I O Q U W Y in either case (skipped)
//      1   B F P V
//      2   C G J K S X Z
//      3   D T
//      4   L
//      5   M N
//      6   R
//      7   the digits
//      8   the blank and the punctuation ! " # $ % & ' ( ) * + , - . / : ; < = >
//          ? @ [ \ ] ^ _ ` { | } ~
//      9   every other character (control characters, 127-255)
//
// A character of the same class as the one before it is skipped too.
#pragma once

#include <cstddef>
#include <string>

namespace koru::editor {

struct SearchOptions {
  int count = 1;              // stop at the n-th match
  bool wholeWords = false;    // W
  bool ignoreCase = false;    // U
  bool noAsking = false;      // N
  bool global = false;        // G
  bool backwards = false;     // B
  bool limitToBlock = false;  // L (clears G)
  bool soundsLike = false;    // S
};

// Reads an options text: digits form the count (below 1 counts as 1),
// letters in either case set the options, other characters are ignored.
SearchOptions ParseSearchOptions(const std::string& options);

// The sound class of a character (0 for none).
int SoundClass(unsigned char ch);

// The length of the match of find at pos, where the match must end at or
// before limit (<= text size); 0 when there is none. With W or S the
// characters just before and after the match must not be letters or digits.
std::size_t MatchLength(const std::string& text, std::size_t pos, std::size_t limit,
                        const std::string& find, const SearchOptions& options);

// The next match in [begin, end): forwards from `from` (the first candidate)
// or backwards from `from` (the last candidate is from - 1). Returns the
// match's offset and leaves its length in *length; std::string::npos when
// there is none.
std::size_t FindMatch(const std::string& text, std::size_t begin, std::size_t end, std::size_t from,
                      const std::string& find, const SearchOptions& options, std::size_t* length);

}  // namespace koru::editor
