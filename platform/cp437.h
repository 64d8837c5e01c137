// Code page 437: the character set of the screen and of every text value.
//
// One 256-entry table gives the Unicode character shown for each byte. The
// control range 0x00-0x1F and 0x7F are shown as their pictures (smiling face,
// arrows, house ...), never as control characters, so no byte of program data
// can act as a terminal control when it is drawn. 0x00 is shown as a blank.
// The reverse mapping turns typed or test-written Unicode text into the bytes
// the program works with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace koru::platform {

// The Unicode character drawn for a CP437 byte.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The CP437 byte for a Unicode character, or -1 when it has none. Printable
// ASCII maps to itself; control characters have no CP437 byte.
int UnicodeToCp437(char32_t ch);

// Appends the UTF-8 encoding of ch to out.
void AppendUtf8(std::string& out, char32_t ch);

// CP437 bytes -> UTF-8 text, one character per byte.
std::string Cp437ToUtf8(std::string_view bytes);

// UTF-8 text -> CP437 bytes. A character without a CP437 byte becomes '?';
// a byte that is not part of valid UTF-8 is taken as a CP437 byte as it is.
std::string Utf8ToCp437(std::string_view text);

// The capital of a letter the set holds in both cases (a-z, and ä, å, æ, ç,
// é, ñ, ö, ü, whose capitals are in the set too); any other byte as it is.
std::uint8_t Cp437Upper(std::uint8_t c);
// The small letter of a capital the set holds in both cases; any other byte
// as it is.
std::uint8_t Cp437Lower(std::uint8_t c);

// Decodes one UTF-8 character from the front of text. Returns the number of
// bytes it takes (1-4) and stores it in *ch, or returns 0 when text does not
// start with a complete, valid UTF-8 sequence (-1 when it is only incomplete).
int DecodeUtf8(std::string_view text, char32_t* ch);

}  // namespace koru::platform
