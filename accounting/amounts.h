// Amounts in records, as the household books compute them.
//
// Every amount of an account or a transaction is a six-byte Real48 in the
// record. The books compute in double but keep each intermediate sum to the
// precision of a stored amount, so that a figure comes out exactly as a
// stored-number calculation gives it, whichever way it is later read. Zero
// means within 1E-7 of zero everywhere in the books.
#pragma once

#include <cstdint>

#include "screen/real48.h"

namespace koru::accounting {

// The amount stored at record + offset.
inline double AmountAt(const std::uint8_t* record, int offset) {
  return screen::LoadReal48(record + offset);
}

// Stores value at record + offset.
inline void SetAmountAt(std::uint8_t* record, int offset, double value) {
  screen::StoreReal48(record + offset, value);
}

// x kept to the precision of a stored amount.
inline double Stored(double x) { return screen::FromReal48(screen::ToReal48(x)); }

// a + b and a - b, each kept to the precision of a stored amount.
inline double Plus(double a, double b) { return Stored(a + b); }
inline double Minus(double a, double b) { return Stored(a - b); }

}  // namespace koru::accounting
