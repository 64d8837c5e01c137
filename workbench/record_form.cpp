#include "workbench/record_form.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/layouts.h"
#include "dbengine/record_file.h"
#include "platform/key_codes.h"
#include "screen/convert.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/real48.h"
#include "screen/settings.h"
#include "workbench/database_menu.h"
#include "workbench/hooks.h"
#include "workbench/store_record.h"

namespace koru::workbench {

namespace db = koru::dbengine;
namespace scr = koru::screen;

namespace {

using Transaction = db::TransactionRecord;

// Automatic numbers are six digits.
constexpr int kNumberDigits = 6;
constexpr std::uint32_t kLargestNumber = 999999;

// The derived fields of the record, when the accounting rules are part of
// the program.
void ComputeRecord(int database, bool redisplay) {
  if (Hooks.ComputeRecord != nullptr) Hooks.ComputeRecord(database, redisplay);
}

bool IsStoreKey(KeyCode key) { return key == kKeyF5 || key == kKeyF6 || key == kKeyF10; }

bool EndsFieldLoop(KeyCode key) { return key == kKeyEsc || IsStoreKey(key); }

// The lowest-numbered field the cursor can stop on (on a screen, not
// display-only); 0 when there is none.
int FirstEditableField() {
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    if (field.Screen >= 1 && field.DisplayOnly == 0) return f;
  }
  return 0;
}

// The next number of an automatically numbered field: the digits of text
// read as a number, plus one, after 999999 back to 1, as six digits.
PString NextNumber(const PString& text) {
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > kLargestNumber) value %= kLargestNumber + 1;  // only six digits count
  }
  if (value == kLargestNumber) value = 0;
  return scr::PadLeft(std::to_string(value + 1), '0', kNumberDigits);
}

// Puts the next number of the first unique E field into BlankRecord: one
// above the value of the last record in that field's key order. The current
// record and the order are put back afterwards.
void NumberAutomaticField() {
  int f = 1;
  while (f <= db::Loaded.FieldCount && !(db::Loaded.FieldList[f].Type == 'E' &&
                                         db::Loaded.FieldList[f].KeyKind == db::kUniqueKey)) {
    ++f;
  }
  if (f > db::Loaded.FieldCount) return;
  const db::FieldDef& field = db::Loaded.FieldList[f];
  const int maxLen = field.Size - 1;
  db::StorePString(db::Loaded.BlankRecord + field.Offset, "000000", maxLen);

  const std::int32_t remembered = db::Loaded.CurrentRecordNumber;
  const std::uint8_t order = db::Loaded.OrderField;
  db::Loaded.OrderField = static_cast<std::uint8_t>(f);
  LastRecord(false);
  PString last = db::LoadPString(db::Loaded.CurrentRecord + field.Offset, maxLen);
  db::StorePString(db::Loaded.BlankRecord + field.Offset, NextNumber(last), maxLen);
  db::Loaded.OrderField = order;
  GoToRecord(remembered, false);
}

// Checks the record before it is stored: every mandatory field entered, no
// unique key taken by another record. Returns the first failing field, or 0.
int FirstFailingField(int mode) {
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    const db::FieldDef& field = db::Loaded.FieldList[f];
    const std::uint8_t* value = db::Loaded.CurrentRecord + field.Offset;
    if (!db::FieldEntered(value, field)) {
      scr::PressAnyKey("Mandatory field not entered");
      return f;
    }
    if (db::Loaded.RecordsInUse > 0 && field.KeyKind == db::kUniqueKey) {
      PString key = db::BuildKey(value, field);
      std::int32_t n = 0;
      if (db::FindExactKey(db::Loaded.KeyFiles[f], n, key) &&
          !(mode == kFormUpdate && n == db::Loaded.CurrentRecordNumber)) {
        scr::PressAnyKey("Duplicate entry on unique key field");
        return f;
      }
    }
  }
  return 0;
}

// The general ledger's rules for storing a transaction. Returns false when
// the record must not be stored (the message has been shown).
bool TransactionMayBeStored() {
  if (db::Loaded.DataRecordLength <= Transaction::kPosted) return true;  // not a transaction layout
  if (db::Loaded.CurrentRecord[Transaction::kPosted] != 0) {
    scr::PressAnyKey("Transaction already posted - no changes allowed");
    std::memcpy(db::Loaded.CurrentRecord, db::Loaded.SavedRecord, db::kRecordBufferBytes);
    ComputeRecord(db::kLedgerDatabase, true);
    return false;
  }
  const double debits = scr::LoadReal48(db::Loaded.CurrentRecord + Transaction::kDebitTotal);
  const double credits = scr::LoadReal48(db::Loaded.CurrentRecord + Transaction::kCreditTotal);
  if (!scr::RealsEqual(debits, credits)) {
    scr::PressAnyKey("Debit and Credit totals must match");
    return false;
  }
  if (Hooks.CheckTransactionAccounts != nullptr &&
      !Hooks.CheckTransactionAccounts(db::kLedgerDatabase)) {
    return false;
  }
  return true;
}

// Sets the accepted characters of field f to exactly those of chars.
void AcceptOnly(int f, const char* chars) {
  if (f > db::Loaded.FieldCount) return;
  KeySet keys;
  for (const char* c = chars; *c != '\0'; ++c) keys.set(static_cast<std::uint8_t>(*c));
  db::SetAcceptedKeys(db::Loaded.FieldList[f], keys);
}

}  // namespace

bool FormAllowed(int mode, int database) {
  if (mode == kFormUpdate && db::Loaded.RecordsInUse <= 0) {
    scr::PressAnyKey("No database records available to update");
    return false;
  }
  if (mode == kFormEnter && db::Loaded.RoomForRecords <= 1) {
    scr::PressAnyKey("No more disk space available for database records");
    return false;
  }
  if (database == db::kAccountsDatabase) {
    AcceptOnly(3, "AELORaelor");  // account type
    AcceptOnly(4, "CDcd");        // normal side
  }
  return true;
}

void RecordForm(int mode, int database, const KeySet& extraKeys) {
  if (!FormAllowed(mode, database)) return;
  const int first = FirstEditableField();
  if (first == 0) {
    scr::PressAnyKey("No editing of fields allowed in this database");
    return;
  }
  const bool ledger = database == db::kLedgerDatabase;
  const int context = mode == kFormUpdate
                          ? (ledger ? scr::kUpdateWithLookupsContext : scr::kUpdateRecordContext)
                          : (ledger ? scr::kEnterWithLookupsContext : scr::kEnterRecordContext);
  const int editMode = mode == kFormUpdate ? db::kEditUpdate : db::kEditEnter;

  bool ended = false;
  while (!ended) {
    scr::ShowCommandArea(context);
    std::memcpy(db::Loaded.SavedRecord, db::Loaded.CurrentRecord, db::kRecordBufferBytes);
    if (mode == kFormEnter) {
      NumberAutomaticField();
      std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    }
    int current = first;
    ShowScreen(db::Loaded.FieldList[first].Screen);

    KeyCode exitKey = 0;
    do {
      const db::FieldDef& field = db::Loaded.FieldList[current];
      std::uint8_t value[256] = {};
      db::GetField(current, value);
      db::EditField(value, exitKey, field, editMode, scr::Settings.InvC, extraKeys);
      db::PutField(value, current);

      if (exitKey == kKeyF3 && db::IsLookupField(field)) {
        bool chosen = Hooks.LookupAccount != nullptr && Hooks.LookupAccount(database, current);
        exitKey = chosen ? kKeyEnter : 0;
        scr::ShowCommandArea(context);
        WriteStatusLine();
      }
      if (exitKey == kKeyF4 && ledger && Hooks.SelectStandardEntry != nullptr) {
        Hooks.SelectStandardEntry();
      }
      if (exitKey != kKeyEsc) ComputeRecord(database, true);

      if (IsStoreKey(exitKey)) {
        int failing = FirstFailingField(mode);
        if (failing != 0) {
          exitKey = 0;
          current = failing;
          ShowScreen(db::Loaded.FieldList[failing].Screen);
        }
      }
      if (IsStoreKey(exitKey) && ledger && !TransactionMayBeStored()) exitKey = 0;
      if (exitKey == kKeyEsc && !scr::AskYesNo("Are you sure you want to abandon?")) exitKey = 0;
      db::MoveToField(current, exitKey);
    } while (!EndsFieldLoop(exitKey));

    if (db::Loaded.CurrentScreen != db::Loaded.FieldList[first].Screen)
      ShowScreen(db::Loaded.FieldList[first].Screen);
    if (IsStoreKey(exitKey)) StoreRecord(mode == kFormEnter, true);

    switch (exitKey) {
      case kKeyEsc:
        std::memcpy(db::Loaded.CurrentRecord, db::Loaded.SavedRecord, db::kRecordBufferBytes);
        GoToRecord(db::Loaded.CurrentRecordNumber, true);
        ended = true;
        break;
      case kKeyF5:
        if (!PreviousRecord(true)) {
          ended = !scr::AskYesNo("Beginning of database, continue with update?");
        }
        break;
      case kKeyF6:
        if (mode == kFormUpdate) {
          if (!NextRecord(true)) ended = !scr::AskYesNo("End of database, continue with update?");
        } else {
          ended = !FormAllowed(kFormEnter, database);
        }
        break;
      default:  // F10
        ended = true;
        break;
    }
  }
  scr::ShowCommandArea(scr::Menu.MenuContext);
  WriteStatusLine();
}

}  // namespace koru::workbench
