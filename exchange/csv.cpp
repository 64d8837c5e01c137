#include "exchange/csv.h"

namespace koru::exchange {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A value that starts with the byte-order mark is quoted as well, so that
// at the start of a file its mark is not taken for the file's own.
bool NeedsQuotes(std::string_view value) {
  return value.find_first_of(",\"\r\n") != std::string_view::npos ||
         value.substr(0, kByteOrderMark.size()) == kByteOrderMark;
}

}  // namespace

void AppendCsvField(std::string& out, std::string_view value) {
  if (!NeedsQuotes(value)) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendCsvRecord(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    AppendCsvField(out, fields[i]);
  }
  out += "\r\n";
}

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) text_.remove_prefix(3);
}

bool CsvReader::Next(CsvRow* row, CsvFault* fault) {
  const std::string_view text = text_;
  const std::size_t n = text.size();
  std::size_t& i = pos_;
  int& line = line_;
  failed = false;
  const auto atLineEnd = [&](std::size_t at) {
    return text[at] == '\n' || (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n');
  };
  // An empty line holds no record.
  while (i < n && atLineEnd(i)) {
    i += text[i] == '\r' ? 2 : 1;
    ++line;
  }
  if (i >= n) return false;
  row->line = line;
  std::size_t count = 0;
  bool endOfRecord = false;
  while (!endOfRecord) {
    if (count == row->fields.size()) row->fields.emplace_back();
    std::string& field = row->fields[count++];
    field.clear();
    if (i < n && text[i] == '"') {
      const int opened = line;
      ++i;
      for (;;) {
        if (i >= n) {
          *fault = {opened, "a quoted value is never closed"};
          failed = true;
          return false;
        }
        const char c = text[i++];
        if (c == '"') {
          if (i < n && text[i] == '"') {
            field += '"';
            ++i;
            continue;
          }
          break;
        }
        if (c == '\n') ++line;
        field += c;
      }
      if (i < n && text[i] != ',' && !atLineEnd(i)) {
        *fault = {line, "a closing double quote is followed by more text"};
        failed = true;
        return false;
      }
    } else {
      const std::size_t start = i;
      while (i < n && text[i] != ',' && !atLineEnd(i)) {
        if (text[i] == '"') {
          *fault = {line, "a double quote inside a value that is not quoted"};
          failed = true;
          return false;
        }
        ++i;
      }
      field.assign(text.substr(start, i - start));
    }
    if (i < n && text[i] == ',') {
      ++i;
    } else {
      if (i < n) i += text[i] == '\r' ? 2 : 1;
      ++line;
      endOfRecord = true;
    }
  }
  row->fields.resize(count);
  return true;
}

bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvFault* fault) {
  rows->clear();
  CsvReader reader(text);
  CsvRow row;
  while (reader.Next(&row, fault)) rows->push_back(row);
  return !reader.failed;
}

}  // namespace koru::exchange
