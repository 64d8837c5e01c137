#include "dbengine/field_types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "screen/convert.h"
#include "screen/messages.h"
#include "screen/real48.h"

namespace koru::dbengine {

namespace {

using screen::ChangeCase;
using screen::FormatFieldValue;
using screen::FormatFixed;
using screen::PadLeft;
using screen::PadRight;
using screen::RepeatChar;
using screen::StripLeading;
using screen::StripTrailing;

constexpr char kBlankDate[] = "00/00/0000";
constexpr char kBlankDigits[] = "000000";
constexpr char kBlankPhone[] = "(000) 000-0000";
constexpr char kBlankSocial[] = "000-00-0000";
constexpr char kBlankTime[] = "00:00a";

// Code 31 leads the key of a negative number: it sorts below the blank that
// leads a positive one.
constexpr char kNegativeKeyLead = '\x1F';
// Days added to a day number in a date key, so that every date the program
// handles gives a positive key of the same length.
constexpr double kDateKeyBias = 500000.0;

// Types whose value is a length-prefixed text.
bool IsTextType(char type) {
  switch (type) {
    case 'A':
    case 'N':
    case 'D':
    case 'E':
    case 'P':
    case 'S':
    case 'T':
      return true;
    default:
      return false;
  }
}

// The longest text the field's Size bytes can hold.
int TextCapacity(const FieldDef& field) { return field.Size > 0 ? field.Size - 1 : 0; }

// The text value of a text-type field, its length byte trusted only up to
// what the field's bytes hold.
PString LoadText(const std::uint8_t* value, const FieldDef& field) {
  if (field.Size == 0) return PString();
  return LoadPString(value, TextCapacity(field));
}

void StoreText(std::uint8_t* value, const FieldDef& field, const PString& text) {
  if (field.Size == 0) return;
  StorePString(value, text, TextCapacity(field));
}

// True when the field's bytes can hold a value of its (non-text) type.
bool NumberFits(const FieldDef& field) {
  return field.Size >= FieldBytesNeeded(field.Type, field.Width);
}

std::uint16_t LoadWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void StoreWord(std::uint8_t* p, std::uint16_t w) {
  p[0] = static_cast<std::uint8_t>(w & 0xFF);
  p[1] = static_cast<std::uint8_t>(w >> 8);
}

// The value's bytes copied into a buffer the display conversion may read in
// full: a text's length byte is cut to the field's capacity and a number that
// does not fit in its Size reads as 0.
using ValueBuffer = std::array<std::uint8_t, kMaxPString + 1>;

ValueBuffer SafeCopy(const std::uint8_t* value, const FieldDef& field) {
  ValueBuffer buf{};
  if (IsTextType(field.Type)) {
    StorePString(buf.data(), LoadText(value, field), static_cast<int>(kMaxPString));
  } else if (NumberFits(field)) {
    std::memcpy(buf.data(), value, std::min<std::size_t>(field.Size, buf.size()));
  }
  return buf;
}

// The display form of a text taken as a value of a D or T field.
PString NormalisedText(const PString& text, const FieldDef& field) {
  ValueBuffer buf{};
  StorePString(buf.data(), text, static_cast<int>(kMaxPString));
  return FormatFieldValue(buf.data(), field.Width, field.Decimals, field.Type, buf.size());
}

PString Trimmed(const PString& text) { return StripTrailing(StripLeading(text, ' '), ' '); }

bool AllOf(const PString& text, const char* chars) {
  return text.find_first_not_of(chars) == PString::npos;
}

// A refusal: its message goes to *refusal when the caller asked for it,
// else to the message line.
StoreStatus Refuse(const PString& message, PString* refusal) {
  if (refusal != nullptr) {
    *refusal = message;
  } else {
    screen::PressAnyKey(message);
  }
  return StoreStatus::kRefused;
}

// B, I and W: the typed number, refused outside [low, high].
StoreStatus StoreWhole(const PString& text, const FieldDef& field, std::uint8_t* value, double low,
                       double high, const char* range, PString* refusal) {
  double r = screen::TextToReal(text);
  if (r < low || r > high) {
    return Refuse(PString("Value entered is out of acceptable range (") + range + ")", refusal);
  }
  if (!NumberFits(field)) return StoreStatus::kStored;
  long n = std::lround(r);
  if (field.Type == 'B') {
    value[0] = static_cast<std::uint8_t>(n);
  } else {
    StoreWord(value, static_cast<std::uint16_t>(n & 0xFFFF));
  }
  return StoreStatus::kStored;
}

StoreStatus StoreReal(PString text, const FieldDef& field, std::uint8_t* value, PString* refusal) {
  std::size_t first = text.find('.');
  if (first != PString::npos) {
    std::size_t second = text.find('.', first + 1);
    if (second != PString::npos) text.erase(second);
  }
  double x = screen::RoundReal(screen::TextToReal(text), field.Decimals);
  std::uint8_t stored[screen::kReal48Bytes];
  screen::StoreReal48(stored, x);
  PString shown = FormatFixed(screen::LoadReal48(stored), field.Width, field.Decimals);
  if (static_cast<int>(shown.size()) > field.Width) {
    return Refuse("Value entered is out of acceptable range", refusal);
  }
  if (NumberFits(field)) std::memcpy(value, stored, sizeof stored);
  return StoreStatus::kStored;
}

// D and T: the text must come back unchanged from its normalisation.
StoreStatus StoreNormalised(const PString& text, const FieldDef& field, std::uint8_t* value,
                            const char* message, PString* refusal) {
  PString typed = StripTrailing(text, ' ');
  PString normal = StripTrailing(NormalisedText(typed, field), ' ');
  if (normal != typed) return Refuse(message, refusal);
  StoreText(value, field, normal);
  return StoreStatus::kStored;
}

// The key of a negative number's display text: the sign taken out and the
// digits led by code 31 and ":" characters, so that negatives sort first.
PString NumberKey(const PString& shown, int width) {
  std::size_t minus = shown.find('-');
  if (minus == PString::npos) return shown;
  PString digits = shown;
  digits.erase(minus, 1);
  digits = PadLeft(StripLeading(digits, ' '), ':', width - 1);
  return kNegativeKeyLead + digits;
}

}  // namespace

int FieldBytesNeeded(char type, int width) { return TypeSize(type, width); }

void PutBlankValue(std::uint8_t* value, const FieldDef& field) {
  std::memset(value, 0, field.Size);
  switch (field.Type) {
    case 'A':
    case 'N':
      StoreText(value, field, RepeatChar(' ', field.Width));
      break;
    case 'D':
      StoreText(value, field, kBlankDate);
      break;
    case 'E':
      StoreText(value, field, kBlankDigits);
      break;
    case 'P':
      StoreText(value, field, kBlankPhone);
      break;
    case 'S':
      StoreText(value, field, kBlankSocial);
      break;
    case 'T':
      StoreText(value, field, kBlankTime);
      break;
    default:
      break;
  }
}

PString DisplayText(const std::uint8_t* value, const FieldDef& field) {
  ValueBuffer buf = SafeCopy(value, field);
  return FormatFieldValue(buf.data(), field.Width, field.Decimals, field.Type, buf.size());
}

PString EditText(const std::uint8_t* value, const FieldDef& field) {
  PString text = DisplayText(value, field);
  switch (field.Type) {
    case 'B':
    case 'I':
    case 'R':
    case 'W':
      return PadRight(StripLeading(text, ' '), ' ', field.Width);
    default:
      return text;
  }
}

PString BlankEditText(const FieldDef& field, const PString& current) {
  switch (field.Type) {
    case 'A':
    case 'N':
      return RepeatChar(' ', field.Width);
    case 'B':
    case 'I':
    case 'W':
      return PadRight("0", ' ', field.Width);
    case 'R':
      return PadRight("0.0", ' ', field.Width);
    case 'C':
      return " ";
    case 'D':
      return kBlankDate;
    case 'E':
      return kBlankDigits;
    case 'H':
      return "00";
    case 'P':
      return kBlankPhone;
    case 'S':
      return kBlankSocial;
    case 'T':
      return kBlankTime;
    default:
      return current;
  }
}

StoreStatus StoreEditText(const PString& text, const FieldDef& field, std::uint8_t* value,
                          PString* refusal) {
  switch (field.Type) {
    case 'A':
    case 'N':
    case 'P':
    case 'S':
      StoreText(value, field, PadRight(text, ' ', field.Width));
      return StoreStatus::kStored;
    case 'C':
      if (field.Size >= 1) value[0] = text.empty() ? 0 : static_cast<std::uint8_t>(text[0]);
      return StoreStatus::kStored;
    case 'D':
      return StoreNormalised(text, field, value, "Illegal date entered", refusal);
    case 'T':
      return StoreNormalised(text, field, value, "Illegal time entered -- enter another", refusal);
    case 'E':
      // Trailing blanks (left by Del or Backspace) go as well as leading
      // ones, so the digits end up right-aligned as the type stores them.
      StoreText(value, field, PadLeft(Trimmed(text), '0', field.Width));
      return StoreStatus::kStored;
    case 'H':
      // The display right-aligns the two digits in wider fields.
      if (field.Size >= 1) value[0] = screen::HexToByte(StripLeading(text, ' '));
      return StoreStatus::kStored;
    case 'B':
      return StoreWhole(text, field, value, 0, 255, "0..255", refusal);
    case 'I':
      return StoreWhole(text, field, value, -32768, 32767, "-32768..32767", refusal);
    case 'W':
      return StoreWhole(text, field, value, 0, 65535, "0..65535", refusal);
    case 'R':
      return StoreReal(text, field, value, refusal);
    case 'Y':
      // Blanks around the letter come from the right-aligned display of a
      // field wider than one character.
      if (field.Size >= 1) value[0] = Trimmed(text) == "Y" ? 1 : 0;
      return StoreStatus::kStored;
    default:
      return StoreStatus::kStored;
  }
}

PString NameKey(const PString& name, int width) {
  PString rest = StripTrailing(name, ' ');
  PString suffix;
  std::size_t comma = rest.find(',');
  if (comma != PString::npos) {
    suffix = rest.substr(comma);
    rest.erase(comma);
  }
  PString key;
  std::size_t blank = rest.rfind(' ');
  if (blank == PString::npos) {
    key = rest + suffix;
  } else {
    key = rest.substr(blank + 1) + " " + rest.substr(0, blank) + suffix;
  }
  return PadRight(ChangeCase(key, 'U'), ' ', width);
}

PString BuildKey(const std::uint8_t* value, const FieldDef& field) {
  switch (field.Type) {
    case 'A':
    case 'B':
    case 'C':
    case 'E':
    case 'H':
    case 'P':
    case 'S':
    case 'W':
    case 'Y':
      return ChangeCase(DisplayText(value, field), 'U');
    case 'N':
      return NameKey(LoadText(value, field), field.Width);
    case 'D': {
      PString date = LoadText(value, field);
      if (date == kBlankDate) return RepeatChar(' ', field.Width);
      return FormatFixed(screen::DateTextToDayNumber(date) + kDateKeyBias, field.Width, 0);
    }
    case 'T': {
      PString time = LoadText(value, field);
      double minutes = time == kBlankTime ? 0.0 : screen::TimeTextToMinutes(time);
      return FormatFixed(minutes, field.Width, field.Decimals);
    }
    case 'I':
    case 'L':
    case 'R':
      return NumberKey(DisplayText(value, field), field.Width);
    default:
      return RepeatChar(' ', field.Width);
  }
}

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Blanks from length up to width (a key already as long stays as it is).
std::size_t PadKey(char* out, std::size_t length, int width) {
  const int w = width > static_cast<int>(kMaxPString) ? static_cast<int>(kMaxPString) : width;
  if (w > 0 && length < static_cast<std::size_t>(w)) {
    std::memset(out + length, ' ', static_cast<std::size_t>(w) - length);
    length = static_cast<std::size_t>(w);
  }
  return length;
}

}  // namespace

std::size_t BuildKeyInto(const std::uint8_t* value, const FieldDef& field, char* out) {
  if (field.Type == 'A' || field.Type == 'N') {
    const std::size_t cap = static_cast<std::size_t>(TextCapacity(field));
    std::size_t length = field.Size == 0 ? 0 : std::min<std::size_t>(value[0], cap);
    const char* text = reinterpret_cast<const char*>(value + 1);
    if (field.Type == 'A') {
      for (std::size_t i = 0; i < length; ++i) out[i] = Upper(text[i]);
      return PadKey(out, length, field.Width);
    }
    // The name key: trailing blanks off, then the last word of the part
    // before the first comma, a blank, the words before it, the suffix.
    while (length > 0 && text[length - 1] == ' ') --length;
    std::size_t comma = 0;
    while (comma < length && text[comma] != ',') ++comma;
    std::size_t blank = comma;
    while (blank > 0 && text[blank - 1] != ' ') --blank;
    std::size_t n = 0;
    if (blank == 0) {
      for (std::size_t i = 0; i < length; ++i) out[n++] = Upper(text[i]);
    } else {
      for (std::size_t i = blank; i < comma; ++i) out[n++] = Upper(text[i]);
      out[n++] = ' ';
      for (std::size_t i = 0; i + 1 < blank; ++i) out[n++] = Upper(text[i]);
      for (std::size_t i = comma; i < length; ++i) out[n++] = Upper(text[i]);
    }
    return PadKey(out, n, field.Width);
  }
  const PString key = BuildKey(value, field);
  std::memcpy(out, key.data(), key.size());
  return key.size();
}

bool FieldEntered(const std::uint8_t* value, const FieldDef& field) {
  if (field.Mandatory == 0) return true;
  ValueBuffer buf = SafeCopy(value, field);
  PString text = IsTextType(field.Type) ? LoadText(value, field) : PString();
  switch (field.Type) {
    case 'A':
    case 'N':
      return !AllOf(text, " ");
    case 'B':
    case 'H':
      return buf[0] != 0;
    case 'I':
    case 'W':
      return LoadWord(buf.data()) != 0;
    case 'C':
      // The blank value is a zero byte; F8 leaves a blank. Neither is an
      // entry.
      return buf[0] != 0 && buf[0] != ' ';
    case 'D':
      return text != kBlankDate;
    case 'E':
      return !AllOf(text, "0 ");
    case 'P':
      return text != kBlankPhone;
    case 'R':
      return !screen::RealsEqual(screen::LoadReal48(buf.data()), 0.0);
    case 'S':
      return text != kBlankSocial;
    case 'T':
      return text != kBlankTime;
    default:
      return true;
  }
}

}  // namespace koru::dbengine
