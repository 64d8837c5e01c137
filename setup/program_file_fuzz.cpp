// Fuzz target for the settings search in the program file (libFuzzer). The
// input is written as the program file and the installation marker looked
// for, as saving the settings does, across the chunks it is read in; a
// position found must lie inside the file with the marker just before it.
//
// Built with clang and libFuzzer by the KORU_FUZZ build (README); or with
// -DKORU_FUZZ_MAIN to run
// it over files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/program_file.h"
#include "platform/system.h"
#include "setup/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  koru::platform::TempDirectory dir;
  {
    std::ofstream out("koru", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  koru::platform::HeadlessSession session;
  try {
    const std::string marker = koru::platform::InstallationMarker();
    const std::uint32_t pos = koru::setup::FindMarker("koru", marker);
    if (pos != 0) {
      if (pos < marker.size() || pos > size) std::abort();
      if (std::memcmp(data + pos - marker.size(), marker.data(), marker.size()) != 0) std::abort();
    }
    (void)koru::setup::SearchBytes(data, size, marker);
  } catch (const koru::platform::ProgramEnded&) {
  }
  return 0;
}
