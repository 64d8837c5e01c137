#include "exchange/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace koru::exchange {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows FieldsOf(const std::vector<CsvRow>& rows) {
  Rows out;
  for (const CsvRow& row : rows) out.push_back(row.fields);
  return out;
}

TEST(Csv, WritesQuotesOnlyWhereNeeded) {
  std::string out;
  AppendCsvRecord(out, {"plain", "", "a,b", "say \"hi\"", "two\nlines", " blanks "});
  EXPECT_EQ(out, "plain,,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\", blanks \r\n");
}

TEST(Csv, ReadsWhatItWritesAndWhatOthersWrite) {
  struct Case {
    const char* text;
    Rows rows;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},  // LF ends, no last line end
      {"\xEF\xBB\xBFx\n", {{"x"}}, {1}},               // byte-order mark
      {"a\n\n\nb\n", {{"a"}, {"b"}}, {1, 4}},          // empty lines skipped, lines counted
      {",\n", {{"", ""}}, {1}},
      {"\"q,\"\"x\"\"\nnext\",z\nlast\n", {{"q,\"x\"\nnext", "z"}, {"last"}}, {1, 3}},
      {"\"\"\n", {{""}}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<CsvRow> rows;
    CsvFault fault;
    ASSERT_TRUE(ParseCsv(c.text, &rows, &fault)) << c.text << ": " << fault.reason;
    EXPECT_EQ(FieldsOf(rows), c.rows) << c.text;
    std::vector<int> lines;
    for (const CsvRow& row : rows) lines.push_back(row.line);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(Csv, RoundTripsAnyFields) {
  const Rows rows = {{"\xEF\xBB\xBFmark", ",", "\"", "\r\n", "a\"b,c\nd", "\xC3\xA9t\xC3\xA9"},
                     {"x", ""}};
  std::string text;
  for (const auto& row : rows) AppendCsvRecord(text, row);
  std::vector<CsvRow> read;
  CsvFault fault;
  ASSERT_TRUE(ParseCsv(text, &read, &fault));
  EXPECT_EQ(FieldsOf(read), rows);
}

TEST(Csv, NamesTheLineOfAFault) {
  struct Case {
    const char* text;
    int line;
    const char* reason;
  };
  const Case cases[] = {
      {"a\n\"open\nstill open", 2, "a quoted value is never closed"},
      {"a\n\"x\"y,z\n", 2, "a closing double quote is followed by more text"},
      {"a\nb\nab\"c\n", 3, "a double quote inside a value that is not quoted"},
  };
  for (const Case& c : cases) {
    std::vector<CsvRow> rows;
    CsvFault fault;
    EXPECT_FALSE(ParseCsv(c.text, &rows, &fault)) << c.text;
    EXPECT_EQ(fault.line, c.line) << c.text;
    EXPECT_EQ(fault.reason, c.reason) << c.text;
  }
}

}  // namespace
}  // namespace koru::exchange
