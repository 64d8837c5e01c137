#include "workbench/key_build.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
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
  std::uint64_t prefix;  // key bytes 0-7, big-endian, zero-padded
  std::uint64_t next;    // key bytes 8-15 the same way
  std::uint32_t offset;
  std::uint8_t length;
  std::int32_t entry;
};

// Eight key bytes from `from` as a number that orders as the bytes do.
std::uint64_t KeyPrefix(const char* key, std::size_t length, std::size_t from) {
  std::uint8_t b[8] = {};
  if (length > from) std::memcpy(b, key + from, std::min<std::size_t>(8, length - from));
  std::uint64_t v = 0;
  for (const std::uint8_t c : b) v = v << 8 | c;
  return v;
}

std::uint64_t HashKey(const char* key, std::size_t length) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < length; ++i) {
    h = (h ^ static_cast<std::uint8_t>(key[i])) * 1099511628211ull;
  }
  return h ^ (h >> 29);
}

// The entries of one key file, their keys side by side in one arena, and for
// a unique file the keys held so far: an open-addressed table of entry
// indexes + 1 (0 = free), at most half full.
struct FieldEntries {
  std::string arena;
  std::vector<PendingEntry> entries;
  std::vector<std::uint32_t> held;
  bool unique = false;
  char key[kMaxPString];
  std::size_t length = 0;
  std::uint64_t hash = 0;

  // The slot of the held key equal to key, or the free slot where it goes.
  std::size_t Slot() const {
    const std::size_t mask = held.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
      const std::uint32_t h = held[s];
      if (h == 0) return s;
      const PendingEntry& e = entries[h - 1];
      if (e.length == length && std::memcmp(arena.data() + e.offset, key, length) == 0) return s;
    }
  }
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
  const auto records = static_cast<std::size_t>(std::max(last, 0));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const db::IndexFile& index = db::KeyFiles[fields[i]];
    files[i].unique = !index.DuplicatesAllowed;
    files[i].arena.reserve(records * index.KeyLength);
    files[i].entries.reserve(records);
    if (files[i].unique) {
      std::size_t slots = 16;
      while (slots < 2 * records) slots *= 2;
      files[i].held.assign(slots, 0);
    }
  }
  std::int32_t kept = 0;
  for (std::int32_t n = 1; n <= last; ++n) {
    db::ReadRecord(source, n, record.data());
    if (!InUse(record.data())) continue;
    if (show != nullptr) show(n, record.data());
    bool conflict = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const db::FieldDef& field = db::FieldList[fields[i]];
      FieldEntries& f = files[i];
      f.length = std::min<std::size_t>(db::BuildKeyInto(record.data() + field.Offset, field, f.key),
                                       db::KeyFiles[fields[i]].KeyLength);
      if (f.unique) {
        f.hash = HashKey(f.key, f.length);
        if (f.held[f.Slot()] != 0) conflict = true;
      }
    }
    if (conflict) {
      dropped.push_back(n);
      continue;
    }
    const std::int32_t entry = numbering == KeyNumbering::kAsInFile ? n : kept + 1;
    ++kept;
    for (FieldEntries& f : files) {
      const auto offset = static_cast<std::uint32_t>(f.arena.size());
      f.arena.append(f.key, f.length);
      f.entries.push_back(PendingEntry{KeyPrefix(f.key, f.length, 0), KeyPrefix(f.key, f.length, 8),
                                       offset, static_cast<std::uint8_t>(f.length), entry});
      if (f.unique) f.held[f.Slot()] = static_cast<std::uint32_t>(f.entries.size());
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
                if (a.next != b.next) return a.next < b.next;
                // The first 16 bytes both keys have are equal.
                const std::size_t common = std::min(a.length, b.length);
                const std::size_t from = std::min<std::size_t>(common, 16);
                const int c =
                    std::memcmp(arena + a.offset + from, arena + b.offset + from, common - from);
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
