#include "accounting/standard_entries.h"

#include <cstring>
#include <string>
#include <vector>

#include "accounting/amounts.h"
#include "accounting/compute.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "dbengine/layouts.h"
#include "platform/cp437.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::accounting {

namespace db = koru::dbengine;
namespace scr = koru::screen;
using T = db::TransactionRecord;

namespace {

// One description, five lines of three fields each and two totals: 1 + 15 + 2.
constexpr int kFieldCount = 18;
constexpr int kAmountWidth = 10;
constexpr int kAmountDecimals = 2;
constexpr int kNumberColumn = 49;  // the entry number on row 4
constexpr int kNumberRow = 4;

// The editor screen, rows 2-21, drawn in NormC.
const char* const kScreenRows[] = {
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                                                                              ║",
    "║          STANDARD GENERAL LEDGER TRANSACTION #                               ║",
    "║                                                                              ║",
    "║          TRANSACTION DESCRIPTION                                             ║",
    "║                                                                              ║",
    "║             ┌─────┬──────────┬─────────┬───────┬──┬────────┬──┐              ║",
    "║             │     │ ACCOUNTS │         │ DEBIT │  │ CREDIT │  │              ║",
    "║             │     └──────────┘         └───────┘  └────────┘  │              ║",
    "║             │                                                 │              ║",
    "║             │                                                 │              ║",
    "║             │                                                 │              ║",
    "║             │                                                 │              ║",
    "║             │                                                 │              ║",
    "║             ├─────────────────────────────────────────────────┤              ║",
    "║             │              TOTALS                             │              ║",
    "║             └─────────────────────────────────────────────────┘              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};

// Both ends belong to the set.
KeySet Range(int first, int last) {
  KeySet keys;
  for (int c = first; c <= last; ++c) keys.set(static_cast<std::size_t>(c));
  return keys;
}

KeySet AmountChars() {
  KeySet keys = Range('0', '9');
  keys.set('-');
  keys.set('.');
  return keys;
}

// Registers the 18 fields of the editor in the engine's field table, over
// one entry at the start of CurrentRecord.
void RegisterFields() {
  const KeySet text = scr::TextKeys();
  const KeySet amount = AmountChars();
  auto field = [](int f, const std::string& name, char type, int width, int decimals, int col,
                  int row, int offset, bool displayOnly, const KeySet& accepted) {
    db::MakeFieldDef(db::Loaded.FieldList[f], scr::PadRight(name, ' ', 10), type, width, decimals,
                     col, row, 1, db::TypeSize(type, width), offset, db::kCaseAsTyped, false,
                     displayOnly, db::kNotKey, accepted, "", f == kFieldCount);
  };
  field(1, "Desc", 'A', kDescLen, 0, 37, 6, kStandardDesc, false, text);
  for (int j = 1; j <= kStandardLineCount; ++j) {
    const int f = 3 * j - 1;
    const int row = 10 + j;
    const std::string n = std::to_string(j);
    field(f, "Account" + n, 'A', kStandardAccountLen, 0, 17, row, StandardAccount(j), false, text);
    field(f + 1, "Amount" + n + "D", 'R', kAmountWidth, kAmountDecimals, 41, row, StandardDebit(j),
          false, amount);
    field(f + 2, "Amount" + n + "C", 'R', kAmountWidth, kAmountDecimals, 53, row, StandardCredit(j),
          false, amount);
  }
  field(17, "DTotal", 'R', kAmountWidth, kAmountDecimals, 41, 17, kStandardDTotal, true, amount);
  field(18, "CTotal", 'R', kAmountWidth, kAmountDecimals, 53, 17, kStandardCTotal, true, amount);
  db::Loaded.FieldCount = kFieldCount;
  db::Loaded.ScreenCount = 1;
  db::Loaded.CurrentScreen = 1;
}

void PaintScreen() {
  for (int i = 0; i < 20; ++i) {
    // The frame is written in UTF-8, where a box character takes several bytes; in CP437 each one
    // is a single byte and fills one screen cell.
    scr::WriteAt(1, i + 2, scr::Settings.NormC, platform::Utf8ToCp437(kScreenRows[i]));
  }
  // Comes before the two paging keys because the command area also covers rows 22 and 23.
  scr::ShowCommandArea(scr::kScreenFieldsContext);
  for (int row = 22; row <= 23; ++row) {
    const char* key = row == 22 ? "PgUp" : "PgDn";
    scr::WriteMarked(
        2, row,
        scr::ColourCode(1) + "[" + scr::ColourCode(2) + key + scr::ColourCode(1) + "]     ");
  }
}

// Shows the entry in CurrentRecord: with reload, entry CurrentStandardEntry
// is copied from the table first and its number written. The totals are
// recomputed and all 18 fields shown.
void ShowEntry(StandardEntryTable& table, bool reload) {
  if (reload) {
    std::memcpy(db::Loaded.CurrentRecord, table.Entry(table.CurrentStandardEntry),
                kStandardEntryBytes);
    const auto n = static_cast<std::uint8_t>(table.CurrentStandardEntry);
    scr::WriteAt(kNumberColumn, kNumberRow, scr::Settings.NormC,
                 scr::FormatFieldValue(&n, 0, 0, 'B') + " ");
  }
  double debits = 0.0;
  double credits = 0.0;
  for (int j = 1; j <= kStandardLineCount; ++j) {
    debits = Plus(debits, AmountAt(db::Loaded.CurrentRecord, StandardDebit(j)));
    credits = Plus(credits, AmountAt(db::Loaded.CurrentRecord, StandardCredit(j)));
  }
  SetAmountAt(db::Loaded.CurrentRecord, kStandardDTotal, debits);
  SetAmountAt(db::Loaded.CurrentRecord, kStandardCTotal, credits);
  db::ShowFormScreen(1);
}

void KeepEntry(StandardEntryTable& table) {
  std::memcpy(table.Entry(table.CurrentStandardEntry), db::Loaded.CurrentRecord,
              kStandardEntryBytes);
}

}  // namespace

// The zero fill already makes every amount and both totals 0, as a Real48 of zero bytes is 0. The
// texts are then stored as full-length strings of blanks, so their length bytes are 30 and 20, not
// 0.
void BlankStandardEntry(std::uint8_t* entry) {
  std::memset(entry, 0, kStandardEntryBytes);
  db::StorePString(entry + kStandardDesc, PString(kDescLen, ' '), kDescLen);
  for (int j = 1; j <= kStandardLineCount; ++j) {
    db::StorePString(entry + StandardAccount(j), PString(kStandardAccountLen, ' '),
                     kStandardAccountLen);
  }
}

// Stripping the blanks makes a description of 30 blanks and one of length 0 count the same.
// Amounts and accounts are not looked at: an entry with lines but no description is empty.
bool StandardEntryEmpty(const std::uint8_t* entry) {
  return scr::StripTrailing(db::LoadPString(entry + kStandardDesc, kDescLen), ' ').empty();
}

namespace {

// Takes the lock of the file, waiting for another copy that holds it; false
// after the message.
bool LockEntries(platform::FileLock& lock) {
  const std::string name = platform::LockFileFor(kStandardEntriesFile);
  switch (lock.LockWaiting(name, kStandardEntriesWaitMs)) {
    case platform::LockResult::kLocked:
      return true;
    case platform::LockResult::kInUse:
      scr::PressAnyKey(std::string(kStandardEntriesFile) +
                       " is in use by another copy of the program");
      return false;
    case platform::LockResult::kFailed:
      scr::CheckIOError(true);
      return false;
  }
  return false;
}

// Writes the 3120 bytes to KORUSGL.DAT: a new file, renamed over the old
// one once it is wholly on the disk, so a failed save leaves the entries as
// they were. False, after the error has been shown, on a file error.
bool WriteEntries(const std::uint8_t* bytes) {
  if (platform::ReplaceFile(kStandardEntriesFile, bytes, kStandardFileBytes) !=
      platform::ReplaceResult::kReplaced) {
    scr::CheckIOError(true);
    db::TakePendingError();
    return false;
  }
  return true;
}

// Reads KORUSGL.DAT into bytes; false, after the error has been shown, on
// a file error or a short file.
bool ReadEntries(std::uint8_t* bytes) {
  platform::FileHandle file;
  platform::FileOpen(file, kStandardEntriesFile, platform::OpenMode::kRead);
  if (scr::CheckIOError(true)) return false;
  std::size_t got = 0;
  if (platform::FileReadAt(file, 0, bytes, kStandardFileBytes, &got) &&
      got < static_cast<std::size_t>(kStandardFileBytes)) {
    platform::SetIOResult(100);  // read past the end of a short file
  }
  if (scr::CheckIOError(true)) {
    platform::FileClose(file);
    db::TakePendingError();
    return false;
  }
  platform::FileClose(file);
  return !scr::CheckIOError(true);
}

// The file's bytes as they are now, without a word: false when it is
// missing, short or cannot be read (a save then has nothing to keep).
bool ReadEntriesQuietly(std::uint8_t* bytes) {
  platform::FileHandle file;
  std::size_t got = 0;
  bool whole = false;
  if (platform::PathExists(kStandardEntriesFile) &&
      platform::FileOpen(file, kStandardEntriesFile, platform::OpenMode::kRead)) {
    whole = platform::FileReadAt(file, 0, bytes, kStandardFileBytes, &got) &&
            got == static_cast<std::size_t>(kStandardFileBytes);
    platform::FileClose(file);
  }
  db::TakePendingError();
  return whole;
}

bool SameEntry(const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a, b, kStandardEntryBytes) == 0;
}

}  // namespace

bool SaveStandardEntries(StandardEntryTable& table) {
  platform::FileLock lock;
  if (!LockEntries(lock)) return false;
  std::array<std::uint8_t, kStandardFileBytes> now{};
  if (ReadEntriesQuietly(now.data())) {
    for (int n = 1; n <= kStandardEntryCount; ++n) {
      const std::size_t at = static_cast<std::size_t>(n - 1) * kStandardEntryBytes;
      const std::uint8_t* mine = table.bytes.data() + at;
      const std::uint8_t* loaded = table.loaded.data() + at;
      std::uint8_t* theirs = now.data() + at;
      if (SameEntry(mine, loaded) || SameEntry(theirs, loaded) || SameEntry(theirs, mine)) {
        if (!SameEntry(mine, loaded)) std::memcpy(theirs, mine, kStandardEntryBytes);
        continue;
      }
      // Both copies changed this entry.
      if (scr::AskYesNo("Standard entry #" + std::to_string(n) +
                        " was changed by another copy, Ok to overwrite?")) {
        std::memcpy(theirs, mine, kStandardEntryBytes);
      }
    }
    table.bytes = now;
  }
  if (!WriteEntries(table.bytes.data())) return false;
  table.loaded = table.bytes;
  return true;
}

bool LoadStandardEntries(StandardEntryTable& table) {
  platform::FileLock lock;
  if (!LockEntries(lock)) return false;
  if (!scr::FileExists(kStandardEntriesFile)) {
    for (int n = 1; n <= kStandardEntryCount; ++n) BlankStandardEntry(table.Entry(n));
    if (!WriteEntries(table.bytes.data())) return false;
  }
  if (!ReadEntries(table.bytes.data())) return false;
  table.loaded = table.bytes;
  table.CurrentStandardEntry = 1;
  return true;
}

void EditStandardEntries() {
  StandardEntryTable table;
  if (!LoadStandardEntries(table)) return;
  RegisterFields();
  PaintScreen();
  ShowEntry(table, true);

  const KeySet noExtraKeys;
  int field = 1;
  for (;;) {
    KeyCode exitKey = 0;
    std::uint8_t value[256] = {};
    db::GetField(field, value);
    db::EditField(value, exitKey, db::Loaded.FieldList[field], db::kEditSetup, scr::Settings.InvC,
                  noExtraKeys);
    db::PutField(value, field);
    ShowEntry(table, false);

    if (exitKey == kKeyPgUp || exitKey == kKeyPgDn) {
      const int step = exitKey == kKeyPgUp ? -1 : +1;
      const int next = table.CurrentStandardEntry + step;
      if (next >= 1 && next <= kStandardEntryCount) {
        KeepEntry(table);
        table.CurrentStandardEntry = next;
        field = 1;
        ShowEntry(table, true);
      }
    } else if (exitKey == kKeyEsc) {
      if (scr::AskYesNo("Abandon changes to standard G/L entries?")) return;
    } else if (exitKey == kKeyF10) {
      KeepEntry(table);
      SaveStandardEntries(table);
      return;
    } else {
      db::MoveToField(field, exitKey);
    }
  }
}

void SelectStandardEntry() {
  StandardEntryTable table;
  if (!LoadStandardEntries(table)) return;
  int entries[kStandardEntryCount + 1] = {};
  int count = 0;
  std::vector<PString> descriptions;
  for (int n = 1; n <= kStandardEntryCount; ++n) {
    if (StandardEntryEmpty(table.Entry(n))) continue;
    ++count;
    entries[count] = n;
    descriptions.push_back(
        scr::StripTrailing(db::LoadPString(table.Entry(n) + kStandardDesc, kDescLen), ' '));
  }
  if (count == 0) {
    scr::PressAnyKey("No standard entries are available to select");
    return;
  }
  const int k = scr::PickFromList("STANDARD G/L ENTRIES", descriptions, 40, 18 - count);
  if (k < 1 || k > count) return;

  const std::uint8_t* entry = table.Entry(entries[k]);
  db::StorePString(db::Loaded.CurrentRecord + T::kDescription,
                   db::LoadPString(entry + kStandardDesc, kDescLen), T::kDescriptionLen);
  for (int j = 1; j <= kStandardLineCount; ++j) {
    db::StorePString(db::Loaded.CurrentRecord + T::LineAccount(j),
                     db::LoadPString(entry + StandardAccount(j), kStandardAccountLen),
                     T::kAccountLen);
    SetAmountAt(db::Loaded.CurrentRecord, T::LineDebit(j), AmountAt(entry, StandardDebit(j)));
    SetAmountAt(db::Loaded.CurrentRecord, T::LineCredit(j), AmountAt(entry, StandardCredit(j)));
  }
  ComputeRecord(db::kLedgerDatabase, true);
}

}  // namespace koru::accounting
