#include "exchange/import.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounting/compute.h"
#include "dbengine/catalogue.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/layouts.h"
#include "dbengine/record_file.h"
#include "dbengine/replacement.h"
#include "exchange/csv.h"
#include "exchange/database_names.h"
#include "exchange/exchange_database.h"
#include "exchange/field_text.h"
#include "exchange/output_file.h"
#include "exchange/record_walk.h"
#include "exchange/vcard.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/stored_files.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "screen/real48.h"
#include "workbench/key_build.h"
#include "workbench/store_record.h"

namespace koru::exchange {
namespace {

namespace db = koru::dbengine;
namespace scr = koru::screen;
using T = db::TransactionRecord;

// One record to import: the line it starts on and the texts of the fields
// it gives.
struct ImportRow {
  int line = 0;
  std::vector<int> fields;          // field numbers
  std::vector<std::string> texts;   // their UTF-8 texts, one per field
  std::vector<std::string> faults;  // found while reading the file
};

std::string FieldLabel(int f) { return "field " + HeaderName(db::Loaded.FieldList[f]); }

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------------------
// Reading the file into rows
// ---------------------------------------------------------------------------

// Reads the header row of a CSV file into the field numbers it names.
bool ReadCsvHeader(CsvReader& reader, const std::string& file, std::vector<int>* fields) {
  CsvRow header;
  CsvFault fault;
  if (!reader.Next(&header, &fault)) {
    if (reader.failed) {
      ReportError(file + ": line " + std::to_string(fault.line) + ": " + fault.reason);
    } else {
      ReportError(file + ": no header row naming the fields");
    }
    return false;
  }
  std::set<int> named;
  for (const std::string& name : header.fields) {
    const int f = FieldNumberOf(scr::StripTrailing(scr::StripLeading(name, ' '), ' '));
    if (f == 0) {
      std::string known;
      for (int g = 1; g <= db::Loaded.FieldCount; ++g) {
        known += (known.empty() ? "" : ", ") + HeaderName(db::Loaded.FieldList[g]);
      }
      ReportError(file + ": line " + std::to_string(header.line) + ": " + db::Loaded.DatabaseName +
                  " has no field \"" + name + "\" (its fields: " + known + ")");
      return false;
    }
    if (!named.insert(f).second) {
      ReportError(file + ": line " + std::to_string(header.line) + ": the field \"" + name +
                  "\" is named twice");
      return false;
    }
    fields->push_back(f);
  }
  return true;
}

bool RowsFromVcards(const std::string& bytes, const std::string& file,
                    std::vector<ImportRow>* rows) {
  std::vector<ReadCard> cards;
  VcardFault fault;
  if (!ParseVcards(bytes, &cards, &fault)) {
    ReportError(file + ": line " + std::to_string(fault.line) + ": " + fault.reason);
    return false;
  }
  for (const ReadCard& read : cards) {
    ImportRow row;
    row.line = read.line;
    row.faults = read.faults;
    const NameCard& card = read.card;
    const auto put = [&](const char* name, const std::string& text) {
      const int f = FieldNumberOf(name);
      if (f == 0) return;
      row.fields.push_back(f);
      row.texts.push_back(text);
    };
    put("Name", card.name);
    put("Address 1", card.street[0]);
    put("Address 2", card.street[1]);
    put("City", card.city);
    put("State", card.region);
    put("Zip", card.postalCode);
    put("Phone 1", card.phones[0]);
    put("Phone 2", card.phones[1]);
    put("Birthday", card.birthday);
    const char* const comments[] = {"Comment 1", "Comment 2", "Comment 3", "Comment 4"};
    std::vector<std::string> lines = card.noteLines;
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() > 4) {
      row.faults.push_back("NOTE: " + std::to_string(lines.size()) +
                           " lines, the phonebook has room for 4");
    }
    for (std::size_t i = 0; i < 4 && i < lines.size(); ++i) put(comments[i], lines[i]);
    rows->push_back(std::move(row));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Checking
// ---------------------------------------------------------------------------

// What the checks need besides the row: the keys taken so far and, for the
// ledger, the chart of accounts.
struct CheckState {
  bool databaseOpen = false;  // false: a dry run on a database not created
  // Per unique key field, the keys of the rows accepted so far and their line.
  std::unordered_map<int, std::unordered_map<std::string, int>> takenKeys;
  int numberedField = 0;     // the unique E field numbered when left blank
  long long lastNumber = 0;  // the highest number held so far
  bool ledger = false;
  bool chartExists = false;
  std::set<std::string> accountKeys;  // titles in capitals, blank-padded
};

// The key of field f in record, cut to the key length as the key file holds it.
std::string KeyOf(const std::uint8_t* record, int f) {
  const db::FieldDef& field = db::Loaded.FieldList[f];
  PString key = db::BuildKey(record + field.Offset, field);
  if (key.size() > field.Width) key.resize(field.Width);
  return key;
}

long long DigitsValue(const std::string& text) {
  long long n = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
  }
  return n;
}

// Checks one row and builds its record; returns the faults (empty = accepted).
std::vector<std::string> CheckRow(const ImportRow& row, int database, CheckState& state,
                                  std::vector<std::uint8_t>& record) {
  std::vector<std::string> faults = row.faults;
  std::memcpy(record.data(), db::Loaded.BlankRecord, record.size());
  bool numberGiven = false;
  for (std::size_t i = 0; i < row.fields.size() && i < row.texts.size(); ++i) {
    const int f = row.fields[i];
    const std::string& text = row.texts[i];
    // The record starts blank, which is what an empty value reads as.
    if (text.empty()) continue;
    const db::FieldDef& field = db::Loaded.FieldList[f];
    std::string reason;
    if (!ReadValueText(text, field, record.data() + field.Offset, &reason)) {
      faults.push_back(FieldLabel(f) + ": " + reason);
    }
    if (f == state.numberedField && !text.empty()) numberGiven = true;
  }
  if (!faults.empty()) return faults;
  if (state.numberedField != 0 && !numberGiven) {
    // Numbered on as the form numbers a new record: six nines go round to 1.
    const db::FieldDef& field = db::Loaded.FieldList[state.numberedField];
    long long next = state.lastNumber >= 999999 ? 1 : state.lastNumber + 1;
    std::string digits = std::to_string(next);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    db::StorePString(record.data() + field.Offset, digits, field.Size - 1);
  }
  // The derived fields, as the form computes them before storing (the
  // insurance, phonebook and records databases have none).
  if (database != db::kInsuranceDatabase && database != db::kPhonebookDatabase &&
      database != db::kRecordsDatabase) {
    std::memcpy(db::Loaded.CurrentRecord, record.data(), record.size());
    accounting::ComputeRecord(database, false);
    std::memcpy(record.data(), db::Loaded.CurrentRecord, record.size());
  }
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    if (!db::FieldEntered(record.data() + field.Offset, field)) {
      faults.push_back(FieldLabel(f) + ": Mandatory field not entered");
      return faults;
    }
    if (field.KeyKind != db::kUniqueKey) continue;
    const std::string key = KeyOf(record.data(), f);
    const auto& taken = state.takenKeys[f];
    const auto earlier = taken.find(key);
    if (earlier != taken.end()) {
      faults.push_back(FieldLabel(f) + ": Duplicate entry on unique key field (as on line " +
                       std::to_string(earlier->second) + ")");
      return faults;
    }
    if (state.databaseOpen && db::Loaded.RecordsInUse > 0) {
      PString search = key;
      std::int32_t n = 0;
      if (db::FindExactKey(db::Loaded.KeyFiles[f], n, search)) {
        faults.push_back(FieldLabel(f) + ": Duplicate entry on unique key field (held by record " +
                         std::to_string(n) + ")");
        return faults;
      }
    }
  }
  if (state.ledger) {
    if (!scr::RealsEqual(scr::LoadReal48(record.data() + T::kDebitTotal),
                         scr::LoadReal48(record.data() + T::kCreditTotal))) {
      faults.push_back("Debit and Credit totals must match");
      return faults;
    }
    for (int n = 1; n <= T::kLineCount; ++n) {
      const PString text = db::LoadPString(record.data() + T::LineAccount(n), T::kAccountLen);
      if (scr::StripTrailing(text, ' ').empty()) continue;
      if (!state.chartExists) {
        faults.push_back("No records in KORUACCT database to update");
        return faults;
      }
      // Found as the form finds it: the line's text without its blanks
      // around it, against the titles as the key file holds them.
      const PString key = scr::ChangeCase(
          scr::PadRight(scr::StripLeading(scr::StripTrailing(text, ' '), ' '), ' ', T::kAccountLen),
          'U');
      if (state.accountKeys.count(key) == 0) {
        faults.push_back(FieldLabel(T::AccountField(n)) + ": Account " +
                         platform::Cp437ToUtf8(scr::StripTrailing(text, ' ')) + " not found");
        return faults;
      }
    }
  }
  // Accepted: its keys and number count for the rows after it.
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    if (db::Loaded.FieldList[f].KeyKind == db::kUniqueKey) {
      state.takenKeys[f].emplace(KeyOf(record.data(), f), row.line);
    }
  }
  if (state.numberedField != 0) {
    const db::FieldDef& field = db::Loaded.FieldList[state.numberedField];
    const long long n = DigitsValue(db::LoadPString(record.data() + field.Offset, field.Size - 1));
    state.lastNumber = std::max(state.lastNumber, n);
  }
  return faults;
}

// The chart's titles, for the ledger's account check.
bool LoadChart(CheckState& state) {
  switch (OpenForExchange(db::kAccountsDatabase, Missing::kReport)) {
    case OpenResult::kFailed:
      return false;
    case OpenResult::kNotCreated:
      return true;
    case OpenResult::kOpen:
      break;
  }
  using A = db::AccountRecord;
  state.chartExists = db::Loaded.RecordsInUse > 0;
  ForEachRecord(0, [&](const std::uint8_t* record) {
    const PString title = db::LoadPString(record + A::kTitle, A::kTitleLen);
    state.accountKeys.insert(scr::ChangeCase(scr::PadRight(title, ' ', A::kTitleLen), 'U'));
    return true;
  });
  CloseForExchange();
  return true;
}

// The unique field of type E that the form numbers, and the highest number
// held in the database.
void FindNumberedField(CheckState& state) {
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    if (field.Type != 'E' || field.KeyKind != db::kUniqueKey) continue;
    state.numberedField = f;
    if (state.databaseOpen && db::Loaded.RecordsInUse > 0) {
      db::ResetPosition(db::Loaded.KeyFiles[f]);
      std::int32_t n = 0;
      PString key;
      if (db::PrevEntry(db::Loaded.KeyFiles[f], n, key)) state.lastNumber = DigitsValue(key);
      db::ResetPosition(db::Loaded.KeyFiles[f]);
    }
    return;
  }
}

// The store of the accepted records, each added as it is accepted.
//
// Into a database that is there: one committed update. Into a database with
// no record the key files are filled in key order once all records are in,
// as the fixup fills them; otherwise each record's keys are inserted with
// it. A refusal while every record must be stored drops the whole update:
// nothing of it reaches the disk.
//
// A database whose files are missing is built beside, under the names a
// fixup builds under (dbengine/replacement.h), and put in place whole by the
// marker once every file is on the disk: a kill at any moment leaves no
// database or the whole new one. A refusal deletes what was built.
struct Store {
  bool open = false;         // records may be added
  bool newDatabase = false;  // built beside (else one update on the open files)
  bool fillKeys = false;     // the key files are filled at the end
  std::vector<int> keyFields;
  db::RecordFile built;  // the new database's data file
  std::size_t stored = 0;
};

// The pending error as a text, for a file the store could not make.
std::string FileErrorText() {
  const int code = db::TakePendingError();
  return code == 0 ? std::string("cannot be written") : std::string(scr::ErrorText(code));
}

// Holds every changed block of the stored files in memory while it lives.
// When the changes outgrow the memory cap the file layer commits them early,
// which would make part of an import durable before it is known that every
// record is accepted; so the cap is lifted for a store into the open files
// (the file being imported is held in memory whole already).
class LiftedMemoryCap {
 public:
  LiftedMemoryCap() : saved_(platform::StoredMemoryCap()) {
    platform::SetStoredMemoryCap(std::numeric_limits<std::size_t>::max());
  }
  ~LiftedMemoryCap() { platform::SetStoredMemoryCap(saved_); }
  LiftedMemoryCap(const LiftedMemoryCap&) = delete;
  LiftedMemoryCap& operator=(const LiftedMemoryCap&) = delete;

 private:
  std::size_t saved_;
};

bool BeginStore(Store& store, bool newDatabase) {
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    if (db::Loaded.FieldList[f].KeyKind != db::kNotKey) store.keyFields.push_back(f);
  }
  store.newDatabase = newDatabase;
  if (!newDatabase) {
    store.fillKeys = db::Loaded.RecordsInUse == 0 && !store.keyFields.empty();
    db::BeginUpdate();
    store.open = true;
    return true;
  }
  const PString base = db::Loaded.DatabaseName;
  store.fillKeys = !store.keyFields.empty();
  for (int f : store.keyFields) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    const PString name = db::ReplacementFileName(base, db::DatabaseFile::kKey, f);
    if (!db::CreateIndexFile(db::Loaded.KeyFiles[f], name, field.Width,
                             field.KeyKind == db::kDuplicateKey,
                             platform::StoredWrites::kBuiltAside)) {
      ReportError("cannot create " + name + ": " + FileErrorText());
      return false;
    }
  }
  const PString name = db::ReplacementFileName(base, db::DatabaseFile::kData);
  if (!db::CreateRecordFile(store.built, name, db::Loaded.DataRecordLength,
                            platform::StoredWrites::kBuiltAside)) {
    ReportError("cannot create " + name + ": " + FileErrorText());
    return false;
  }
  store.open = true;
  return true;
}

void StoreOne(Store& store, const std::uint8_t* record) {
  if (!store.open) return;
  std::int32_t n = 0;
  db::AddRecord(store.newDatabase ? store.built : db::Loaded.DataFile, n, record);
  ++store.stored;
  if (store.fillKeys) return;
  for (int f : store.keyFields) {
    PString key = db::BuildKey(record + db::Loaded.FieldList[f].Offset, db::Loaded.FieldList[f]);
    db::InsertKey(db::Loaded.KeyFiles[f], n, key);
  }
}

void DropStore(Store& store) {
  if (!store.open) return;
  store.open = false;
  if (!store.newDatabase) {
    platform::AbandonStoredChanges();
    return;
  }
  for (int f : store.keyFields) db::EraseIndexFile(db::Loaded.KeyFiles[f]);
  db::CloseRecordFile(store.built);
  platform::FileDelete(db::ReplacementFileName(db::Loaded.DatabaseName, db::DatabaseFile::kData));
  db::TakePendingError();
}

// Ends the store: the update committed, or the new database put in place.
// False after reporting an error.
bool CommitStore(Store& store) {
  if (!store.open) return true;
  store.open = false;
  db::RecordFile& data = store.newDatabase ? store.built : db::Loaded.DataFile;
  if (store.fillKeys && store.stored > 0) {
    for (int f : store.keyFields) db::DetachPages(db::Loaded.KeyFiles[f]);
    workbench::BuildKeyFile(data, store.keyFields, workbench::KeyNumbering::kAsInFile, nullptr);
  }
  if (!store.newDatabase) {
    workbench::FlushDatabase();
    db::CommitUpdate();
    return true;
  }
  // Everything new reaches the disk before any of it is put in place.
  db::FlushRecordFile(data);
  db::CloseRecordFile(data);
  for (int f : store.keyFields) {
    db::FlushIndexFile(db::Loaded.KeyFiles[f]);
    db::CloseIndexFile(db::Loaded.KeyFiles[f]);
  }
  const PString base = db::Loaded.DatabaseName;
  std::vector<PString> files = {db::DatabaseFileName(base, db::DatabaseFile::kData)};
  for (int f : store.keyFields) {
    files.push_back(db::DatabaseFileName(base, db::DatabaseFile::kKey, f));
  }
  if (!db::WriteReplacementMarker(base, files) || !db::FinishReplacement(base)) {
    ReportError("cannot put the new database " + files.front() + " in place: " + FileErrorText());
    return false;
  }
  return true;
}

}  // namespace

int RunImport(const ImportOptions& options) {
  const int database = DatabaseNumberOf(options.database);
  if (database == 0) {
    ReportError("no database is called " + options.database + " (use one of " + DatabaseNameList() +
                ", or a base name such as KORUPHON)");
    return kExitUsage;
  }
  std::string format = options.format;
  if (format.empty()) {
    const std::string lower = LowerCase(options.file);
    format = EndsWith(lower, ".vcf") || EndsWith(lower, ".vcard") ? "vcard" : "csv";
  }
  if (format == "vcard" && database != db::kPhonebookDatabase) {
    ReportError("--format vcard is for the phonebook only");
    return kExitUsage;
  }
  std::string bytes;
  if (!ReadInput(options.file, &bytes)) return kExitFailed;
  return RunWithoutScreen([&]() {
    CheckState state;
    state.ledger = database == db::kLedgerDatabase;
    if (state.ledger && !LoadChart(state)) return kExitFailed;
    // A database whose files are missing is built beside and put in place
    // whole (Store), so its definition is all that is loaded here.
    const OpenResult opened = OpenForExchange(database, Missing::kLoadDefinition);
    if (opened == OpenResult::kFailed) return kExitFailed;
    state.databaseOpen = opened == OpenResult::kOpen;
    const PString base = db::Loaded.DatabaseName;
    FindNumberedField(state);
    Store store;
    std::optional<LiftedMemoryCap> liftedCap;
    if (!options.dryRun && opened == OpenResult::kOpen) liftedCap.emplace();
    if (!options.dryRun) {
      if (!BeginStore(store, opened == OpenResult::kNotCreated)) {
        if (state.databaseOpen) CloseForExchange();
        return kExitFailed;
      }
    }
    std::size_t acceptedCount = 0;
    std::size_t total = 0;
    int refused = 0;
    std::vector<std::uint8_t> record(db::Loaded.DataRecordLength);
    const auto check = [&](const ImportRow& row) {
      ++total;
      const std::vector<std::string> faults = CheckRow(row, database, state, record);
      if (faults.empty()) {
        StoreOne(store, record.data());
        ++acceptedCount;
        return;
      }
      ++refused;
      if (!options.skipBad) DropStore(store);
      for (const std::string& fault : faults) {
        ReportError(options.file + ": line " + std::to_string(row.line) + ": " + fault);
      }
    };
    bool read = true;
    if (format == "vcard") {
      std::vector<ImportRow> rows;
      read = RowsFromVcards(bytes, options.file, &rows);
      for (const ImportRow& row : rows) check(row);
    } else {
      CsvReader reader(bytes);
      ImportRow row;
      read = ReadCsvHeader(reader, options.file, &row.fields);
      CsvRow csv;
      CsvFault fault;
      const std::size_t named = row.fields.size();
      while (read && reader.Next(&csv, &fault)) {
        row.line = csv.line;
        row.faults.clear();
        if (csv.fields.size() != named) {
          row.faults.push_back("the row has " + std::to_string(csv.fields.size()) +
                               " values, the header names " + std::to_string(named));
          row.texts.clear();
        } else {
          row.texts.swap(csv.fields);
        }
        check(row);
        if (row.texts.size() == named) csv.fields.swap(row.texts);
      }
      if (reader.failed) {
        ReportError(options.file + ": line " + std::to_string(fault.line) + ": " + fault.reason);
        read = false;
      }
    }
    if (!read) {
      DropStore(store);
      if (state.databaseOpen) CloseForExchange();
      return kExitFailed;
    }
    if (!CommitStore(store)) {
      if (state.databaseOpen) CloseForExchange();
      return kExitFailed;
    }
    if (state.databaseOpen) CloseForExchange();
    if (options.dryRun) {
      std::cout << acceptedCount << " of " << total << " records could be stored in " << base
                << " (dry run: nothing stored)\n";
    } else if (refused > 0 && !options.skipBad) {
      ReportError(std::to_string(refused) + " of " + std::to_string(total) +
                  " records refused: nothing stored (--skip-bad stores the others)");
    } else {
      std::cout << "stored " << acceptedCount << " of " << total << " records in " << base << '\n';
    }
    return refused == 0 ? kExitDone : kExitFailed;
  });
}

}  // namespace koru::exchange
