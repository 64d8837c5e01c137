/*
 * Defines the single shared Hooks structure, whose entry starts out null.
 */
#include "accounting/hooks.h"

namespace koru::accounting {

AccountingHooks Hooks;

}  // namespace koru::accounting
