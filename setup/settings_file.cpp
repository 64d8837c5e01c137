#include "setup/settings_file.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "dbengine/engine.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/program_file.h"
#include "platform/system.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"

namespace koru::setup {

namespace {

constexpr char kPathSeparator = ':';
constexpr char kDirectorySeparator = '/';
// The system version from which the program's own path is known.
constexpr int kVersionWithOwnPath = 767;
// The spare byte between the marker text and the settings block.
constexpr std::uint32_t kSpareBytes = 1;
// Colours are the first seven bytes of the block.
constexpr std::size_t kColourBytes = 7;

// True when FileExists found name and it is not a directory (a working
// directory named like the program is no program file); false also when the
// look-up left an error.
bool Exists(const PString& name, bool& failed) {
  const bool found = screen::FileExists(name);
  failed = screen::CheckIOError(false);
  return found && !failed && !platform::IsDirectory(name);
}

// The pieces of the block a save takes from this copy or from the file as a
// whole: the colour set (its colours are chosen together), each single
// setting, each return-address line, the closing byte.
struct Piece {
  std::size_t at;
  std::size_t length;
};
constexpr std::size_t kAddressAt = offsetof(screen::SettingsBlock, DefRAdd1);
constexpr std::size_t kLine = screen::kAddressLineBytes;
constexpr Piece kPieces[] = {
    {0, kColourBytes},
    {offsetof(screen::SettingsBlock, Beeper), 1},
    {offsetof(screen::SettingsBlock, Chime), 1},
    {offsetof(screen::SettingsBlock, DefPrt), 1},
    {offsetof(screen::SettingsBlock, DefLPort), 1},
    {kAddressAt, kLine},
    {kAddressAt + kLine, kLine},
    {kAddressAt + 2 * kLine, kLine},
    {kAddressAt + 3 * kLine, kLine},
    {kAddressAt + 4 * kLine, kLine},
    {offsetof(screen::SettingsBlock, Closing), 1},
};

// Reads the settings block stored in the file at offset into block; false,
// with the error reported, when it cannot be read whole.
bool ReadStoredBlock(const PString& fileName, std::uint32_t offset, std::uint8_t* block) {
  platform::FileHandle file;
  platform::FileOpen(file, fileName, platform::OpenMode::kRead);
  if (screen::CheckIOError(true)) return false;
  std::size_t got = 0;
  const bool readOk =
      platform::FileReadAt(file, offset, block, platform::kProgramSettingsBytes, &got);
  platform::FileClose(file);
  if (screen::CheckIOError(true) || !readOk) return false;
  if (got < platform::kProgramSettingsBytes) {
    screen::PressAnyKey(kCorruptProgramFile);
    return false;
  }
  return true;
}

}  // namespace

void MergeSettingsChanges(const std::uint8_t* before, const std::uint8_t* mine,
                          std::uint8_t* stored) {
  for (const Piece& piece : kPieces) {
    if (std::memcmp(before + piece.at, mine + piece.at, piece.length) != 0) {
      std::memcpy(stored + piece.at, mine + piece.at, piece.length);
    }
  }
}

void NextPathEntry(PString& list, PString& entry) {
  const std::size_t separator = list.find(kPathSeparator);
  if (separator == PString::npos) {
    entry = list;
    list.clear();
  } else {
    entry = list.substr(0, separator);
    list.erase(0, separator + 1);
  }
  if (!entry.empty() && entry.back() != kDirectorySeparator) entry += kDirectorySeparator;
}

bool FindProgramFileIn(const PString& name, const PString& startDirectory, const PString& ownPath,
                       PString pathList, PString& dir) {
  bool failed = false;
  if (Exists(name, failed)) {
    dir = screen::DirectoryPath(startDirectory);
    return true;
  }
  if (failed) return false;

  if (screen::DosVersion() > kVersionWithOwnPath) {
    const std::size_t slash = ownPath.find_last_of(kDirectorySeparator);
    const PString own = slash == PString::npos ? screen::DirectoryPath(startDirectory)
                                               : ownPath.substr(0, slash + 1);
    if (Exists(own + name, failed)) {
      dir = own;
      return true;
    }
    if (failed) return false;
  }

  while (!pathList.empty()) {
    PString entry;
    NextPathEntry(pathList, entry);
    // An empty entry would name the root directory; the current directory
    // it stands for has been searched already.
    if (entry.empty()) continue;
    if (Exists(entry + name, failed)) {
      dir = entry;
      return true;
    }
    if (failed) return false;
  }
  return false;
}

bool FindProgramFile(const PString& name, PString& dir) {
  return FindProgramFileIn(name, platform::CurrentDirectory(), platform::OwnProgramPath(),
                           platform::GetEnvironment("PATH"), dir);
}

std::uint16_t SearchBytes(const std::uint8_t* buffer, std::size_t length,
                          const std::string& pattern) {
  if (pattern.empty() || pattern.size() > length) return 0;
  const auto* first = reinterpret_cast<const std::uint8_t*>(pattern.data());
  for (std::size_t at = 0; at + pattern.size() <= length; ++at) {
    if (std::memcmp(buffer + at, first, pattern.size()) == 0) {
      return static_cast<std::uint16_t>(at);
    }
  }
  return 0;
}

std::uint32_t FindMarker(const PString& fileName, const std::string& marker) {
  if (platform::LargestFreeBlock() <= kSearchChunk) return 0;
  std::vector<std::uint8_t> buffer(kSearchChunk);
  const std::size_t keep = marker.size() + 1;

  platform::FileHandle file;
  platform::FileOpen(file, fileName, platform::OpenMode::kRead);
  if (screen::CheckIOError(true)) return 0;

  std::size_t got = 0;
  bool readOk = platform::FileReadAt(file, 0, buffer.data(), kSearchChunk, &got);
  std::uint64_t total = got;
  std::size_t lastRead = got;
  std::uint16_t p = readOk ? SearchBytes(buffer.data(), got, marker) : 0;
  while (readOk && p == 0 && lastRead >= 1 && got >= keep) {
    // The last keep bytes go to the front, so a marker that began in them is
    // found whole after the next read.
    std::memmove(buffer.data(), buffer.data() + got - keep, keep);
    std::size_t n = 0;
    readOk = platform::FileReadAt(file, static_cast<std::int64_t>(total), buffer.data() + keep,
                                  kSearchChunk - keep, &n);
    total += n;
    lastRead = n;
    got = n + keep;
    if (readOk) p = SearchBytes(buffer.data(), got, marker);
  }
  if (!readOk) {
    platform::FileClose(file);
    screen::CheckIOError(true);
    return 0;
  }
  platform::FileClose(file);
  if (screen::CheckIOError(true)) return 0;
  if (p == 0) return 0;
  return static_cast<std::uint32_t>(total - got + p + marker.size());
}

bool SaveSettings(const screen::SettingsBlock* before) {
  PString dir;
  if (!FindProgramFile(kProgramFileName, dir)) {
    screen::PressAnyKey(kProgramNotFound);
    return false;
  }
  const PString file = dir + kProgramFileName;
  // Held from the search to the rename, so another copy's save or an
  // install cannot replace the file in between. Where no lock file can be
  // made the directory cannot be written either, and the rewrite reports
  // that.
  platform::FileLock lock;
  const platform::LockResult locked =
      lock.LockWaiting(platform::ProgramFileLock(file), platform::kProgramFileWaitMs);
  if (locked == platform::LockResult::kInUse) {
    screen::PressAnyKey(file + " is in use by another copy of the program");
    return false;
  }
  if (locked == platform::LockResult::kFailed) dbengine::TakePendingError();
  const std::uint32_t pos = FindMarker(file, platform::InstallationMarker());
  if (pos == 0) {
    screen::PressAnyKey(kCorruptProgramFile);
    return false;
  }

  // The block as the file holds it now, which another copy may have saved
  // since this one read its settings.
  std::uint8_t block[platform::kProgramSettingsBytes];
  static_assert(sizeof block == sizeof(screen::SettingsBlock));
  if (!ReadStoredBlock(file, pos + kSpareBytes, block)) return false;
  const auto* mine = reinterpret_cast<const std::uint8_t*>(&screen::Settings);
  std::uint8_t monoColours[kColourBytes];
  std::memcpy(monoColours, mine, kColourBytes);
  if (before != nullptr) {
    MergeSettingsChanges(reinterpret_cast<const std::uint8_t*>(before), mine, block);
  } else {
    std::uint8_t storedColours[kColourBytes];
    std::memcpy(storedColours, block, kColourBytes);
    std::memcpy(block, mine, sizeof block);
    // The monochrome set only stands in for the colours during this run; the
    // file keeps the colours it holds.
    if (screen::Display.MonoDisplay) std::memcpy(block, storedColours, kColourBytes);
  }

  std::size_t put = 0;
  if (!platform::RewriteProgramFile(file, pos + kSpareBytes, block, sizeof block, &put)) {
    screen::CheckIOError(true);
    return false;
  }
  if (put < sizeof block) {
    screen::PressAnyKey(kCorruptProgramFile);
    return false;
  }
  // This run goes on with what the file now holds (the monochrome set still
  // standing in for the colours).
  std::memcpy(&screen::Settings, block, sizeof block);
  if (screen::Display.MonoDisplay) std::memcpy(&screen::Settings, monoColours, kColourBytes);
  return true;
}

}  // namespace koru::setup
