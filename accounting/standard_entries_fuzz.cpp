// Fuzz target for the standard G/L entries file (libFuzzer). The input is
// written as KORUSGL.DAT in a fresh directory and loaded; every entry is
// then read as the selection list reads it. A short or odd file must be
// refused or read through the program's own error path, never crash.
//
// Built with clang and libFuzzer by the KORU_FUZZ build (README); or with
// -DKORU_FUZZ_MAIN to run it over files named on the command line.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "accounting/standard_entries.h"
#include "platform/headless.h"
#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace acc = koru::accounting;
  koru::platform::TempDirectory dir;
  {
    std::ofstream out("KORUSGL.DAT", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // On the program thread, so that every "press any key" of the error path
  // is answered and the load runs to its end (closing the file) as in the
  // program; without keys the first message would end the run mid-way.
  koru::platform::HeadlessSession session([] {
    acc::StandardEntryTable table;
    if (acc::LoadStandardEntries(table)) {
      int empty = 0;
      for (int n = 1; n <= acc::kStandardEntryCount; ++n) {
        empty += acc::StandardEntryEmpty(table.Entry(n)) ? 1 : 0;
      }
      (void)empty;
    }
  });
  for (int i = 0; i < 8 && !session.Ended(); ++i) session.Press(' ');
  session.Finish();
  return 0;
}
