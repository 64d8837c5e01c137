// Transfer: the export of the open database to a text file.
//
// Every record in use, in the current order, goes to base + ".TFR" in the
// current directory, one value per line, so other programs can read the
// data. Each record is shown on the form as it goes; the last record of the
// order is current afterwards.
//
// Export file: lines ended by carriage return and line feed (13, 10); no
// header, no record separator, nothing after the last line. Each record
// takes exactly FieldCount lines, one per field in field number order:
//
//   TYPES                      LINE
//   A C D E N P S T Y          '"', the display text at width 0 and 0
//                              decimals with its trailing blanks removed, '"'
//   B H I L R W                the display text at the field's width and
//                              decimals with its leading blanks removed
//
// A quoted value never holds a double quote: each one in the value (within
// its first width characters; for C the character itself) is turned into a
// blank before the value is formatted. Dates and times appear normalised
// (MM/DD/YYYY, hh:mma), yes/no fields as Y or N, blank dates as 00/00/0000.
#pragma once

#include <cstdint>

#include "dbengine/definition.h"
#include "platform/types.h"

namespace koru::workbench {

// The export line of the value of field (its Size bytes at value), without
// the line end.
PString TransferLine(const std::uint8_t* value, const dbengine::FieldDef& field);

// The Transfer command of the DATABASE menu: asks, writes the export file
// and reports any file error.
void TransferCommand();

}  // namespace koru::workbench
