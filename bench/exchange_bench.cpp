// The import and export subcommands against the sqlite3 shell.
//
// A phonebook of N = 100,000 entries (or the size given as an argument),
// built from a fixed seed with every field filled as people fill it, is
// written as a CSV file in the form koru export writes. Both programs run as
// commands, one after the other in each run, in fresh directories:
//
//   import  koru import phonebook FILE, into a database not yet created;
//           sqlite3 DB ".import --csv --skip 1 FILE phonebook", into a
//           table of the phonebook's thirteen fields with the same key (an
//           index on the name, duplicates allowed), made just before
//   import_created
//           the same import into a phonebook created (empty) just before,
//           which goes through the journal; the same sqlite3 import
//   export  koru export phonebook > OUT from the imported database;
//           sqlite3 -csv -header DB "SELECT * FROM phonebook" > OUT
//   export_o
//           koru export phonebook -o OUT, which also syncs the file and
//           renames it into place; the same sqlite3 command
//
// Every run (--runs=R, default 5) measures both sides back to back; each
// phase prints the medians and the median of the per-run ratios:
//   phase <name> n=<N>: koru <s> s, sqlite3 <s> s, ratio <koru/sqlite3>
// It checks that both sides stored every row and that the two exports hold
// the same number of lines.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "exchange/csv.h"

namespace {

namespace fs = std::filesystem;

std::string PhonebookCsv(int n) {
  const char* const first[] = {"John",  "Mary",  "Ann",   "Robert", "Linda",
                               "James", "Susan", "Peter", "Karen",  "Paul"};
  const char* const last[] = {"Smith", "Jones",  "Miller", "Davis", "Garcia", "Wilson",
                              "Moore", "Taylor", "Clark",  "Lewis", "Walker", "Young"};
  const char* const streets[] = {"Elm St", "Oak Ave", "Main St", "Pine Rd", "Lake Dr"};
  const char* const cities[] = {"Springfield", "Riverside", "Salem", "Fairview", "Madison"};
  const char* const states[] = {"IL", "CA", "OR", "TX", "WI"};
  std::mt19937 random(20240315);
  const auto pick = [&](int count) { return static_cast<int>(random() % count); };
  const auto digits = [&](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  };
  std::string out;
  koru::exchange::AppendCsvRecord(
      out, {"Name", "Address 1", "Address 2", "City", "State", "Zip", "Phone 1", "Phone 2",
            "Birthday", "Comment 1", "Comment 2", "Comment 3", "Comment 4"});
  for (int i = 0; i < n; ++i) {
    const std::string name = std::string(first[pick(10)]) + " " +
                             static_cast<char>('A' + pick(26)) + ". " + last[pick(12)] + " " +
                             std::to_string(i);
    const std::string phone = "(" + digits(3) + ") " + digits(3) + "-" + digits(4);
    char birthday[11];
    std::snprintf(birthday, sizeof birthday, "%04d-%02d-%02d", 1930 + pick(80), 1 + pick(12),
                  1 + pick(28));
    koru::exchange::AppendCsvRecord(
        out, {name, std::to_string(1 + pick(9999)) + " " + streets[pick(5)],
              pick(4) == 0 ? "Apt " + std::to_string(1 + pick(99)) : "", cities[pick(5)],
              states[pick(5)], digits(5), phone, pick(2) == 0 ? phone : "", birthday,
              "Met at the " + std::string(cities[pick(5)]) + " fair",
              pick(3) == 0 ? "Call, then write" : "", "", ""});
  }
  return out;
}

const char* const kTable =
    "CREATE TABLE phonebook(name TEXT, address1 TEXT, address2 TEXT, city TEXT, state TEXT, "
    "zip TEXT, phone1 TEXT, phone2 TEXT, birthday TEXT, comment1 TEXT, comment2 TEXT, "
    "comment3 TEXT, comment4 TEXT); CREATE INDEX name_key ON phonebook(name);";

double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::cerr << "failed (" << status << "): " << command << '\n';
    std::exit(1);
  }
  return s;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

long Lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(const char* phase, int n, const std::vector<double>& koru,
            const std::vector<double>& sqlite) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < koru.size(); ++i) ratios.push_back(koru[i] / sqlite[i]);
  std::cout << std::fixed << std::setprecision(3) << "phase " << phase << " n=" << n << ": koru "
            << Median(koru) << " s, sqlite3 " << Median(sqlite) << " s, ratio " << Median(ratios)
            << "  (runs: " << *std::min_element(ratios.begin(), ratios.end()) << " - "
            << *std::max_element(ratios.begin(), ratios.end()) << ")\n";
}

}  // namespace

int main(int argc, char** argv) {
  int n = 100000;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(arg.c_str() + 7));
    } else {
      n = std::max(1, std::atoi(arg.c_str()));
    }
  }
  if (std::system("sqlite3 -version >/dev/null") != 0) {
    std::cerr << "the sqlite3 shell is needed (Debian package sqlite3)\n";
    return 1;
  }
  const fs::path root =
      fs::temp_directory_path() / ("koru_exchange_bench_" + std::to_string(getpid()));
  fs::create_directories(root);
  const fs::path csv = root / "phonebook.csv";
  std::ofstream(csv, std::ios::binary) << PhonebookCsv(n);
  const std::string koru = KORU_BINARY;
  std::vector<double> koruImport, sqliteImport, koruExport, sqliteExport, koruExportFile,
      koruImportCreated;
  for (int run = 0; run < runs; ++run) {
    const fs::path k = root / ("koru" + std::to_string(run));
    const fs::path s = root / ("sqlite" + std::to_string(run));
    fs::create_directories(k);
    fs::create_directories(s);
    fs::copy_file(fs::path(KORU_DEFINITIONS_DIR) / "KORUPHON.DBD", k / "KORUPHON.DBD");
    const std::string db = (s / "phonebook.db").string();
    Seconds("sqlite3 " + Quoted(db) + " " + Quoted(kTable));
    koruImport.push_back(Seconds(koru + " -C " + Quoted(k.string()) + " import phonebook " +
                                 Quoted(csv.string()) + " >/dev/null"));
    sqliteImport.push_back(
        Seconds("sqlite3 " + Quoted(db) + " " +
                Quoted(".import --csv --skip 1 " + csv.string() + " phonebook")));
    const fs::path c = root / ("created" + std::to_string(run));
    fs::create_directories(c);
    fs::copy_file(fs::path(KORU_DEFINITIONS_DIR) / "KORUPHON.DBD", c / "KORUPHON.DBD");
    std::ofstream(c / "header.csv") << "Name\r\n";
    Seconds(koru + " -C " + Quoted(c.string()) + " import phonebook header.csv >/dev/null");
    koruImportCreated.push_back(Seconds(koru + " -C " + Quoted(c.string()) + " import phonebook " +
                                        Quoted(csv.string()) + " >/dev/null"));
    fs::remove_all(c);
    koruExport.push_back(Seconds(koru + " -C " + Quoted(k.string()) + " export phonebook > " +
                                 Quoted((k / "out.csv").string())));
    koruExportFile.push_back(Seconds(koru + " -C " + Quoted(k.string()) + " export phonebook -o " +
                                     Quoted((k / "out2.csv").string())));
    sqliteExport.push_back(Seconds("sqlite3 -csv -header " + Quoted(db) +
                                   " 'SELECT * FROM phonebook' > " +
                                   Quoted((s / "out.csv").string())));
    if (Lines(k / "out2.csv") != n + 1) {
      std::cerr << "koru export -o wrote " << Lines(k / "out2.csv") << " lines\n";
      return 1;
    }
    const long koruLines = Lines(k / "out.csv");
    const long sqliteLines = Lines(s / "out.csv");
    if (koruLines != n + 1 || sqliteLines != n + 1) {
      std::cerr << "exports hold " << koruLines << " and " << sqliteLines << " lines, not " << n + 1
                << '\n';
      return 1;
    }
    fs::remove_all(k);
    fs::remove_all(s);
  }
  Report("import", n, koruImport, sqliteImport);
  Report("import_created", n, koruImportCreated, sqliteImport);
  Report("export", n, koruExport, sqliteExport);
  Report("export_o", n, koruExportFile, sqliteExport);
  fs::remove_all(root);
  return 0;
}
