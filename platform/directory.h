// Directory listings: the names of the plain files in a directory, and the
// DOS way of matching a name against a mask with * and ?.
#pragma once

#include <string>
#include <vector>

namespace koru::platform {

// The names of the regular files in directory (no directories, devices or
// links to them), in the order the system gives them. Empty when the
// directory cannot be read.
std::vector<std::string> ListFiles(const std::string& directory);

// True when name matches mask the DOS way, ignoring case: the mask and the
// name are each split at their last dot into a base and an extension, and
// each part is matched on its own, where ? stands for any one character (or
// none at the end of the part) and * for the rest of the part. A mask
// without a dot matches names without an extension only; "*.*" matches every
// name.
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace koru::platform
