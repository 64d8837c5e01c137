#include "workbench/key_build.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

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

// One entry to be: a key, cut to its file's key length, and the number it
// stands for.
struct PendingEntry {
  PString key;
  std::int32_t entry;
};

}  // namespace

// The records are read once, in record order, and the drops decided there:
// a record is dropped when a key of a unique file is already held by a kept
// record, exactly as inserting it in record order would fail, and a dropped
// record leaves nothing behind for later records to collide with. Then each
// file gets its entries sorted by key (equal keys in record order), so every
// insertion goes down the rightmost path, which the page cache holds.
std::vector<std::int32_t> BuildKeyFile(db::RecordFile& source, const std::vector<int>& fields,
                                       KeyNumbering numbering, KeyBuildShow show) {
  std::vector<std::int32_t> dropped;
  // A record buffer of the largest record length, so that every field of
  // the loaded definition can be read from it.
  std::array<std::uint8_t, db::kRecordBufferBytes> record{};
  std::vector<std::vector<PendingEntry>> pending(fields.size());
  std::vector<std::unordered_set<PString>> held(fields.size());
  std::vector<PString> keys(fields.size());
  std::int32_t kept = 0;
  const std::int32_t last = db::FileLength(source) - 1;
  for (std::int32_t n = 1; n <= last; ++n) {
    db::ReadRecord(source, n, record.data());
    if (!InUse(record.data())) continue;
    if (show != nullptr) show(n, record.data());
    bool conflict = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const db::FieldDef& field = db::FieldList[fields[i]];
      const db::IndexFile& index = db::KeyFiles[fields[i]];
      keys[i] = db::BuildKey(record.data() + field.Offset, field);
      if (keys[i].size() > index.KeyLength) keys[i].resize(index.KeyLength);
      if (!index.DuplicatesAllowed && held[i].count(keys[i]) != 0) conflict = true;
    }
    if (conflict) {
      dropped.push_back(n);
      continue;
    }
    const std::int32_t entry = numbering == KeyNumbering::kAsInFile ? n : kept + 1;
    ++kept;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!db::KeyFiles[fields[i]].DuplicatesAllowed) held[i].insert(keys[i]);
      pending[i].push_back(PendingEntry{std::move(keys[i]), entry});
    }
  }
  held.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::vector<PendingEntry>& entries = pending[i];
    // Byte order of the keys, as the index compares them; stable, so equal
    // keys stay in record order, which is also their entry numbers' order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PendingEntry& a, const PendingEntry& b) { return a.key < b.key; });
    db::IndexFile& index = db::KeyFiles[fields[i]];
    for (PendingEntry& e : entries) db::InsertKey(index, e.entry, e.key);
    entries.clear();
    entries.shrink_to_fit();
  }
  return dropped;
}

}  // namespace koru::workbench
