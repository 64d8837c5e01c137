// Key codes of the keyboard.
//
// A key below 256 is the character code of an ordinary key, or for an
// extended key its keyboard scan code + 128, modulo 256. A character of code
// page 437 from 128 to 255 typed at the keyboard (é, ü, ½, a frame piece)
// would share those codes with the extended keys, so it arrives as
// kTypedCharacterFlag + its byte instead (é is 0x182): a typed character never
// acts as a command key and a command key never types a character. A
// character that code page 437 lacks arrives as kKeyUntypeable, which no key
// set allows, so every prompt refuses it as it refuses any other key. This
// header is the one list of those codes; the key reader, the terminal's key
// decoder and the tests all name keys through these constants.
#pragma once

#include "platform/types.h"

namespace koru {

// Control characters delivered as ordinary keys.
constexpr KeyCode kKeyCtrlA = 1;
constexpr KeyCode kKeyCtrlC = 3;
constexpr KeyCode kKeyBackspace = 8;
constexpr KeyCode kKeyTab = 9;
constexpr KeyCode kKeyEnter = 13;
constexpr KeyCode kKeyEsc = 27;
constexpr KeyCode kKeySpace = 32;

// Function keys F1..F10 (scan codes 59..68).
constexpr KeyCode kKeyF1 = 187;
constexpr KeyCode kKeyF2 = 188;
constexpr KeyCode kKeyF3 = 189;
constexpr KeyCode kKeyF4 = 190;
constexpr KeyCode kKeyF5 = 191;
constexpr KeyCode kKeyF6 = 192;
constexpr KeyCode kKeyF7 = 193;
constexpr KeyCode kKeyF8 = 194;
constexpr KeyCode kKeyF9 = 195;
constexpr KeyCode kKeyF10 = 196;

// The cursor block.
constexpr KeyCode kKeyHome = 199;
constexpr KeyCode kKeyUp = 200;
constexpr KeyCode kKeyPgUp = 201;
constexpr KeyCode kKeyLeft = 203;
constexpr KeyCode kKeyRight = 205;
constexpr KeyCode kKeyEnd = 207;
constexpr KeyCode kKeyDown = 208;
constexpr KeyCode kKeyPgDn = 209;
constexpr KeyCode kKeyIns = 210;
constexpr KeyCode kKeyDel = 211;

// Control with the cursor block (Ctrl-PgUp's scan code 132 wraps to 4).
constexpr KeyCode kKeyCtrlLeft = 243;
constexpr KeyCode kKeyCtrlRight = 244;
constexpr KeyCode kKeyCtrlEnd = 245;
constexpr KeyCode kKeyCtrlPgDn = 246;
constexpr KeyCode kKeyCtrlHome = 247;
constexpr KeyCode kKeyCtrlPgUp = 4;

// Alt with a letter: the letter's scan code + 128.
constexpr KeyCode kKeyAltQ = 144;
constexpr KeyCode kKeyAltW = 145;
constexpr KeyCode kKeyAltE = 146;
constexpr KeyCode kKeyAltR = 147;
constexpr KeyCode kKeyAltT = 148;
constexpr KeyCode kKeyAltY = 149;
constexpr KeyCode kKeyAltU = 150;
constexpr KeyCode kKeyAltI = 151;
constexpr KeyCode kKeyAltO = 152;
constexpr KeyCode kKeyAltP = 153;
constexpr KeyCode kKeyAltA = 158;
constexpr KeyCode kKeyAltS = 159;
constexpr KeyCode kKeyAltD = 160;
constexpr KeyCode kKeyAltF = 161;
constexpr KeyCode kKeyAltG = 162;
constexpr KeyCode kKeyAltH = 163;
constexpr KeyCode kKeyAltJ = 164;
constexpr KeyCode kKeyAltK = 165;
constexpr KeyCode kKeyAltL = 166;
constexpr KeyCode kKeyAltZ = 172;
constexpr KeyCode kKeyAltX = 173;
constexpr KeyCode kKeyAltC = 174;
constexpr KeyCode kKeyAltV = 175;
constexpr KeyCode kKeyAltB = 176;
constexpr KeyCode kKeyAltN = 177;
constexpr KeyCode kKeyAltM = 178;

// Characters typed beyond ASCII: the flag plus the character's byte.
constexpr KeyCode kTypedCharacterFlag = 0x100;
// A typed character that code page 437 does not hold.
constexpr KeyCode kKeyUntypeable = kTypedCharacterFlag;

// The key that types the code page 437 character c: c itself for ASCII, the
// flagged code for 128-255.
constexpr KeyCode CharacterKey(std::uint8_t c) {
  return c < 0x80 ? KeyCode{c} : static_cast<KeyCode>(kTypedCharacterFlag | c);
}

// True when key types a character into a text: printable ASCII (32-126) or a
// flagged character 128-255.
constexpr bool IsTypedCharacter(KeyCode key) {
  return (key >= 32 && key <= 126) || (key >= (kTypedCharacterFlag | 0x80) && key <= 0x1FF);
}

// The code page 437 byte a typed character key stands for.
constexpr std::uint8_t CharacterOfKey(KeyCode key) { return static_cast<std::uint8_t>(key & 0xFF); }

// The key code of Ctrl with a letter ('A'..'Z' or 'a'..'z'): 1..26.
constexpr KeyCode CtrlKey(char letter) { return static_cast<KeyCode>((letter & 0x1F)); }

// The key code of Alt with a letter, or 0 for anything that is not a letter.
constexpr KeyCode AltKey(char letter) {
  switch (letter | 0x20) {
    case 'q':
      return kKeyAltQ;
    case 'w':
      return kKeyAltW;
    case 'e':
      return kKeyAltE;
    case 'r':
      return kKeyAltR;
    case 't':
      return kKeyAltT;
    case 'y':
      return kKeyAltY;
    case 'u':
      return kKeyAltU;
    case 'i':
      return kKeyAltI;
    case 'o':
      return kKeyAltO;
    case 'p':
      return kKeyAltP;
    case 'a':
      return kKeyAltA;
    case 's':
      return kKeyAltS;
    case 'd':
      return kKeyAltD;
    case 'f':
      return kKeyAltF;
    case 'g':
      return kKeyAltG;
    case 'h':
      return kKeyAltH;
    case 'j':
      return kKeyAltJ;
    case 'k':
      return kKeyAltK;
    case 'l':
      return kKeyAltL;
    case 'z':
      return kKeyAltZ;
    case 'x':
      return kKeyAltX;
    case 'c':
      return kKeyAltC;
    case 'v':
      return kKeyAltV;
    case 'b':
      return kKeyAltB;
    case 'n':
      return kKeyAltN;
    case 'm':
      return kKeyAltM;
    default:
      return 0;
  }
}

}  // namespace koru
