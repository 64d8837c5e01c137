// Electronic business cards: vCard 4.0 written, vCard 3.0 and 4.0 read.
//
// A card is BEGIN:VCARD, VERSION, content lines NAME;PARAM=...:VALUE, then
// END:VCARD, every line ended by CR LF. A line longer than 75 bytes is
// folded: it goes on in the next line after one blank (never inside a UTF-8
// character). In text values a backslash, a comma, a semicolon and a line
// break are written \\, \, \; and \n; in the structured values (N, ADR) the
// semicolons between the components are left as they are.
//
// The reader unfolds the lines (a line starting with a blank or a tab goes
// on the line before it), takes the group prefix, the parameters and the
// escapes of both versions, and keeps for each card the properties a
// phonebook entry has a place for. Reading is pure: text in, cards or the
// first fault out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace koru::exchange {

// A card as a phonebook entry fills it (UTF-8 texts; empty = not given).
struct NameCard {
  std::string name;       // FN, as the entry holds it
  std::string street[2];  // the two address lines
  std::string city, region, postalCode;
  std::string phones[2];  // "(555) 123-4567" as the entry holds them
  std::string birthday;   // YYYY-MM-DD
  std::vector<std::string> noteLines;
};

// Appends the vCard 4.0 of card to out.
void AppendVcard(std::string& out, const NameCard& card);

// The pieces of a name for N: family name, given name, additional names and
// suffix. "John Q. Smith, Jr." gives Smith, John, Q., Jr.
struct NameParts {
  std::string family, given, additional, suffix;
};
NameParts SplitName(std::string_view name);

// A card read from a file.
struct ReadCard {
  int line = 0;  // the line of its BEGIN:VCARD
  NameCard card;
  std::vector<std::string> faults;  // "BDAY: reason" for values with no place
};

// The first fault that makes a file unreadable.
struct VcardFault {
  int line = 0;
  std::string reason;
};

// Reads every card of text. FN gives the name (or, without FN, N's given,
// additional and family names and suffix); the first ADR the address (its
// street split at line breaks into the two address lines, locality, region
// and postal code); TEL the phones (a TEL with PREF=2 goes to the second
// when it is still free; a tel: URI and a leading country code 1 are taken
// off); BDAY the birthday (YYYYMMDD or YYYY-MM-DD); NOTE the note's lines.
// Returns false with *fault for a card never ended, a line outside a card
// that is not empty, or a content line without a colon.
bool ParseVcards(std::string_view text, std::vector<ReadCard>* cards, VcardFault* fault);

}  // namespace koru::exchange
