// Saving the settings into the program file.
//
// The program has no configuration file: its settings live in the block
// after the installation marker inside the program file itself (see
// platform/program_file.h for the layout). SaveSettings finds the program
// file - in the start directory, in the running program's own directory, or
// in a PATH directory - finds the marker by searching the whole file, and
// writes the program's 167-byte settings block just past the marker and its
// spare byte. Every failure is reported here, on the message line, with the
// program's own texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"
#include "screen/settings.h"

namespace koru::setup {

// The program file's name: the executable as built.
constexpr char kProgramFileName[] = "koru";
// The chunk the marker search reads at a time.
constexpr std::size_t kSearchChunk = 16385;

constexpr char kProgramNotFound[] = "Program file not found, defaults not saved";
constexpr char kCorruptProgramFile[] = "Error saving defaults, possible corrupt program file";

// Writes the program's current settings block into the program file; true
// on success. With before (the settings as they were when the user began
// changing them), only the settings that differ from before are written and
// every other one keeps what the file holds, so a change another copy saved
// in the meantime is not lost; the settings in memory then become what the
// file holds. Without it the whole block is written, except that on a
// monochrome display the file keeps its colours. Reports its own failures
// and leaves the settings in memory as they are.
bool SaveSettings(const screen::SettingsBlock* before = nullptr);

// Takes into stored each piece of the settings block (the colour set, each
// single setting, each return-address line) in which mine differs from
// before.
void MergeSettingsChanges(const std::uint8_t* before, const std::uint8_t* mine,
                          std::uint8_t* stored);

// True when the file name is found in the start directory, in the directory
// of the running program or in a PATH directory (searched in that order);
// dir receives that directory, ending in "/".
bool FindProgramFile(const PString& name, PString& dir);

// The search of FindProgramFile over given places: startDirectory, the
// program's own path ownPath and the PATH list pathList.
bool FindProgramFileIn(const PString& name, const PString& startDirectory, const PString& ownPath,
                       PString pathList, PString& dir);

// entry := list up to its first ":" (all of it when there is none), which is
// removed from list with the ":"; entry gets "/" appended unless it ends
// with one. An empty entry stays empty.
void NextPathEntry(PString& list, PString& entry);

// The offset just past the first occurrence of marker in the file, read in
// kSearchChunk-byte chunks that overlap so a marker across two chunks is
// found; 0 when the marker is not there or the file cannot be searched (an
// open or read error is reported).
std::uint32_t FindMarker(const PString& fileName, const std::string& marker);

// The offset of the first occurrence of pattern in the first length bytes
// of buffer; 0 when there is none (a match at offset 0 looks the same).
std::uint16_t SearchBytes(const std::uint8_t* buffer, std::size_t length,
                          const std::string& pattern);

}  // namespace koru::setup
