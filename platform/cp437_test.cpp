#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace koru::platform {
namespace {

TEST(Cp437, GlyphSpotChecks) {
  struct Case {
    std::uint8_t byte;
    char32_t unicode;
  } cases[] = {{0x01, 0x263A}, {0x0D, 0x266A}, {0x1B, 0x2190}, {0x41, 'A'},
               {0x7F, 0x2302}, {0x81, 0x00FC}, {0xB3, 0x2502}, {0xC4, 0x2500},
               {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFF, 0x00A0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(UnicodeToCp437(c.unicode), c.byte) << int(c.byte);
  }
}

TEST(Cp437, NoByteIsShownAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << b;
  }
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string controlsAsText = Utf8ToCp437(Cp437ToUtf8(all));
  // Bytes 0x01-0x1F come back as themselves too: their pictures map back.
  EXPECT_EQ(controlsAsText, all);
  EXPECT_EQ(Cp437ToUtf8(std::string("\0", 1)), " ");
}

TEST(Cp437, Utf8ToCp437KeepsBadBytesAndMarksUnknownCharacters) {
  EXPECT_EQ(Utf8ToCp437("a\xC3"), "a\xC3");        // incomplete sequence: raw byte
  EXPECT_EQ(Utf8ToCp437("\xE2\x82\xAC"), "?");     // the euro sign has no byte
  EXPECT_EQ(Utf8ToCp437("\xC0\x80"), "\xC0\x80");  // overlong NUL is not UTF-8
  EXPECT_EQ(Utf8ToCp437("\r\t"), "\r\t");
}

// The case pairs follow Unicode: a byte changes case exactly when its
// character's other case (Latin-1 letters differ by 0x20) is in the set too.
TEST(Cp437, CasePairsAreTheLettersTheSetHoldsInBothCases) {
  int pairs = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t u = Cp437ToUnicode(byte);
    const bool small = (u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7);
    const int capital = small ? UnicodeToCp437(u - 0x20) : -1;
    if (capital >= 0) {
      ++pairs;
      EXPECT_EQ(Cp437Upper(byte), capital) << b;
      EXPECT_EQ(Cp437Lower(static_cast<std::uint8_t>(capital)), byte) << b;
    } else if (Cp437Lower(byte) == byte) {
      EXPECT_EQ(Cp437Upper(byte), byte) << b;  // no pair: stays as it is
    }
  }
  EXPECT_EQ(pairs, 26 + 8);
  EXPECT_EQ(Cp437Upper(0x81), 0x9A);  // ü Ü
  EXPECT_EQ(Cp437Lower(0x80), 0x87);  // Ç ç
  EXPECT_EQ(Cp437Upper(0xE1), 0xE1);  // ß has no capital
  EXPECT_EQ(Cp437Upper(0xA0), 0xA0);  // á has none in the set
}

}  // namespace
}  // namespace koru::platform
