#include "exchange/record_walk.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "dbengine/definition.h"
#include "dbengine/record_file.h"
#include "exchange/field_text.h"
#include "workbench/navigation.h"

namespace koru::exchange {

namespace db = koru::dbengine;

namespace {
// Records read from the data file at a time in record-number order.
constexpr std::int32_t kRecordsPerRead = 256;
}  // namespace

void ForEachRecord(int orderField, const std::function<bool(const std::uint8_t*)>& visit) {
  if (orderField != 0) {
    const std::uint8_t saved = db::Loaded.OrderField;
    db::Loaded.OrderField = static_cast<std::uint8_t>(orderField);
    for (bool more = workbench::FirstRecord(false); more; more = workbench::NextRecord(false)) {
      if (!visit(db::Loaded.CurrentRecord)) break;
    }
    db::Loaded.OrderField = saved;
    return;
  }
  const std::int32_t length = db::Loaded.DataRecordLength;
  const std::int32_t end = db::FileLength(db::Loaded.DataFile);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kRecordsPerRead) * length);
  for (std::int32_t first = 1; first < end; first += kRecordsPerRead) {
    const std::int32_t count = std::min(kRecordsPerRead, end - first);
    db::ReadRecords(db::Loaded.DataFile, first, count, chunk.data());
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t* record = chunk.data() + static_cast<std::size_t>(i) * length;
      if (db::RecordInUse(record) && !visit(record)) return;
    }
  }
}

int FieldNumberOf(std::string_view name) {
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string wanted = lower(name);
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    if (lower(HeaderName(db::Loaded.FieldList[f])) == wanted) return f;
  }
  return 0;
}

}  // namespace koru::exchange
