#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace koru::platform {
namespace {

// With thenTimeout false, bytes still pending at the end yield no key, so a match shows that the
// input was complete by itself.
std::vector<KeyCode> DecodeAll(std::string_view bytes, bool thenTimeout = true) {
  KeyDecoder decoder;
  std::vector<KeyCode> keys;
  FeedKeyBytes(decoder, bytes, &keys);
  if (thenTimeout) KeyTimeout(decoder, &keys);
  return keys;
}

std::vector<KeyCode> DecodeByteByByte(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<KeyCode> keys;
  // The view points at the loop variable, which is enough because FeedKeyBytes appends the bytes
  // to its own pending string before it returns.
  for (char c : bytes) FeedKeyBytes(decoder, std::string_view(&c, 1), &keys);
  KeyTimeout(decoder, &keys);
  return keys;
}

using Keys = std::vector<KeyCode>;

struct Case {
  const char* name;
  // A std::string, not a C string, so that an input can hold a zero byte, as the Ctrl-Space case
  // does.
  std::string bytes;
  Keys keys;
};

// Every sequence a terminal sends for one key, complete without a time-out.
const Case kSequences[] = {
    {"printable", "aZ ~", {'a', 'Z', ' ', '~'}},
    {"enter CR", "\r", {kKeyEnter}},
    {"enter LF", "\n", {kKeyEnter}},
    {"tab", "\t", {kKeyTab}},
    {"backspace DEL", "\x7f", {kKeyBackspace}},
    {"backspace ^H", "\x08", {kKeyBackspace}},
    {"ctrl letters", "\x01\x03\x1a", {1, 3, 26}},
    {"ctrl space dropped", std::string("\0x", 2), {'x'}},
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kKeyF1, kKeyF2, kKeyF3, kKeyF4}},
    {"xterm F5-F10",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {kKeyF5, kKeyF6, kKeyF7, kKeyF8, kKeyF9, kKeyF10}},
    {"vt220 F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {kKeyF1, kKeyF2, kKeyF3, kKeyF4}},
    {"linux F1-F5",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF5}},
    {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
    {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
    {"home end",
     "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {kKeyHome, kKeyEnd, kKeyHome, kKeyEnd, kKeyHome, kKeyEnd, kKeyHome, kKeyEnd}},
    {"editing block", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kKeyIns, kKeyDel, kKeyPgUp, kKeyPgDn}},
    {"xterm ctrl forms",
     "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
     {kKeyCtrlLeft, kKeyCtrlRight, kKeyCtrlHome, kKeyCtrlEnd, kKeyCtrlPgUp, kKeyCtrlPgDn}},
    {"rxvt ctrl forms",
     "\x1bOd\x1bOc\x1b[7^\x1b[8^\x1b[5^\x1b[6^",
     {kKeyCtrlLeft, kKeyCtrlRight, kKeyCtrlHome, kKeyCtrlEnd, kKeyCtrlPgUp, kKeyCtrlPgDn}},
    {"shift arrows are arrows", "\x1b[1;2A", {kKeyUp}},
    {"shift tab", "\x1b[Z", {143}},
    {"alt letters by esc prefix",
     "\x1b"
     "c\x1bL\x1bq\x1bm",
     {kKeyAltC, kKeyAltL, kKeyAltQ, kKeyAltM}},
    {"alt letters by meta bit", "\xc1\xe3z", {kKeyAltA, kKeyAltC, 'z'}},
    // xterm once asked for modes 1036 and 1039 sends Esc before the letter.
    {"xterm alt-C alt-L alt-H alt-X with Esc",
     "\x1b"
     "c\x1bl\x1bh\x1bx",
     {kKeyAltC, kKeyAltL, kKeyAltH, kKeyAltX}},
    {"utf-8 in cp437",
     "\xc3\xbc\xe2\x95\x94\xc2\xbd",
     {CharacterKey(0x81), CharacterKey(0xC9), CharacterKey(0xAB)}},
    // Characters whose bytes are the codes of command keys stay characters.
    {"guillemet is not Alt-C", "\xc2\xab", {CharacterKey(0xAE)}},
    {"frame corner is not Up", "\xe2\x95\x9a", {CharacterKey(0xC8)}},
    {"sharp s is not Ctrl-Left", "\xc3\x9f", {CharacterKey(0xE1)}},
    {"no-break space is a character", "\xc2\xa0", {CharacterKey(0xFF)}},
    {"pasted name", "M\xc3\xbcller", {'M', CharacterKey(0x81), 'l', 'l', 'e', 'r'}},
    {"keypad application mode", "\x1bOM\x1bOk\x1bOq", {kKeyEnter, '+', '1'}},
};

TEST(KeyDecoder, DecodesEveryKnownSequence) {
  for (const Case& c : kSequences) {
    // No time-out here: a sequence wrongly held back as unfinished would show up as a missing key.
    EXPECT_EQ(DecodeAll(c.bytes, /*thenTimeout=*/false), c.keys) << c.name;
    EXPECT_EQ(DecodeByteByByte(c.bytes), c.keys) << c.name << " (byte by byte)";
  }
}

// Sequences we do not know vanish whole, and what follows them is intact.
const Case kDropped[] = {
    {"F11 and F12", "\x1b[23~\x1b[24~x", {'x'}},
    {"ctrl up and down", "\x1b[1;5A\x1b[1;5Bx", {'x'}},
    {"alt arrows", "\x1b[1;3Cx", {'x'}},
    {"modified function key", "\x1b[15;2~\x1b[1;5Px", {'x'}},
    {"private CSI", "\x1b[?1;2cx", {'x'}},
    {"CSI with intermediates", "\x1b[1 qx", {'x'}},
    {"unknown final", "\x1b[5zx", {'x'}},
    {"unknown linux", "\x1b[[Zx", {'x'}},
    {"alt digit",
     "\x1b"
     "1x",
     {'x'}},
    {"alt with utf-8 char", "\x1b\xc3\xbcx", {'x'}},
    {"unknown SS3", "\x1bOzx", {'x'}},
    {"stray continuation byte", "\x80x", {'x'}},
    {"huge parameter", "\x1b[99999999~x", {'x'}},
    {"endless parameters", "\x1b[" + std::string(100, '1') + "~x", {'x'}},
    {"ten-digit parameter of another final", "\x1b[7333337777wx", {'x'}},
};

// The x that ends each input marks where dropping must stop: losing it means too much was eaten,
// extra keys mean too little.
TEST(KeyDecoder, DropsUnknownSequencesWhole) {
  for (const Case& c : kDropped) {
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.name;
    // For the 100-digit case the cut matters: byte by byte the decoder gives up once 32 bytes are
    // pending and discards the other digits as they arrive, up to and including the final ~.
    EXPECT_EQ(DecodeByteByByte(c.bytes), c.keys) << c.name << " (byte by byte)";
  }
}

// Characters the set lacks, and the pictures of the control range, come as
// one refused character each, never as bytes of their own.
const Case kRefused[] = {
    {"euro sign", "\xe2\x82\xacx", {kKeyUntypeable, 'x'}},
    {"L with stroke", "\xc5\x81x", {kKeyUntypeable, 'x'}},
    {"emoji", "\xf0\x9f\x98\x80x", {kKeyUntypeable, 'x'}},
    {"picture of a control", "\xe2\x99\xa5x", {kKeyUntypeable, 'x'}},  // heart, byte 3
    {"picture of DEL", "\xe2\x8c\x82x", {kKeyUntypeable, 'x'}},        // house, byte 0x7F
    {"C1 control", "\xc2\x85x", {kKeyUntypeable, 'x'}},
    // xterm without Esc for Alt sends Alt-c as the letter c with the eighth
    // bit, UTF-8 encoded: that is the letter a-tilde, and stays a letter.
    {"a with tilde is not Alt-C", "\xc3\xa3x", {kKeyUntypeable, 'x'}},
};

TEST(KeyDecoder, RefusesCharactersTheSetLacksAsOneKey) {
  for (const Case& c : kRefused) {
    EXPECT_EQ(DecodeAll(c.bytes, /*thenTimeout=*/false), c.keys) << c.name;
    EXPECT_EQ(DecodeByteByByte(c.bytes), c.keys) << c.name << " (byte by byte)";
  }
}

// Every character 128-255 of the set, typed one by one or pasted at once,
// is its own typed-character key and no command key.
TEST(KeyDecoder, EveryCharacterOfTheSetBeyondAsciiIsATypedCharacter) {
  std::string all;
  Keys expected;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
    const Keys keys = DecodeAll(utf8, /*thenTimeout=*/false);
    ASSERT_EQ(keys.size(), 1u) << b;
    EXPECT_TRUE(IsTypedCharacter(keys[0])) << b;
    EXPECT_GT(keys[0], 0xFF) << b;
    EXPECT_EQ(CharacterOfKey(keys[0]), byte) << b;
    all += utf8;
    expected.push_back(keys[0]);
  }
  EXPECT_EQ(DecodeAll(all, /*thenTimeout=*/false), expected);
  EXPECT_EQ(DecodeByteByByte(all), expected);
  for (int c = 32; c <= 126; ++c) EXPECT_TRUE(IsTypedCharacter(static_cast<KeyCode>(c))) << c;
  for (KeyCode key : {kKeyEnter, kKeyEsc, kKeyBackspace, kKeyF1, kKeyUp, kKeyAltC, kKeyCtrlHome,
                      KeyCode{0x7F}, kKeyUntypeable}) {
    EXPECT_FALSE(IsTypedCharacter(key)) << key;
  }
}

TEST(KeyDecoder, EscapeAloneAfterTimeout) {
  KeyDecoder decoder;
  Keys keys;
  FeedKeyBytes(decoder, "\x1b", &keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(KeyBytesPending(decoder));
  KeyTimeout(decoder, &keys);
  EXPECT_EQ(keys, Keys{kKeyEsc});
  EXPECT_FALSE(KeyBytesPending(decoder));
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForItsRest) {
  KeyDecoder decoder;
  Keys keys;
  // The a comes out at once, while the four bytes from Esc on stay pending; 5C then completes them
  // as parameters 1 and 5 with final C, which is Ctrl-Right.
  FeedKeyBytes(decoder, "a\x1b[1;", &keys);
  EXPECT_EQ(keys, Keys{'a'});
  FeedKeyBytes(decoder, "5C", &keys);
  EXPECT_EQ(keys, (Keys{'a', kKeyCtrlRight}));
  EXPECT_FALSE(KeyBytesPending(decoder));
}

// The time-out settles what a plain feed leaves open. For example, 0xE1 may begin a UTF-8
// character, so it waits; once timed out it is read as a meta-bit key, 0xE1 & 0x7F = 0x61, giving
// Alt-A.
TEST(KeyDecoder, TimeoutDecidesUnfinishedInput) {
  const Case cases[] = {
      {"esc esc", "\x1b\x1b", {kKeyEsc, kKeyEsc}},
      {"esc then enter", "\x1b\r", {kKeyEsc, kKeyEnter}},
      {"alt-O alone", "\x1bO", {kKeyAltO}},
      {"alt-[ alone", "\x1b[", {}},
      {"unfinished CSI", "\x1b[1;5", {}},
      {"unfinished linux F-key", "\x1b[[", {}},
      {"meta letter that looks like a UTF-8 lead", "\xe1", {kKeyAltA}},
      {"unfinished UTF-8 then a letter", "\xe1z", {kKeyAltA, 'z'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoder, ControlByteEndsAnUnfinishedSequence) {
  // The carriage return cannot end a sequence, so the four bytes before it are dropped and it is
  // decoded anew as Enter, without a time-out.
  EXPECT_EQ(DecodeAll("\x1b[12\r", false), Keys{kKeyEnter});
  // The digit after Esc O matters: with no parameter before the tab, the decoder would report
  // Alt-O first.
  EXPECT_EQ(DecodeAll("\x1bO1\t", false), Keys{kKeyTab});
}

}  // namespace
}  // namespace koru::platform
