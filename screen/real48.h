// The six-byte floating-point number of the program's files.
//
// Every amount, rate and count a record or file holds is stored in this
// form; in memory the program computes with double and converts at the
// boundary. The value of a stored number is
//   (-1)^s * (1 + m / 2^39) * 2^(e - 129)
// where e is the exponent byte and m the 39-bit fraction (the leading 1 is
// not stored); an exponent byte of 0 means the value 0 whatever the other
// bytes hold.
//
// OFFSET  SIZE  DESCRIPTION
//      0     1  e: exponent biased by 129; 0 means the number 0
//      1     5  m: the 39 fraction bits, least significant byte first, in
//               bits 0-38 of the little-endian 40-bit field
//      5  (bit 7)  s: the sign, 1 for a negative number
//
// Conversion from double rounds to the nearest 39-bit fraction (ties to
// even), carrying into the exponent. Magnitudes below 2^-128 become 0;
// magnitudes beyond the largest stored value, (2 - 2^-39) * 2^126, and
// infinities are clamped to that largest value with their sign, so an
// overflowing amount is kept as the biggest number the file can hold rather
// than turning into garbage. NaN is stored as 0.
#pragma once

#include <cstdint>

namespace koru::screen {

constexpr int kReal48Bytes = 6;

struct Real48 {
  std::uint8_t bytes[kReal48Bytes];
};

// The stored form of x, rounded to nearest.
Real48 ToReal48(double x);
// The value of a stored number (exact: every stored value is a double).
double FromReal48(const Real48& r);
// Reads the stored number at bytes[0..5].
double LoadReal48(const std::uint8_t* bytes);
// Writes the stored form of x into bytes[0..5].
void StoreReal48(std::uint8_t* bytes, double x);

}  // namespace koru::screen
