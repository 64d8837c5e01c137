#include "workbench/key_build.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <memory>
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

// Entries of every key file are gathered in the one reading of the records
// when they take at most this many bytes together; beyond it, the key files
// that take duplicates get their entries in a reading of their own each, so
// that a large file's rebuild holds the entries of one key file at a time.
constexpr std::size_t kOnePassBytes = std::size_t{16} << 20;
std::size_t gOnePassBytes = kOnePassBytes;

// One entry to be: its key, cut to its file's key length, as W words that
// order as the bytes do (big-endian, zero-padded; W is what the file's key
// length needs, up to four), for a file of long keys the place of the whole
// key in the arena, and the number it stands for. Sorting and filling read
// only the entries, one after another, and not the keys all over the arena.
template <std::size_t W, bool kLong>
struct PendingEntry {
  std::uint64_t words[W];
  std::int32_t entry;
  std::uint8_t length;
  std::uint32_t Offset() const { return 0; }
  void SetOffset(std::uint32_t) {}
};

template <std::size_t W>
struct PendingEntry<W, true> {
  std::uint64_t words[W];
  std::uint32_t offset;  // of the whole key in the arena, when longer than kInlineKey
  std::int32_t entry;
  std::uint8_t length;
  std::uint32_t Offset() const { return offset; }
  void SetOffset(std::uint32_t at) { offset = at; }
};

template <std::size_t W>
void PackKey(const char* key, std::size_t length, std::uint64_t* words) {
  std::uint8_t b[8 * W] = {};
  std::memcpy(b, key, std::min(length, 8 * W));
  for (std::size_t w = 0; w < W; ++w) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b[8 * w + i];
    words[w] = v;
  }
}

// The key of e into key (as long as the key).
template <typename Entry>
void UnpackKey(const Entry& e, const char* arena, char* key) {
  if (e.length > kInlineKey) {
    std::memcpy(key, arena + e.Offset(), e.length);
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

// The gathering of one key file's entries.
class KeyEntries {
 public:
  virtual ~KeyEntries() = default;
  // Bytes one entry takes.
  virtual std::size_t EntryBytes() const = 0;
  // Makes room for records entries (and, unique, the table of keys held).
  virtual void Prepare(std::size_t records) = 0;
  // Builds the key of record; for a unique file, true when a kept record
  // already holds it.
  virtual bool TakeKey(const std::uint8_t* record) = 0;
  // Adds the entry of the key last taken.
  virtual void Add(std::int32_t entry) = 0;
  // Sorts the entries and fills the key file with them; frees them.
  virtual void Fill() = 0;
  bool Unique() const { return unique_; }

 protected:
  KeyEntries(int field, bool unique) : field_(field), unique_(unique) {}
  int field_;
  bool unique_;
};

template <std::size_t W, bool kLong>
class KeyEntriesOf : public KeyEntries {
  using Entry = PendingEntry<W, kLong>;

 public:
  KeyEntriesOf(int field, bool unique) : KeyEntries(field, unique) {}

  std::size_t EntryBytes() const override { return sizeof(Entry); }

  void Prepare(std::size_t records) override {
    const db::IndexFile& index = db::Loaded.KeyFiles[field_];
    if (index.KeyLength > kInlineKey) arena_.reserve(records * index.KeyLength);
    entries_.reserve(records);
    if (unique_) {
      std::size_t slots = 16;
      while (slots < 2 * records) slots *= 2;
      held_.assign(slots, HeldSlot{});
    }
  }

  bool TakeKey(const std::uint8_t* record) override {
    const db::FieldDef& field = db::Loaded.FieldList[field_];
    length_ = std::min<std::size_t>(db::BuildKeyInto(record + field.Offset, field, key_),
                                    db::Loaded.KeyFiles[field_].KeyLength);
    if (!unique_) return false;
    hash_ = HashKey(key_, length_);
    slot_ = Slot();
    return held_[slot_].entry != 0;
  }

  void Add(std::int32_t entry) override {
    Entry& e = entries_.emplace_back();
    PackKey<W>(key_, length_, e.words);
    e.SetOffset(static_cast<std::uint32_t>(arena_.size()));
    e.length = static_cast<std::uint8_t>(length_);
    e.entry = entry;
    if (length_ > kInlineKey) arena_.append(key_, length_);
    if (unique_) {
      held_[slot_] = HeldSlot{static_cast<std::uint32_t>(entries_.size()),
                              static_cast<std::uint32_t>(hash_ >> 32)};
    }
  }

  void Fill() override {
    // Given back, not only emptied: the next file's entries take the room.
    held_ = std::vector<HeldSlot>();
    // Byte order of the keys, as the index compares them (unsigned bytes, a
    // prefix first), equal keys in record order, which is also the order of
    // their entry numbers.
    const char* arena = arena_.data();
    std::sort(entries_.begin(), entries_.end(), [arena](const Entry& a, const Entry& b) {
      for (std::size_t w = 0; w < W; ++w) {
        if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
      }
      // The bytes both keys have are equal as far as the words go;
      // a zero pad byte may stand for a missing byte, so the lengths
      // decide after the rest of two long keys.
      const std::size_t common = std::min(a.length, b.length);
      if (common > kInlineKey) {
        const int c = std::memcmp(arena + a.Offset() + kInlineKey, arena + b.Offset() + kInlineKey,
                                  common - kInlineKey);
        if (c != 0) return c < 0;
      }
      if (a.length != b.length) return a.length < b.length;
      return a.entry < b.entry;
    });
    // Filled page by page: the tree inserting them in this order would give.
    db::IndexFile& index = db::Loaded.KeyFiles[field_];
    db::OrderedBuild build;
    PString key;
    char bytes[kMaxPString];
    for (const Entry& e : entries_) {
      UnpackKey(e, arena, bytes);
      key.assign(bytes, e.length);
      db::AppendOrdered(index, build, e.entry, key);
    }
    db::FinishOrderedBuild(index, build);
    entries_ = std::vector<Entry>();
    arena_ = std::string();
  }

 private:
  // The slot of the held key equal to key_, or the free slot where it goes.
  std::size_t Slot() const {
    const std::size_t mask = held_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash_ >> 32);
    for (std::size_t s = hash_ & mask;; s = (s + 1) & mask) {
      const HeldSlot& h = held_[s];
      if (h.entry == 0) return s;
      if (h.tag == tag && Equal(entries_[h.entry - 1])) return s;
    }
  }

  // True when e's key is key_.
  bool Equal(const Entry& e) const {
    if (e.length != length_) return false;
    if (length_ > kInlineKey) return std::memcmp(arena_.data() + e.Offset(), key_, length_) == 0;
    char bytes[kInlineKey];
    UnpackKey(e, nullptr, bytes);
    return std::memcmp(bytes, key_, length_) == 0;
  }

  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<HeldSlot> held_;
  char key_[kMaxPString];
  std::size_t length_ = 0;
  std::uint64_t hash_ = 0;
  std::size_t slot_ = 0;  // Slot() of the key last looked up
};

// The gathering for field f's key file, with words enough for its key length
// (and, for keys longer than the words hold, their places in the arena).
std::unique_ptr<KeyEntries> EntriesFor(int f) {
  const db::IndexFile& index = db::Loaded.KeyFiles[f];
  const bool unique = !index.DuplicatesAllowed;
  if (index.KeyLength > kInlineKey) return std::make_unique<KeyEntriesOf<4, true>>(f, unique);
  switch ((index.KeyLength + 7) / 8) {
    case 0:
    case 1:
      return std::make_unique<KeyEntriesOf<1, false>>(f, unique);
    case 2:
      return std::make_unique<KeyEntriesOf<2, false>>(f, unique);
    case 3:
      return std::make_unique<KeyEntriesOf<3, false>>(f, unique);
    default:
      return std::make_unique<KeyEntriesOf<4, false>>(f, unique);
  }
}

}  // namespace

void SetKeyBuildOnePassBytesForTest(std::size_t bytes) {
  gOnePassBytes = bytes == 0 ? kOnePassBytes : bytes;
}

// The records are read once, in record order, and the drops decided there:
// a record is dropped when a key of a unique file is already held by a kept
// record, exactly as inserting it in record order would fail, and a dropped
// record leaves nothing behind for later records to collide with. Then each
// file gets its entries sorted by key (equal keys in record order) and is
// filled in that order page by page, each page written once. When the
// entries of every file would take more than gOnePassBytes, the files that
// take duplicates are left out of that reading and each gets a reading of
// its own afterwards, past the records dropped.
std::vector<std::int32_t> BuildKeyFile(db::RecordFile& source, const std::vector<int>& fields,
                                       KeyNumbering numbering, KeyBuildShow show) {
  assert(source.RecordLength == db::Loaded.DataRecordLength);
  std::vector<std::int32_t> dropped;
  // A record buffer of the largest record length, so that every field of
  // the loaded definition can be read from it.
  std::array<std::uint8_t, db::kRecordBufferBytes> record{};
  const std::int32_t last = db::FileLength(source) - 1;
  const auto records = static_cast<std::size_t>(std::max(last, 0));
  std::vector<std::unique_ptr<KeyEntries>> files;
  std::size_t allBytes = 0;
  for (int f : fields) {
    files.push_back(EntriesFor(f));
    allBytes += files.back()->EntryBytes() * records;
  }
  const bool onePass = allBytes <= gOnePassBytes;
  std::vector<KeyEntries*> first, later;
  for (auto& f : files) (onePass || f->Unique() ? first : later).push_back(f.get());

  for (KeyEntries* f : first) f->Prepare(records);
  std::int32_t kept = 0;
  for (std::int32_t n = 1; n <= last; ++n) {
    db::ReadRecord(source, n, record.data());
    if (!db::RecordInUse(record.data())) continue;
    if (show != nullptr) show(n, record.data());
    bool conflict = false;
    for (KeyEntries* f : first) conflict = f->TakeKey(record.data()) || conflict;
    if (conflict) {
      dropped.push_back(n);
      continue;
    }
    const std::int32_t entry = numbering == KeyNumbering::kAsInFile ? n : kept + 1;
    ++kept;
    for (KeyEntries* f : first) f->Add(entry);
  }
  for (KeyEntries* f : first) f->Fill();

  // Each other file: the records kept, read again, numbered as before.
  for (KeyEntries* f : later) {
    f->Prepare(records);
    std::size_t nextDropped = 0;
    std::int32_t count = 0;
    for (std::int32_t n = 1; n <= last; ++n) {
      db::ReadRecord(source, n, record.data());
      if (!db::RecordInUse(record.data())) continue;
      if (nextDropped < dropped.size() && dropped[nextDropped] == n) {
        ++nextDropped;
        continue;
      }
      f->TakeKey(record.data());
      f->Add(numbering == KeyNumbering::kAsInFile ? n : count + 1);
      ++count;
    }
    f->Fill();
  }
  return dropped;
}

}  // namespace koru::workbench
