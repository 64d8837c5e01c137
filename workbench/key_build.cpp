#include "workbench/key_build.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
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

// One entry to be: its key, cut to its file's key length, held in the
// field's key arena, and the number it stands for.
struct PendingEntry {
  std::uint64_t prefix;  // the first eight key bytes, big-endian, zero-padded
  std::uint32_t offset;
  std::uint8_t length;
  std::int32_t entry;
};

// The first eight bytes of key as a number that orders as the bytes do.
std::uint64_t KeyPrefix(const PString& key) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    v = v << 8 | (i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0u);
  }
  return v;
}

// The entries of one key file, their keys side by side in one arena (reserved
// in full beforehand, so views into it stay valid), and for a unique file the
// keys held so far.
struct FieldEntries {
  std::string arena;
  std::vector<PendingEntry> entries;
  std::unordered_set<std::string_view> held;
  bool unique = false;
};

}  // namespace

// The records are read once, in record order, and the drops decided there:
// a record is dropped when a key of a unique file is already held by a kept
// record, exactly as inserting it in record order would fail, and a dropped
// record leaves nothing behind for later records to collide with. Then each
// file gets its entries sorted by key (equal keys in record order) and is
// filled in that order page by page, each page written once.
std::vector<std::int32_t> BuildKeyFile(db::RecordFile& source, const std::vector<int>& fields,
                                       KeyNumbering numbering, KeyBuildShow show) {
  std::vector<std::int32_t> dropped;
  // A record buffer of the largest record length, so that every field of
  // the loaded definition can be read from it.
  std::array<std::uint8_t, db::kRecordBufferBytes> record{};
  const std::int32_t last = db::FileLength(source) - 1;
  std::vector<FieldEntries> files(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const db::IndexFile& index = db::KeyFiles[fields[i]];
    files[i].unique = !index.DuplicatesAllowed;
    files[i].arena.reserve(static_cast<std::size_t>(std::max(last, 0)) * index.KeyLength);
    files[i].entries.reserve(static_cast<std::size_t>(std::max(last, 0)));
    if (files[i].unique) files[i].held.reserve(static_cast<std::size_t>(std::max(last, 0)));
  }
  std::vector<PString> keys(fields.size());
  std::int32_t kept = 0;
  for (std::int32_t n = 1; n <= last; ++n) {
    db::ReadRecord(source, n, record.data());
    if (!InUse(record.data())) continue;
    if (show != nullptr) show(n, record.data());
    bool conflict = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const db::FieldDef& field = db::FieldList[fields[i]];
      keys[i] = db::BuildKey(record.data() + field.Offset, field);
      const std::size_t cut = db::KeyFiles[fields[i]].KeyLength;
      if (keys[i].size() > cut) keys[i].resize(cut);
      if (files[i].unique && files[i].held.count(keys[i]) != 0) conflict = true;
    }
    if (conflict) {
      dropped.push_back(n);
      continue;
    }
    const std::int32_t entry = numbering == KeyNumbering::kAsInFile ? n : kept + 1;
    ++kept;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      FieldEntries& f = files[i];
      const auto offset = static_cast<std::uint32_t>(f.arena.size());
      f.arena.append(keys[i]);
      f.entries.push_back(PendingEntry{KeyPrefix(keys[i]), offset,
                                       static_cast<std::uint8_t>(keys[i].size()), entry});
      if (f.unique) f.held.insert(std::string_view(f.arena.data() + offset, keys[i].size()));
    }
  }
  PString key;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FieldEntries& f = files[i];
    f.held = {};
    // Byte order of the keys, as the index compares them (unsigned bytes, a
    // prefix first), equal keys in record order, which is also the order of
    // their entry numbers.
    const char* arena = f.arena.data();
    std::sort(f.entries.begin(), f.entries.end(),
              [arena](const PendingEntry& a, const PendingEntry& b) {
                // Equal prefixes: a zero pad byte may stand for a missing
                // byte, so the full comparison decides.
                if (a.prefix != b.prefix) return a.prefix < b.prefix;
                const int c =
                    std::memcmp(arena + a.offset, arena + b.offset, std::min(a.length, b.length));
                if (c != 0) return c < 0;
                if (a.length != b.length) return a.length < b.length;
                return a.entry < b.entry;
              });
    // Filled page by page: the tree inserting them in this order would give.
    db::IndexFile& index = db::KeyFiles[fields[i]];
    db::OrderedBuild build;
    for (const PendingEntry& e : f.entries) {
      key.assign(arena + e.offset, e.length);
      db::AppendOrdered(index, build, e.entry, key);
    }
    db::FinishOrderedBuild(index, build);
    f = FieldEntries{};
  }
  return dropped;
}

}  // namespace koru::workbench
