#include "platform/cp437.h"

#include <algorithm>
#include <array>

namespace koru::platform {

namespace {

// Unicode for each CP437 byte.
constexpr std::array<char32_t, 256> kCp437 = {
    // 0x00-0x1F: the pictures of the control range.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20-0x7F: ASCII, with the house at 0x7F.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80-0xAF: accented letters, currency, punctuation.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0-0xDF: shades and box drawing.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0-0xFF: Greek letters and mathematics; 0xFF is the no-break space.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The bytes outside printable ASCII (and other than 0x00, shown as a blank)
// by their Unicode character, for the reverse mapping: a binary search
// instead of a pass over the whole table for each typed character.
struct ByteOf {
  char32_t ch;
  std::uint8_t byte;
};
constexpr std::size_t kOtherBytes = 256 - 1 - (0x7F - 0x20);

constexpr std::array<ByteOf, kOtherBytes> MakeByUnicode() {
  std::array<ByteOf, kOtherBytes> entries{};
  std::size_t n = 0;
  for (int b = 1; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    entries[n++] = {kCp437[b], static_cast<std::uint8_t>(b)};
  }
  std::sort(entries.begin(), entries.end(), [](const ByteOf& a, const ByteOf& b) {
    return a.ch != b.ch ? a.ch < b.ch : a.byte < b.byte;
  });
  return entries;
}

constexpr std::array<ByteOf, kOtherBytes> kByUnicode = MakeByUnicode();

// The letters beyond ASCII that the set holds in both cases: small, capital.
constexpr std::uint8_t kLetterPairs[][2] = {{0x84, 0x8E}, {0x86, 0x8F}, {0x91, 0x92}, {0x87, 0x80},
                                            {0x82, 0x90}, {0xA4, 0xA5}, {0x94, 0x99}, {0x81, 0x9A}};

struct CaseTables {
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> lower{};
};

constexpr CaseTables MakeCaseTables() {
  CaseTables t;
  for (int b = 0; b < 256; ++b) {
    t.upper[b] = static_cast<std::uint8_t>(b);
    t.lower[b] = static_cast<std::uint8_t>(b);
  }
  for (int b = 'a'; b <= 'z'; ++b) {
    t.upper[b] = static_cast<std::uint8_t>(b - 'a' + 'A');
    t.lower[b - 'a' + 'A'] = static_cast<std::uint8_t>(b);
  }
  for (const auto& pair : kLetterPairs) {
    t.upper[pair[0]] = pair[1];
    t.lower[pair[1]] = pair[0];
  }
  return t;
}

constexpr CaseTables kCase = MakeCaseTables();

}  // namespace

std::uint8_t Cp437Upper(std::uint8_t c) { return kCase.upper[c]; }

std::uint8_t Cp437Lower(std::uint8_t c) { return kCase.lower[c]; }

char32_t Cp437ToUnicode(std::uint8_t byte) { return kCp437[byte]; }

int UnicodeToCp437(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  if (ch < 0x80) return -1;  // controls and DEL have no byte of their own
  const auto at = std::lower_bound(kByUnicode.begin(), kByUnicode.end(), ch,
                                   [](const ByteOf& entry, char32_t c) { return entry.ch < c; });
  return at != kByUnicode.end() && at->ch == ch ? at->byte : -1;
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) AppendUtf8(out, kCp437[static_cast<std::uint8_t>(c)]);
  return out;
}

int DecodeUtf8(std::string_view text, char32_t* ch) {
  if (text.empty()) return -1;
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  int len;
  char32_t value;
  if (b0 < 0x80) {
    *ch = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    value = b0 & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i < len; ++i) {
    if (i >= static_cast<int>(text.size())) return -1;
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  if ((len == 3 && value < 0x800) || (len == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *ch = value;
  return len;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t ch = 0;
    const int len = DecodeUtf8(text, &ch);
    if (len <= 0) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(static_cast<std::size_t>(len));
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      const int b = UnicodeToCp437(ch);
      out += b < 0 ? '?' : static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace koru::platform
