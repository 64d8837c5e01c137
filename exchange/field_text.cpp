#include "exchange/field_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dbengine/field_types.h"
#include "platform/cp437.h"
#include "screen/convert.h"
#include "screen/real48.h"

namespace koru::exchange {
namespace {

namespace db = koru::dbengine;
namespace scr = koru::screen;

constexpr char kBlankDate[] = "00/00/0000";
constexpr char kBlankDigits[] = "000000";
constexpr char kBlankPhone[] = "(000) 000-0000";
constexpr char kBlankSocial[] = "000-00-0000";
constexpr char kBlankTime[] = "00:00a";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// The stored text of a text-typed value (length byte and characters).
PString StoredText(const std::uint8_t* value, const db::FieldDef& field) {
  return db::LoadPString(value, field.Size > 0 ? field.Size - 1 : 0);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// UTF-8 text into code page 437; false with the reason for a character the
// set lacks, a control character or bytes that are not UTF-8.
bool ToCp437(std::string_view text, PString* out, std::string* reason) {
  // Printable ASCII is the same in both sets.
  bool ascii = true;
  for (char c : text) {
    if (c < ' ' || c > '~') {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    out->assign(text);
    return true;
  }
  out->clear();
  while (!text.empty()) {
    char32_t ch = 0;
    const int length = platform::DecodeUtf8(text, &ch);
    if (length <= 0) {
      *reason = "the text is not valid UTF-8";
      return false;
    }
    const int byte = platform::UnicodeToCp437(ch);
    if (byte < 0 || byte == 0) {
      std::string shown;
      if (ch >= 0x20) {
        platform::AppendUtf8(shown, ch);
        shown = "character " + Quoted(shown) + " ";
      } else {
        shown = "a control character ";
      }
      *reason = shown + "is not in the screen's character set";
      return false;
    }
    out->push_back(static_cast<char>(byte));
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

// As the form applies the case rule to a typed character: to every letter
// the character set holds in both cases (ü and Ü as well as u and U).
char ApplyCaseRule(char c, char rule) {
  auto byte = static_cast<std::uint8_t>(c);
  if (rule == db::kCaseLower) byte = platform::Cp437Lower(byte);
  if (rule == db::kCaseUpper) byte = platform::Cp437Upper(byte);
  return static_cast<char>(byte);
}

// True when the field takes every printable ASCII character: a field for
// any text, which also holds the screen's characters beyond ASCII, as the
// form takes them when they are typed.
bool TakesAnyText(const db::FieldDef& field) {
  for (int c = ' '; c <= '~'; ++c) {
    if (!db::AcceptsChar(field, static_cast<std::uint8_t>(c))) return false;
  }
  return true;
}

// Every character of typed must be one the field accepts (a display-only
// field is never typed into, so it has none to check).
bool CheckAccepted(const PString& typed, const db::FieldDef& field, std::string* reason) {
  if (field.DisplayOnly != 0) return true;
  for (char c : typed) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x80 && TakesAnyText(field)) continue;
    if (!db::AcceptsChar(field, byte)) {
      *reason = "character " + Quoted(platform::Cp437ToUtf8(std::string(1, c))) +
                " is not accepted in this field";
      return false;
    }
  }
  return true;
}

// The converted value goes through the field type's own conversion, as the
// form stores typed text.
bool StoreThroughForm(const PString& text, const db::FieldDef& field, std::uint8_t* value,
                      std::string* reason) {
  if (field.Type == 'A' || field.Type == 'N') {
    // The form's conversion of a text, without its refusals (it has none):
    // the text blank-padded to the width.
    if (field.Size > 0) {
      // As StorePString of the text padded to the width would store it.
      const std::size_t room = field.Size - 1u;
      const std::size_t length =
          std::min<std::size_t>(std::max<std::size_t>(text.size(), field.Width), room);
      const std::size_t chars = std::min(text.size(), length);
      value[0] = static_cast<std::uint8_t>(length);
      std::memcpy(value + 1, text.data(), chars);
      std::memset(value + 1 + chars, ' ', length - chars);
      std::memset(value + 1 + length, 0, room - length);
    }
    return true;
  }
  std::array<std::uint8_t, 256> work;
  std::memcpy(work.data(), value, field.Size);
  PString refusal;
  if (db::StoreEditText(text, field, work.data(), &refusal) != db::StoreStatus::kStored) {
    *reason = refusal;
    return false;
  }
  std::memcpy(value, work.data(), field.Size);
  return true;
}

// The digits of a masked number (telephone, social security) written as
// digits with the usual separators; empty when it holds anything else.
std::string MaskDigits(const PString& text) {
  std::string digits;
  for (char c : text) {
    if (IsDigit(c)) {
      digits += c;
    } else if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '.') {
      return "";
    }
  }
  return digits;
}

bool IsWholeNumber(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return !text.empty() && AllDigits(text);
}

bool IsDecimalNumber(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return !text.empty() && AllDigits(text);
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = text.substr(dot + 1);
  return (!whole.empty() || !fraction.empty()) && AllDigits(whole) && AllDigits(fraction);
}

// A number's text as the type's conversion can read it. The form takes no
// more characters than the field's width, so its conversion never meets a
// number beyond the range of a double, which it would read as 0. A number
// with more digits before its point than the field is wide is out of range
// whatever they are: a row of nines one longer than the width stands for it,
// so the form's own refusal (with its range) is the reason given.
PString ConvertibleNumber(const PString& text, const db::FieldDef& field) {
  const bool negative = !text.empty() && text[0] == '-';
  std::size_t i = negative ? 1 : 0;
  while (i < text.size() && text[i] == '0') ++i;
  std::size_t digits = 0;
  while (i + digits < text.size() && IsDigit(text[i + digits])) ++digits;
  if (digits <= field.Width) return text;
  return PString(negative ? "-" : "") + PString(field.Width + 1u, '9');
}

bool ReadDate(const PString& text, const db::FieldDef& field, std::uint8_t* value,
              std::string* reason) {
  // YYYY-MM-DD, or the form's own MM/DD/YYYY.
  PString formText;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' &&
      AllDigits(text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2))) {
    formText = text.substr(5, 2) + "/" + text.substr(8, 2) + "/" + text.substr(0, 4);
  } else if (text.size() == 10 && text[2] == '/' && text[5] == '/' &&
             AllDigits(text.substr(0, 2) + text.substr(3, 2) + text.substr(6, 4))) {
    formText = text;
  } else {
    *reason = "a date must be written YYYY-MM-DD";
    return false;
  }
  if (formText == kBlankDate) {
    *reason = "Illegal date entered";
    return false;
  }
  PString digits;
  for (char c : formText) {
    if (c != '/') digits += c;
  }
  if (!CheckAccepted(digits, field, reason)) return false;
  if (field.Size > 10 && IsPlainDate(reinterpret_cast<const std::uint8_t*>(formText.data()))) {
    // What the form stores for a real date: the text as typed.
    db::StorePString(value, formText, field.Size - 1);
    return true;
  }
  return StoreThroughForm(formText, field, value, reason);
}

bool ReadMasked(const PString& text, const db::FieldDef& field, std::uint8_t* value,
                std::string* reason) {
  const bool phone = field.Type == 'P';
  const std::size_t count = phone ? 10 : 9;
  const std::string digits = MaskDigits(text);
  if (digits.size() != count) {
    *reason = phone ? "a telephone number must have 10 digits, as (555) 123-4567"
                    : "a social security number must have 9 digits, as 123-45-6789";
    return false;
  }
  if (!CheckAccepted(digits, field, reason)) return false;
  const PString formText =
      phone ? "(" + digits.substr(0, 3) + ") " + digits.substr(3, 3) + "-" + digits.substr(6)
            : digits.substr(0, 3) + "-" + digits.substr(3, 2) + "-" + digits.substr(5);
  // What the form stores: the text padded to the width.
  if (field.Size > 0) {
    db::StorePString(value, scr::PadRight(formText, ' ', field.Width), field.Size - 1);
  }
  return true;
}

bool ReadLong(const PString& text, const db::FieldDef& field, std::uint8_t* value,
              std::string* reason) {
  if (!IsWholeNumber(text) || text.size() > 11) {
    *reason = "not a whole number";
    return false;
  }
  const long long n = std::stoll(text);
  if (n < -2147483648LL || n > 2147483647LL) {
    *reason = "Value entered is out of acceptable range (-2147483648..2147483647)";
    return false;
  }
  if (!CheckAccepted(text, field, reason)) return false;
  if (field.Size >= 4) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(n));
    for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  return true;
}

}  // namespace

bool IsPlainDate(const std::uint8_t* t) {
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  if (t[2] != '/' || t[5] != '/') return false;
  const int month = (t[0] - '0') * 10 + (t[1] - '0');
  const int day = (t[3] - '0') * 10 + (t[4] - '0');
  const int year = (t[6] - '0') * 1000 + (t[7] - '0') * 100 + (t[8] - '0') * 10 + (t[9] - '0');
  if (year < 1900 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDays[month - 1]) return false;
  return !(month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)));
}

std::string HeaderName(const db::FieldDef& field) {
  return platform::Cp437ToUtf8(scr::StripTrailing(db::FieldName(field), ' '));
}

std::string ValueText(const std::uint8_t* value, const db::FieldDef& field) {
  switch (field.Type) {
    case 'A':
    case 'N':
      return platform::Cp437ToUtf8(scr::StripTrailing(StoredText(value, field), ' '));
    case 'C':
      if (field.Size < 1 || value[0] == 0 || value[0] == ' ') return "";
      return platform::Cp437ToUtf8(std::string(1, static_cast<char>(value[0])));
    case 'D': {
      const PString date = db::DisplayText(value, field);
      if (date.size() != 10 || date == kBlankDate) return "";
      return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
    }
    case 'E': {
      const PString digits = scr::StripTrailing(StoredText(value, field), ' ');
      return digits == kBlankDigits || digits.empty() ? "" : platform::Cp437ToUtf8(digits);
    }
    case 'P':
    case 'S':
    case 'T': {
      const PString text = scr::StripTrailing(db::DisplayText(value, field), ' ');
      if (text == kBlankPhone || text == kBlankSocial || text == kBlankTime) return "";
      return platform::Cp437ToUtf8(text);
    }
    case 'L': {
      if (field.Size < 4) return "0";
      std::uint32_t u = 0;
      for (int i = 3; i >= 0; --i) u = (u << 8) | value[i];
      return std::to_string(static_cast<std::int32_t>(u));
    }
    case 'R':
      if (field.Size < screen::kReal48Bytes) return "0";
      return scr::FormatFixed(scr::LoadReal48(value), 0, field.Decimals);
    default:
      return scr::StripLeading(db::DisplayText(value, field), ' ');
  }
}

bool ReadValueText(std::string_view utf8, const db::FieldDef& field, std::uint8_t* value,
                   std::string* reason) {
  // One buffer for every call: an import converts millions of values.
  static thread_local PString text;
  if (!ToCp437(utf8, &text, reason)) return false;
  if (field.CaseRule == db::kCaseUpper || field.CaseRule == db::kCaseLower) {
    for (char& c : text) c = ApplyCaseRule(c, field.CaseRule);
  }
  if (text.empty()) {
    db::PutBlankValue(value, field);
    return true;
  }
  const auto tooLong = [&](std::size_t width) {
    if (text.size() <= width) return false;
    *reason = "longer than " + std::to_string(width) + " characters";
    return true;
  };
  switch (field.Type) {
    case 'A':
    case 'N':
      if (tooLong(field.Width)) return false;
      return CheckAccepted(text, field, reason) && StoreThroughForm(text, field, value, reason);
    case 'C':
      if (tooLong(1)) return false;
      return CheckAccepted(text, field, reason) && StoreThroughForm(text, field, value, reason);
    case 'D':
      return ReadDate(text, field, value, reason);
    case 'E':
      if (tooLong(field.Width)) return false;
      if (!AllDigits(text)) {
        *reason = "only digits are allowed";
        return false;
      }
      return CheckAccepted(text, field, reason) && StoreThroughForm(text, field, value, reason);
    case 'P':
    case 'S':
      return ReadMasked(text, field, value, reason);
    case 'T':
      if (tooLong(6) || text.size() != 6 || text[2] != ':') {
        *reason = "a time must be written hh:mma or hh:mmp";
        return false;
      }
      return CheckAccepted(text.substr(0, 2) + text.substr(3), field, reason) &&
             StoreThroughForm(text, field, value, reason);
    case 'B':
    case 'I':
    case 'W':
      if (!IsWholeNumber(text)) {
        *reason = "not a whole number";
        return false;
      }
      return CheckAccepted(text, field, reason) &&
             StoreThroughForm(ConvertibleNumber(text, field), field, value, reason);
    case 'L':
      return ReadLong(text, field, value, reason);
    case 'R':
      if (!IsDecimalNumber(text)) {
        *reason = "not a number (digits, a dot and an optional minus sign)";
        return false;
      }
      return CheckAccepted(text, field, reason) &&
             StoreThroughForm(ConvertibleNumber(text, field), field, value, reason);
    case 'H': {
      if (tooLong(2)) return false;
      for (char c : text) {
        if (!IsDigit(c) && !((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
          *reason = "not a hexadecimal number";
          return false;
        }
      }
      const PString hex = scr::ChangeCase(text, 'U');
      return CheckAccepted(hex, field, reason) && StoreThroughForm(hex, field, value, reason);
    }
    case 'Y': {
      const PString letter = scr::ChangeCase(text, 'U');
      if (letter != "Y" && letter != "N") {
        *reason = "must be Y or N";
        return false;
      }
      return CheckAccepted(text, field, reason) && StoreThroughForm(letter, field, value, reason);
    }
    default:
      return true;
  }
}

}  // namespace koru::exchange
