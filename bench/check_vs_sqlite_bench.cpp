// `koru check` against SQLite's PRAGMA integrity_check on the same data.
//
// A phonebook of N records (default 1,000,000, or the size given as the
// first argument) is made with the shipped KORUPHON definition: names that
// repeat (about three records per name), addresses, city, state, zip, a
// telephone number, a birthday and a comment, from a fixed seed, with the
// name key file built by the program's BuildKeyFile. The same rows go into
// a SQLite table with an index on the name, in one transaction. Then, run
// after run (--runs=R, default 3), each side checks its whole database with
// the files in the page cache:
//   engine  the check of `koru check phonebook` (data file, free chain, key
//           file pages and order, every record against its key entry)
//   sqlite  open, PRAGMA integrity_check to its "ok", close
// and the program prints
//   check n=<N>: engine <s> s, sqlite <s> s, ratio <engine/sqlite>
// with the medians of the runs and the ratio of the medians, then the file
// sizes.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/record_file.h"
#include "exchange/check.h"
#include "platform/headless.h"
#include "workbench/key_build.h"

namespace {

namespace db = koru::dbengine;
namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& what) {
  std::cerr << "check_vs_sqlite_bench: " << what << '\n';
  std::exit(1);
}

const char* const kLastNames[] = {"Smith",   "Johnson",  "Williams", "Brown",  "Jones",
                                  "Garcia",  "Miller",   "Davis",    "Martin", "Lopez",
                                  "Wilson",  "Anderson", "Taylor",   "Thomas", "Moore",
                                  "Jackson", "White",    "Harris",   "Clark",  "Lewis"};
const char* const kFirstNames[] = {"Ann",   "Bob",  "Carl",  "Dora",  "Eva",  "Fred",
                                   "Grace", "Hank", "Iris",  "Jack",  "Kate", "Leo",
                                   "Mary",  "Ned",  "Olga",  "Paul",  "Ruth", "Sam",
                                   "Tina",  "Vic",  "Wanda", "Xaver", "Yves", "Zoe"};

std::string Letters(std::mt19937_64& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + rng() % 26);
  return s;
}

// The values of one phonebook record, in field order (fields 1-13).
std::vector<std::string> MakeRow(std::mt19937_64& rng, int n) {
  const std::uint64_t person = rng() % static_cast<std::uint64_t>(std::max(1, n / 3));
  std::ostringstream name;
  name << kFirstNames[(person / 20) % 24] << ' ' << static_cast<char>('A' + (person / 480) % 26)
       << ". " << static_cast<char>('A' + (person / 12480) % 26) << kLastNames[person % 20];
  std::ostringstream phone;
  phone << '(' << 200 + rng() % 800 << ") 555-" << 1000 + rng() % 9000;
  std::ostringstream birthday;
  birthday << std::setfill('0') << std::setw(2) << 1 + rng() % 12 << '/' << std::setw(2)
           << 1 + rng() % 28 << '/' << 1930 + rng() % 80;
  std::ostringstream zip;
  zip << std::setfill('0') << std::setw(5) << rng() % 100000;
  return {name.str(),
          std::to_string(1 + rng() % 9999) + " " + Letters(rng, 8) + " Street",
          "",
          Letters(rng, 10),
          "NY",
          zip.str(),
          phone.str(),
          "(000) 000-0000",
          birthday.str(),
          "Met at " + Letters(rng, 12),
          "",
          "",
          ""};
}

// Field values into the loaded definition's record: text types as PString.
void EncodeRow(const std::vector<std::string>& row, std::uint8_t* record) {
  std::memcpy(record, db::Loaded.BlankRecord, db::Loaded.DataRecordLength);
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    std::string value = row[static_cast<std::size_t>(f - 1)];
    if (field.Type == 'A' || field.Type == 'N') value.resize(field.Width, ' ');
    db::StorePString(record + field.Offset, value, field.Size - 1);
  }
}

struct Sqlite {
  sqlite3* handle = nullptr;
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string text = error != nullptr ? error : "?";
      sqlite3_free(error);
      Die(std::string(sql) + ": " + text);
    }
  }
};

void MakeDatabases(int n) {
  db::InitRecordLayer();
  db::InitDatabaseLayer();
  koru::platform::HeadlessSession session;
  fs::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  if (!db::LoadDefinition("KORUPHON", false) || !db::CreateDatabase() || !db::OpenDatabase()) {
    Die("cannot make the phonebook");
  }
  Sqlite sql;
  if (sqlite3_open("phone.sqlite", &sql.handle) != SQLITE_OK) Die("sqlite open");
  sql.Exec(
      "CREATE TABLE phone(id INTEGER PRIMARY KEY, name TEXT, address1 TEXT, address2 TEXT, "
      "city TEXT, state TEXT, zip TEXT, phone1 TEXT, phone2 TEXT, birthday TEXT, comment1 TEXT, "
      "comment2 TEXT, comment3 TEXT, comment4 TEXT)");
  sql.Exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(sql.handle, "INSERT INTO phone VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                         &insert, nullptr) != SQLITE_OK) {
    Die(sqlite3_errmsg(sql.handle));
  }
  std::mt19937_64 rng(11);
  std::vector<std::uint8_t> record(db::Loaded.DataRecordLength);
  db::BeginUpdate();
  for (int i = 1; i <= n; ++i) {
    const std::vector<std::string> row = MakeRow(rng, n);
    EncodeRow(row, record.data());
    std::int32_t number = 0;
    db::AddRecord(db::Loaded.DataFile, number, record.data());
    sqlite3_bind_int64(insert, 1, number);
    for (std::size_t c = 0; c < row.size(); ++c) {
      sqlite3_bind_text(insert, static_cast<int>(c) + 2, row[c].data(),
                        static_cast<int>(row[c].size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) Die(sqlite3_errmsg(sql.handle));
    sqlite3_reset(insert);
  }
  koru::workbench::BuildKeyFile(db::Loaded.DataFile, {1}, koru::workbench::KeyNumbering::kAsInFile,
                                nullptr);
  db::CommitUpdate();
  db::CloseDatabase();
  sqlite3_finalize(insert);
  sql.Exec("COMMIT");
  sql.Exec("CREATE INDEX phone_name ON phone(name)");
  sqlite3_close(sql.handle);
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double EngineCheck() {
  const auto start = std::chrono::steady_clock::now();
  const koru::exchange::DatabaseCheck check =
      koru::exchange::CheckDatabaseFiles(".", db::kPhonebookDatabase);
  const double seconds = Seconds(start);
  if (check.outcome != koru::exchange::CheckOutcome::kSound) {
    Die("the engine's check found faults: " +
        (check.faults.empty() ? std::string("?") : check.faults.front()));
  }
  return seconds;
}

double SqliteCheck() {
  const auto start = std::chrono::steady_clock::now();
  sqlite3* handle = nullptr;
  if (sqlite3_open("phone.sqlite", &handle) != SQLITE_OK) Die("sqlite open");
  sqlite3_stmt* pragma = nullptr;
  if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &pragma, nullptr) != SQLITE_OK) {
    Die(sqlite3_errmsg(handle));
  }
  std::string result;
  while (sqlite3_step(pragma) == SQLITE_ROW) {
    result += reinterpret_cast<const char*>(sqlite3_column_text(pragma, 0));
  }
  sqlite3_finalize(pragma);
  sqlite3_close(handle);
  const double seconds = Seconds(start);
  if (result != "ok") Die("sqlite's integrity_check: " + result);
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int n = 1000000;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(arg.c_str() + 7));
    } else {
      n = std::max(1, std::atoi(arg.c_str()));
    }
  }
  koru::platform::TempDirectory dir;
  MakeDatabases(n);
  std::vector<double> engine;
  std::vector<double> sqlite;
  for (int r = 0; r < runs; ++r) {
    engine.push_back(EngineCheck());
    sqlite.push_back(SqliteCheck());
  }
  const double e = Median(engine);
  const double s = Median(sqlite);
  std::cout << std::fixed << std::setprecision(3) << "check n=" << n << ": engine " << e
            << " s, sqlite " << s << " s, ratio " << e / s << '\n';
  std::cout << "files: KORUPHON.DB " << fs::file_size("KORUPHON.DB") << " bytes, KORUPHON.K01 "
            << fs::file_size("KORUPHON.K01") << " bytes; phone.sqlite "
            << fs::file_size("phone.sqlite") << " bytes\n";
  return 0;
}
