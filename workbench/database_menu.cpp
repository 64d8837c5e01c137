#include "workbench/database_menu.h"

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "platform/key_codes.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "workbench/browse.h"
#include "workbench/delete_record.h"
#include "workbench/find.h"
#include "workbench/hooks.h"
#include "workbench/keys_order.h"
#include "workbench/navigation.h"
#include "workbench/record_form.h"
#include "workbench/transfer.h"

namespace koru::workbench {

namespace db = koru::dbengine;
namespace scr = koru::screen;

namespace {

constexpr int kDatabaseMenuContext = scr::kDatabaseMenu;

// Items of the DATABASE menu, as MenuChoice numbers them.
enum DatabaseMenuItem {
  // Starts at 1 because the loop takes a MenuChoice of 0 as nothing chosen. The order matters: an
  // item inserted here shifts the number of each one after it.
  kItemBrowse = 1,
  kItemDelete,
  kItemEnter,
  kItemFind,
  kItemKey,
  kItemOrder,
  kItemReport,
  kItemTransfer,
  kItemUpdate,
  kItemQuit,
};

// ---------------------------------------------------------------------------
// The menu
// ---------------------------------------------------------------------------

KeySet DatabaseMenuKeys() {
  // A key newly handled in MenuKey has to be in this set too, since GetKey is given it.
  KeySet keys = scr::PrintableKeys();
  for (int k : {kKeyBackspace, kKeyEnter, kKeyEsc, kKeyF5, kKeyF6, kKeyPgUp, kKeyPgDn, kKeyLeft,
                kKeyRight, kKeyCtrlHome, kKeyCtrlEnd}) {
    keys.set(k);
  }
  return keys;
}

// The keys the record form's editor also returns: F3 everywhere, F3 and F4
// in the general ledger.
KeySet FormExtraKeys(int database) {
  KeySet keys;
  keys.set(kKeyF3);
  if (database == db::kLedgerDatabase) keys.set(kKeyF4);
  return keys;
}

// Runs the chosen item; returns true for Quit.
bool RunMenuItem(int item, int database) {
  switch (item) {
    case kItemBrowse:
      Browse(true);
      return false;
    case kItemDelete:
      DeleteCurrentRecord();
      return false;
    case kItemFind:
      FindRecord();
      return false;
    case kItemKey:
      KeyCommand();
      return false;
    case kItemOrder:
      OrderCommand();
      return false;
    case kItemTransfer:
      TransferCommand();
      return false;
    case kItemEnter:
      RecordForm(kFormEnter, database, FormExtraKeys(database));
      return false;
    case kItemUpdate:
      RecordForm(kFormUpdate, database, FormExtraKeys(database));
      return false;
    case kItemReport:
      // The hook may be unset; Report then does nothing and the menu goes on.
      if (Hooks.ReportMenu != nullptr) Hooks.ReportMenu(database);
      return false;
    case kItemQuit:
      return true;
    default:
      return false;
  }
}

// Acts on a key read while no item is chosen.
void MenuKey(KeyCode key) {
  switch (key) {
    case kKeyEsc:
      scr::MenuSelect('Q');
      break;
    case kKeyF5:
      if (!PreviousRecord(true)) scr::Beep();
      break;
    case kKeyF6:
      if (!NextRecord(true)) scr::Beep();
      break;
    case kKeyPgUp:
      ShowScreen(db::Loaded.CurrentScreen - 1);
      break;
    case kKeyPgDn:
      ShowScreen(db::Loaded.CurrentScreen + 1);
      break;
    case kKeyCtrlHome:
      FirstRecord(true);
      break;
    case kKeyCtrlEnd:
      LastRecord(true);
      break;
    case kKeyBackspace:
    case kKeyLeft:
      scr::MenuMove(-1);
      break;
    case kKeySpace:
    case kKeyRight:
      scr::MenuMove(+1);
      break;
    default:
      if (key >= '0' && key <= '9') break;  // digits do nothing
      scr::MenuSelect(key);                 // Enter and the other characters
      break;
  }
}
}  // namespace

// ---------------------------------------------------------------------------
// DatabaseMenu
// ---------------------------------------------------------------------------

void DatabaseMenu(int database) {
  if (!db::LoadDefinition(db::DatabaseBaseName(database), true)) return;
  if (!db::OpenDatabase()) return;
  scr::ShowCommandArea(kDatabaseMenuContext);
  ShowScreen(1);
  FirstRecord(true);
  scr::MenuMove(0);

  const KeySet keys = DatabaseMenuKeys();
  bool quit = false;
  while (!quit) {
    if (scr::Menu.MenuChoice > 0) {
      quit = RunMenuItem(scr::Menu.MenuChoice, database);
      if (quit) scr::Menu.MenuItem[kDatabaseMenuContext] = 1;
      scr::Menu.MenuChoice = 0;
      if (!quit) scr::MenuMove(0);
    } else {
      MenuKey(scr::GetKey(keys, scr::kCursorHidden));
    }
  }

  db::CloseDatabase();
}

}  // namespace koru::workbench
