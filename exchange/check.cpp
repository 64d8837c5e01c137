// Checking the databases' files: an independent reader of the record file
// and key file formats (dbengine/record_file.h, dbengine/index_file.h).
//
// The data file is read front to back in large pieces, once; each key file
// is read whole into memory and its tree walked there, which gives for every
// record number the entry that points to it. The pass over the data file
// then checks each record in use against those entries with the key it
// builds, so the work grows with the files, not with a search per record.
#include "exchange/check.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ostream>

#include "accounting/standard_entries.h"
#include "dbengine/catalogue.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "dbengine/replacement.h"
#include "platform/cp437.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/stored_files.h"
#include "screen/messages.h"

namespace koru::exchange {
namespace {

using dbengine::FieldDef;

// Bytes of the data file read at a time.
constexpr std::size_t kDataChunkBytes = 4u << 20;

std::int32_t Int32At(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Uint16At(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// "1 page", "2 pages".
std::string Counted(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string PathOf(const std::string& dir, const std::string& name) {
  return dir.empty() || dir == "." ? name : dir + "/" + name;
}

// The text of the pending file error.
std::string PendingErrorText() {
  const int code = dbengine::TakePendingError();
  return code == 0 ? std::string("read error") : std::string(screen::ErrorText(code));
}

// A key as it is shown in a fault: between quotes, in UTF-8, without the
// blanks that pad it.
std::string ShownKey(const std::uint8_t* key) {
  std::string_view text(reinterpret_cast<const char*>(key + 1), key[0]);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return "\"" + platform::Cp437ToUtf8(text) + "\"";
}

// The faults of one database.
class FaultList {
 public:
  explicit FaultList(DatabaseCheck& check) : check_(check) {}
  void Add(const std::string& file, const std::string& what) {
    ++check_.faultCount;
    if (check_.faults.size() < static_cast<std::size_t>(kFaultsListed)) {
      check_.faults.push_back(file + ": " + what);
    }
  }

 private:
  DatabaseCheck& check_;
};

// Reads the whole file path; false, with the reason in *error, when it
// cannot be read. *missing is set when it does not exist.
bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* error,
               bool* missing) {
  *missing = !platform::PathExists(path);
  if (*missing) return false;
  platform::FileHandle file;
  if (!platform::FileOpen(file, path, platform::OpenMode::kRead)) {
    *error = PendingErrorText();
    return false;
  }
  const std::int64_t size = platform::FileSize(file);
  bool ok = size >= 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    ok = platform::FileReadAt(file, 0, bytes.data(), bytes.size(), &got) && got == bytes.size();
  }
  if (!ok) *error = PendingErrorText();
  platform::FileClose(file);
  return ok;
}

// ---------------------------------------------------------------------------
// Free chains (data files and key files alike)

// Follows a free chain of a file of `records` records (header included) from
// head, with links given by linkOf; marks the records on it in onChain.
// Names each fault against `file`.
template <typename LinkOf>
void WalkFreeChain(const std::string& file, std::int32_t records, std::int32_t head,
                   std::int32_t count, LinkOf linkOf, std::vector<std::uint8_t>& onChain,
                   FaultList& faults) {
  if (count < 0 || count > records - 1) {
    faults.Add(file, "header: free count " + std::to_string(count) + " for " +
                         std::to_string(records - 1) + " records");
  }
  std::int32_t n = head;
  std::int32_t from = 0;  // the record whose link led to n; 0 = the header
  std::int64_t steps = 0;
  while (n != -1) {
    const std::string where = from == 0 ? "header" : "record " + std::to_string(from);
    if (n < 1 || n >= records) {
      faults.Add(
          file, where + ": free chain links to record " + std::to_string(n) + ", outside the file");
      return;
    }
    if (onChain[static_cast<std::size_t>(n)]) {
      faults.Add(file, where + ": free chain loops back to record " + std::to_string(n));
      return;
    }
    onChain[static_cast<std::size_t>(n)] = 1;
    ++steps;
    from = n;
    n = linkOf(n);
  }
  if (steps != count) {
    faults.Add(file, "free chain holds " + std::to_string(steps) + " records, the header says " +
                         std::to_string(count));
  }
}

// ---------------------------------------------------------------------------
// Key files

// One key field's file, read and walked.
struct KeyCheck {
  int field = 0;                             // field number
  const FieldDef* def = nullptr;             // its definition
  std::string name;                          // "BASE.Knn"
  bool usable = false;                       // the tree was walked: entries below can be trusted
  std::vector<std::uint8_t> bytes;           // the whole file
  std::vector<const std::uint8_t*> entryOf;  // [n]: key (length byte first) of record n's entry
};

// The deepest tree a file of `pages` records can hold (as the engine bounds
// its descents): the root has at least one entry, every other inner page at
// least kOrder.
int MaxDepth(std::int32_t pageRecords) {
  std::int64_t pages = pageRecords - 1;
  std::int64_t total = 1;
  std::int64_t level = 2;
  int depth = 1;
  while (total + level <= pages) {
    total += level;
    level *= dbengine::kOrder + 1;
    ++depth;
  }
  return depth;
}

const char* PageFaultText(dbengine::PageFault fault) {
  switch (fault) {
    case dbengine::PageFault::kCount:
      return "entry count above 16";
    case dbengine::PageFault::kKeyLength:
      return "a key longer than the key length";
    case dbengine::PageFault::kChild:
      return "a child page outside the file";
    case dbengine::PageFault::kMixedChildren:
      return "some entries with a child page and some without";
    case dbengine::PageFault::kNone:
      break;
  }
  return "";
}

// The walk of one key file's tree in key order.
struct TreeWalk {
  KeyCheck& key;
  FaultList& faults;
  std::int32_t pageCount;    // records of the key file, header included
  std::int32_t dataRecords;  // records of the data file, header included
  int pageLength;            // bytes of a page record
  int maxDepth;
  std::vector<std::uint8_t>& pageState;  // 0 not seen, 1 free, 2 in the tree
  int leafDepth = 0;                     // depth of the first leaf met
  const std::uint8_t* previousKey = nullptr;
  std::int32_t previousRecord = 0;

  // Compares (a, an) with (b, bn) as the key file orders its entries.
  int Compare(const std::uint8_t* a, std::int32_t an, const std::uint8_t* b,
              std::int32_t bn) const {
    const int c = std::memcmp(a + 1, b + 1, std::min(a[0], b[0]));
    if (c != 0) return c;
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    if (key.def->KeyKind != dbengine::kDuplicateKey) return 0;
    const auto ua = static_cast<std::uint32_t>(an);
    const auto ub = static_cast<std::uint32_t>(bn);
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
  }

  void Entry(std::int32_t page, const std::uint8_t* slot) {
    const std::int32_t n = Int32At(slot);
    const std::uint8_t* k = slot + 8;
    const std::string where = "page " + std::to_string(page) + ": entry " + ShownKey(k);
    if (previousKey != nullptr) {
      const int order = Compare(previousKey, previousRecord, k, n);
      if (order == 0) {
        faults.Add(key.name, where + ": the key appears twice in a unique key file");
      } else if (order > 0) {
        faults.Add(key.name, where + " (record " + std::to_string(n) + "): out of key order");
      }
    }
    previousKey = k;
    previousRecord = n;
    if (n < 1 || n >= dataRecords) {
      faults.Add(key.name,
                 where + ": points to record " + std::to_string(n) + ", outside the data file");
      return;
    }
    const std::uint8_t*& entry = key.entryOf[static_cast<std::size_t>(n)];
    if (entry != nullptr) {
      faults.Add(key.name, where + ": a second entry for record " + std::to_string(n));
      return;
    }
    entry = k;
  }

  void Visit(std::int32_t p, int depth) {
    const std::string where = "page " + std::to_string(p);
    if (depth > maxDepth) {
      faults.Add(key.name, where + ": the tree is deeper than the file can hold");
      return;
    }
    std::uint8_t& state = pageState[static_cast<std::size_t>(p)];
    if (state == 1) {
      faults.Add(key.name, where + ": in the tree and on the free chain");
      return;
    }
    if (state == 2) {
      faults.Add(key.name, where + ": reached twice in the tree");
      return;
    }
    state = 2;
    const std::uint8_t* record = key.bytes.data() + static_cast<std::size_t>(p) * pageLength;
    dbengine::IndexPage page;
    const dbengine::PageFault fault =
        dbengine::UnpackIndexPage(record, key.def->Width, pageCount, page);
    if (fault != dbengine::PageFault::kNone) {
      faults.Add(key.name, where + ": " + PageFaultText(fault));
      return;
    }
    const int least = depth == 1 ? 1 : dbengine::kOrder;
    if (page.Count < least) {
      faults.Add(key.name, where + ": " + std::to_string(page.Count) + " entries, fewer than " +
                               std::to_string(least));
    }
    const bool leaf = page.LeftChild == 0;
    if (leaf) {
      if (leafDepth == 0) leafDepth = depth;
      if (depth != leafDepth) {
        faults.Add(key.name, where + ": a leaf at depth " + std::to_string(depth) +
                                 ", others at depth " + std::to_string(leafDepth));
      }
    } else {
      Visit(page.LeftChild, depth + 1);
    }
    const int slotSize = dbengine::SlotSize(key.def->Width);
    for (int i = 0; i < page.Count; ++i) {
      Entry(p, record + dbengine::kPageHeaderSize + i * slotSize);
      if (!leaf) Visit(page.Entries[i].RightChild, depth + 1);
    }
  }
};

// Reads and walks the key file of key.field; fills key.entryOf.
void CheckKeyFile(const std::string& dir, std::int32_t dataRecords, KeyCheck& key,
                  FaultList& faults) {
  std::string error;
  bool missing = false;
  if (!ReadWhole(PathOf(dir, key.name), key.bytes, &error, &missing)) {
    faults.Add(key.name, missing ? "missing" : "cannot be read: " + error);
    return;
  }
  const int K = key.def->Width;
  if (K < 1 || K > dbengine::kMaxKeyLen) {
    faults.Add(key.name, "the definition gives a key length of " + std::to_string(K));
    return;
  }
  const int pageLength = dbengine::PageRecordLength(K);
  const std::size_t size = key.bytes.size();
  if (size < static_cast<std::size_t>(dbengine::kRecordHeaderSize)) {
    faults.Add(key.name, "shorter than its header (" + std::to_string(size) + " bytes)");
    return;
  }
  const std::uint8_t* header = key.bytes.data();
  const int stored = Uint16At(header + 12);
  if (stored != pageLength) {
    faults.Add(key.name, "header: page size " + std::to_string(stored) + ", the key length " +
                             std::to_string(K) + " needs " + std::to_string(pageLength));
    return;
  }
  if (size % static_cast<std::size_t>(pageLength) != 0) {
    faults.Add(key.name,
               Counted(static_cast<std::int64_t>(size % static_cast<std::size_t>(pageLength)),
                       "byte", "bytes") +
                   " after the last whole page");
  }
  const std::size_t pages = size / static_cast<std::size_t>(pageLength);
  if (pages < 1 || pages > static_cast<std::size_t>(INT32_MAX)) {
    faults.Add(key.name, "shorter than its header page");
    return;
  }
  const auto pageCount = static_cast<std::int32_t>(pages);
  std::vector<std::uint8_t> pageState(pages, 0);
  {
    std::vector<std::uint8_t> onChain(pages, 0);
    WalkFreeChain(
        key.name, pageCount, Int32At(header), Int32At(header + 4),
        [&](std::int32_t p) {
          return Int32At(key.bytes.data() + static_cast<std::size_t>(p) * pageLength);
        },
        onChain, faults);
    for (std::size_t p = 0; p < pages; ++p) pageState[p] = onChain[p];
  }
  key.entryOf.assign(static_cast<std::size_t>(std::max(dataRecords, 1)), nullptr);
  const std::int32_t root = Int32At(header + 8);
  if (root != 0 && (root < 1 || root >= pageCount)) {
    faults.Add(key.name, "header: root page " + std::to_string(root) + ", outside the file");
    return;
  }
  TreeWalk walk{key, faults, pageCount, dataRecords, pageLength, MaxDepth(pageCount), pageState};
  if (root != 0) walk.Visit(root, 1);
  std::int64_t lost = 0;
  std::int32_t firstLost = 0;
  for (std::int32_t p = 1; p < pageCount; ++p) {
    if (pageState[static_cast<std::size_t>(p)] == 0) {
      if (lost++ == 0) firstLost = p;
    }
  }
  if (lost > 0) {
    faults.Add(key.name, Counted(lost, "page", "pages") + " neither in the tree nor free (page " +
                             std::to_string(firstLost) + (lost > 1 ? " and more)" : ")"));
  }
  key.usable = true;
}

// ---------------------------------------------------------------------------
// The data file

// Checks the data file and the records against the keys.
void CheckDataFile(const std::string& dir, const std::string& base,
                   const dbengine::DefinitionImage& definition, DatabaseCheck& check,
                   FaultList& faults) {
  const std::string name = base + ".DB";
  platform::FileHandle file;
  if (!platform::FileOpen(file, PathOf(dir, name), platform::OpenMode::kRead)) {
    faults.Add(name, "cannot be read: " + PendingErrorText());
    return;
  }
  struct Closer {
    platform::FileHandle& f;
    ~Closer() { platform::FileClose(f); }
  } closer{file};
  const std::int64_t size = platform::FileSize(file);
  std::uint8_t header[dbengine::kRecordHeaderSize] = {};
  std::size_t got = 0;
  if (size < 0 || !platform::FileReadAt(file, 0, header, sizeof header, &got)) {
    faults.Add(name, "cannot be read: " + PendingErrorText());
    return;
  }
  if (got < sizeof header) {
    faults.Add(name, "shorter than its header (" + std::to_string(size) + " bytes)");
    return;
  }
  const int L = definition.recordLength;
  const int stored = Uint16At(header + 12);
  if (stored != L) {
    faults.Add(name, "header: record length " + std::to_string(stored) + ", the definition gives " +
                         std::to_string(L));
    return;
  }
  if (size % L != 0) {
    faults.Add(name, Counted(size % L, "byte", "bytes") + " after the last whole record");
  }
  if (size / L < 1 || size / L > INT32_MAX) {
    faults.Add(name, "shorter than its header record");
    return;
  }
  const auto records = static_cast<std::int32_t>(size / L);

  // The key files first: the pass over the records compares with them.
  std::vector<KeyCheck> keys;
  for (int f = 1; f <= definition.fieldCount; ++f) {
    const FieldDef& def = definition.fields[static_cast<std::size_t>(f - 1)];
    if (def.KeyKind != dbengine::kDuplicateKey && def.KeyKind != dbengine::kUniqueKey) continue;
    KeyCheck& key = keys.emplace_back();
    key.field = f;
    key.def = &def;
    key.name = dbengine::DatabaseFileName(base, dbengine::DatabaseFile::kKey, f);
  }
  for (KeyCheck& key : keys) CheckKeyFile(dir, records, key, faults);

  // One pass over the records: which are in use, the links of the others,
  // and each record in use against its entries.
  std::vector<std::uint8_t> inUse(static_cast<std::size_t>(records), 0);
  std::vector<std::int32_t> links(static_cast<std::size_t>(records), 0);
  const std::size_t perChunk = std::max<std::size_t>(1, kDataChunkBytes / L);
  std::vector<std::uint8_t> chunk(perChunk * L);
  char built[kMaxPString + 1];
  for (std::int32_t first = 1; first < records;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(perChunk, records - first));
    const std::size_t want = static_cast<std::size_t>(count) * L;
    if (!platform::FileReadAt(file, static_cast<std::int64_t>(first) * L, chunk.data(), want,
                              &got) ||
        got < want) {
      faults.Add(name, "record " + std::to_string(first + got / L) +
                           " cannot be read: " + PendingErrorText());
      return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t n = first + i;
      const std::uint8_t* record = chunk.data() + static_cast<std::size_t>(i) * L;
      if (!dbengine::RecordInUse(record)) {
        links[static_cast<std::size_t>(n)] = Int32At(record);
        for (const KeyCheck& key : keys) {
          if (key.usable && key.entryOf[static_cast<std::size_t>(n)] != nullptr) {
            faults.Add(key.name, "entry " + ShownKey(key.entryOf[static_cast<std::size_t>(n)]) +
                                     " points to free record " + std::to_string(n));
          }
        }
        continue;
      }
      inUse[static_cast<std::size_t>(n)] = 1;
      ++check.records;
      for (const KeyCheck& key : keys) {
        if (!key.usable) continue;
        const std::uint8_t* entry = key.entryOf[static_cast<std::size_t>(n)];
        if (entry == nullptr) {
          faults.Add(key.name, "no entry for record " + std::to_string(n));
          continue;
        }
        const std::size_t length = std::min<std::size_t>(
            dbengine::BuildKeyInto(record + key.def->Offset, *key.def, built + 1), key.def->Width);
        if (entry[0] != length || std::memcmp(entry + 1, built + 1, length) != 0) {
          built[0] = static_cast<char>(length);
          faults.Add(key.name, "entry " + ShownKey(entry) + " for record " + std::to_string(n) +
                                   ", which gives the key " +
                                   ShownKey(reinterpret_cast<const std::uint8_t*>(built)));
        }
      }
    }
    first += count;
  }

  std::vector<std::uint8_t> onChain(static_cast<std::size_t>(records), 0);
  WalkFreeChain(
      name, records, Int32At(header), Int32At(header + 4),
      [&](std::int32_t n) { return links[static_cast<std::size_t>(n)]; }, onChain, faults);
  for (std::int32_t n = 1; n < records; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (inUse[i] && onChain[i]) {
      faults.Add(name, "record " + std::to_string(n) + ": in use and on the free chain");
    } else if (!inUse[i] && !onChain[i]) {
      faults.Add(name, "record " + std::to_string(n) + ": neither in use nor on the free chain");
    }
  }
}

}  // namespace

DatabaseCheck CheckDatabaseFiles(const std::string& dir, int database) {
  DatabaseCheck check;
  check.database = database;
  const std::string base = dbengine::CatalogueOf(database).base;
  FaultList faults(check);
  if (!platform::PathExists(PathOf(dir, base + ".DB"))) {
    check.outcome = CheckOutcome::kNotCreated;
    return check;
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool missing = false;
  const std::string definitionName = base + ".DBD";
  dbengine::DefinitionImage definition;
  if (!ReadWhole(PathOf(dir, definitionName), bytes, &error, &missing)) {
    faults.Add(definitionName, missing ? "missing" : "cannot be read: " + error);
  } else if (dbengine::ParseDefinition(bytes.data(), bytes.size(), definition) !=
                 dbengine::DefinitionStatus::kOk ||
             definition.recordLength < dbengine::kMinRecordSize ||
             definition.recordLength > dbengine::kMaxDataRecSize) {
    faults.Add(definitionName, "not a definition the program can load");
  } else {
    CheckDataFile(dir, base, definition, check, faults);
  }
  check.outcome = check.faultCount == 0 ? CheckOutcome::kSound : CheckOutcome::kDamaged;
  return check;
}

void PrintCheck(const DatabaseCheck& check, std::ostream& out) {
  const std::string base = dbengine::CatalogueOf(check.database).base;
  switch (check.outcome) {
    case CheckOutcome::kNotCreated:
      out << base << ": not created\n";
      return;
    case CheckOutcome::kSound:
      out << base << ": ok (" << check.records
          << (check.records == 1 ? " record)\n" : " records)\n");
      return;
    case CheckOutcome::kDamaged:
      break;
  }
  for (const std::string& fault : check.faults) out << base << ": " << fault << '\n';
  const std::int64_t more = check.faultCount - static_cast<std::int64_t>(check.faults.size());
  if (more > 0) out << base << ": ... " << more << " more\n";
  out << base << ": " << check.faultCount << (check.faultCount == 1 ? " fault\n" : " faults\n");
}

bool FinishInterruptedWork(int database, std::ostream& out, std::ostream& err) {
  const std::string base = dbengine::CatalogueOf(database).base;
  assert(!DatabaseFilesPresent(database) ||
         platform::HoldsLock(dbengine::DatabaseFileName(base, dbengine::DatabaseFile::kLock)));
  const std::string marker = dbengine::ReplacementMarkerName(base);
  if (platform::PathExists(marker)) {
    if (!dbengine::FinishReplacement(base)) {
      err << "koru: " << base
          << ": cannot finish the repair that was stopped: " << PendingErrorText() << '\n';
      return false;
    }
    // A repair's new files that failed the open's checks stay where they
    // were built, and the database keeps its old files.
    const std::string built = dbengine::ReplacementFileName(base, dbengine::DatabaseFile::kData);
    if (platform::PathExists(built)) {
      out << base << ": kept the old files; the new files of the repair that was stopped ("
          << marker << ") are damaged and were left as " << built << '\n';
    } else {
      out << base << ": finished the repair that was stopped (" << marker << ")\n";
    }
  }
  const std::string journal = base + ".JNL";
  if (!platform::PathExists(journal)) return true;
  // The stored open of any file of the database applies its journal; closing
  // it again syncs the files and deletes the journal.
  platform::FileHandle file;
  const std::string data = base + ".DB";
  // (A journal may also be all that is left of a creation: the open then
  // fails for want of the data file, once the journal has been applied.)
  if (platform::StoredFileOpen(file, data, 1)) platform::FileClose(file);
  if (platform::PathExists(journal)) {
    err << "koru: " << base << ": cannot apply the journal " << journal << ": "
        << PendingErrorText() << '\n';
    return false;
  }
  dbengine::TakePendingError();
  out << base << ": applied the journal left by an interrupted run (" << journal << ")\n";
  return true;
}

bool DatabaseFilesPresent(int database) {
  const std::string base = dbengine::CatalogueOf(database).base;
  return platform::PathExists(base + ".DB") || platform::PathExists(base + ".JNL") ||
         platform::PathExists(dbengine::ReplacementMarkerName(base));
}

bool ClaimDatabase(int database, HeldFiles& held, std::ostream& err) {
  const std::string base = dbengine::CatalogueOf(database).base;
  switch (held.databases[database - 1].Claim(base)) {
    case platform::LockResult::kLocked:
      return true;
    case platform::LockResult::kInUse:
      err << "koru: " << dbengine::InUseMessage(base) << '\n';
      return false;
    case platform::LockResult::kFailed:
      break;
  }
  err << "koru: " << platform::LockFileFor(base + ".DB") << ": " << PendingErrorText() << '\n';
  return false;
}

bool ClaimAll(bool everyOne, HeldFiles& held, std::ostream& err) {
  for (int d = 1; d <= dbengine::kDatabaseCount; ++d) {
    if ((everyOne || DatabaseFilesPresent(d)) && !ClaimDatabase(d, held, err)) return false;
  }
  const std::string entries = platform::LockFileFor(accounting::kStandardEntriesFile);
  switch (held.standardEntries.LockWaiting(entries, accounting::kStandardEntriesWaitMs)) {
    case platform::LockResult::kLocked:
      return true;
    case platform::LockResult::kInUse:
      err << "koru: " << accounting::kStandardEntriesFile
          << " is in use by another copy of the program\n";
      return false;
    case platform::LockResult::kFailed:
      break;
  }
  err << "koru: " << entries << ": " << PendingErrorText() << '\n';
  return false;
}

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<int> databases = options.databases;
  if (databases.empty()) {
    for (int d = 1; d <= dbengine::kDatabaseCount; ++d) databases.push_back(d);
  }
  int exitCode = 0;
  for (int database : databases) {
    // A database without files is not created; there is nothing to hold.
    HeldFiles held;
    if (DatabaseFilesPresent(database) && !ClaimDatabase(database, held, err)) {
      exitCode = 1;
      continue;
    }
    if (!FinishInterruptedWork(database, out, err)) {
      exitCode = 1;
      continue;
    }
    const DatabaseCheck check = CheckDatabaseFiles(".", database);
    PrintCheck(check, out);
    if (check.outcome == CheckOutcome::kDamaged) exitCode = 1;
  }
  return exitCode;
}

}  // namespace koru::exchange
