#include "exchange/export.h"

#include <string>
#include <vector>

#include "dbengine/catalogue.h"
#include "dbengine/definition.h"
#include "dbengine/layouts.h"
#include "exchange/csv.h"
#include "exchange/database_names.h"
#include "exchange/exchange_database.h"
#include "exchange/field_text.h"
#include "exchange/journal_export.h"
#include "exchange/output_file.h"
#include "exchange/record_walk.h"
#include "exchange/vcard.h"

namespace koru::exchange {
namespace {

namespace db = koru::dbengine;

std::string NotCreatedText(int database) {
  const PString base = db::DatabaseBaseName(database);
  return "the database " + base + " has not been created (" +
         db::DatabaseFileName(base, db::DatabaseFile::kData) + " not found): nothing to export";
}

std::string CsvOf(int orderField) {
  std::string out;
  std::vector<std::string> row;
  for (int f = 1; f <= db::FieldCount; ++f) row.push_back(HeaderName(db::FieldList[f]));
  AppendCsvRecord(out, row);
  ForEachRecord(orderField, [&](const std::uint8_t* record) {
    for (int f = 1; f <= db::FieldCount; ++f) {
      const db::FieldDef& field = db::FieldList[f];
      row[f - 1] = ValueText(record + field.Offset, field);
    }
    AppendCsvRecord(out, row);
    return true;
  });
  return out;
}

// The text of the phonebook field called name in record (empty when the
// definition has no such field).
std::string NamedValue(const std::uint8_t* record, const char* name) {
  const int f = FieldNumberOf(name);
  if (f == 0) return "";
  return ValueText(record + db::FieldList[f].Offset, db::FieldList[f]);
}

std::string VcardsOf(int orderField) {
  std::string out;
  ForEachRecord(orderField, [&](const std::uint8_t* record) {
    NameCard card;
    card.name = NamedValue(record, "Name");
    card.street[0] = NamedValue(record, "Address 1");
    card.street[1] = NamedValue(record, "Address 2");
    card.city = NamedValue(record, "City");
    card.region = NamedValue(record, "State");
    card.postalCode = NamedValue(record, "Zip");
    card.phones[0] = NamedValue(record, "Phone 1");
    card.phones[1] = NamedValue(record, "Phone 2");
    card.birthday = NamedValue(record, "Birthday");
    for (const char* comment : {"Comment 1", "Comment 2", "Comment 3", "Comment 4"}) {
      card.noteLines.push_back(NamedValue(record, comment));
    }
    while (!card.noteLines.empty() && card.noteLines.back().empty()) card.noteLines.pop_back();
    AppendVcard(out, card);
    return true;
  });
  return out;
}

}  // namespace

int RunExport(const ExportOptions& options) {
  const int database = DatabaseNumberOf(options.database);
  if (database == 0) {
    ReportError("no database is called " + options.database + " (use one of " + DatabaseNameList() +
                ", or a base name such as KORUPHON)");
    return kExitUsage;
  }
  const bool ledger = options.format == "ledger";
  if (options.format == "vcard" && database != db::kPhonebookDatabase) {
    ReportError("--format vcard is for the phonebook only");
    return kExitUsage;
  }
  if (ledger && database != db::kAccountsDatabase && database != db::kLedgerDatabase) {
    ReportError("--format ledger is for the accounts and the ledger only");
    return kExitUsage;
  }
  if (ledger && !options.order.empty()) {
    ReportError("--order has no use with --format ledger");
    return kExitUsage;
  }
  return RunWithoutScreen([&]() {
    std::string bytes;
    if (ledger) {
      const int result = JournalOfBooks(&bytes);
      if (result != kExitDone) return result;
    } else {
      switch (OpenForExchange(database, false)) {
        case OpenResult::kFailed:
          return kExitFailed;
        case OpenResult::kNotCreated:
          ReportError(NotCreatedText(database));
          return kExitDone;
        case OpenResult::kOpen:
          break;
      }
      int orderField = 0;
      if (!options.order.empty()) {
        orderField = FieldNumberOf(options.order);
        if (orderField == 0 || db::FieldList[orderField].KeyKind == db::kNotKey) {
          std::string keys;
          for (int f = 1; f <= db::FieldCount; ++f) {
            if (db::FieldList[f].KeyKind == db::kNotKey) continue;
            keys += (keys.empty() ? "" : ", ") + HeaderName(db::FieldList[f]);
          }
          ReportError("--order " + options.order + ": not a key field of " +
                      db::DatabaseBaseName(database) + " (its key fields: " + keys + ")");
          CloseForExchange();
          return kExitUsage;
        }
      }
      bytes = options.format == "vcard" ? VcardsOf(orderField) : CsvOf(orderField);
      CloseForExchange();
    }
    return WriteOutput(options.output, bytes) ? kExitDone : kExitFailed;
  });
}

}  // namespace koru::exchange
