#include "workbench/database_menu.h"

namespace koru::workbench {

void DatabaseMenu(int database) { (void)database; }

}  // namespace koru::workbench
