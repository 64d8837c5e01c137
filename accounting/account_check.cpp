#include "accounting/account_check.h"

#include <cassert>

#include "accounting/database_switch.h"
#include "dbengine/catalogue.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/index_file.h"
#include "dbengine/layouts.h"
#include "screen/messages.h"
#include "workbench/browse.h"
#include "workbench/navigation.h"

namespace koru::accounting {

namespace db = koru::dbengine;
using T = db::TransactionRecord;

int UsedLines(const std::uint8_t* transaction, UsedLine (&lines)[5]) {
  int count = 0;
  for (int n = 1; n <= T::kLineCount; ++n) {
    PString account = db::LoadPString(transaction + T::LineAccount(n), T::kAccountLen);
    PString title = TrimBlanks(account);
    if (title.empty()) continue;
    lines[count++] = UsedLine{n, title, account};
  }
  return count;
}

std::int32_t FindAccount(const PString& title) {
  assert(db::Loaded.DatabaseOpen &&
         db::Loaded.DatabaseName == db::DatabaseBaseName(db::kAccountsDatabase));
  PString key = AccountTitleKey(title);
  std::int32_t n = 0;
  return db::FindExactKey(db::Loaded.KeyFiles[db::AccountRecord::kTitleField], n, key) ? n : 0;
}

bool CheckTransactionAccounts(int /*database*/) {
  DatabaseSwitch sw;
  if (!SwitchToAccounts(sw, "Insufficient memory for general ledger account checks")) {
    return false;
  }
  bool known = false;
  if (sw.accountsOpen) {
    if (!workbench::FirstRecord(false)) {
      screen::PressAnyKey("No records in KORUACCT database to update");
    } else {
      UsedLine lines[T::kLineCount];
      const int count = UsedLines(sw.Current(), lines);
      // Set only when the accounts are open and not empty, so a transaction without used lines
      // passes, yet fails on an empty chart.
      known = true;
      for (int i = 0; i < count && known; ++i) {
        if (FindAccount(lines[i].title) == 0) {
          screen::PressAnyKey("Account \"" + lines[i].account + " not found");
          known = false;
        }
      }
    }
  }
  SwitchBack(sw);
  return known;
}

bool LookupAccount(int /*database*/, int field) {
  const int line = T::LineOfField(field);
  if (line < 1 || line > T::kLineCount) return false;
  DatabaseSwitch sw;
  if (!SwitchToAccounts(sw, "Insufficient memory for lookup function")) return false;
  bool chosen = false;
  if (sw.accountsOpen) {
    if (!workbench::FirstRecord(false)) {
      screen::PressAnyKey("No records in KORUACCT database to lookup");
    } else {
      std::uint8_t* account = sw.Current() + T::LineAccount(line);
      PString key = AccountTitleKey(db::LoadPString(account, T::kAccountLen));
      db::IndexFile& titles = db::Loaded.KeyFiles[db::AccountRecord::kTitleField];
      std::int32_t n = 0;
      if (!db::FindExactKey(titles, n, key)) {
        workbench::FirstRecord(false);
        if (!db::FindKeyAtLeast(titles, n, key)) {
          workbench::FirstRecord(false);
          n = db::Loaded.CurrentRecordNumber;
        }
      }
      workbench::GoToRecord(n, false);
      if (workbench::Browse(false)) {
        db::StorePString(account,
                         db::LoadPString(db::Loaded.CurrentRecord + db::AccountRecord::kTitle,
                                         db::AccountRecord::kTitleLen),
                         T::kAccountLen);
        chosen = true;
      }
    }
  }
  SwitchBack(sw);
  return chosen;
}

}  // namespace koru::accounting
