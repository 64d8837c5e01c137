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
// modulo 256 (F1 is 187, Up is 200, Alt-C is 174 ...).
using KeyCode = std::uint8_t;

// A set of key codes, one bit per code.
using KeySet = std::bitset<256>;

}  // namespace koru
