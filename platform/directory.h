// Directories: the names of the plain files in a directory, the DOS way of
// matching a name against a mask with * and ?, and making, removing, syncing
// and renaming whole directories (the command-line backups).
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

// The crash seam of stored_files.h counts making, removing and renaming a
// directory as changes to the disk.

// Creates the directory name (mode 0755; an existing one is an error). False,
// with the DOS code pending, on error.
bool MakeDirectory(const std::string& name);

// Removes the empty directory name. False, with the DOS code pending, on
// error.
bool RemoveDirectory(const std::string& name);

// Commits the entries of directory name to the disk (fsync), so that names
// created, renamed or deleted in it survive a power loss. False, with the DOS
// code pending, on error.
bool SyncDirectory(const std::string& name);

// Renames the file or directory from to to, refusing (DOS code 5, access
// denied) when to exists, and syncs the directory that holds to. Where the
// file system refuses an exclusive rename, a file is linked to its new name
// and unlinked from the old, and a directory is renamed after a check that
// to is absent (another process creating to in between could still have an
// empty directory replaced). False, with the DOS code pending, on error.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Test seam: while refuse is set, RenameNoReplace finds the no-replace
// rename refused (EINVAL, as on network file systems) and takes its
// fallback.
void RefuseNoReplaceFlagForTest(bool refuse);

}  // namespace koru::platform
