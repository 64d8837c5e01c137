// The database engine's process-wide state (globals.h).
#include "dbengine/globals.h"

namespace koru::dbengine {

LoadedDatabase Loaded;
bool EngineOK = true;
std::int16_t FileStatus = 0;
std::uint8_t RecordScratch[kMaxDataRecSize];
EngineCounters Counters;

}  // namespace koru::dbengine
