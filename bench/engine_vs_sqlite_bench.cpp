// The storage engine against SQLite on a phonebook workload.
//
// Records of 271 bytes (status word, name, address, city, state, zip, phone,
// notes) with two keys: the 30-character name (duplicates allowed) and the
// 10-character zip (unique), built from a fixed seed, keys made as the
// program makes them (BuildKey of two text fields). For N = 10,000 and
// 100,000 (or the sizes given as arguments, e.g. 1000000) six phases run on
// both sides, one after the other within each run:
//
//   bulk_load          N records with both keys; engine: one flush at the end,
//                      one commit; SQLite: one transaction, default durability
//   interactive_store  1,000 more records, each durable before the next;
//                      engine: one update per record as the program stores
//                      it (add, insert keys, flush data and key files, commit);
//                      SQLite: one transaction per record, synchronous=FULL
//   lookup             10,000 random exact look-ups by name, reading the record
//   scan               every record in name order
//   delete_readd       10 % of the records deleted at random, then added again
//   rebuild            both key files rebuilt from the data file through the
//                      program's BuildKeyFile, one update; SQLite: the two indexes
//                      dropped and created again in one transaction
//   find_partial       the DATABASE menu's Find, Partial match on the name, for a
//                      text no record holds, run by the workbench on the headless
//                      console (every record examined and shown on the form);
//                      SQLite: SELECT * ... WHERE name LIKE '%text%'
//   fixup              the whole fixup of the database after 10 % of its
//                      records were deleted; SQLite: VACUUM, then REINDEX
// The last two also print the share of their time spent drawing the form
// and the status line: runs on copies of the files with the definition as
// it is, against runs with a definition whose fields stand on no screen and
// no status line.
//
// One more phase, posting, runs once at the end with N = 10,000 (or
// "posting=N"; the argument "posting" alone runs only this phase):
// general-ledger transactions of three lines over a chart of 100 accounts,
// posted by the accounting code (New Transactions) on the headless console.
// Each posting step opens and closes its database; the whole run (the lines
// of every transaction in the accounts and their posted flags) is one
// commit across both databases. SQLite does the same work durably with
// synchronous=FULL, adding each line to its account's month and marking the
// entry posted: the reference commits one SQL transaction per ledger
// transaction, and a second line compares with one SQL transaction per run. The ledger grows in ten
// chunks, each posted by both sides in turn; the phase prints its total times, the spread of the
// chunks' ratios and the fdatasync calls per posted transaction.
//
// Every size runs --runs=R times (default 5). Each phase prints the medians
//   phase <name> n=<N>: engine <s> s, sqlite <s> s, ratio <engine/sqlite>
// where the ratio is the median of the per-run ratios (each run's two sides
// measured back to back), then the spread of the runs and the engine's disk
// operations per operation of the phase (last run). Each size ends with the
// fdatasync calls per interactive store, the peak memory and the file sizes.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "accounting/posting.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/layouts.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"
#include "platform/stored_files.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/real48.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "shell/wiring.h"
#include "workbench/find.h"
#include "workbench/fixup.h"
#include "workbench/key_build.h"
#include "workbench/navigation.h"

namespace db = koru::dbengine;
namespace platform = koru::platform;
using koru::KeySet;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The workload

// A phonebook record; text fields as length byte + characters, as the
// database layer stores them.
//   OFFSET SIZE
//   0      4    status word (0 = in use)
//   4      31   Name (30)
//   35     41   Address (40)
//   76     26   City (25)
//   102    3    State (2)
//   105    11   Zip (10)
//   116    15   Phone (14)
//   131    140  Notes (139)
constexpr int kRecordLength = 271;
constexpr int kNameOffset = 4, kNameLen = 30;
constexpr int kAddressOffset = 35, kAddressLen = 40;
constexpr int kCityOffset = 76, kCityLen = 25;
constexpr int kStateOffset = 102, kStateLen = 2;
constexpr int kZipOffset = 105, kZipLen = 10;
constexpr int kPhoneOffset = 116, kPhoneLen = 14;
constexpr int kNotesOffset = 131, kNotesLen = 139;

struct Person {
  std::string name, address, city, state, zip, phone, notes;
};

const char* const kLastNames[] = {"SMITH",   "JOHNSON",  "WILLIAMS", "BROWN",  "JONES",
                                  "GARCIA",  "MILLER",   "DAVIS",    "MARTIN", "LOPEZ",
                                  "WILSON",  "ANDERSON", "TAYLOR",   "THOMAS", "MOORE",
                                  "JACKSON", "WHITE",    "HARRIS",   "CLARK",  "LEWIS"};
const char* const kFirstNames[] = {"ANN",   "BOB",  "CARL",  "DORA",  "EVA",  "FRED",
                                   "GRACE", "HANK", "IRIS",  "JACK",  "KATE", "LEO",
                                   "MARY",  "NED",  "OLGA",  "PAUL",  "RUTH", "SAM",
                                   "TINA",  "VIC",  "WANDA", "XAVER", "YVES", "ZOE"};

std::string Letters(std::mt19937_64& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + rng() % 26);
  return s;
}

// N people; names repeat (about three records per name), zips are unique.
std::vector<Person> MakePeople(int n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Person> people;
  people.reserve(static_cast<std::size_t>(n));
  const int distinctNames = std::max(1, n / 3);
  for (int i = 0; i < n; ++i) {
    Person p;
    std::uint64_t nameNumber = rng() % static_cast<std::uint64_t>(distinctNames);
    std::ostringstream name;
    name << kLastNames[nameNumber % 20] << ", " << kFirstNames[(nameNumber / 20) % 24] << " "
         << static_cast<char>('A' + (nameNumber / 480) % 26) << " "
         << static_cast<char>('A' + (nameNumber / 12480) % 26);
    p.name = name.str().substr(0, kNameLen);
    p.address = std::to_string(rng() % 9999 + 1) + " " + Letters(rng, 8) + " STREET";
    p.city = Letters(rng, 10);
    p.state = Letters(rng, 2);
    // A permutation of 0..n-1 by a multiplier coprime to 10^9: unique zips.
    std::uint64_t z = (static_cast<std::uint64_t>(i) * 7919u + 12345u) % 1000000000u;
    std::ostringstream zip;
    zip << std::setw(5) << std::setfill('0') << z / 10000 << "-" << std::setw(4)
        << std::setfill('0') << z % 10000;
    p.zip = zip.str();
    std::ostringstream phone;
    phone << "(" << 200 + rng() % 800 << ") 555-" << 1000 + rng() % 9000;
    p.phone = phone.str();
    p.notes = Letters(rng, 60 + static_cast<int>(rng() % 60));
    people.push_back(std::move(p));
  }
  return people;
}

void PutText(std::uint8_t* record, int offset, int max, const std::string& text) {
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(max));
  record[offset] = static_cast<std::uint8_t>(n);
  std::memcpy(record + offset + 1, text.data(), n);
}

std::string GetText(const std::uint8_t* record, int offset, int max) {
  int n = std::min<int>(record[offset], max);
  return std::string(reinterpret_cast<const char*>(record + offset + 1),
                     static_cast<std::size_t>(n));
}

void EncodeRecord(const Person& p, std::uint8_t* record) {
  std::memset(record, 0, kRecordLength);
  PutText(record, kNameOffset, kNameLen, p.name);
  PutText(record, kAddressOffset, kAddressLen, p.address);
  PutText(record, kCityOffset, kCityLen, p.city);
  PutText(record, kStateOffset, kStateLen, p.state);
  PutText(record, kZipOffset, kZipLen, p.zip);
  PutText(record, kPhoneOffset, kPhoneLen, p.phone);
  PutText(record, kNotesOffset, kNotesLen, p.notes);
}

// A check sum over what was read, so neither side can skip the reading.
std::uint64_t Digest(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::cerr << "engine_vs_sqlite: " << what << "\n";
  std::exit(1);
}

// ---------------------------------------------------------------------------
// The engine side

// The two key fields, as field definitions of the loaded database: field 1
// the name, field 5 the zip; their key files are KeyFiles[1] and KeyFiles[5].
constexpr int kNameField = 1;
constexpr int kZipField = 5;

void DefineKeyFields() {
  KeySet printable;
  for (int c = 32; c <= 126; ++c) printable.set(static_cast<std::size_t>(c));
  db::MakeFieldDef(db::Loaded.FieldList[kNameField], "Name", 'N', kNameLen, 0, 10, 2, 1,
                   kNameLen + 1, kNameOffset, 'E', false, false, 'D', printable, "", false);
  db::MakeFieldDef(db::Loaded.FieldList[kZipField], "Zip", 'A', kZipLen, 0, 10, 6, 1, kZipLen + 1,
                   kZipOffset, 'E', false, false, 'U', printable, "", false);
  db::Loaded.FieldCount = kZipField;
}

std::string NameKey(const std::uint8_t* record) {
  return db::BuildKey(record + kNameOffset, db::Loaded.FieldList[kNameField]);
}
std::string ZipKey(const std::uint8_t* record) {
  return db::BuildKey(record + kZipOffset, db::Loaded.FieldList[kZipField]);
}

struct Engine {
  db::RecordFile data;
  db::IndexFile& names = db::Loaded.KeyFiles[kNameField];
  db::IndexFile& zips = db::Loaded.KeyFiles[kZipField];

  void Create() {
    db::CreateRecordFile(data, "PHONE.DB", kRecordLength);
    db::CreateIndexFile(names, "PHONE.K01", kNameLen, true);
    db::CreateIndexFile(zips, "PHONE.K05", kZipLen, false);
  }
  void InsertKeys(const std::uint8_t* record, std::int32_t n) {
    std::string name = NameKey(record);
    db::InsertKey(names, n, name);
    std::string zip = ZipKey(record);
    db::InsertKey(zips, n, zip);
    if (!db::EngineOK) Die("duplicate zip " + zip);
  }
  std::int32_t Store(const Person& p) {
    std::uint8_t record[kRecordLength];
    EncodeRecord(p, record);
    std::int32_t n = 0;
    db::AddRecord(data, n, record);
    InsertKeys(record, n);
    return n;
  }
  void FlushAll() {
    db::FlushRecordFile(data);
    db::FlushIndexFile(names);
    db::FlushIndexFile(zips);
  }
  void Close() {
    db::CloseRecordFile(data);
    db::CloseIndexFile(names);
    db::CloseIndexFile(zips);
  }
};

// ---------------------------------------------------------------------------
// The SQLite side

struct Sqlite {
  sqlite3* handle = nullptr;

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      Die(std::string(sql) + ": " + text);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) {
      Die(std::string(sql) + ": " + sqlite3_errmsg(handle));
    }
    return statement;
  }
  void Open() {
    if (sqlite3_open("phone.sqlite", &handle) != SQLITE_OK) Die("sqlite open");
    Exec(
        "CREATE TABLE phone(id INTEGER PRIMARY KEY, name TEXT, address TEXT, city TEXT, "
        "state TEXT, zip TEXT, phone TEXT, notes TEXT)");
    Exec("CREATE INDEX phone_name ON phone(name)");
    Exec("CREATE UNIQUE INDEX phone_zip ON phone(zip)");
  }
  void BindPerson(sqlite3_stmt* s, const Person& p, std::int64_t id) {
    sqlite3_bind_int64(s, 1, id);
    const std::string* fields[] = {&p.name, &p.address, &p.city, &p.state,
                                   &p.zip,  &p.phone,   &p.notes};
    for (int i = 0; i < 7; ++i) {
      sqlite3_bind_text(s, i + 2, fields[i]->data(), static_cast<int>(fields[i]->size()),
                        SQLITE_STATIC);
    }
  }
  void Step(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) Die(sqlite3_errmsg(handle));
    sqlite3_reset(s);
  }
  std::uint64_t ReadRow(sqlite3_stmt* s) {
    std::uint64_t h = 0;
    for (int c = 1; c <= 7; ++c) {
      const unsigned char* text = sqlite3_column_text(s, c);
      int n = sqlite3_column_bytes(s, c);
      h += Digest(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n)));
    }
    return h;
  }
};

// Levels of the tree: the path length on its first entry.
int TreeDepth(db::IndexFile& index) {
  std::string key;
  std::int32_t rec = 0;
  db::ResetPosition(index);
  db::NextEntry(index, rec, key);
  int depth = index.PathDepth;
  db::ResetPosition(index);
  return depth;
}

// ---------------------------------------------------------------------------
// The run

struct IoMark {
  db::EngineCounters at = db::Counters;
  platform::StoredFileCounters stored = platform::StoredCounters;
};

// One phase of one run: the two times and the engine's disk operations.
struct PhaseRun {
  std::string name;
  double engine = 0;
  double sqlite = 0;
  std::string io;
  std::string extra;  // lines printed after the phase (the drawing share)
};

std::string IoLine(const std::string& name, int n, const IoMark& mark, int operations) {
  const db::EngineCounters& now = db::Counters;
  const platform::StoredFileCounters& st = platform::StoredCounters;
  double ops = operations;
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << "  io " << name << " n=" << n << ": " << operations
      << " ops, per op: page reads " << (now.PageReads - mark.at.PageReads) / ops
      << ", page writes " << (now.PageWrites - mark.at.PageWrites) / ops << ", record reads "
      << (now.RecordReads - mark.at.RecordReads) / ops << ", record writes "
      << (now.RecordWrites - mark.at.RecordWrites) / ops << ", flushes "
      << (now.Syncs - mark.at.Syncs) / ops << "; disk: block loads "
      << (st.blockLoads - mark.stored.blockLoads) / ops << ", write calls "
      << (st.writeCalls - mark.stored.writeCalls) / ops << ", fdatasync "
      << (st.dataSyncs - mark.stored.dataSyncs) / ops << ", commits "
      << (st.commits - mark.stored.commits) / ops << "\n";
  return out.str();
}

// What one run of one size measured.
struct SizeRun {
  std::vector<PhaseRun> phases;
  double syncsPerStore = 0;
  double dirSyncsPerStore = 0;
  std::string depth;
  std::string files;
  std::size_t storedPeak = 0;
  double findPeakAboveIdle = 0;   // MiB
  double fixupPeakAboveIdle = 0;  // MiB
};

// The process's resident memory now and at its peak since ResetPeakMemory,
// in MiB, from /proc/self/status.
double StatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long kib = 0;
    if (key == field + ":" && status >> kib) return static_cast<double>(kib) / 1024;
    std::getline(status, key);
  }
  return 0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// How far the resident memory of a fresh process running this benchmark
// rises above its idle state while it runs one command ("find" or "fixup")
// on the database base in the current directory, in MiB: measured in a new
// process, so that memory this one freed earlier does not hide the rise.
double MeasuredInFreshProcess(const std::string& command, const std::string& base) {
  const std::string line =
      "/proc/" + std::to_string(::getpid()) + "/exe --measure-memory " + command + " " + base;
  FILE* child = ::popen(line.c_str(), "r");
  if (child == nullptr) Die("cannot start " + line);
  double mib = -1;
  if (std::fscanf(child, "%lf", &mib) != 1) mib = -1;
  if (::pclose(child) != 0 || mib < 0) Die("the memory measurement of " + command + " failed");
  return mib;
}

// ---------------------------------------------------------------------------
// The workbench phases: Find and the fixup through the program's own code

// Writes base + ".DBD", the definition of the workload's record: Name (key
// with duplicates) and Zip (unique key) as the engine side keyed them. With
// onScreen the first six fields stand on form screen 1; otherwise no field
// stands on a screen, so showing a record draws nothing.
void WritePhoneDefinition(const std::string& base, bool onScreen) {
  struct Field {
    const char* name;
    char type;
    int width, offset;
    char key;
  };
  const Field fields[] = {{"Name", 'N', kNameLen, kNameOffset, 'D'},
                          {"Address", 'A', kAddressLen, kAddressOffset, 'N'},
                          {"City", 'A', kCityLen, kCityOffset, 'N'},
                          {"State", 'A', kStateLen, kStateOffset, 'N'},
                          {"Zip", 'A', kZipLen, kZipOffset, 'U'},
                          {"Phone", 'P', kPhoneLen, kPhoneOffset, 'N'},
                          {"Notes", 'A', kNotesLen, kNotesOffset, 'N'}};
  koru::KeySet printable = koru::screen::KeyRange(32, 126);
  std::vector<db::FieldDef> defs(7);
  for (int i = 0; i < 7; ++i) {
    const Field& f = fields[i];
    const int screen = onScreen && i < 6 ? 1 : 0;
    db::MakeFieldDef(defs[static_cast<std::size_t>(i)], f.name, f.type, f.width, 0, 15, 4 + i,
                     screen, f.width + 1, f.offset, 'E', false, false, f.key, printable, "", false);
  }
  db::FormImage image{};
  for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
    image[i] = ' ';
    image[i + 1] = koru::screen::Settings.LowC;
  }
  std::vector<std::uint8_t> bytes =
      db::EncodeDefinition(defs.data(), 7, &image, 1, koru::screen::Settings.LowC,
                           koru::screen::Settings.NormC, koru::screen::Settings.InvC);
  std::ofstream out(base + ".DBD", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// What the program's start-up does for the database menu.
void StartWorkbench() {
  koru::screen::Settings = koru::screen::DeliveredSettings();
  koru::screen::InitMenuState();
  koru::screen::SetInsertActive(true);
  db::InitRecordLayer();
  db::InitDatabaseLayer();
  koru::shell::InstallHooks();
}

// Find on the name, Partial match, for text: the grid's first field, the
// option "Partial match", the text, and the key that answers "No more
// matches found"; with statusLine as the DATABASE menu loads a definition.
// Returns the seconds it took.
double TimedPartialFind(const std::string& base, const std::string& text, bool statusLine) {
  koru::platform::HeadlessSession session;
  if (!db::LoadDefinition(base, statusLine) || !db::OpenDatabase()) Die("cannot open " + base);
  koru::workbench::FirstRecord(false);
  session.PressKeys("\rP" + text + "\r\r");
  const double t = Seconds([] { koru::workbench::FindRecord(); });
  if (session.PendingKeys() != 0) Die("the find did not run to its end");
  db::CloseDatabase();
  return t;
}

// The fixup of base, answered Y and then the closing message. Returns the
// seconds it took.
double TimedFixup(const std::string& base) {
  koru::platform::HeadlessSession session;
  session.PressKeys("Y\r");
  const double t = Seconds([&] { koru::workbench::FixupDatabase(base); });
  if (session.PendingKeys() != 0) Die("the fixup of " + base + " did not run to its end");
  return t;
}

void PrintDrawingShare(SizeRun& result, const std::string& name, int n, double shown,
                       double quiet) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(3) << "  drawing " << name << " n=" << n
      << ": with the form " << shown << " s, without " << quiet << " s, share "
      << std::setprecision(1) << 100.0 * std::max(0.0, shown - quiet) / shown << " %\n";
  result.phases.back().extra += out.str();
}

void CopyDatabase(const std::string& from, const std::string& to) {
  for (const char* ext : {".DB", ".K01", ".K05"}) {
    fs::copy_file(from + ext, to + ext, fs::copy_options::overwrite_existing);
  }
}

// Runs find_partial and fixup on the engine's files PHONE.DB, PHONE.K01 and
// PHONE.K05 (closed) and on the SQLite table (open); total records in each.
void RunWorkbenchPhases(int n, int total, Sqlite& sql, std::mt19937_64& rng, SizeRun& result) {
  auto PrintPhase = [&](const std::string& name, int size, double engine, double sqlite,
                        const IoMark& mark, int operations) {
    result.phases.push_back(PhaseRun{name, engine, sqlite, IoLine(name, size, mark, operations)});
  };
  StartWorkbench();
  WritePhoneDefinition("PHONE", true);
  WritePhoneDefinition("SHOWN", true);
  WritePhoneDefinition("QUIET", false);
  const std::string absent = "QQXZJ";  // MakePeople never makes this text

  // 7. Partial match Find over every record.
  IoMark mark;
  double te = TimedPartialFind("PHONE", absent, true);
  std::uint64_t rows = 0;
  double ts = Seconds([&] {
    sqlite3_stmt* like = sql.Prepare(
        "SELECT * FROM phone WHERE name LIKE '%"
        "QQXZJ"
        "%'");
    while (sqlite3_step(like) == SQLITE_ROW) ++rows;
    sqlite3_finalize(like);
  });
  PrintPhase("find_partial", n, te, ts, mark, total);
  if (rows != 0) Die("SQLite found the absent text");
  // The drawing share: the faster of two more runs each way, taken in turns.
  // Both run on copies of the files, which read faster than the files the
  // phases grew.
  CopyDatabase("PHONE", "SHOWN");
  CopyDatabase("PHONE", "QUIET");
  double shown = 1e9, quiet = 1e9;
  for (int i = 0; i < 2; ++i) {
    quiet = std::min(quiet, TimedPartialFind("QUIET", absent, false));
    shown = std::min(shown, TimedPartialFind("SHOWN", absent, true));
  }
  PrintDrawingShare(result, "find_partial", n, shown, quiet);

  // 10 % of the records deleted, on both sides (not timed).
  std::vector<int> victims(static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) victims[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(victims.begin(), victims.end(), rng);
  victims.resize(static_cast<std::size_t>(total / 10));
  if (!db::LoadDefinition("PHONE", false) || !db::OpenDatabase()) Die("cannot open PHONE");
  std::vector<std::uint8_t> record(db::kRecordBufferBytes);
  for (int rec : victims) {
    db::ReadRecord(db::Loaded.DataFile, rec, record.data());
    // The keys as the engine side inserted them.
    std::string name = NameKey(record.data());
    std::int32_t k1 = rec;
    db::RemoveKey(db::Loaded.KeyFiles[1], k1, name);
    std::string zip = ZipKey(record.data());
    std::int32_t k5 = rec;
    db::RemoveKey(db::Loaded.KeyFiles[5], k5, zip);
    if (!db::EngineOK) Die("engine remove failed");
    db::DeleteRecord(db::Loaded.DataFile, rec);
  }
  db::CloseDatabase();
  sql.Exec("BEGIN");
  sqlite3_stmt* del = sql.Prepare("DELETE FROM phone WHERE id = ?1");
  for (int rec : victims) {
    sqlite3_bind_int64(del, 1, rec);
    sql.Step(del);
  }
  sqlite3_finalize(del);
  sql.Exec("COMMIT");
  // Copies for the drawing share, taken before the fixup changes anything.
  CopyDatabase("PHONE", "QUIET");
  CopyDatabase("PHONE", "SHOWN");

  // 8. The whole fixup.
  // The memory the find and the fixup take, each in a fresh process on a
  // copy of the files.
  WritePhoneDefinition("MEMORY", true);
  CopyDatabase("PHONE", "MEMORY");
  result.findPeakAboveIdle = MeasuredInFreshProcess("find", "MEMORY");
  CopyDatabase("PHONE", "MEMORY");
  result.fixupPeakAboveIdle = MeasuredInFreshProcess("fixup", "MEMORY");

  mark = IoMark{};
  te = TimedFixup("PHONE");
  ts = Seconds([&] {
    sql.Exec("VACUUM");
    sql.Exec("REINDEX");
  });
  PrintPhase("fixup", n, te, ts, mark, total);
  const double quietFixup = TimedFixup("QUIET");
  PrintDrawingShare(result, "fixup", n, TimedFixup("SHOWN"), quietFixup);
  const std::int64_t kept = total - static_cast<std::int64_t>(victims.size());
  if (static_cast<std::int64_t>(fs::file_size("PHONE.DB")) != (kept + 1) * kRecordLength) {
    Die("the fixup did not condense the data file");
  }
}

// Records stored one by one after the bulk load, and exact look-ups made.
constexpr int kInteractiveStores = 1000;
constexpr int kLookups = 10000;

// One size's run of the engine phases: the two databases side by side and
// what the run has measured so far. The phases run in order, each drawing
// on the same random sequence, and each leaves both databases holding the
// same records.
struct SizeBench {
  explicit SizeBench(int size) : n(size), people(MakePeople(size + kInteractiveStores, 20240315)) {}

  void RecordPhase(const std::string& name, double engineSeconds, double sqliteSeconds,
                   const IoMark& mark, int operations) {
    result.phases.push_back(
        PhaseRun{name, engineSeconds, sqliteSeconds, IoLine(name, n, mark, operations)});
  }

  int n;
  int total = 0;  // records once the interactive stores are in
  std::vector<Person> people;
  std::mt19937_64 rng{7};
  Engine engine;
  Sqlite sql;
  SizeRun result;
};

// 1. Bulk load.
void BulkLoadPhase(SizeBench& b) {
  const int n = b.n;
  IoMark mark;
  const double te = Seconds([&] {
    b.engine.Create();
    for (int i = 0; i < n; ++i) b.engine.Store(b.people[static_cast<std::size_t>(i)]);
    // The flushes at the end are one commit, as SQLite's one transaction.
    db::BeginUpdate();
    b.engine.FlushAll();
    db::CommitUpdate();
  });
  const double ts = Seconds([&] {
    b.sql.Open();
    b.sql.Exec("BEGIN");
    sqlite3_stmt* insert = b.sql.Prepare("INSERT INTO phone VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    for (int i = 0; i < n; ++i) {
      b.sql.BindPerson(insert, b.people[static_cast<std::size_t>(i)], i + 1);
      b.sql.Step(insert);
    }
    sqlite3_finalize(insert);
    b.sql.Exec("COMMIT");
  });
  b.RecordPhase("bulk_load", te, ts, mark, n);
}

// 2. Interactive store: every record durable before the next, one update
// each, as the program's StoreRecord makes it.
void InteractiveStorePhase(SizeBench& b) {
  const int n = b.n;
  IoMark mark;
  const double te = Seconds([&] {
    for (int i = n; i < n + kInteractiveStores; ++i) {
      db::BeginUpdate();
      b.engine.Store(b.people[static_cast<std::size_t>(i)]);
      b.engine.FlushAll();
      db::CommitUpdate();
    }
  });
  b.result.syncsPerStore =
      static_cast<double>(platform::StoredCounters.dataSyncs - mark.stored.dataSyncs) /
      kInteractiveStores;
  b.result.dirSyncsPerStore =
      static_cast<double>(platform::StoredCounters.dirSyncs - mark.stored.dirSyncs) /
      kInteractiveStores;
  const double ts = Seconds([&] {
    b.sql.Exec("PRAGMA synchronous=FULL");
    sqlite3_stmt* insert = b.sql.Prepare("INSERT INTO phone VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    for (int i = n; i < n + kInteractiveStores; ++i) {
      b.sql.Exec("BEGIN");
      b.sql.BindPerson(insert, b.people[static_cast<std::size_t>(i)], i + 1);
      b.sql.Step(insert);
      b.sql.Exec("COMMIT");
    }
    sqlite3_finalize(insert);
  });
  b.RecordPhase("interactive_store", te, ts, mark, kInteractiveStores);
  b.total = n + kInteractiveStores;
}

// 3. Random exact look-ups by name.
void LookupPhase(SizeBench& b) {
  std::uint64_t engineSum = 0, sqliteSum = 0;
  std::vector<std::string> sought;
  std::vector<std::string> soughtKeys;
  for (int i = 0; i < kLookups; ++i) {
    const Person& p = b.people[b.rng() % static_cast<std::uint64_t>(b.total)];
    std::uint8_t record[kRecordLength];
    EncodeRecord(p, record);
    sought.push_back(p.name);
    soughtKeys.push_back(NameKey(record));
  }
  IoMark mark;
  const double te = Seconds([&] {
    std::uint8_t record[kRecordLength];
    for (const std::string& name : soughtKeys) {
      std::string key = name;
      std::int32_t rec = 0;
      db::FindExactKey(b.engine.names, rec, key);
      if (!db::EngineOK) Die("engine lost " + name);
      db::ReadRecord(b.engine.data, rec, record);
      engineSum += Digest(GetText(record, kAddressOffset, kAddressLen));
    }
  });
  const double ts = Seconds([&] {
    sqlite3_stmt* find = b.sql.Prepare("SELECT * FROM phone WHERE name = ?1 ORDER BY id LIMIT 1");
    for (const std::string& name : sought) {
      sqlite3_bind_text(find, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) Die("sqlite lost " + name);
      const unsigned char* address = sqlite3_column_text(find, 2);
      sqliteSum += Digest(reinterpret_cast<const char*>(address));
      sqlite3_reset(find);
    }
    sqlite3_finalize(find);
  });
  b.RecordPhase("lookup", te, ts, mark, kLookups);
  if (engineSum != sqliteSum) Die("look-ups found different records");
}

// 4. Full scan in name order.
void ScanPhase(SizeBench& b) {
  std::uint64_t engineRows = 0, sqliteRows = 0;
  IoMark mark;
  const double te = Seconds([&] {
    std::uint8_t record[kRecordLength];
    std::string key;
    std::int32_t rec = 0;
    db::ResetPosition(b.engine.names);
    for (db::NextEntry(b.engine.names, rec, key); db::EngineOK;
         db::NextEntry(b.engine.names, rec, key)) {
      db::ReadRecord(b.engine.data, rec, record);
      ++engineRows;
    }
  });
  const double ts = Seconds([&] {
    sqlite3_stmt* scan = b.sql.Prepare("SELECT * FROM phone ORDER BY name");
    while (sqlite3_step(scan) == SQLITE_ROW) {
      b.sql.ReadRow(scan);
      ++sqliteRows;
    }
    sqlite3_finalize(scan);
  });
  b.RecordPhase("scan", te, ts, mark, b.total);
  if (engineRows != static_cast<std::uint64_t>(b.total) || sqliteRows != engineRows) {
    Die("scans saw different row counts");
  }
}

// 5. Delete 10 % at random, then add them again.
void DeleteReaddPhase(SizeBench& b) {
  const int total = b.total;
  std::vector<int> victims(static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) victims[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(victims.begin(), victims.end(), b.rng);
  victims.resize(static_cast<std::size_t>(total / 10));
  IoMark mark;
  const double te = Seconds([&] {
    std::uint8_t record[kRecordLength];
    for (int rec : victims) {
      db::ReadRecord(b.engine.data, rec, record);
      std::string name = NameKey(record);
      std::int32_t n1 = rec;
      db::RemoveKey(b.engine.names, n1, name);
      std::string zip = ZipKey(record);
      std::int32_t n2 = rec;
      db::RemoveKey(b.engine.zips, n2, zip);
      if (!db::EngineOK) Die("engine remove failed");
      db::DeleteRecord(b.engine.data, rec);
    }
    for (int rec : victims) b.engine.Store(b.people[static_cast<std::size_t>(rec - 1)]);
    b.engine.FlushAll();
  });
  const double ts = Seconds([&] {
    b.sql.Exec("BEGIN");
    sqlite3_stmt* del = b.sql.Prepare("DELETE FROM phone WHERE id = ?1");
    for (int rec : victims) {
      sqlite3_bind_int64(del, 1, rec);
      b.sql.Step(del);
    }
    sqlite3_finalize(del);
    sqlite3_stmt* insert = b.sql.Prepare("INSERT INTO phone VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    for (int rec : victims) {
      b.sql.BindPerson(insert, b.people[static_cast<std::size_t>(rec - 1)], rec);
      b.sql.Step(insert);
    }
    sqlite3_finalize(insert);
    b.sql.Exec("COMMIT");
  });
  b.RecordPhase("delete_readd", te, ts, mark, static_cast<int>(victims.size()));
}

// 6. Rebuild both key files from the data file.
void RebuildPhase(SizeBench& b) {
  IoMark mark;
  const double te = Seconds([&] {
    // One update, as the program makes a key file rebuild: one commit.
    db::BeginUpdate();
    db::CloseIndexFile(b.engine.names);
    db::CloseIndexFile(b.engine.zips);
    db::CreateIndexFile(b.engine.names, "PHONE.K01", kNameLen, true);
    db::CreateIndexFile(b.engine.zips, "PHONE.K05", kZipLen, false);
    std::vector<std::int32_t> dropped = koru::workbench::BuildKeyFile(
        b.engine.data, {kNameField, kZipField}, koru::workbench::KeyNumbering::kAsInFile, nullptr);
    if (!dropped.empty()) Die("the rebuild dropped records");
    b.engine.FlushAll();
    db::CommitUpdate();
  });
  const double ts = Seconds([&] {
    b.sql.Exec("BEGIN");
    b.sql.Exec("DROP INDEX phone_name");
    b.sql.Exec("DROP INDEX phone_zip");
    b.sql.Exec("CREATE INDEX phone_name ON phone(name)");
    b.sql.Exec("CREATE UNIQUE INDEX phone_zip ON phone(zip)");
    b.sql.Exec("COMMIT");
  });
  b.RecordPhase("rebuild", te, ts, mark, b.total);
}

// The key trees' depths and the files' sizes, read as the engine closes
// the database; no journal may be left behind.
void CloseAndMeasureFiles(SizeBench& b) {
  const int n = b.n;
  std::ostringstream depth;
  depth << "depth n=" << n << ": PHONE.K01 " << TreeDepth(b.engine.names) << " levels, PHONE.K05 "
        << TreeDepth(b.engine.zips) << " levels\n";
  b.result.depth = depth.str();
  b.engine.Close();
  b.result.storedPeak = platform::StoredMemoryPeak();
  std::ostringstream files;
  files << "files n=" << n << ": PHONE.DB " << fs::file_size("PHONE.DB") << " bytes, PHONE.K01 "
        << fs::file_size("PHONE.K01") << " bytes, PHONE.K05 " << fs::file_size("PHONE.K05")
        << " bytes, engine total "
        << fs::file_size("PHONE.DB") + fs::file_size("PHONE.K01") + fs::file_size("PHONE.K05")
        << " bytes; phone.sqlite " << fs::file_size("phone.sqlite") << " bytes\n";
  b.result.files = files.str();
  if (fs::exists("PHONE.JNL")) Die("a journal was left after closing");
}

// Every phase at n records, in a directory of its own that is removed
// afterwards.
SizeRun RunSize(int n) {
  fs::path dir = fs::temp_directory_path() / ("koru_bench_" + std::to_string(n));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path previous = fs::current_path();
  fs::current_path(dir);

  SizeBench b(n);
  BulkLoadPhase(b);
  InteractiveStorePhase(b);
  LookupPhase(b);
  ScanPhase(b);
  DeleteReaddPhase(b);
  RebuildPhase(b);
  CloseAndMeasureFiles(b);
  RunWorkbenchPhases(n, b.total, b.sql, b.rng, b.result);
  sqlite3_close(b.sql.handle);
  DefineKeyFields();  // the workbench phases loaded their own definitions
  fs::current_path(previous);
  fs::remove_all(dir);
  return b.result;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void RunAndReport(int n, int runs) {
  std::vector<SizeRun> all;
  for (int r = 0; r < runs; ++r) all.push_back(RunSize(n));
  const SizeRun& last = all.back();
  for (std::size_t p = 0; p < last.phases.size(); ++p) {
    std::vector<double> engine, sqlite, ratio;
    for (const SizeRun& run : all) {
      engine.push_back(run.phases[p].engine);
      sqlite.push_back(run.phases[p].sqlite);
      ratio.push_back(run.phases[p].engine / run.phases[p].sqlite);
    }
    const std::string& name = last.phases[p].name;
    std::cout << std::fixed << std::setprecision(3) << "phase " << name << " n=" << n << ": engine "
              << Median(engine) << " s, sqlite " << Median(sqlite) << " s, ratio "
              << std::setprecision(2) << Median(ratio) << "\n";
    std::cout << std::setprecision(3) << "  spread " << name << " n=" << n << " over " << runs
              << " runs: ratio " << std::setprecision(2)
              << *std::min_element(ratio.begin(), ratio.end()) << ".."
              << *std::max_element(ratio.begin(), ratio.end()) << ", engine "
              << std::setprecision(3) << *std::min_element(engine.begin(), engine.end()) << ".."
              << *std::max_element(engine.begin(), engine.end()) << " s, sqlite "
              << *std::min_element(sqlite.begin(), sqlite.end()) << ".."
              << *std::max_element(sqlite.begin(), sqlite.end()) << " s\n";
    std::cout << last.phases[p].io << last.phases[p].extra;
  }
  std::vector<double> syncs;
  for (const SizeRun& run : all) syncs.push_back(run.syncsPerStore);
  std::cout << std::setprecision(2) << "durability n=" << n << ": fdatasync per interactive store "
            << Median(syncs) << ", directory syncs per store " << last.dirSyncsPerStore << "\n";
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::size_t storedPeak = 0;
  for (const SizeRun& run : all) storedPeak = std::max(storedPeak, run.storedPeak);
  std::cout << std::setprecision(1) << "memory n=" << n << ": stored-file blocks peak "
            << static_cast<double>(storedPeak) / (1 << 20) << " MiB (cap "
            << platform::StoredMemoryCap() / (1 << 20) << " MiB), process peak RSS "
            << static_cast<double>(usage.ru_maxrss) / 1024 << " MiB\n";
  double findPeak = 0, fixupPeak = 0;
  for (const SizeRun& run : all) {
    findPeak = std::max(findPeak, run.findPeakAboveIdle);
    fixupPeak = std::max(fixupPeak, run.fixupPeakAboveIdle);
  }
  std::cout << "memory n=" << n << ": peak above the idle program, find_partial " << findPeak
            << " MiB, fixup " << fixupPeak << " MiB (goal < 64 MiB, ratio " << std::setprecision(2)
            << std::max(findPeak, fixupPeak) / 64 << ")\n";
  std::cout << last.depth << last.files << std::flush;
}

// ---------------------------------------------------------------------------
// The posting phase

constexpr int kPostingAccounts = 100;
constexpr int kPostingLines = 3;

std::string AccountTitle(int a) { return "Account " + std::to_string(1000 + a); }

// Line l (0-2) of transaction t: its account, debit and credit. Two debits
// balance one credit.
struct PostingLine {
  int account;
  double debit, credit;
};
PostingLine LineOf(int t, int l) {
  const int account = (t * 7 + l * 31) % kPostingAccounts;
  const double amount = 1 + (t % 97) + (l + 1) * 0.25;
  if (l < 2) return {account, amount, 0};
  const double other = 1 + (t % 97) + 0.25 + 1 + (t % 97) + 0.5;
  return {account, 0, other};
}
int MonthOf(int t) { return 1 + t % 12; }

void PutPText(std::uint8_t* record, int offset, int width, const std::string& text) {
  std::string padded = text;
  padded.resize(static_cast<std::size_t>(width), ' ');
  db::StorePString(record + offset, padded, width);
}

// Adds CurrentRecord to the open database with its keys, without a flush.
void AddWithKeys() {
  std::int32_t n = 0;
  db::AddRecord(db::Loaded.DataFile, n, db::Loaded.CurrentRecord);
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    if (field.KeyKind == db::kNotKey) continue;
    std::string key = db::BuildKey(db::Loaded.CurrentRecord + field.Offset, field);
    db::InsertKey(db::Loaded.KeyFiles[f], n, key);
  }
}

// The chart of accounts and an empty general ledger, written through the
// engine (not timed).
void WritePostingDatabases() {
  using A = db::AccountRecord;
  if (!db::LoadDefinition("KORUACCT", false) || !db::CreateDatabase() || !db::OpenDatabase()) {
    Die("cannot create KORUACCT");
  }
  for (int a = 0; a < kPostingAccounts; ++a) {
    std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    PutPText(db::Loaded.CurrentRecord, A::kTitle, A::kTitleLen, AccountTitle(a));
    PutPText(db::Loaded.CurrentRecord, A::kNumber, A::kNumberLen, std::to_string(1000 + a));
    db::Loaded.CurrentRecord[A::kType] = a % 2 == 0 ? 'A' : 'E';
    db::Loaded.CurrentRecord[A::kSide] = 'D';
    AddWithKeys();
  }
  db::CloseDatabase();
  if (!db::LoadDefinition("KORUGL", false) || !db::CreateDatabase()) Die("cannot create KORUGL");
}

// Adds unposted transactions from .. to - 1 (numbered from 1) at the end of
// the general ledger (not timed).
void AppendTransactions(int from, int to) {
  using T = db::TransactionRecord;
  if (!db::LoadDefinition("KORUGL", false) || !db::OpenDatabase()) Die("cannot open KORUGL");
  for (int t = from; t < to; ++t) {
    std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    char entry[16];
    std::snprintf(entry, sizeof entry, "%06d", t + 1);
    PutPText(db::Loaded.CurrentRecord, T::kEntry, T::kEntryLen, entry);
    char date[16];
    std::snprintf(date, sizeof date, "%02d/15/2024", MonthOf(t));
    PutPText(db::Loaded.CurrentRecord, T::kDate, 10, date);
    PutPText(db::Loaded.CurrentRecord, T::kDescription, T::kDescriptionLen, "Posting benchmark");
    for (int l = 0; l < kPostingLines; ++l) {
      const PostingLine line = LineOf(t, l);
      PutPText(db::Loaded.CurrentRecord, T::LineAccount(l + 1), T::kAccountLen,
               AccountTitle(line.account));
      koru::screen::StoreReal48(db::Loaded.CurrentRecord + T::LineDebit(l + 1), line.debit);
      koru::screen::StoreReal48(db::Loaded.CurrentRecord + T::LineCredit(l + 1), line.credit);
    }
    AddWithKeys();
  }
  db::CloseDatabase();
}

// The same ledger in SQLite.
struct PostingSqlite {
  Sqlite sql;
  sqlite3_stmt* entry = nullptr;
  sqlite3_stmt* read = nullptr;
  std::vector<sqlite3_stmt*> add = std::vector<sqlite3_stmt*>(13, nullptr);
  sqlite3_stmt* markPosted = nullptr;

  void Create(const char* file) {
    if (sqlite3_open(file, &sql.handle) != SQLITE_OK) Die("sqlite open");
    std::string columns;
    for (int m = 1; m <= 12; ++m) {
      columns +=
          ", d" + std::to_string(m) + " REAL DEFAULT 0, c" + std::to_string(m) + " REAL DEFAULT 0";
    }
    sql.Exec(("CREATE TABLE accounts(id INTEGER PRIMARY KEY, title TEXT UNIQUE" + columns + ")")
                 .c_str());
    sql.Exec(
        "CREATE TABLE ledger(id INTEGER PRIMARY KEY, entry TEXT UNIQUE, month INTEGER, "
        "a1 TEXT, d1 REAL, c1 REAL, a2 TEXT, d2 REAL, c2 REAL, a3 TEXT, d3 REAL, c3 REAL, "
        "posted INTEGER)");
    sql.Exec("BEGIN");
    sqlite3_stmt* account = sql.Prepare("INSERT INTO accounts(id, title) VALUES(?, ?)");
    for (int a = 0; a < kPostingAccounts; ++a) {
      const std::string title = AccountTitle(a);
      sqlite3_bind_int(account, 1, a + 1);
      sqlite3_bind_text(account, 2, title.c_str(), -1, SQLITE_TRANSIENT);
      sql.Step(account);
    }
    sqlite3_finalize(account);
    sql.Exec("COMMIT");
    sql.Exec("PRAGMA synchronous=FULL");
    entry = sql.Prepare("INSERT INTO ledger VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
    // Like New Transactions: from the last entry backwards, one step down
    // the entry index each time, until a posted one.
    read = sql.Prepare(
        "SELECT id, month, a1, d1, c1, a2, d2, c2, a3, d3, c3, posted, entry FROM ledger "
        "WHERE entry < ? ORDER BY entry DESC LIMIT 1");
    for (int m = 1; m <= 12; ++m) {
      const std::string d = "d" + std::to_string(m);
      const std::string c = "c" + std::to_string(m);
      add[m] = sql.Prepare(("UPDATE accounts SET " + d + " = " + d + " + ?, " + c + " = " + c +
                            " + ? WHERE title = ?")
                               .c_str());
    }
    markPosted = sql.Prepare("UPDATE ledger SET posted = 1 WHERE id = ?");
  }

  void Append(int from, int to) {
    sql.Exec("BEGIN");
    for (int t = from; t < to; ++t) {
      sqlite3_bind_int(entry, 1, t + 1);
      char number[16];
      std::snprintf(number, sizeof number, "%06d", t + 1);
      sqlite3_bind_text(entry, 2, number, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(entry, 3, MonthOf(t));
      for (int l = 0; l < kPostingLines; ++l) {
        const PostingLine line = LineOf(t, l);
        const std::string title = AccountTitle(line.account);
        sqlite3_bind_text(entry, 4 + 3 * l, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(entry, 5 + 3 * l, line.debit);
        sqlite3_bind_double(entry, 6 + 3 * l, line.credit);
      }
      sql.Step(entry);
    }
    sql.Exec("COMMIT");
  }

  // Posts the unposted run at the end of the ledger, one durable SQL
  // transaction per ledger transaction, or (wholeRun) one for the run.
  void Post(bool wholeRun = false) {
    std::string below = "999999z";
    if (wholeRun) sql.Exec("BEGIN");
    for (;;) {
      if (!wholeRun) sql.Exec("BEGIN");
      sqlite3_bind_text(read, 1, below.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(read) != SQLITE_ROW || sqlite3_column_int(read, 11) != 0) {
        sqlite3_reset(read);
        sql.Exec("COMMIT");
        return;
      }
      const std::int64_t id = sqlite3_column_int64(read, 0);
      const int month = sqlite3_column_int(read, 1);
      below = reinterpret_cast<const char*>(sqlite3_column_text(read, 12));
      for (int l = 0; l < kPostingLines; ++l) {
        sqlite3_stmt* u = add[static_cast<std::size_t>(month)];
        sqlite3_bind_double(u, 1, sqlite3_column_double(read, 3 + 3 * l));
        sqlite3_bind_double(u, 2, sqlite3_column_double(read, 4 + 3 * l));
        sqlite3_bind_text(u, 3, reinterpret_cast<const char*>(sqlite3_column_text(read, 2 + 3 * l)),
                          -1, SQLITE_TRANSIENT);
        sql.Step(u);
      }
      sqlite3_reset(read);
      sqlite3_bind_int64(markPosted, 1, id);
      sql.Step(markPosted);
      if (!wholeRun) sql.Exec("COMMIT");
    }
  }

  std::int64_t Unposted() {
    sqlite3_stmt* count = sql.Prepare("SELECT COUNT(*) FROM ledger WHERE posted = 0");
    std::int64_t n = -1;
    if (sqlite3_step(count) == SQLITE_ROW) n = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return n;
  }

  void Close() {
    sqlite3_finalize(entry);
    sqlite3_finalize(read);
    for (sqlite3_stmt* u : add) sqlite3_finalize(u);
    sqlite3_finalize(markPosted);
    sqlite3_close(sql.handle);
  }
};

// The program's start-up of the services posting stands on.
void StartPostingServices() {
  koru::screen::Settings = koru::screen::DeliveredSettings();
  koru::screen::InitMenuState();
  koru::screen::Errors.CriticalError = 0;
  koru::screen::Errors.EngineError = 0;
  db::InitRecordLayer();
  db::InitDatabaseLayer();
  koru::shell::InstallHooks();
}

void RunPostingPhase(int n) {
  fs::path dir = fs::temp_directory_path() / ("koru_bench_posting_" + std::to_string(n));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path previous = fs::current_path();
  for (const char* name : {"KORUACCT.DBD", "KORUGL.DBD"}) {
    fs::copy_file(fs::path(KORU_DEFINITIONS_DIR) / name, dir / name);
  }
  fs::current_path(dir);

  koru::platform::HeadlessSession console;
  StartPostingServices();
  WritePostingDatabases();
  PostingSqlite sqlite;
  sqlite.Create("posting.sqlite");
  PostingSqlite sqliteRun;  // one SQL transaction per posting run
  sqliteRun.Create("posting_run.sqlite");

  // The ledger grows in ten chunks; each chunk is posted by both sides in
  // turn, so a slow spell of the shared disk falls on both alike.
  const int chunks = n >= 10 ? 10 : 1;
  double te = 0;
  std::vector<double> ratios;  // of each chunk
  double ts = 0;
  double tr = 0;                 // SQLite with one transaction per run
  db::EngineCounters posting{};  // the engine's disk operations while posting
  platform::StoredFileCounters stored{};
  platform::StoredFileCounters used{};
  for (int c = 0; c < chunks; ++c) {
    const int from = static_cast<int>(static_cast<long long>(n) * c / chunks);
    const int to = static_cast<int>(static_cast<long long>(n) * (c + 1) / chunks);
    AppendTransactions(from, to);
    sqlite.Append(from, to);
    sqliteRun.Append(from, to);
    const db::EngineCounters engineBefore = db::Counters;
    stored = koru::platform::StoredCounters;
    const double chunkEngine =
        Seconds([] { koru::accounting::RunPosting(koru::accounting::kPostNewTransactions); });
    posting.RecordReads += db::Counters.RecordReads - engineBefore.RecordReads;
    posting.RecordWrites += db::Counters.RecordWrites - engineBefore.RecordWrites;
    posting.PageReads += db::Counters.PageReads - engineBefore.PageReads;
    posting.PageWrites += db::Counters.PageWrites - engineBefore.PageWrites;
    posting.Syncs += db::Counters.Syncs - engineBefore.Syncs;
    const platform::StoredFileCounters& now = koru::platform::StoredCounters;
    used.dataSyncs += now.dataSyncs - stored.dataSyncs;
    used.blockLoads += now.blockLoads - stored.blockLoads;
    used.writeCalls += now.writeCalls - stored.writeCalls;
    used.dirSyncs += now.dirSyncs - stored.dirSyncs;
    used.commits += now.commits - stored.commits;
    used.journalBytes += now.journalBytes - stored.journalBytes;
    used.checkpoints += now.checkpoints - stored.checkpoints;
    const double chunkSqlite = Seconds([&] { sqlite.Post(); });
    tr += Seconds([&] { sqliteRun.Post(true); });
    te += chunkEngine;
    ts += chunkSqlite;
    ratios.push_back(chunkEngine / chunkSqlite);
  }
  // The disk operations of the posting runs alone, as if they had come one
  // after another.
  IoMark mark;
  mark.at.RecordReads = db::Counters.RecordReads - posting.RecordReads;
  mark.at.RecordWrites = db::Counters.RecordWrites - posting.RecordWrites;
  mark.at.PageReads = db::Counters.PageReads - posting.PageReads;
  mark.at.PageWrites = db::Counters.PageWrites - posting.PageWrites;
  mark.at.Syncs = db::Counters.Syncs - posting.Syncs;
  const platform::StoredFileCounters& st = platform::StoredCounters;
  mark.stored.blockLoads = st.blockLoads - used.blockLoads;
  mark.stored.writeCalls = st.writeCalls - used.writeCalls;
  mark.stored.dataSyncs = st.dataSyncs - used.dataSyncs;
  mark.stored.commits = st.commits - used.commits;
  std::cout << std::fixed << std::setprecision(3) << "phase posting n=" << n << ": engine " << te
            << " s, sqlite " << ts << " s, ratio " << std::setprecision(2) << te / ts << "\n";
  std::cout << "  spread posting n=" << n << " over " << chunks << " chunks: ratio "
            << *std::min_element(ratios.begin(), ratios.end()) << ".."
            << *std::max_element(ratios.begin(), ratios.end()) << "\n";
  std::cout << std::fixed << std::setprecision(3) << "  posting n=" << n
            << " against SQLite with one transaction per run: sqlite " << tr << " s, ratio "
            << std::setprecision(2) << te / tr << "\n";
  std::cout << IoLine("posting", n, mark, n);
  std::cout << std::setprecision(2) << "  fdatasync per posted transaction n=" << n << ": "
            << static_cast<double>(used.dataSyncs) / n << " (directory fsync "
            << static_cast<double>(used.dirSyncs) / n << ", journal commits "
            << static_cast<double>(used.commits) / n << ", journal bytes "
            << static_cast<double>(used.journalBytes) / n << ", checkpoints " << used.checkpoints
            << ")\n";

  // Both sides must have posted everything.
  if (sqlite.Unposted() != 0 || sqliteRun.Unposted() != 0) Die("SQLite left transactions unposted");
  sqlite.Close();
  sqliteRun.Close();
  if (!db::LoadDefinition("KORUGL", false) || !db::OpenDatabase()) Die("cannot reopen KORUGL");
  std::uint8_t record[db::TransactionRecord::kLength];
  std::int32_t posted = 0;
  for (std::int32_t rec = 1; rec < db::FileLength(db::Loaded.DataFile); ++rec) {
    db::ReadRecord(db::Loaded.DataFile, rec, record);
    if (record[db::TransactionRecord::kPosted] == 0) Die("the engine left a transaction unposted");
    ++posted;
  }
  if (posted != n) Die("the engine's ledger does not hold every transaction");
  db::CloseDatabase();
  fs::current_path(previous);
  fs::remove_all(dir);
}

}  // namespace

// The child of MeasuredInFreshProcess: prints the rise in MiB.
int MeasureMemory(const std::string& command, const std::string& base) {
  StartWorkbench();
  koru::platform::HeadlessSession session;
  // Idle: the program at the database menu for find (the database open), at
  // the utility menu for the fixup (no database open).
  if (command == "find") {
    if (!db::LoadDefinition(base, true) || !db::OpenDatabase()) Die("cannot open " + base);
    koru::workbench::FirstRecord(false);
    session.PressKeys("\rPQQXZJ\r\r");
  } else {
    session.PressKeys("Y\r");
  }
  ResetPeakMemory();
  const double idle = StatusMiB("VmRSS");
  if (command == "find") {
    koru::workbench::FindRecord();
  } else {
    koru::workbench::FixupDatabase(base);
  }
  const double peak = StatusMiB("VmHWM");
  if (session.PendingKeys() != 0) Die("the " + command + " did not run to its end");
  std::printf("%.1f\n", std::max(0.0, peak - idle));
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure-memory")
    return MeasureMemory(argv[2], argv[3]);
  db::InitRecordLayer();
  db::InitDatabaseLayer();
  DefineKeyFields();
  std::vector<int> sizes;
  int runs = 5;
  int posting = 10000;
  bool postingOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(arg.c_str() + 7));
    } else if (arg == "posting") {
      postingOnly = true;
    } else if (arg.rfind("posting=", 0) == 0) {
      posting = std::max(1, std::atoi(arg.c_str() + 8));
    } else if (arg.rfind("--cap=", 0) == 0) {
      platform::SetStoredMemoryCap(static_cast<std::size_t>(std::atoi(arg.c_str() + 6)) << 20);
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty() && !postingOnly) sizes = {10000, 100000};
  if (!postingOnly) {
    for (int n : sizes) RunAndReport(n, runs);
  }
  RunPostingPhase(posting);
  return 0;
}
