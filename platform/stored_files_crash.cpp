// The crash seam of the stored files, for tests: counts the layer's disk
// operations, skips them from the armed point on, and ends the "run" as a
// kill or a power loss would. Declared for tests only, in
// stored_files_crash_test_support.h; the layer itself calls SeamAllows.
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/stored_files.h"
#include "platform/stored_files_crash_test_support.h"
#include "platform/stored_files_internal.h"

namespace koru::platform {

namespace stored {

namespace {

// ---------------------------------------------------------------------------
// The crash seam

std::optional<std::vector<std::uint8_t>> ReadWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + r);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

// Counts one disk operation on path; false when the seam has fired and the
// operation must be skipped. A first write since the file's last sync keeps
// its synced content, a sync forgets it.
bool SeamAllows(const std::string& path, bool writes, bool syncs) {
  Seam& s = state.seam;
  if (!s.armed) return true;
  if (s.crashed) return false;
  if (++s.seen >= s.target) {
    s.crashed = true;
    return false;
  }
  if (writes && s.synced.find(path) == s.synced.end()) s.synced[path] = ReadWhole(path);
  if (syncs) s.synced.erase(path);
  return true;
}

}  // namespace stored

// The calls below work on the layer's state and helpers throughout.
using namespace stored;

void SetCheckpointJournalBytesForTest(std::int64_t bytes) {
  state.checkpointBytes = bytes == 0 ? kCheckpointJournalBytes : bytes;
}

void ArmCrashForTest(int point, bool powerLoss) {
  state.seam = Seam{};
  state.seam.armed = true;
  state.seam.target = point;
  state.seam.powerLoss = powerLoss;
}

int CrashPointsSeen() { return state.seam.seen; }
bool CrashedForTest() { return state.seam.crashed; }
int DurableCommitsSinceArming() { return state.seam.durableCommits; }

void SimulateRestartForTest() {
  Seam seam = std::move(state.seam);
  state.seam = Seam{};
  ResetStoredFiles();
  if (!seam.powerLoss) return;
  for (auto& [path, content] : seam.synced) {
    if (!content.has_value()) {
      ::unlink(path.c_str());
      continue;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    std::size_t done = 0;
    while (done < content->size()) {
      ssize_t w = ::write(fd, content->data() + done, content->size() - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
  }
}

}  // namespace koru::platform
