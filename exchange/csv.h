// Comma-separated values as RFC 4180 writes them.
//
// A file is a sequence of records, each one line of fields separated by
// commas and ended by CR LF. A field holding a comma, a double quote, a CR
// or an LF (or starting with a UTF-8 byte-order mark) is written between
// double quotes, with each double quote in it doubled; any other field is
// written as it is. The reader takes what
// spreadsheets and scripts write as well: lines ended by LF alone, a last
// line without a line end, a UTF-8 byte-order mark in front; empty lines
// are skipped. It is pure: bytes in, rows or the first fault out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace koru::exchange {

// Appends one field to out, quoted when it must be.
void AppendCsvField(std::string& out, std::string_view value);

// Appends a whole record: the fields separated by commas, then CR LF.
void AppendCsvRecord(std::string& out, const std::vector<std::string>& fields);

// One record read from a file: the line it starts on (from 1) and its fields.
struct CsvRow {
  int line = 0;
  std::vector<std::string> fields;
};

// The first fault of a file that is not comma-separated values.
struct CsvFault {
  int line = 0;
  std::string reason;
};

// Reads the rows of a text one at a time, for files too large to hold as
// rows all at once. The reader keeps a view of text, which must outlive it
// (no assertion can see that; the sanitizer builds catch a use after it).
struct CsvReader {
  explicit CsvReader(std::string_view text);
  // Reads the next row into *row (its strings are reused). Returns false at
  // the end of the text, or, with *fault set, at a fault.
  bool Next(CsvRow* row, CsvFault* fault);
  bool failed = false;  // the last Next met a fault

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// Reads text into rows. Returns false, with the line and the reason in
// *fault, for a quoted field never closed, a character other than a comma
// or a line end after a closing quote, or a double quote inside a field
// that does not start with one.
bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvFault* fault);

}  // namespace koru::exchange
