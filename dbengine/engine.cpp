// The engine's shared state and the fatal database error path.
#include "dbengine/engine.h"

#include <cstring>

#include "dbengine/globals.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/files.h"
#include "platform/stored_files.h"
#include "platform/system.h"
#include "screen/messages.h"

namespace koru::dbengine {

FatalHookProc FatalErrorHook = nullptr;
bool FatalInProgress = false;

void InitRecordLayer() {
  EngineOK = true;
  FileStatus = 0;
  FatalErrorHook = nullptr;
  FatalInProgress = false;
  if (platform::LargestFreeBlock() < kRecordLayerMemory) {
    screen::PressAnyKey("Insufficient memory to run program");
    platform::EndProgram(0);
  }
  platform::ResetStoredFiles();
  ResetPageCache();
  std::memset(RecordScratch, 0, sizeof RecordScratch);
}

void EngineCheck(std::string_view name, std::int32_t n) {
  // The common case, nothing pending anywhere, is settled here without
  // building an error text; the result is what CheckIOError would leave.
  int pending = platform::ClearIOResult();
  if (pending == 0 && FileStatus == 0 && screen::Errors.CriticalError == 0 &&
      screen::Errors.EngineError == 0) {
    screen::Errors.LastIOError = 0;
    return;
  }
  platform::SetIOResult(pending);
  screen::Errors.EngineError = FileStatus;
  // The code now belongs to the message layer; leaving it here would make
  // every later check fatal, the closing of the database by the hook included.
  FileStatus = 0;
  // Inside the fatal hook the program ends at once, without another message.
  if (screen::CheckIOError(!FatalInProgress)) FatalDatabaseError(std::string(name), n);
}

int TakePendingError() {
  const int pending = platform::ClearIOResult();
  const int code = FileStatus != 0 ? FileStatus : pending;
  FileStatus = 0;
  return code;
}

void BeginUpdate() { platform::BeginStoredUpdate(); }

void CommitUpdate() {
  if (platform::CommitStoredUpdate()) return;
  const platform::StoredFailure& failure = platform::LastStoredFailure();
  EngineCheck(std::string_view(failure.name).substr(0, kMaxFileNameInMessages),
              static_cast<std::int32_t>(failure.record));
  // A failed commit is fatal even when it left no code pending.
  FatalDatabaseError(failure.name, static_cast<std::int32_t>(failure.record));
}

void FatalDatabaseError(const std::string& name, std::int32_t n) {
  platform::AbandonStoredChanges();
  if (FatalInProgress) platform::EndProgram(0);
  screen::PressAnyKey("Fatal database error processing file " +
                      name.substr(0, kMaxFileNameInMessages) + " at record #" + std::to_string(n));
  if (FatalErrorHook != nullptr) {
    FatalInProgress = true;
    FatalErrorHook();
  }
  platform::EndProgram(0);
}

}  // namespace koru::dbengine
