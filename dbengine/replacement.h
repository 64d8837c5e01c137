// Replacing all files of a database at once.
//
// A repair that rebuilds a database (the fixup) writes the new data file and
// key files beside the old ones, under their replacement names: base +
// ".XDB" for the data file, base + ".X" + the two hex digits of the field
// for a key file. When every one of them is on the disk it writes the
// marker base + ".FIX", and from then on the new files replace the old:
// FinishReplacement renames each into place and deletes the marker. The
// repair calls it at once; if it was stopped before it could finish, the
// next open of the database (OpenDatabase) finishes it. So the database is
// always either all old files or all new ones.
//
// Marker file: text lines ended by line feed (10), each the name of one
// file to be replaced (base + ".DB" or base + ".K" + two hex digits), and
// last the line "END". A marker without its "END" line was cut short while
// being written: the replacement never started and the marker is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/definition.h"
#include "platform/types.h"

namespace koru::dbengine {

// The name the new file of kind (kData or kKey, field f) is built under.
PString ReplacementFileName(const PString& base, DatabaseFile kind, int f = 0);
// The name of the marker: base + ".FIX".
PString ReplacementMarkerName(const PString& base);

// Writes the marker naming the files (their names as DatabaseFileName gives
// them) and syncs it. False, with the file error pending, when it could not
// be written.
bool WriteReplacementMarker(const PString& base, const std::vector<PString>& files);

// When a complete marker exists: renames the replacement of every file it
// names into place (those already renamed are passed over) and deletes the
// marker. First each replacement still there is checked as the open of the
// database checks its files (ReplacementFileSound, with the record length
// of the definition loaded when it is base's); when one fails, or cannot be
// read, nothing is renamed, the old files stay and the marker is deleted. A
// marker cut short is deleted and nothing renamed. True when nothing was
// pending, everything is in place, or the new files were refused; false,
// with the file error pending, when a rename or the deletion failed.
bool FinishReplacement(const PString& base);

// True when bytes are a record file as a database's open accepts one: a
// header of record length recordLength (any from kMinRecordSize to
// kMaxDataRecSize for 0; nothing for a negative one), whole records only,
// a free chain that runs through exactly its count of records to its end,
// and, for a key file (keys), a root page inside the file. Pure.
bool ReplacementFileSound(const std::vector<std::uint8_t>& bytes, int recordLength, bool keys);

// Parses a marker's text: the files it names, in order, or nothing when it
// is not complete or names a file that is not one of base's data and key
// files. Pure.
std::vector<PString> ParseReplacementMarker(const PString& base, const std::string& text);

}  // namespace koru::dbengine
