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

// Keys up to this many bytes are held in their entry; longer ones in the
// field's key arena (the words then hold their first bytes).
constexpr std::size_t kInlineKey = 32;

// One entry to be: its key, cut to its file's key length, as four words
// that order as the bytes do (big-endian, zero-padded), the rest of a long
// key in the arena, and the number it stands for. Sorting and filling read
// only the entries, one after another, and not the keys all over the arena.
struct PendingEntry {
  std::uint64_t words[kInlineKey / 8];
  std::uint32_t offset;  // of the whole key in the arena, when longer than kInlineKey
  std::uint8_t length;
  std::int32_t entry;
};

void PackKey(const char* key, std::size_t length, std::uint64_t* words) {
  std::uint8_t b[kInlineKey] = {};
  std::memcpy(b, key, std::min(length, kInlineKey));
  for (std::size_t w = 0; w < kInlineKey / 8; ++w) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b[8 * w + i];
    words[w] = v;
  }
}

// The key of e into key (as long as the key).
void UnpackKey(const PendingEntry& e, const char* arena, char* key) {
  if (e.length > kInlineKey) {
    std::memcpy(key, arena + e.offset, e.length);
    return;
  }
  for (std::size_t i = 0; i < e.length; ++i) {
    key[i] = static_cast<char>(e.words[i / 8] >> (8 * (7 - i % 8)));
  }
}

std::uint64_t HashKey(const char* key, std::size_t length) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < length; ++i) {
    h = (h ^ static_cast<std::uint8_t>(key[i])) * 1099511628211ull;
  }
  return h ^ (h >> 29);
}

// A slot of the table of keys held: the entry's index + 1 (0 = free) and the
// high half of its key's hash, so that a probe touches the entry and its key
// only when the hashes agree.
struct HeldSlot {
  std::uint32_t entry = 0;
  std::uint32_t tag = 0;
};

// The entries of one key file, their keys side by side in one arena, and for
// a unique file the keys held so far: an open-addressed table, at most half
// full.
struct FieldEntries {
  std::string arena;
  std::vector<PendingEntry> entries;
  std::vector<HeldSlot> held;
  bool unique = false;
  char key[kMaxPString];
  std::size_t length = 0;
  std::uint64_t hash = 0;
  std::size_t slot = 0;  // Slot() of the key last looked up

  // The slot of the held key equal to key, or the free slot where it goes.
  std::size_t Slot() const {
    const std::size_t mask = held.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
      const HeldSlot& h = held[s];
      if (h.entry == 0) return s;
      if (h.tag == tag && Equal(entries[h.entry - 1])) return s;
    }
  }

  // True when e's key is key.
  bool Equal(const PendingEntry& e) const {
    if (e.length != length) return false;
    if (length > kInlineKey) return std::memcmp(arena.data() + e.offset, key, length) == 0;
    char bytes[kInlineKey];
    UnpackKey(e, nullptr, bytes);
    return std::memcmp(bytes, key, length) == 0;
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
    if (index.KeyLength > kInlineKey) files[i].arena.reserve(records * index.KeyLength);
    files[i].entries.reserve(records);
    if (files[i].unique) {
      std::size_t slots = 16;
      while (slots < 2 * records) slots *= 2;
      files[i].held.assign(slots, HeldSlot{});
    }
  }
  std::int32_t kept = 0;
  for (std::int32_t n = 1; n <= last; ++n) {
    db::ReadRecord(source, n, record.data());
    if (!db::RecordInUse(record.data())) continue;
    if (show != nullptr) show(n, record.data());
    bool conflict = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const db::FieldDef& field = db::FieldList[fields[i]];
      FieldEntries& f = files[i];
      f.length = std::min<std::size_t>(db::BuildKeyInto(record.data() + field.Offset, field, f.key),
                                       db::KeyFiles[fields[i]].KeyLength);
      if (f.unique) {
        f.hash = HashKey(f.key, f.length);
        f.slot = f.Slot();
        if (f.held[f.slot].entry != 0) conflict = true;
      }
    }
    if (conflict) {
      dropped.push_back(n);
      continue;
    }
    const std::int32_t entry = numbering == KeyNumbering::kAsInFile ? n : kept + 1;
    ++kept;
    for (FieldEntries& f : files) {
      PendingEntry& e = f.entries.emplace_back();
      PackKey(f.key, f.length, e.words);
      e.offset = static_cast<std::uint32_t>(f.arena.size());
      e.length = static_cast<std::uint8_t>(f.length);
      e.entry = entry;
      if (f.length > kInlineKey) f.arena.append(f.key, f.length);
      if (f.unique) {
        f.held[f.slot] = HeldSlot{static_cast<std::uint32_t>(f.entries.size()),
                                  static_cast<std::uint32_t>(f.hash >> 32)};
      }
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
                for (std::size_t w = 0; w < kInlineKey / 8; ++w) {
                  if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
                }
                // The bytes both keys have are equal as far as the words go;
                // a zero pad byte may stand for a missing byte, so the lengths
                // decide after the rest of two long keys.
                const std::size_t common = std::min(a.length, b.length);
                if (common > kInlineKey) {
                  const int c = std::memcmp(arena + a.offset + kInlineKey,
                                            arena + b.offset + kInlineKey, common - kInlineKey);
                  if (c != 0) return c < 0;
                }
                if (a.length != b.length) return a.length < b.length;
                return a.entry < b.entry;
              });
    // Filled page by page: the tree inserting them in this order would give.
    db::IndexFile& index = db::KeyFiles[fields[i]];
    db::OrderedBuild build;
    char bytes[kMaxPString];
    for (const PendingEntry& e : f.entries) {
      UnpackKey(e, arena, bytes);
      key.assign(bytes, e.length);
      db::AppendOrdered(index, build, e.entry, key);
    }
    db::FinishOrderedBuild(index, build);
    f = FieldEntries{};
  }
  return dropped;
}

}  // namespace koru::workbench
