/*
 * Checks the six-byte number form against literal bytes, at its limits and on random values.
 * ToReal48 does the rounding and clamping, so the fixed cases look at its bytes through BytesOf,
 * and some read them back to see what value survives. The random test goes through StoreReal48 and
 * LoadReal48 instead, which work on plain byte arrays.
 */
#include "screen/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace koru::screen {
namespace {

// Widened to int so that the bytes compare with plain literals.
std::vector<int> BytesOf(double x) {
  const Real48 r = ToReal48(x);
  return std::vector<int>(r.bytes, r.bytes + kReal48Bytes);
}

TEST(Real48, StoresKnownValuesAsLiteralBytes) {
  struct Case {
    double value;
    std::vector<int> bytes;
  };
  // 10 is 1.25 * 2^3: the exponent byte is 3 + 129 = 0x84, and the fraction 0.25 sets bit 37 of
  // the field, which is 0x20 in the last byte; the sign adds 0x80 for -10.
  const Case cases[] = {
      {0.0, {0x00, 0, 0, 0, 0, 0}},
      {-0.0, {0x00, 0, 0, 0, 0, 0}},
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {0.5, {0x80, 0, 0, 0, 0, 0}},
      {2.0, {0x82, 0, 0, 0, 0, 0}},
      {10.0, {0x84, 0, 0, 0, 0, 0x20}},
      {-10.0, {0x84, 0, 0, 0, 0, 0xA0}},
      {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
      {100.0, {0x87, 0, 0, 0, 0, 0x48}},
      {1.5, {0x81, 0, 0, 0, 0, 0x40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BytesOf(c.value), c.bytes) << c.value;
    Real48 r;
    for (int i = 0; i < kReal48Bytes; ++i) r.bytes[i] = static_cast<std::uint8_t>(c.bytes[i]);
    EXPECT_EQ(BytesOf(FromReal48(r)), c.bytes) << c.value;
    // 0.1 has no finite binary form and is rounded to 39 fraction bits, so it does not read back
    // as the same double.
    if (c.value != 0.1) {
      EXPECT_EQ(FromReal48(r), c.value) << c.value;
    }
  }
}

TEST(Real48, ZeroExponentReadsAsZeroWhateverTheOtherBytes) {
  const std::uint8_t bytes[kReal48Bytes] = {0x00, 0xFF, 0x12, 0x34, 0x56, 0xFF};
  EXPECT_EQ(LoadReal48(bytes), 0.0);
}

TEST(Real48, RoundsToNearestAndCarriesIntoTheExponent) {
  // 1 + 2^-40 is half a unit of the last stored bit: ties go to even (down).
  EXPECT_EQ(BytesOf(1.0 + std::ldexp(1.0, -40)), (std::vector<int>{0x81, 0, 0, 0, 0, 0}));
  // Just above half a unit rounds up to the lowest fraction bit.
  EXPECT_EQ(BytesOf(1.0 + std::ldexp(1.0, -40) + std::ldexp(1.0, -52)),
            (std::vector<int>{0x81, 1, 0, 0, 0, 0}));
  // 2 - 2^-41 lies above the largest fraction below 2: it rounds to 2.0.
  EXPECT_EQ(BytesOf(2.0 - std::ldexp(1.0, -41)), (std::vector<int>{0x82, 0, 0, 0, 0, 0}));
  // 1 + 3 * 2^-40 is a tie between odd 1 and even 2: it goes to 2.
  EXPECT_EQ(BytesOf(1.0 + 3 * std::ldexp(1.0, -40)), (std::vector<int>{0x81, 2, 0, 0, 0, 0}));
}

TEST(Real48, UnderflowsToZeroAndClampsOverflowToTheLargestValue) {
  const double largest = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
  // Exponent byte 255 gives 2^126; the last byte is 0x7F because its top bit is the sign.
  const std::vector<int> largestBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(BytesOf(largest), largestBytes);
  EXPECT_EQ(BytesOf(1e300), largestBytes);
  EXPECT_EQ(BytesOf(INFINITY), largestBytes);
  EXPECT_EQ(BytesOf(-1e300), (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(FromReal48(ToReal48(1e300)), largest);

  const double smallest = std::ldexp(1.0, -128);
  EXPECT_EQ(BytesOf(smallest), (std::vector<int>{0x01, 0, 0, 0, 0, 0}));
  // 2^-129 would need exponent byte 0, which means zero.
  EXPECT_EQ(BytesOf(smallest / 2), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(BytesOf(1e-300), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(BytesOf(NAN), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

TEST(Real48, RandomValuesRoundTripWithinHalfAUnitOfTheLastBit) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  // Kept well inside the range of 2^-128 to 2^126, so that no value underflows or is clamped.
  std::uniform_int_distribution<int> exponent(-120, 120);
  for (int i = 0; i < 20000; ++i) {
    double x = std::ldexp(mantissa(random), exponent(random));
    if (i % 2) x = -x;
    std::uint8_t bytes[kReal48Bytes];
    StoreReal48(bytes, x);
    const double back = LoadReal48(bytes);
    // Half of the last bit is 2^-40 of the leading power of two, which is at most |x|.
    ASSERT_LE(std::fabs(back - x), std::fabs(x) * std::ldexp(1.0, -40)) << x;
    // A stored value is stored again unchanged.
    std::uint8_t again[kReal48Bytes];
    StoreReal48(again, back);
    ASSERT_EQ(std::memcmp(bytes, again, kReal48Bytes), 0) << x;
  }
}

}  // namespace
}  // namespace koru::screen
