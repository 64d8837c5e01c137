#include "dbengine/database.h"

#include <cstring>
#include <memory>

#include "dbengine/database_claim.h"
#include "dbengine/engine.h"
#include "dbengine/globals.h"
#include "dbengine/replacement.h"
#include "platform/files.h"
#include "platform/system.h"
#include "screen/convert.h"
#include "screen/messages.h"

namespace koru::dbengine {

namespace {

constexpr std::size_t kFieldListBytes = kFieldListEntries * sizeof(FieldDef);

// Checks that a block of `bytes` can be had before taking it; ends the
// program with the start-up memory message when it cannot.
void RequireMemory(std::size_t bytes) {
  if (platform::LargestFreeBlock() > bytes) return;
  screen::PressAnyKey("Insufficient memory to run program");
  platform::EndProgram(0);
}

// The buffers of the layer. The exported pointers (FieldList, ScreenImages,
// CurrentRecord ...) point into these; ownership stays here, so the buffers
// are freed exactly once, at the release of the layer.
struct LayerBuffers {
  std::unique_ptr<FormImage[]> images;
  std::unique_ptr<std::uint8_t[]> current;
  std::unique_ptr<std::uint8_t[]> saved;
  std::unique_ptr<std::uint8_t[]> blank;
  std::unique_ptr<FieldDef[]> fields;
};
LayerBuffers buffers;

void NewRecordBuffer(std::unique_ptr<std::uint8_t[]>& buffer) {
  if (buffer != nullptr) return;
  RequireMemory(kRecordBufferBytes);
  buffer = std::make_unique<std::uint8_t[]>(kRecordBufferBytes);
}

PString DataFileName() { return DatabaseFileName(Loaded.DatabaseName, DatabaseFile::kData); }

PString KeyFileName(int f) { return DatabaseFileName(Loaded.DatabaseName, DatabaseFile::kKey, f); }

bool IsKeyField(int f) {
  const char kind = Loaded.FieldList[f].KeyKind;
  return kind == kDuplicateKey || kind == kUniqueKey;
}

}  // namespace

void InitDatabaseLayer() {
  if (buffers.images == nullptr) {
    RequireMemory(kMaxScreens * sizeof(FormImage));
    buffers.images = std::make_unique<FormImage[]>(kMaxScreens);
  }
  NewRecordBuffer(buffers.current);
  NewRecordBuffer(buffers.saved);
  NewRecordBuffer(buffers.blank);
  if (buffers.fields == nullptr) {
    RequireMemory(kFieldListBytes);
    buffers.fields = std::make_unique<FieldDef[]>(kFieldListEntries);
  }
  Loaded.ScreenImages = buffers.images.get();
  Loaded.CurrentRecord = buffers.current.get();
  Loaded.SavedRecord = buffers.saved.get();
  Loaded.BlankRecord = buffers.blank.get();
  Loaded.FieldList = buffers.fields.get();
  Loaded.FieldList[0] = BlankFieldDef();
  Loaded.DatabaseOpen = false;
  FatalErrorHook = CloseDatabase;
}

void ReleaseDatabaseLayer() {
  buffers = LayerBuffers();
  Loaded.ScreenImages = nullptr;
  Loaded.CurrentRecord = Loaded.SavedRecord = Loaded.BlankRecord = nullptr;
  Loaded.FieldList = nullptr;
  Loaded.FieldCount = 0;
  Loaded.DatabaseOpen = false;
  if (FatalErrorHook == CloseDatabase) FatalErrorHook = nullptr;
}

bool CreateDatabase() {
  // Each file is committed as it is closed, the data file first: a key file
  // that cannot be created ends the program, and the data file must then be
  // on the disk with its header, so that the next open points to FIXUP and
  // the fixup can rebuild the key files from it.
  CreateRecordFile(Loaded.DataFile, DataFileName(), Loaded.DataRecordLength);
  if (!EngineOK) {
    TakePendingError();
    screen::PressAnyKey("Error creating database " + DataFileName());
    return false;
  }
  CloseRecordFile(Loaded.DataFile);
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    if (!IsKeyField(f)) continue;
    CreateIndexFile(Loaded.KeyFiles[f], KeyFileName(f), Loaded.FieldList[f].Width,
                    Loaded.FieldList[f].KeyKind == kDuplicateKey);
    CloseIndexFile(Loaded.KeyFiles[f]);
  }
  return true;
}

namespace {

// OpenDatabase once the database is claimed.
bool OpenClaimedDatabase() {
  // A repair that was stopped once its new files were complete is finished
  // first (replacement.h).
  if (!FinishReplacement(Loaded.DatabaseName)) {
    screen::CheckIOError(true);
    return false;
  }
  if (!screen::FileExists(DataFileName())) {
    if (screen::CheckIOError(true)) return false;
    if (!screen::AskYesNo("Database " + DataFileName() + " not found, Ok to create?")) {
      return false;
    }
    if (!CreateDatabase()) return false;
  }
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    if (IsKeyField(f) && !screen::FileExists(KeyFileName(f))) {
      screen::CheckIOError(false);
      screen::PressAnyKey("Key files for " + DataFileName() + " not found, use FIXUP command");
      return false;
    }
  }
  OpenRecordFile(Loaded.DataFile, DataFileName(), Loaded.DataRecordLength);
  if (!EngineOK) {
    TakePendingError();
    screen::PressAnyKey("Error opening database " + DataFileName());
    return false;
  }
  // A data file whose header disagrees with its records (a free chain
  // through a record in use, a count the chain does not have, a record cut
  // short) would fail at some later store; the fixup rebuilds it.
  if (!RecordFileSound(Loaded.DataFile)) {
    CloseRecordFile(Loaded.DataFile);
    screen::PressAnyKey("Error opening database " + DataFileName() + ", use FIXUP command");
    return false;
  }
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    if (!IsKeyField(f)) continue;
    OpenIndexFile(Loaded.KeyFiles[f], KeyFileName(f), Loaded.FieldList[f].Width,
                  Loaded.FieldList[f].KeyKind == kDuplicateKey);
    if (EngineOK) continue;
    TakePendingError();
    screen::PressAnyKey("Error opening key file " + KeyFileName(f) + ", use FIXUP command");
    for (int g = f - 1; g >= 1; --g) {
      if (IsKeyField(g)) CloseIndexFile(Loaded.KeyFiles[g]);
    }
    CloseRecordFile(Loaded.DataFile);
    return false;
  }
  Loaded.CurrentRecordNumber = 0;
  Loaded.DatabaseOpen = true;
  return true;
}

}  // namespace

bool OpenDatabase() {
  Loaded.DatabaseOpen = false;
  // The claim is kept while the database is open and let go of whenever the
  // open fails; nothing of the database is read before it is held.
  if (!ClaimLoadedDatabase(Loaded.DatabaseName)) return false;
  if (OpenClaimedDatabase()) return true;
  ReleaseLoadedDatabase();
  return false;
}

void CloseDatabase() {
  if (!Loaded.DatabaseOpen) {
    ReleaseLoadedDatabase();
    return;
  }
  // Cleared first: a fatal error inside one of the closes must not run this
  // again through the fatal hook.
  Loaded.DatabaseOpen = false;
  BeginUpdate();
  CloseRecordFile(Loaded.DataFile);
  for (int f = 1; f <= Loaded.FieldCount; ++f) {
    if (IsKeyField(f)) CloseIndexFile(Loaded.KeyFiles[f]);
  }
  // The headers and pages the closes wrote go in one commit, after which the
  // files are synced and the journal deleted.
  CommitUpdate();
  ReleaseLoadedDatabase();
}

}  // namespace koru::dbengine
