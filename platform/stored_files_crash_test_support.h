// For tests only: the crash seam of the stored files (stored_files.h) and
// the journal limit a test can lower. The program never calls these; they
// are built into the platform library (stored_files_crash.cpp) and declared
// only here.
#pragma once

#include <cstdint>

namespace koru::platform {

// Sets the journal bytes past which a commit is followed by a checkpoint
// (kCheckpointJournalBytes; 0 puts the default back).
void SetCheckpointJournalBytesForTest(std::int64_t bytes);

// The crash seam.
//
// Armed with point N, the layer counts every write, truncation, sync and
// unlink it makes on the disk; the Nth and every later one are skipped, as if
// the machine had stopped there (the program runs on, its changes going
// nowhere). SimulateRestartForTest then ends the "run": with powerLoss, every
// file written since its last sync is put back as it was at that sync (a
// power loss loses the page cache); without, what was written stays (a
// kill). Either way the layer forgets all its state, as a new process would.

void ArmCrashForTest(int point, bool powerLoss);
// Points counted since arming; true once the crash point was reached.
int CrashPointsSeen();
bool CrashedForTest();
// Commits whose journal sync really reached the disk since arming.
int DurableCommitsSinceArming();
void SimulateRestartForTest();

}  // namespace koru::platform
