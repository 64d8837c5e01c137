// The database engine's process-wide state, in one place.
//
// Each object says who writes it. The layer's other shared objects sit with
// their own code: FatalErrorHook and FatalInProgress (engine.h), the
// fatal-error path's own, and Hooks (hooks.h), the upward calls the shell
// fills in. State no other module sees stays private to its module: the
// index page cache (index_file.cpp), the layer's buffers (database.cpp) and
// the loaded database's claim (database_claim.cpp).
#pragma once

#include <cstdint>

#include "dbengine/engine.h"

namespace koru::dbengine {

struct LoadedDatabase;  // loaded_database.h

// The one loaded database. Its header, loaded_database.h, says which
// procedure keeps which member.
extern LoadedDatabase Loaded;

// Result of the last create, open, search, step or key operation. The record
// and index procedures write it and return the same value.
extern bool EngineOK;

// The engine's pending error code; 0 = none. The record and index layers
// set it; EngineCheck hands it to the message layer and TakePendingError
// takes it.
extern std::int16_t FileStatus;

// The shared buffer through which header records, free-chain links and index
// pages travel to and from the disk. Reserved for the whole run; only the
// record and index layers write it.
extern std::uint8_t RecordScratch[kMaxDataRecSize];

// Disk reads, writes and syncs, counted by the record and index layers. For
// benchmarks and tests.
extern EngineCounters Counters;

}  // namespace koru::dbengine

// Users of Loaded need its type.
#include "dbengine/loaded_database.h"  // IWYU pragma: export
