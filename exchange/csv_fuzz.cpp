// Fuzz target for the CSV reader (libFuzzer): any bytes are read without
// harm, and rows read from them, written out again and read back, are the
// same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<koru::exchange::CsvRow> rows;
  koru::exchange::CsvFault fault;
  if (!koru::exchange::ParseCsv(text, &rows, &fault)) {
    if (fault.line < 1) std::abort();
    return 0;
  }
  std::string written;
  for (const koru::exchange::CsvRow& row : rows) {
    // A row of one empty field is written as an empty line, which holds no
    // record: it cannot come back.
    if (row.fields.size() == 1 && row.fields[0].empty()) return 0;
    koru::exchange::AppendCsvRecord(written, row.fields);
  }
  std::vector<koru::exchange::CsvRow> again;
  if (!koru::exchange::ParseCsv(written, &again, &fault)) std::abort();
  if (again.size() != rows.size()) std::abort();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (again[i].fields != rows[i].fields) std::abort();
  }
  return 0;
}
