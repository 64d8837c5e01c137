// Walking every record of the open database, for the subcommands.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace koru::exchange {

// Calls visit with the bytes of every record in use of the open database:
// in record-number order when orderField is 0, else in the order of that
// key field's key file. Stops early when visit returns false.
void ForEachRecord(int orderField, const std::function<bool(const std::uint8_t*)>& visit);

// The number of the loaded field whose name (trailing blanks removed,
// capitals and small letters alike) is name; 0 when there is none.
int FieldNumberOf(std::string_view name);

}  // namespace koru::exchange
