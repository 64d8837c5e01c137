#include "dbengine/hooks.h"

namespace koru::dbengine {

EngineHooks Hooks;

}  // namespace koru::dbengine
