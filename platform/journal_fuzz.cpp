// Fuzz target for the journal parser (libFuzzer). Checks that every entry
// returned lies inside the input, names a file of the group, and that the
// records returned follow one another in sequence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/stored_files.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koru::platform;
  std::vector<JournalCommit> commits = ParseJournal(data, size, "T");
  for (std::size_t i = 0; i < commits.size(); ++i) {
    if (i > 0) Check(commits[i].sequence == commits[i - 1].sequence + 1);
    for (const JournalEntry& e : commits[i].entries) {
      Check(e.kind == kJournalBytes || e.kind == kJournalSize);
      Check(!e.name.empty() && e.name.find('/') == std::string::npos);
      Check(e.name.rfind("T", 0) == 0 && e.name != "T.JNL");
      Check(e.position >= 0 && e.position <= kJournalMaxPosition);
      if (e.kind == kJournalBytes) {
        Check(e.bytes >= data && e.bytes + e.count <= data + size);
      }
    }
  }
  return 0;
}
