#include "screen/hooks.h"

namespace koru::screen {

ScreenHooks Hooks;

}  // namespace koru::screen
