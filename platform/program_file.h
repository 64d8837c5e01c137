// The settings block compiled into the program file.
//
// The program has no configuration file: its user settings travel inside
// the executable, in an installation area that starts with a marker text.
// This module owns that area. It is an initialised, writable byte array the
// compiler must keep as it is, so the bytes the running program reads are
// the bytes stored in its file; the code that saves new settings finds the
// same area in the file by searching for the marker.
//
// The installation area as it stands in the program file:
//
// OFFSET  SIZE  DESCRIPTION
//      0     1  length of the marker text (22)
//      1    22  marker text
//     23     1  spare byte (0x20 delivered)
//     24   166  the settings, in the order of screen::SettingsBlock
//    190     1  closing byte (0x20 delivered)
//
// The settings block is the 167 bytes from offset 24. The marker text is
// held only here: no other copy of it may appear in the program, or a search
// of the file could find the wrong place.
//
// A running program file cannot be written in place on Linux, so new
// settings are saved by RewriteProgramFile: a copy of the file in the same
// directory with the block replaced, given the file's mode, synced and
// renamed over it. The program file is never left half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace koru::platform {

constexpr std::size_t kMarkerLength = 22;
constexpr std::size_t kProgramSettingsBytes = 166 + 1;          // the settings, closing byte
constexpr std::size_t kSettingsOffset = 1 + kMarkerLength + 1;  // length byte, marker, spare
constexpr std::size_t kInstallationAreaBytes = kSettingsOffset + kProgramSettingsBytes;  // 191

// Copies the kProgramSettingsBytes bytes of the settings block, as they
// stand in the program file, to out.
void ReadProgramSettings(std::uint8_t* out);

// The marker text that precedes the settings block in the program file.
std::string InstallationMarker();

// The full path of the running program ("" when it cannot be read).
std::string OwnProgramPath();

// Replaces len bytes of the file name at offset with bytes: writes a copy
// beside it (in the directory of the file a symbolic link leads to) with
// those bytes changed, gives it the file's owner (where allowed) and
// permission bits, syncs it and renames it over the file. *put receives the
// bytes of the block written. False on error with the DOS code pending (5 for
// a file or directory that may not be written); the file is then unchanged
// and no copy is left behind (but for a close that fails after the synced
// copy was renamed into place). Copies left beside it by a save that was
// stopped are removed first.
bool RewriteProgramFile(const std::string& name, std::int64_t offset, const std::uint8_t* bytes,
                        std::size_t len, std::size_t* put);

// The lock file (file_lock.h) that guards the program file name: beside the
// file a symbolic link leads to, named as LockFileFor names it ("koru.LCK").
// Whoever reads the program file to change it and write it back (a settings
// save, an installed copy being replaced) holds this lock throughout, so
// neither loses the other's change or writes into a file that was replaced
// under it.
std::string ProgramFileLock(const std::string& name);

// How long a settings save or an install waits for that lock.
constexpr int kProgramFileWaitMs = 5000;

enum class InstallResult {
  kInstalled,  // target is now a copy of source (with target's old settings)
  kUnchanged,  // target already was exactly that: nothing was written
  kFailed,     // nothing was changed; *error says why
};

// Puts a copy of the program file source at target, keeping the user's
// settings: when target exists, the settings block after its installation
// marker goes into the copy in place of source's. The copy is written beside
// target, given target's permission bits (0755 for a new one), synced and
// renamed over it (into the directory a symbolic link leads to), all while
// holding ProgramFileLock(target). A target that already holds exactly
// those bytes is left alone; a target without a marker, which is not a copy
// of the program, is never replaced. source must hold the marker once.
InstallResult InstallProgramFile(const std::string& source, const std::string& target,
                                 std::string* error);

}  // namespace koru::platform
