// The version of the program and the commit it was built from, written by
// the build (cmake/build_info.cmake) into build_info.cpp.
#pragma once

namespace koru::shell {

extern const char* const kBuildVersion;  // "2.0.0"
extern const char* const kBuildCommit;   // short hash, "-modified" when the tree had changes, or "unknown"

}  // namespace koru::shell
