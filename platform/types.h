// Basic value types shared by every layer of the program.
//
// A PString is the program's text value: at most 255 characters of code
// page 437, one byte per character. In memory it is a std::string; the
// length-byte form used in records and files is produced by the code that
// owns each file format.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

namespace koru {

using PString = std::string;
constexpr std::size_t kMaxPString = 255;

// One key: the character code, or for an extended key its scan code + 128
// modulo 256 (F1 is 187, Up is 200, Alt-C is 174 ...). The type is wider than
// a byte so that codes from 256 on can name keys of their own
// (platform/key_codes.h).
using KeyCode = std::uint16_t;

// The number of key codes a KeySet can hold: 0 .. kKeyCodes - 1.
constexpr std::size_t kKeyCodes = 512;

// A set of key codes, one bit per code.
using KeySet = std::bitset<kKeyCodes>;

}  // namespace koru
