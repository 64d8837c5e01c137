/*
 * Defines the single hook table the workbench calls through.
 */
#include "workbench/hooks.h"

namespace koru::workbench {

// Starts all null, before any dynamic initializer runs.
WorkbenchHooks Hooks;

}  // namespace koru::workbench
