// Fuzz target for editor text files (libFuzzer). The input is written as a
// text file and loaded by the editing kernel (CR LF lines, a closing ^Z, any
// bytes at all), then saved and loaded again: loading must never crash, and a
// text the kernel holds must come back as it was saved.
//
// Built with clang and libFuzzer by the KORU_FUZZ build (README); or with
// -DKORU_FUZZ_MAIN to run it over files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor/kernel/kernel.h"
#include "platform/headless.h"
#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace kernel = koru::editor;
  static const std::uint8_t kExitKeys[] = {2, 0x0B, 0x11, 0};
  static const std::uint8_t kAttributes[4] = {0x13, 0x13, 0x1F, 0x4F};
  koru::platform::TempDirectory dir;
  {
    std::ofstream out("FUZZ.TXT", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  koru::platform::HeadlessSession session;
  try {
    kernel::EditControl ec;
    if (kernel::EditInit(ec, 65504, 2, 79, 3, 20, false, kernel::kModeInsert, "", kExitKeys,
                         nullptr, kAttributes) != 0) {
      return 0;
    }
    if (kernel::EditLoad(ec, "FUZZ.TXT") == 0) {
      const std::string loaded = ec.text;
      ec.modified = true;
      if (kernel::EditSave(ec) == 0 && kernel::EditLoad(ec, "FUZZ.TXT") == 0 && ec.text != loaded) {
        std::abort();
      }
    }
    kernel::EditRelease(ec);
  } catch (const koru::platform::ProgramEnded&) {
  }
  return 0;
}
