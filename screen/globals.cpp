// The screen layer's process-wide state (globals.h).
#include "screen/globals.h"

namespace koru::screen {

DisplayState Display;
MenuState Menu;
ClockState Clock;
ErrorState Errors;

}  // namespace koru::screen
