// Fuzz target for the journal parser (libFuzzer). Checks that every entry
// returned lies inside the input, names a data or key file of the group or
// of a group its record marked as joined before, and that the records
// returned follow one another in sequence.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/journal.h"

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
    std::vector<std::string> bases = {"T"};
    for (const JournalEntry& e : commits[i].entries) {
      Check(e.kind >= kJournalBytes && e.kind <= kJournalMoved);
      Check(!e.name.empty() && e.name.find('/') == std::string::npos);
      if (e.kind == kJournalMember || e.kind == kJournalMoved) {
        Check(e.name.find('.') == std::string::npos && e.name != "T" && e.position == 0);
        if (e.kind == kJournalMember) bases.push_back(e.name);
        continue;
      }
      const std::string::size_type dot = e.name.find('.');
      Check(dot != std::string::npos);
      Check(std::find(bases.begin(), bases.end(), e.name.substr(0, dot)) != bases.end());
      const std::string ext = e.name.substr(dot + 1);
      Check(ext == "DB" || (ext.size() == 3 && ext[0] == 'K'));
      Check(e.position >= 0 && e.position <= kJournalMaxPosition);
      if (e.kind == kJournalBytes) {
        Check(e.bytes >= data && e.bytes + e.count <= data + size);
      }
    }
  }
  return 0;
}
