// Conversion between double and the six-byte stored number.
#include "screen/real48.h"

#include <bit>
#include <cmath>

namespace koru::screen {

namespace {

constexpr int kExponentBias = 129;
constexpr int kFractionBits = 39;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
constexpr std::uint64_t kSignBit = std::uint64_t{1} << kFractionBits;
// The leading 1 of the mantissa, not stored, restored one place above the fraction.
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kFractionBits;

// double layout: 1 sign bit, 11 exponent bits biased by 1023, 52 fraction bits.
constexpr int kDoubleFractionBits = 52;
constexpr int kDoubleBias = 1023;
constexpr int kDroppedBits = kDoubleFractionBits - kFractionBits;  // 13

Real48 Pack(int exponent, std::uint64_t fraction, bool negative) {
  Real48 r{};
  r.bytes[0] = static_cast<std::uint8_t>(exponent);
  std::uint64_t field = (fraction & kFractionMask) | (negative ? kSignBit : 0);
  for (int i = 1; i < kReal48Bytes; ++i) {
    r.bytes[i] = static_cast<std::uint8_t>(field & 0xFF);
    field >>= 8;
  }
  return r;
}

}  // namespace

Real48 ToReal48(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> kDoubleFractionBits) & 0x7FF);
  const std::uint64_t fraction52 = bits & ((std::uint64_t{1} << kDoubleFractionBits) - 1);

  if (biased == 0x7FF) {
    // Infinity clamps to the largest value; NaN has no stored form and is 0.
    if (fraction52 != 0) return Real48{};
    return Pack(255, kFractionMask, negative);
  }
  // Zero and subnormal doubles are far below the smallest stored value.
  if (biased == 0) return Real48{};

  std::uint64_t fraction = fraction52 >> kDroppedBits;
  const std::uint64_t rest = fraction52 & ((std::uint64_t{1} << kDroppedBits) - 1);
  const std::uint64_t half = std::uint64_t{1} << (kDroppedBits - 1);
  if (rest > half || (rest == half && (fraction & 1) != 0)) ++fraction;

  int exponent = biased - kDoubleBias + kExponentBias;
  if (fraction > kFractionMask) {  // 1.111...1 rounded up to 10.000
    fraction = 0;
    ++exponent;
  }
  if (exponent < 1) return Real48{};
  if (exponent > 255) return Pack(255, kFractionMask, negative);
  return Pack(exponent, fraction, negative);
}

double FromReal48(const Real48& r) { return LoadReal48(r.bytes); }

double LoadReal48(const std::uint8_t* bytes) {
  if (bytes[0] == 0) return 0.0;
  std::uint64_t field = 0;
  for (int i = kReal48Bytes - 1; i >= 1; --i) field = (field << 8) | bytes[i];
  const double magnitude = std::ldexp(static_cast<double>((field & kFractionMask) | kHiddenBit),
                                      static_cast<int>(bytes[0]) - kExponentBias - kFractionBits);
  return (field & kSignBit) != 0 ? -magnitude : magnitude;
}

void StoreReal48(std::uint8_t* bytes, double x) {
  const Real48 r = ToReal48(x);
  for (int i = 0; i < kReal48Bytes; ++i) bytes[i] = r.bytes[i];
}

}  // namespace koru::screen
