// Pieces of the record layer shared with the index layer only.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbengine/record_file.h"

namespace koru::dbengine {

// After a successful DOS open of file: checks L (194/195), reads the header
// and takes its fields; a stored record length other than L gives
// mismatchCode (197 for data files, 198 for index files), an impossible
// header "Invalid data". Every failure is fatal.
void LoadRecordHeader(RecordFile& file, std::uint16_t L, int mismatchCode);

// Follows the free chain of an open file from FreeHead: it must hold exactly
// FreeCount records, each inside the file, and end in -1. A chain that ends
// early, runs past its count or loops is "Invalid data" (fatal), named at
// the last record whose link was followed. Reads FreeCount records.
void CheckFreeChain(RecordFile& file);

// The part of the file's name used in messages. Built on every check, so it
// is a view into the descriptor's name rather than a copy.
std::string_view MessageName(const RecordFile& file);

// Little-endian integers in records.
inline std::int32_t GetInt32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutInt32(std::uint8_t* p, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::uint16_t GetUint16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void PutUint16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace koru::dbengine
