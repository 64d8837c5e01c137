// koru import: records from another program stored in a database.
//
//   koru import DATABASE FILE [--format csv|vcard] [--dry-run] [--skip-bad]
//
// csv: a header row naming fields of the database (any of them, in any
// order, capitals and small letters alike; a name the database lacks is an
// error), then one record per row, values as exchange/field_text.h reads
// them; a field without a column gets its blank value. vcard (the
// phonebook): vCard 3.0 or 4.0 cards (exchange/vcard.h), one record each.
// FILE "-" is standard input; without --format a FILE ending in .vcf or
// .vcard is read as vCard, any other as csv.
//
// Every record is checked as the record form checks it before storing: each
// value by its field's rules (exchange/field_text.h), then the derived
// fields computed, every mandatory field entered, every unique key free
// (among the records already there and the rows before it), and for a
// general-ledger transaction its debits equal to its credits and every
// account in the chart of accounts. A unique digit field left blank (the
// ledger's entry number) is numbered on from the highest there, as the
// form numbers a new record. Each refused record is reported on standard
// error with its line, the field and the reason.
//
// All or nothing: one refused record and nothing is stored, unless
// --skip-bad, which stores the others. The records are stored in one
// committed update, so a kill at any moment leaves the database as it was
// or with every accepted record. --dry-run checks and stores nothing. A
// database whose files are missing is created (not with --dry-run): built
// beside under the names a fixup builds under and put in place whole, so a
// kill leaves no database or the whole new one.
// Exit code 0 when every record was stored (or, with --dry-run, could be),
// 1 when any was refused or an error stopped the import, 2 for a usage
// error.
#pragma once

#include <string>

namespace koru::exchange {

struct ImportOptions {
  std::string database;  // short name or base name
  std::string file;      // the file to read; "-" = standard input
  std::string format;    // csv or vcard; empty = by the file's name
  bool dryRun = false;
  bool skipBad = false;
};

// Carries out the import and returns the exit code, after reporting every
// refused record and any error on standard error and the outcome on
// standard output.
int RunImport(const ImportOptions& options);

}  // namespace koru::exchange
