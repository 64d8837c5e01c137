/*
 * Lists the regular files of a directory and, independently of that, tests a name against a DOS
 * mask. Matching cuts name and mask by the same rule, and both halves must then agree.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

namespace koru::platform {

namespace {

// Matches one part (base or extension) of a name against the same part of a
// mask.
bool MatchPart(const std::string& name, const std::string& mask) {
  std::size_t i = 0;
  for (std::size_t m = 0; m < mask.size(); ++m) {
    const char c = mask[m];
    if (c == '*') return true;
    if (c == '?') {
      // At the end of the name a ? uses up nothing, so A? accepts A; a literal after it still
      // fails for want of a character.
      if (i < name.size()) ++i;
      continue;
    }
    if (i >= name.size()) return false;
    if (std::toupper(static_cast<unsigned char>(c)) !=
        std::toupper(static_cast<unsigned char>(name[i]))) {
      return false;
    }
    ++i;
  }
  // Leftover characters mean no match: ABC against A? stops with i at 2 of 3.
  return i == name.size();
}

// A leading dot counts too: .profile has an empty base and the extension profile.
void SplitAtLastDot(const std::string& text, std::string* base, std::string* extension) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) {
    *base = text;
    extension->clear();
  } else {
    *base = text.substr(0, dot);
    *extension = text.substr(dot + 1);
  }
}

}  // namespace

std::vector<std::string> ListFiles(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    const std::string path = (directory.empty() ? std::string(".") : directory) + "/" + name;
    // stat follows symbolic links, so a link to a regular file is listed, while a dangling link
    // fails here and is skipped.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  std::string nameBase, nameExt, maskBase, maskExt;
  SplitAtLastDot(name, &nameBase, &nameExt);
  SplitAtLastDot(mask, &maskBase, &maskExt);
  return MatchPart(nameBase, maskBase) && MatchPart(nameExt, maskExt);
}

}  // namespace koru::platform
