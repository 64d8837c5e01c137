#include "accounting/accounting_menu.h"

#include "accounting/hooks.h"
#include "accounting/posting.h"
#include "accounting/standard_entries.h"
#include "accounting/year_end.h"
#include "dbengine/catalogue.h"
#include "platform/key_codes.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/screen.h"
#include "workbench/database_menu.h"

namespace koru::accounting {

namespace scr = koru::screen;

namespace {

void RunItem(int item) {
  switch (item) {
    case kItemAccounts:
      workbench::DatabaseMenu(dbengine::kAccountsDatabase);
      break;
    case kItemGenledger:
      workbench::DatabaseMenu(dbengine::kLedgerDatabase);
      break;
    case kItemPosting:
      PostTransactions();
      break;
    case kItemStandards:
      EditStandardEntries();
      break;
    case kItemYearend:
      CloseYear();
      break;
    default:
      break;
  }
}

}  // namespace

void AccountingMenu() {
  const KeySet keys = scr::MenuKeys();
  scr::ShowCommandArea(scr::kAccountingMenu);
  scr::MenuMove(0);
  for (;;) {
    while (scr::Menu.MenuChoice == 0) {
      const KeyCode key = scr::GetKey(keys, scr::kCursorHidden);
      if (key >= '0' && key <= '9') continue;  // digits do nothing
      scr::MenuKeyPressed(key);
    }
    const int item = scr::Menu.MenuChoice;
    scr::Menu.MenuChoice = 0;
    if (item == kItemQuit) return;
    RunItem(item);
    if (Hooks.ShowMainScreen != nullptr) Hooks.ShowMainScreen();
    scr::ShowCommandArea(scr::kAccountingMenu);
    scr::MenuMove(0);
  }
}

}  // namespace koru::accounting
