// koru export: a database's records written out for other programs.
//
//   koru export DATABASE [--format csv|vcard|ledger] [--order FIELD] [-o FILE]
//
// csv (every database): a header row of the field names, then one row per
// record in record order or in the order of the key field FIELD, values as
// exchange/field_text.h writes them, RFC 4180 (exchange/csv.h), UTF-8.
// vcard (the phonebook): one vCard 4.0 per entry (exchange/vcard.h).
// ledger (accounts or ledger): the books as a plain-text accounting journal
// (exchange/journal_export.h).
//
// The output goes to standard output, or with -o to FILE written whole
// (exchange/output_file.h). A database whose files are missing has no
// records to export: that is said on standard error, nothing is written and
// the exit code is 0.
#pragma once

#include <string>

namespace koru::exchange {

struct ExportOptions {
  std::string database;        // short name or base name
  std::string format = "csv";  // csv, vcard or ledger
  std::string order;           // a key field's name; empty = record order
  std::string output;          // a file; empty = standard output
};

// Carries out the export; returns the exit code (0 done, 1 an error, 2 a
// usage error such as a format the database has no use for), after
// reporting any error on standard error.
int RunExport(const ExportOptions& options);

}  // namespace koru::exchange
