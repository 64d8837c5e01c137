// dbdc: the database definition compiler.
//
// Reads the readable definition source of one database (data/*.def) and
// writes its binary definition file (NAME.DBD) with the engine's own encoder,
// so the program's loader and this writer share one format. The build runs
// it for each of the seven databases.
//
//   dbdc SOURCE OUTPUT
//
// Source format, one statement per line (a line starting with "#" is a
// comment, blank lines are ignored):
//
//   database NAME            base name of the files, at most 8 characters
//   length N                 the record length the fields must add up to
//   field NAME TYPE WIDTH [option ...]
//                            one field, in record order; NAME may be quoted
//                            ("Budget/Mo"). Options:
//       dec=N                decimal places (number types)
//       at=N                 expected record offset (checked; offsets follow
//                            from the sizes in order from 4)
//       size=N               bytes in the record (default: what the type needs)
//       screen=S             form screen 1-3, 0 = not on a form (default 0)
//       pos=COL,ROW          where the value is shown (required on a screen)
//       case=E|U|L           as typed, upper case, lower case (default E;
//                            U for the capitals-only types Y and H)
//       mandatory            a blank value is refused
//       display              shown but never edited
//       key=N|D|U            no key, key with duplicates, unique key
//       accept=SET           text, digits, amount, integer, time, yesno, hex,
//                            or a quoted list of characters ("CDcd"); the
//                            default follows the type
//       action="TEXT"        action text ("LOOKUP" starts an account lookup)
//   screen S                 the picture of form screen S: the lines that
//   |...                     follow, each starting with "|", are screen rows
//   end                      2, 3, ... (at most 20 rows of 80 columns). Text
//                            is UTF-8 (frame characters welcome) and must map
//                            to code page 437. {L}, {N} and {I} switch to the
//                            LowC, NormC and InvC colour for what follows on
//                            the line; {{ is a "{". Each line starts in NormC
//                            and is filled to 80 columns with blanks.
//
// The compiler refuses a source whose layout the program cannot use: more
// than 50 fields or 10 keys, a key longer than the index allows, a record
// length other than the one stated, an offset other than the one stated, a
// field outside columns 1-80 or rows 2-21, a field whose cells (or the cell
// before it, where the editor shows its mark) are not blank in the picture,
// or two fields that overlap on a screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/definition.h"
#include "dbengine/index_file.h"
#include "platform/cp437.h"

namespace {

using koru::dbengine::FieldDef;
using koru::dbengine::FormImage;
namespace db = koru::dbengine;

constexpr int kMaxKeys = 10;
constexpr int kPictureRows = db::kFormLastRow - db::kFormFirstRow + 1;  // 20
constexpr int kCols = 80;

struct Source {
  std::string path;
  int line = 0;
};

[[noreturn]] void Fail(const Source& src, const std::string& message) {
  std::cerr << src.path << ":" << src.line << ": " << message << "\n";
  std::exit(1);
}

// Splits a statement into words; "quoted words" may hold blanks and an
// option may quote its value (action="LOOKUP ACCOUNT").
std::vector<std::string> Words(const Source& src, const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : text) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) Fail(src, "unterminated quote");
  if (inWord) words.push_back(word);
  return words;
}

int Number(const Source& src, const std::string& text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) {
    Fail(src, "expected a number " + std::to_string(low) + "-" + std::to_string(high) + ", got \"" +
                  text + "\"");
  }
  return static_cast<int>(value);
}

// Converts UTF-8 source text to code page 437 bytes.
std::string ToCp437(const Source& src, const std::string& text) {
  std::string out;
  std::string_view rest(text);
  while (!rest.empty()) {
    char32_t ch = 0;
    const int used = koru::platform::DecodeUtf8(rest, &ch);
    if (used <= 0) Fail(src, "text is not valid UTF-8");
    const int byte = koru::platform::UnicodeToCp437(ch);
    if (byte < 0) Fail(src, "a character has no code page 437 form");
    out += static_cast<char>(byte);
    rest.remove_prefix(static_cast<std::size_t>(used));
  }
  return out;
}

std::string Range(char first, char last) {
  std::string s;
  for (char c = first; c <= last; ++c) s += c;
  return s;
}

// The characters of a named accepted set, or of a literal list.
std::string AcceptedSet(const std::string& name) {
  std::string digits = Range('0', '9');
  if (name == "text") return Range(' ', '~');
  if (name == "digits") return digits;
  if (name == "amount") return digits + "-.";
  if (name == "integer") return digits + "-";
  if (name == "time") return digits + "aApP";
  if (name == "yesno") return "YNyn";
  if (name == "hex") return digits + "ABCDEFabcdef";
  return name;
}

std::string DefaultAccepted(char type) {
  switch (type) {
    case 'A':
    case 'N':
    case 'C':
      return "text";
    case 'D':
    case 'E':
    case 'P':
    case 'S':
    case 'B':
    case 'W':
      return "digits";
    case 'I':
    case 'L':
      return "integer";
    case 'R':
      return "amount";
    case 'T':
      return "time";
    case 'Y':
      return "yesno";
    case 'H':
      return "hex";
    default:
      return "";
  }
}

struct Picture {
  bool present = false;
  int rows = 0;
  // Character bytes and colour codes of screen rows 2-21.
  char chars[kPictureRows][kCols];
  std::uint8_t codes[kPictureRows][kCols];
};

void ParsePictureLine(const Source& src, const std::string& line, Picture& picture) {
  if (picture.rows >= kPictureRows) Fail(src, "a screen has at most 20 rows");
  const int r = picture.rows++;
  std::memset(picture.chars[r], ' ', kCols);
  std::memset(picture.codes[r], db::kColourCodeNorm, kCols);
  std::uint8_t code = db::kColourCodeNorm;
  int col = 0;
  std::string text;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '{') {
      if (i + 1 < line.size() && line[i + 1] == '{') {
        text += '{';
        ++i;
        continue;
      }
      const std::size_t close = line.find('}', i);
      if (close == std::string::npos) Fail(src, "unterminated colour mark");
      const std::string mark = line.substr(i + 1, close - i - 1);
      // Flush the text so far in the colour it was written in.
      for (char c : ToCp437(src, text)) {
        if (col >= kCols) Fail(src, "picture line longer than 80 columns");
        picture.chars[r][col] = c;
        picture.codes[r][col++] = code;
      }
      text.clear();
      if (mark == "L") {
        code = db::kColourCodeLow;
      } else if (mark == "N") {
        code = db::kColourCodeNorm;
      } else if (mark == "I") {
        code = db::kColourCodeInv;
      } else {
        Fail(src, "unknown colour mark {" + mark + "}");
      }
      i = close;
    } else {
      text += line[i];
    }
  }
  for (char c : ToCp437(src, text)) {
    if (col >= kCols) Fail(src, "picture line longer than 80 columns");
    picture.chars[r][col] = c;
    picture.codes[r][col++] = code;
  }
  for (; col < kCols; ++col) picture.codes[r][col] = code;
}

FieldDef ParseField(const Source& src, const std::vector<std::string>& words, int& offset,
                    std::map<std::string, bool>& names) {
  if (words.size() < 4) Fail(src, "field NAME TYPE WIDTH [options]");
  const std::string name = ToCp437(src, words[1]);
  if (name.empty() || name.size() > static_cast<std::size_t>(db::kMaxFieldName)) {
    Fail(src, "a field name has 1-10 characters");
  }
  if (names[name]) Fail(src, "field name \"" + name + "\" used twice");
  names[name] = true;
  if (words[2].size() != 1 ||
      std::string("ABCDEHILNPRSTWY").find(words[2][0]) == std::string::npos) {
    Fail(src, "unknown field type \"" + words[2] + "\"");
  }
  FieldDef field;
  std::memset(&field, 0, sizeof field);
  db::SetFieldName(field, name);
  field.Type = words[2][0];
  field.Width = static_cast<std::uint8_t>(Number(src, words[3], 1, 80));
  // Yes/no and hexadecimal values are read in capitals only ("Y", "1F"), so
  // their letters are raised as they are typed unless the source says
  // otherwise; a typed "y" would otherwise be stored as no.
  field.CaseRule = (field.Type == 'Y' || field.Type == 'H') ? db::kCaseUpper : db::kCaseAsTyped;
  field.KeyKind = db::kNotKey;
  int size = db::TypeSize(field.Type, field.Width);
  int expectedOffset = -1;
  bool havePos = false;
  std::string accepted = DefaultAccepted(field.Type);
  for (std::size_t i = 4; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::size_t eq = word.find('=');
    const std::string key = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (key == "dec") {
      field.Decimals = static_cast<std::uint8_t>(Number(src, value, 0, 10));
    } else if (key == "at") {
      expectedOffset = Number(src, value, 4, 2500);
    } else if (key == "size") {
      size = Number(src, value, 1, 255);
    } else if (key == "screen") {
      field.Screen = static_cast<std::uint8_t>(Number(src, value, 0, db::kMaxScreens));
    } else if (key == "pos") {
      const std::size_t comma = value.find(',');
      if (comma == std::string::npos) Fail(src, "pos=COL,ROW");
      field.Column = static_cast<std::uint8_t>(Number(src, value.substr(0, comma), 1, kCols));
      field.Row = static_cast<std::uint8_t>(
          Number(src, value.substr(comma + 1), db::kFormFirstRow, db::kFormLastRow));
      havePos = true;
    } else if (key == "case") {
      if (value != "E" && value != "U" && value != "L") Fail(src, "case=E, U or L");
      field.CaseRule = value[0];
    } else if (key == "mandatory" && value.empty()) {
      field.Mandatory = 1;
    } else if (key == "display" && value.empty()) {
      field.DisplayOnly = 1;
    } else if (key == "key") {
      if (value != "N" && value != "D" && value != "U") Fail(src, "key=N, D or U");
      field.KeyKind = value[0];
    } else if (key == "accept") {
      accepted = value;
    } else if (key == "action") {
      if (value.size() > static_cast<std::size_t>(db::kMaxActionText)) {
        Fail(src, "an action text has at most 50 characters");
      }
      db::SetActionText(field, ToCp437(src, value));
    } else {
      Fail(src, "unknown field option \"" + word + "\"");
    }
  }
  if (size < db::TypeSize(field.Type, field.Width)) Fail(src, "size too small for the type");
  if (expectedOffset >= 0 && expectedOffset != offset) {
    Fail(src, "field \"" + name + "\" falls at offset " + std::to_string(offset) + ", not " +
                  std::to_string(expectedOffset));
  }
  if (field.Screen > 0 && !havePos) Fail(src, "a field on a screen needs pos=COL,ROW");
  if (field.Screen > 0 && field.Column + field.Width - 1 > kCols) {
    Fail(src, "field \"" + name + "\" runs past column 80");
  }
  if (field.Mandatory && (field.Type == 'L' || field.Type == 'Y')) {
    Fail(src, "types L and Y have no blank value to refuse");
  }
  if (field.KeyKind != db::kNotKey && field.Width > db::kMaxKeyLen) {
    Fail(src, "a key field is at most 75 characters wide");
  }
  for (char c : AcceptedSet(accepted)) db::SetAccepted(field, static_cast<std::uint8_t>(c));
  field.Size = static_cast<std::uint8_t>(size);
  field.Offset = static_cast<std::uint16_t>(offset);
  offset += size;
  return field;
}

void CheckPlaces(const Source& src, const std::vector<FieldDef>& fields,
                 const std::vector<Picture>& pictures) {
  // occupied[s][row][col]: the field number that shows a value there.
  std::vector<std::vector<std::vector<int>>> occupied(
      db::kMaxScreens + 1, std::vector<std::vector<int>>(26, std::vector<int>(kCols + 2, 0)));
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const FieldDef& field = fields[f];
    if (field.Screen == 0) continue;
    const std::string name = db::FieldName(field);
    const Picture& picture = pictures[field.Screen];
    if (!picture.present) Fail(src, "field \"" + name + "\" is on a screen with no picture");
    const int r = field.Row - db::kFormFirstRow;
    const auto blankAt = [&](int c) { return r >= picture.rows || picture.chars[r][c - 1] == ' '; };
    if (field.Column > 1 && !blankAt(field.Column - 1)) {
      Fail(src, "field \"" + name + "\" needs a blank cell before its value for the edit mark");
    }
    for (int c = field.Column; c < field.Column + field.Width; ++c) {
      if (!blankAt(c)) {
        Fail(src, "field \"" + name + "\" covers picture text at column " + std::to_string(c));
      }
      int& owner = occupied[field.Screen][field.Row][c];
      if (owner != 0) {
        Fail(src,
             "fields \"" + name + "\" and \"" + db::FieldName(fields[owner - 1]) + "\" overlap");
      }
      owner = static_cast<int>(f) + 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: dbdc SOURCE OUTPUT\n";
    return 2;
  }
  Source src{argv[1], 0};
  const std::string output = argv[2];
  std::ifstream in(src.path);
  if (!in) Fail(src, "cannot read the source");

  std::string database;
  int statedLength = -1;
  int offset = static_cast<int>(db::kRecordStatusBytes);
  int keys = 0;
  std::vector<FieldDef> fields;
  std::map<std::string, bool> names;
  std::vector<Picture> pictures(db::kMaxScreens + 1);
  Picture* drawing = nullptr;

  std::string line;
  while (std::getline(in, line)) {
    ++src.line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (drawing != nullptr) {
      if (!line.empty() && line[0] == '|') {
        ParsePictureLine(src, line, *drawing);
        continue;
      }
      if (line == "end") {
        drawing = nullptr;
        continue;
      }
      Fail(src, "a picture line starts with \"|\"; \"end\" closes the screen");
    }
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> words = Words(src, line);
    if (words.empty()) continue;
    if (words[0] == "database" && words.size() == 2) {
      database = words[1];
      if (database.empty() || database.size() > 8) Fail(src, "a base name has 1-8 characters");
    } else if (words[0] == "length" && words.size() == 2) {
      statedLength = Number(src, words[1], 5, static_cast<int>(db::kMaxRecordLength));
    } else if (words[0] == "field") {
      if (fields.size() >= static_cast<std::size_t>(db::kMaxFields)) {
        Fail(src, "a database has at most 50 fields");
      }
      fields.push_back(ParseField(src, words, offset, names));
      if (fields.back().KeyKind != db::kNotKey && ++keys > kMaxKeys) {
        Fail(src, "a database has at most 10 keys");
      }
    } else if (words[0] == "screen" && words.size() == 2) {
      const int s = Number(src, words[1], 1, db::kMaxScreens);
      if (pictures[s].present) Fail(src, "screen drawn twice");
      pictures[s].present = true;
      drawing = &pictures[s];
    } else {
      Fail(src, "unknown statement \"" + words[0] + "\"");
    }
  }
  ++src.line;
  if (drawing != nullptr) Fail(src, "the last screen has no \"end\"");
  if (database.empty()) Fail(src, "no database statement");
  const std::string fileName = database + ".DBD";
  if (output.size() < fileName.size() ||
      output.compare(output.size() - fileName.size(), fileName.size(), fileName) != 0) {
    Fail(src, "the output of database " + database + " is named " + fileName);
  }
  if (statedLength >= 0 && offset != statedLength) {
    Fail(src, "the fields give a record length of " + std::to_string(offset) + ", not " +
                  std::to_string(statedLength));
  }
  if (offset > static_cast<int>(db::kMaxRecordLength)) Fail(src, "record longer than 2500");
  int screenCount = 0;
  for (int s = 1; s <= db::kMaxScreens; ++s) {
    if (!pictures[s].present) continue;
    if (s != screenCount + 1) Fail(src, "screens are numbered 1, 2, 3 without gaps");
    screenCount = s;
  }
  if (screenCount == 0) Fail(src, "no screen drawn");
  CheckPlaces(src, fields, pictures);

  // The images carry the colour codes themselves as attributes, so the
  // encoder's attribute-to-code mapping is the identity here.
  std::vector<FormImage> images(db::kMaxScreens);
  for (int s = 1; s <= screenCount; ++s) {
    FormImage& image = images[s - 1];
    image.fill(0);
    for (int r = 0; r < kPictureRows; ++r) {
      std::uint8_t* cells = image.data() + (r + 1) * 2 * kCols;
      for (int c = 0; c < kCols; ++c) {
        const bool drawn = r < pictures[s].rows;
        cells[2 * c] = static_cast<std::uint8_t>(drawn ? pictures[s].chars[r][c] : ' ');
        cells[2 * c + 1] = drawn ? pictures[s].codes[r][c] : db::kColourCodeNorm;
      }
    }
  }
  const std::vector<std::uint8_t> bytes = db::EncodeDefinition(
      fields.data(), static_cast<int>(fields.size()), images.data(), screenCount,
      db::kColourCodeLow, db::kColourCodeNorm, db::kColourCodeInv);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << output << ": cannot write\n";
    return 1;
  }
  return 0;
}
