// Where an export goes: standard output, or a file written whole.
//
// A file is written under a temporary name beside it (NAME.tmp-XXXXXX),
// synced, and renamed over NAME, then the directory is synced: the file is
// either as it was or complete, never half written.
#pragma once

#include <string>

namespace koru::exchange {

// Writes bytes to path, or to standard output when path is empty. Returns
// false after reporting the error; a temporary file is removed again.
bool WriteOutput(const std::string& path, const std::string& bytes);

// Reads the whole of path (standard input for "-") into *bytes. Returns false
// after reporting the error.
bool ReadInput(const std::string& path, std::string* bytes);

}  // namespace koru::exchange
