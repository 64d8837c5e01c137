// Checking the databases' files: `koru check`.
//
// The check reads a database's definition, data file and key files as bytes,
// with a reader of its own that trusts nothing it reads and never stops at a
// damaged byte: every fault found is named, with the file and the record or
// page it is in, and the check goes on with the rest. It checks
//   - the data file: a header whose record length is the definition's, whole
//     records only, the free chain (every link inside the file, no loop, as
//     long as the header's count), and every record either in use (status
//     word 0) or on the free chain;
//   - every key file: its page size, its free chain of pages, and the B-tree
//     from the root page: each page unpacked and checked (entry count, key
//     lengths, children inside the file, leaf or inner page), filled as a
//     B-tree page is, every leaf at one depth, no page reached twice or both
//     in the tree and free, no page lost, and the keys in order (a greater
//     key in a unique key file; a greater key and record number with
//     duplicates);
//   - the records against the keys: every record in use has exactly one entry
//     in each key file, holding the key the record gives (the program's own
//     BuildKey cut to the key length), and no entry points to a free record
//     or past the end of the data file.
// The check changes nothing. Before it, RunCheck does what the program's own
// open of a database does first and says so: a repair stopped once its new
// files were complete is put in place, and a journal left by an interrupted
// run is applied (platform/stored_files.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "dbengine/catalogue.h"
#include "dbengine/database_claim.h"
#include "platform/file_lock.h"

namespace koru::exchange {

// Faults listed per database; the rest are counted.
constexpr int kFaultsListed = 20;

enum class CheckOutcome {
  kNotCreated,  // no data file: the database was never created (not a fault)
  kSound,       // every check passed
  kDamaged,     // at least one fault
};

// What checking one database found.
struct DatabaseCheck {
  int database = 0;  // 1-7
  CheckOutcome outcome = CheckOutcome::kNotCreated;
  std::int32_t records = 0;         // records in use in the data file
  std::vector<std::string> faults;  // the first kFaultsListed faults, "FILE: what"
  std::int64_t faultCount = 0;      // all faults found
};

// Checks the files of database 1-7 in directory dir, as they are on the
// disk (no journal is applied, nothing is written). A file that cannot be
// read is a fault.
DatabaseCheck CheckDatabaseFiles(const std::string& dir, int database);

// Prints the result of one check: "BASE: ok (N records)", "BASE: not
// created", or each fault as "BASE: FILE: what" and then "BASE: N faults".
void PrintCheck(const DatabaseCheck& check, std::ostream& out);

// What the program's own open does before it reads a database's files, for
// database 1-7 in the current directory: a stopped repair is finished and a
// journal left by an interrupted run is applied (each said on out as
// "BASE: ..."). False, after "koru: ..." on err, when that failed.
// REQUIRES: the database is claimed (ClaimDatabase) when it has files
// (DatabaseFilesPresent).
bool FinishInterruptedWork(int database, std::ostream& out, std::ostream& err);

// The claims a command-line tool holds while it reads or replaces the
// working directory's files: one per database (dbengine/database_claim.h)
// and the lock of the standard entries. Let go when destroyed.
struct HeldFiles {
  dbengine::DatabaseClaim databases[dbengine::kDatabaseCount];  // [d - 1] for database d
  platform::FileLock standardEntries;
};

// True when database 1-7 has any file in the current directory that the
// program's open would read (data file, journal, stopped repair).
bool DatabaseFilesPresent(int database);

// Claims database 1-7 of the current directory into held. False, after
// "koru: Database NAME.DB is in use by another copy of the program" (or the
// file error) on err, when another process has it.
bool ClaimDatabase(int database, HeldFiles& held, std::ostream& err);

// Claims every database (all seven when everyOne, else those with files
// present) and the standard entries; false after the message on err.
bool ClaimAll(bool everyOne, HeldFiles& held, std::ostream& err);

struct CheckOptions {
  std::vector<int> databases;  // 1-7, in the order to check; empty = all seven
};

// `koru check`: for each database of the options, in the current directory,
// claims it, finishes interrupted work and checks it, printing the results
// on out. Returns the exit code: 0 when every database is sound or not
// created, 1 otherwise (a database in use by another copy included).
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);

}  // namespace koru::exchange
