#include "exchange/vcard.h"

#include <cctype>

namespace koru::exchange {
namespace {

constexpr std::size_t kLineOctets = 75;

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// A text value with its special characters escaped. In a component of a
// structured value the semicolon is escaped too; commas always are.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ',':
        out += "\\,";
        break;
      case ';':
        out += "\\;";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Appends one content line, folded after 75 octets, never inside a UTF-8
// character.
void AppendLine(std::string& out, std::string_view line) {
  std::size_t room = kLineOctets;
  while (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && IsContinuationByte(line[cut])) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kLineOctets - 1;  // the leading blank counts
  }
  out.append(line);
  out += "\r\n";
}

std::string Trimmed(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return std::string(text.substr(b, e - b));
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A value with its escapes resolved.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' || next == 'N' ? '\n' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The components of a structured value, split at semicolons that are not
// escaped, each unescaped.
std::vector<std::string> Components(std::string_view value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] == '\\') {
      ++i;
      continue;
    }
    if (i == value.size() || value[i] == ';') {
      parts.push_back(Unescaped(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  return parts;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// One unfolded content line.
struct ContentLine {
  int line = 0;
  std::string name;                 // upper case, group taken off
  std::vector<std::string> params;  // upper case, as NAME=VALUE or a bare value
  std::string value;                // as written, escapes still in it
};

bool HasParam(const ContentLine& content, const std::string& param) {
  for (const std::string& p : content.params) {
    if (p == param) return true;
  }
  return false;
}

bool SplitContentLine(std::string_view text, int line, ContentLine* content) {
  // The name and parameters end at the first colon outside double quotes.
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return false;
  content->line = line;
  content->value = std::string(text.substr(colon + 1));
  std::vector<std::string> pieces;
  std::size_t start = 0;
  const std::string_view head = text.substr(0, colon);
  for (std::size_t i = 0; i <= head.size(); ++i) {
    if (i == head.size() || head[i] == ';') {
      pieces.push_back(Upper(head.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string name = pieces.front();
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(0, dot + 1);
  content->name = name;
  content->params.clear();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    // TYPE=HOME,VOICE and 3.0's bare values alike become one entry each.
    std::string p = pieces[i];
    const std::size_t eq = p.find('=');
    const std::string key = eq == std::string::npos ? "" : p.substr(0, eq + 1);
    std::string rest = eq == std::string::npos ? p : p.substr(eq + 1);
    std::size_t s = 0;
    for (std::size_t j = 0; j <= rest.size(); ++j) {
      if (j == rest.size() || rest[j] == ',') {
        std::string one = rest.substr(s, j - s);
        if (!one.empty() && one.front() == '"') one.erase(0, 1);
        if (!one.empty() && one.back() == '"') one.pop_back();
        content->params.push_back(key + one);
        s = j + 1;
      }
    }
  }
  return true;
}

std::string DigitsOnly(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// A telephone value as the entry holds it; a value that is not a ten-digit
// number is kept as written, for the phone field's own check to refuse.
std::string PhoneText(std::string value) {
  if (Upper(value.substr(0, 4)) == "TEL:") value.erase(0, 4);
  const std::size_t extra = value.find_first_of(';');
  if (extra != std::string::npos) value.erase(extra);
  std::string digits = DigitsOnly(value);
  if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
  for (char c : value) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == ' ' || c == '(' || c == ')' ||
          c == '-' || c == '.' || c == '+')) {
      return value;
    }
  }
  if (digits.size() != 10) return value;
  return "(" + digits.substr(0, 3) + ") " + digits.substr(3, 3) + "-" + digits.substr(6);
}

// BDAY as YYYY-MM-DD; empty with a fault for a date without a year or a
// value that is no date.
std::string BirthdayText(const std::string& value, std::string* fault) {
  std::string date = value;
  const std::size_t time = date.find('T');
  if (time != std::string::npos) date.erase(time);
  if (date.size() == 8 && DigitsOnly(date).size() == 8) {
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  }
  if (date.size() == 10 && date[4] == '-' && date[7] == '-' && DigitsOnly(date).size() == 8) {
    return date;
  }
  *fault = date.substr(0, 2) == "--" ? "a birthday without a year has no place in the phonebook"
                                     : "not a date (YYYYMMDD or YYYY-MM-DD)";
  return "";
}

void TakeProperty(const ContentLine& content, ReadCard& read, bool* haveName, bool* haveAddress,
                  std::vector<std::string>* structuredName) {
  NameCard& card = read.card;
  const std::string& name = content.name;
  if (name == "FN") {
    card.name = Trimmed(Unescaped(content.value));
    *haveName = true;
  } else if (name == "N") {
    *structuredName = Components(content.value);
  } else if (name == "ADR" && !*haveAddress) {
    *haveAddress = true;
    std::vector<std::string> parts = Components(content.value);
    parts.resize(7);
    // Post-office box and extended address come before the street.
    std::string street;
    for (int i = 0; i < 3; ++i) {
      if (parts[i].empty()) continue;
      if (!street.empty()) street += '\n';
      street += parts[i];
    }
    const std::vector<std::string> lines = LinesOf(street);
    card.street[0] = lines.size() > 0 ? lines[0] : "";
    card.street[1] = lines.size() > 1 ? lines[1] : "";
    for (std::size_t i = 2; i < lines.size(); ++i) card.street[1] += ", " + lines[i];
    card.city = parts[3];
    card.region = parts[4];
    card.postalCode = parts[5];
  } else if (name == "TEL") {
    const std::string phone = PhoneText(Unescaped(content.value));
    const bool second = HasParam(content, "PREF=2");
    if (second && card.phones[1].empty()) {
      card.phones[1] = phone;
    } else if (card.phones[0].empty()) {
      card.phones[0] = phone;
    } else if (card.phones[1].empty()) {
      card.phones[1] = phone;
    } else {
      read.faults.push_back("TEL: a third telephone number has no place in the phonebook");
    }
  } else if (name == "BDAY") {
    std::string fault;
    card.birthday = BirthdayText(Unescaped(content.value), &fault);
    if (!fault.empty()) read.faults.push_back("BDAY: " + fault);
  } else if (name == "NOTE") {
    for (const std::string& line : LinesOf(Unescaped(content.value))) {
      card.noteLines.push_back(line);
    }
  }
}

}  // namespace

NameParts SplitName(std::string_view name) {
  NameParts parts;
  std::string rest = Trimmed(name);
  const std::size_t comma = rest.find(',');
  if (comma != std::string::npos) {
    parts.suffix = Trimmed(std::string_view(rest).substr(comma + 1));
    rest = Trimmed(std::string_view(rest).substr(0, comma));
  }
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == ' ') {
      if (i > start) words.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  if (words.empty()) return parts;
  parts.family = words.back();
  if (words.size() >= 2) parts.given = words.front();
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (!parts.additional.empty()) parts.additional += ' ';
    parts.additional += words[i];
  }
  return parts;
}

void AppendVcard(std::string& out, const NameCard& card) {
  AppendLine(out, "BEGIN:VCARD");
  AppendLine(out, "VERSION:4.0");
  AppendLine(out, "FN:" + Escaped(card.name));
  const NameParts parts = SplitName(card.name);
  AppendLine(out, "N:" + Escaped(parts.family) + ";" + Escaped(parts.given) + ";" +
                      Escaped(parts.additional) + ";;" + Escaped(parts.suffix));
  std::string street = card.street[0];
  if (!card.street[1].empty()) street += "\n" + card.street[1];
  if (!street.empty() || !card.city.empty() || !card.region.empty() || !card.postalCode.empty()) {
    AppendLine(out, "ADR;TYPE=home:;;" + Escaped(street) + ";" + Escaped(card.city) + ";" +
                        Escaped(card.region) + ";" + Escaped(card.postalCode) + ";");
  }
  for (int i = 0; i < 2; ++i) {
    if (card.phones[i].empty()) continue;
    AppendLine(out, "TEL;VALUE=text;TYPE=voice;PREF=" + std::to_string(i + 1) + ":" +
                        Escaped(card.phones[i]));
  }
  if (!card.birthday.empty()) {
    std::string date;
    for (char c : card.birthday) {
      if (c != '-') date += c;
    }
    AppendLine(out, "BDAY:" + date);
  }
  std::string note;
  for (std::size_t i = 0; i < card.noteLines.size(); ++i) {
    if (i > 0) note += '\n';
    note += card.noteLines[i];
  }
  if (!card.noteLines.empty()) AppendLine(out, "NOTE:" + Escaped(note));
  AppendLine(out, "END:VCARD");
}

bool ParseVcards(std::string_view text, std::vector<ReadCard>* cards, VcardFault* fault) {
  cards->clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Unfolded lines, each with the line it started on.
  std::vector<std::pair<int, std::string>> lines;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      lines.back().second += line.substr(1);
    } else {
      lines.emplace_back(number, line);
    }
    start = end + 1;
  }
  ReadCard* open = nullptr;
  bool haveName = false;
  bool haveAddress = false;
  std::vector<std::string> structuredName;
  for (const auto& [line, content] : lines) {
    if (Trimmed(content).empty()) continue;
    ContentLine parsed;
    if (!SplitContentLine(content, line, &parsed)) {
      *fault = {line, "a line without a colon"};
      return false;
    }
    const std::string value = Upper(Trimmed(parsed.value));
    if (parsed.name == "BEGIN" && value == "VCARD") {
      if (open != nullptr) {
        *fault = {open->line, "a card without END:VCARD"};
        return false;
      }
      cards->push_back(ReadCard{});
      open = &cards->back();
      open->line = line;
      haveName = haveAddress = false;
      structuredName.clear();
      continue;
    }
    if (open == nullptr) {
      *fault = {line, "a line outside BEGIN:VCARD and END:VCARD"};
      return false;
    }
    if (parsed.name == "END" && value == "VCARD") {
      if (!haveName && !structuredName.empty()) {
        // Given, additional, family, then ", suffix".
        structuredName.resize(5);
        std::string name;
        for (int i : {1, 2, 0}) {
          const std::string piece = Trimmed(structuredName[i]);
          if (piece.empty()) continue;
          if (!name.empty()) name += ' ';
          name += piece;
        }
        if (!Trimmed(structuredName[4]).empty()) name += ", " + Trimmed(structuredName[4]);
        open->card.name = name;
      }
      open = nullptr;
      continue;
    }
    TakeProperty(parsed, *open, &haveName, &haveAddress, &structuredName);
  }
  if (open != nullptr) {
    *fault = {open->line, "a card without END:VCARD"};
    return false;
  }
  return true;
}

}  // namespace koru::exchange
