// The commands that go through every record, at the speed of the disk.
//
// A phonebook of N names (100,000 and 1,000,000, or the sizes given as
// arguments) is made in a temporary directory; then, through the whole
// program on the headless console, as a user would (P from the main menu,
// then the DATABASE menu's command):
//
//   report    Report, "All Names Summary", printed to LPT1.PRN;
//   transfer  Transfer, every record to KORUPHON.TFR.
//
// Each is set against its limit, measured in the same run: the engine's own
// scan of the same records (the record file read front to back, a run of
// records at a time) plus writing the same bytes, line by line, to a file
// through one buffered stream (stdio): reading once and writing once. The
// goal is a ratio of at most 2. Transfer is also set against SQLite's
// command-line tool exporting the same values as CSV to a file
// (sqlite3 -csv, process start included; goal: ratio at most 1). Each figure
// is the median of --runs=R runs (default 3); every line prints its ratio:
//
//   <command> n=<N>: program <s> s, limit <s> s, ratio <program/limit>
//   transfer n=<N>: program <s> s, sqlite3 -csv <s> s, ratio <program/sqlite>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/phonebook_bench_support.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/layouts.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/printer.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/settings.h"
#include "shell/shell.h"
#include "shell/wiring.h"
#include "workbench/key_build.h"

namespace {

using namespace koru;
using koru::bench::Median;
using koru::bench::ReadWholeFile;
using koru::bench::StartServices;
using koru::bench::StoreText;
namespace db = koru::dbengine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <typename Work>
double Seconds(Work work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Die(const std::string& why) {
  std::cerr << "whole_file_bench: " << why << "\n";
  std::exit(1);
}

// Writes KORUPHON with n names (each name once) into the current directory,
// its key files built as the fixup builds them.
void SeedPhonebook(int n) {
  using N = db::NameRecord;
  platform::HeadlessSession s;
  StartServices();
  fs::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD",
                fs::copy_options::overwrite_existing);
  if (!db::LoadDefinition("KORUPHON", false) || !db::CreateDatabase() || !db::OpenDatabase()) {
    Die("cannot create the phonebook");
  }
  for (int i = 0; i < n; ++i) {
    std::uint8_t* r = db::Loaded.CurrentRecord;
    std::memcpy(r, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    const long long name = 1000000000LL + (static_cast<long long>(i) * 7919) % n;
    StoreText(r, N::kName, N::kNameLen, "Name" + std::to_string(name) + " Person");
    StoreText(r, N::kAddress1, N::kAddressLen, std::to_string(i) + " Long Street");
    StoreText(r, N::kCity, N::kCityLen, "Springfield");
    StoreText(r, N::kState, N::kStateLen, "IL");
    StoreText(r, N::kZip, N::kZipLen, std::to_string(60000 + i % 9000));
    StoreText(r, N::kComment1, N::kCommentLen, "a comment line");
    std::int32_t added = 0;
    db::AddRecord(db::Loaded.DataFile, added, r);
  }
  std::vector<int> fields;
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    if (db::Loaded.FieldList[f].KeyKind != db::kNotKey) fields.push_back(f);
  }
  if (!workbench::BuildKeyFile(db::Loaded.DataFile, fields, workbench::KeyNumbering::kAsInFile,
                               nullptr)
           .empty()) {
    Die("the seeded names are not unique");
  }
  db::CloseDatabase();
}

// The report or the transfer through the whole program: P, then the keys
// of the command; returns when the menu waits again.
double RunCommand(const std::string& keys) {
  platform::HeadlessSession s(shell::RunProgram);
  s.Press('P');
  double t = 0;
  if (keys == "report") {
    t = Seconds([&] { s.Press('R', kKeyEnter); });
  } else {
    t = Seconds([&] { s.Press('T', 'Y'); });
  }
  s.Press('Q');
  s.Finish();
  return t;
}

// The engine's own scan of every record, front to back, a run of records
// at a time.
double EngineScan() {
  platform::HeadlessSession s;
  StartServices();
  if (!db::LoadDefinition("KORUPHON", false) || !db::OpenDatabase()) Die("cannot open");
  const std::int32_t count = db::FileLength(db::Loaded.DataFile);
  const std::size_t length = db::Loaded.DataFile.RecordLength;
  constexpr std::int32_t kRun = 128;
  std::vector<std::uint8_t> records(kRun * length);
  std::uint64_t inUse = 0;
  const double t = Seconds([&] {
    for (std::int32_t first = 1; first < count; first += kRun) {
      const std::int32_t taken = std::min(kRun, count - first);
      db::ReadRecords(db::Loaded.DataFile, first, taken, records.data());
      for (std::int32_t i = 0; i < taken; ++i) {
        inUse += db::RecordInUse(records.data() + static_cast<std::size_t>(i) * length) ? 1 : 0;
      }
    }
  });
  db::CloseDatabase();
  if (static_cast<std::int32_t>(inUse) != count - 1) Die("the scan missed records");
  return t;
}

// Writes bytes line by line (CR LF ends) to a new file through one stdio
// stream.
double BufferedWrite(const std::string& bytes, const std::string& name) {
  return Seconds([&] {
    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) Die("cannot write " + name);
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find('\n', at);
      end = end == std::string::npos ? bytes.size() : end + 1;
      std::fwrite(bytes.data() + at, 1, end - at, out);
      at = end;
    }
    std::fclose(out);
  });
}

// The transfer file's values (its lines, quotes taken off) as an SQLite
// table of one column per field.
void LoadSqlite(const std::string& tfr, int fields, const std::string& name) {
  fs::remove(name);
  sqlite3* sql = nullptr;
  if (sqlite3_open(name.c_str(), &sql) != SQLITE_OK) Die("cannot open " + name);
  std::string create = "CREATE TABLE phone (";
  std::string insert = "INSERT INTO phone VALUES (";
  for (int f = 1; f <= fields; ++f) {
    create += (f > 1 ? ", c" : "c") + std::to_string(f) + " TEXT";
    insert += f > 1 ? ", ?" : "?";
  }
  sqlite3_exec(sql, (create + ")").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(sql, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(sql, (insert + ")").c_str(), -1, &stmt, nullptr);
  int column = 0;
  for (std::size_t at = 0; at < tfr.size();) {
    std::size_t end = tfr.find("\r\n", at);
    if (end == std::string::npos) end = tfr.size();
    std::string value = tfr.substr(at, end - at);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    sqlite3_bind_text(stmt, ++column, value.c_str(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    if (column == fields) {
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
      column = 0;
    }
    at = end + 2;
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(sql);
}

void PrintRatio(const std::string& what, int n, const std::string& against, double program,
                double reference, const std::string& goal) {
  std::printf("%s n=%d: program %.3f s, %s %.3f s, ratio %.2f (goal %s)\n", what.c_str(), n,
              program, against.c_str(), reference, program / reference, goal.c_str());
}

// "--only=report" or "--only=transfer": that command alone, for profiling.
std::string only;

void RunSize(int n, int runs) {
  const fs::path dir = fs::temp_directory_path() / ("koru_whole_file_" + std::to_string(n));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  SeedPhonebook(n);
  if (!only.empty()) {
    for (int run = 0; run < runs; ++run) {
      fs::remove("LPT1.PRN");
      fs::remove("KORUPHON.TFR");
      std::printf("%s n=%d: %.3f s\n", only.c_str(), n, RunCommand(only));
    }
    fs::current_path(previous);
    fs::remove_all(dir);
    return;
  }

  std::vector<double> report, transfer, scan, reportWrite, transferWrite, csv;
  std::string printed, tfr;
  for (int run = 0; run < runs; ++run) {
    fs::remove("LPT1.PRN");
    platform::PrinterCloseAll();
    report.push_back(RunCommand("report"));
    fs::remove("KORUPHON.TFR");
    transfer.push_back(RunCommand("transfer"));
    scan.push_back(EngineScan());
    if (run == 0) {
      printed = ReadWholeFile("LPT1.PRN");
      tfr = ReadWholeFile("KORUPHON.TFR");
      LoadSqlite(tfr, db::Loaded.FieldCount, "phone.sqlite");
    }
    reportWrite.push_back(BufferedWrite(printed, "report.copy"));
    transferWrite.push_back(BufferedWrite(tfr, "transfer.copy"));
    csv.push_back(Seconds([] {
      if (std::system("sqlite3 -csv phone.sqlite 'SELECT * FROM phone;' > phone.csv") != 0) {
        Die("sqlite3 -csv failed");
      }
    }));
  }
  std::size_t pages = 0;
  for (std::size_t at = printed.find("Print Date: "); at != std::string::npos;
       at = printed.find("Print Date: ", at + 1)) {
    ++pages;
  }
  std::printf("whole_file_bench n=%d: report %zu bytes, %zu pages; transfer %zu bytes\n", n,
              printed.size(), pages, tfr.size());
  PrintRatio("report", n, "limit", Median(report), Median(scan) + Median(reportWrite), "<= 2");
  PrintRatio("transfer", n, "limit", Median(transfer), Median(scan) + Median(transferWrite),
             "<= 2");
  PrintRatio("transfer", n, "sqlite3 -csv", Median(transfer), Median(csv), "<= 1");
  std::printf(
      "  limit n=%d: engine scan %.3f s, buffered write of the report %.3f s, of the "
      "transfer %.3f s\n",
      n, Median(scan), Median(reportWrite), Median(transferWrite));
  std::fflush(stdout);
  fs::current_path(previous);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(arg.c_str() + 7));
    } else if (arg.rfind("--only=", 0) == 0) {
      only = arg.substr(7);
    } else {
      sizes.push_back(std::atoi(arg.c_str()));
    }
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  for (int n : sizes) RunSize(n, runs);
  return 0;
}
