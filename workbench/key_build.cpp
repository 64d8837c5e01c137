#include "workbench/key_build.h"

#include <array>
#include <cstring>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"

namespace koru::workbench {

namespace db = koru::dbengine;

namespace {

bool InUse(const std::uint8_t* record) {
  return record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
}

}  // namespace

std::vector<std::int32_t> BuildKeyFile(db::RecordFile& source, const std::vector<int>& fields,
                                       KeyNumbering numbering, KeyBuildShow show) {
  std::vector<std::int32_t> dropped;
  // A record buffer of the largest record length, so that every field of
  // the loaded definition can be read from it.
  std::array<std::uint8_t, db::kRecordBufferBytes> record{};
  std::int32_t kept = 0;
  const std::int32_t last = db::FileLength(source) - 1;
  for (std::int32_t n = 1; n <= last; ++n) {
    db::ReadRecord(source, n, record.data());
    if (!InUse(record.data())) continue;
    if (show != nullptr) show(n, record.data());
    const std::int32_t entry = numbering == KeyNumbering::kAsInFile ? n : kept + 1;
    std::size_t inserted = 0;
    for (; inserted < fields.size(); ++inserted) {
      const db::FieldDef& field = db::FieldList[fields[inserted]];
      PString key = db::BuildKey(record.data() + field.Offset, field);
      db::InsertKey(db::KeyFiles[fields[inserted]], entry, key);
      if (!db::EngineOK) break;
    }
    if (inserted == fields.size()) {
      ++kept;
      continue;
    }
    // The record is dropped: take out the entries already made for it.
    while (inserted-- > 0) {
      const db::FieldDef& field = db::FieldList[fields[inserted]];
      PString key = db::BuildKey(record.data() + field.Offset, field);
      std::int32_t removed = entry;
      db::RemoveKey(db::KeyFiles[fields[inserted]], removed, key);
    }
    dropped.push_back(n);
  }
  return dropped;
}

}  // namespace koru::workbench
