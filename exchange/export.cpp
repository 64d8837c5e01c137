#include "exchange/export.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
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

// Appends the CSV field of a value: AppendCsvField of its ValueText, with
// the common cases (plain ASCII text, real dates, masked numbers) taken
// straight from the record bytes.
void AppendCsvValue(std::string& out, const std::uint8_t* value, const db::FieldDef& field) {
  const char type = field.Type;
  if ((type == 'A' || type == 'N' || type == 'P' || type == 'S' || type == 'D') && field.Size > 0) {
    std::size_t length = std::min<std::size_t>(value[0], field.Size - 1u);
    const char* text = reinterpret_cast<const char*>(value + 1);
    if (type == 'D') {
      if (length == 10 && std::memcmp(text, "00/00/0000", 10) == 0) return;
      if (length == 10 && IsPlainDate(value + 1)) {
        out.append(text + 6, 4);
        out += '-';
        out.append(text, 2);
        out += '-';
        out.append(text + 3, 2);
        return;
      }
    } else {
      while (length > 0 && text[length - 1] == ' ') --length;
      bool plain = true;
      for (std::size_t i = 0; i < length && plain; ++i) {
        const char c = text[i];
        plain = c >= ' ' && c <= '~' && c != ',' && c != '"';
      }
      const std::string_view shown(text, length);
      if (plain && type == 'P' && (shown == "(000) 000-0000" || length != 14)) plain = false;
      if (plain && type == 'S' && (shown == "000-00-0000" || length != 11)) plain = false;
      if (plain) {
        out.append(shown);
        return;
      }
    }
  }
  AppendCsvField(out, ValueText(value, field));
}

std::string CsvOf(int orderField) {
  std::string out;
  std::vector<std::string> header;
  for (int f = 1; f <= db::Loaded.FieldCount; ++f)
    header.push_back(HeaderName(db::Loaded.FieldList[f]));
  AppendCsvRecord(out, header);
  out.reserve(out.size() +
              static_cast<std::size_t>(db::Loaded.RecordsInUse) * db::Loaded.DataRecordLength);
  ForEachRecord(orderField, [&](const std::uint8_t* record) {
    for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
      if (f > 1) out += ',';
      AppendCsvValue(out, record + db::Loaded.FieldList[f].Offset, db::Loaded.FieldList[f]);
    }
    out += "\r\n";
    return true;
  });
  return out;
}

// The text of the phonebook field called name in record (empty when the
// definition has no such field).
std::string NamedValue(const std::uint8_t* record, const char* name) {
  const int f = FieldNumberOf(name);
  if (f == 0) return "";
  return ValueText(record + db::Loaded.FieldList[f].Offset, db::Loaded.FieldList[f]);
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
      switch (OpenForExchange(database, Missing::kReport)) {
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
        if (orderField == 0 || db::Loaded.FieldList[orderField].KeyKind == db::kNotKey) {
          std::string keys;
          for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
            if (db::Loaded.FieldList[f].KeyKind == db::kNotKey) continue;
            keys += (keys.empty() ? "" : ", ") + HeaderName(db::Loaded.FieldList[f]);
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
