#include "printing/hooks.h"

namespace koru::printing {

PrintingHooks Hooks;

}  // namespace koru::printing
