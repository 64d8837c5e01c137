#include "workbench/fixup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/database_claim.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "dbengine/replacement.h"
#include "platform/files.h"
#include "platform/stored_files.h"
#include "platform/system.h"
#include "screen/convert.h"
#include "screen/messages.h"
#include "workbench/key_build.h"
#include "workbench/navigation.h"
#include "workbench/progress.h"
#include "workbench/scope_guard.h"

namespace koru::workbench {

namespace db = koru::dbengine;
namespace scr = koru::screen;

namespace {

std::vector<int> KeyFields() {
  std::vector<int> fields;
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
    if (db::Loaded.FieldList[f].KeyKind != db::kNotKey) fields.push_back(f);
  }
  return fields;
}

// Shows a record on the form as the fixup takes it.
void ShowTakenRecord(std::int32_t n, const std::uint8_t* record) {
  std::memcpy(db::Loaded.CurrentRecord, record, db::Loaded.DataRecordLength);
  db::Loaded.CurrentRecordNumber = n;
  ShowProgressOn(1);
}

// Closes the new key files and deletes them: the fixup gives up before
// anything was put in place.
void DiscardNewKeyFiles(const std::vector<int>& fields) {
  for (int f : fields) db::EraseIndexFile(db::Loaded.KeyFiles[f]);
  db::TakePendingError();
}

// The first pass: the records kept, copied in record order into the new
// data file, where they get the numbers 1, 2, 3 ...
void CopyKeptRecords(db::RecordFile& newData, const std::vector<std::int32_t>& dropped) {
  std::array<std::uint8_t, db::kRecordBufferBytes> record{};
  std::size_t nextDropped = 0;
  const std::int32_t last = db::FileLength(db::Loaded.DataFile) - 1;
  for (std::int32_t n = 1; n <= last; ++n) {
    db::ReadRecord(db::Loaded.DataFile, n, record.data());
    if (!db::RecordInUse(record.data())) continue;
    if (nextDropped < dropped.size() && dropped[nextDropped] == n) {
      ++nextDropped;
      continue;
    }
    ShowTakenRecord(n, record.data());
    std::int32_t added = 0;
    db::AddRecord(newData, added, record.data());
  }
}

// What the rebuild leaves for Fixup once the old data file is closed: the
// message to show (empty for none) and whether the new files are complete.
struct Rebuild {
  bool complete = false;
  PString message;
};

// Rebuilds the key files and the condensed data file beside the old ones.
// The old data file is open from here to the return, whichever it is; the
// new key files are erased on every return but the one that completes them.
Rebuild RebuildBeside(const PString& base, const PString& dataName) {
  if (!db::OpenRecordFile(db::Loaded.DataFile, dataName, db::Loaded.DataRecordLength)) {
    db::TakePendingError();
    return {false, "Error opening " + dataName + ", FIXUP not possible"};
  }
  AtScopeExit closeData([] { db::CloseRecordFile(db::Loaded.DataFile); });

  const std::vector<int> fields = KeyFields();
  const std::uint64_t inUse =
      static_cast<std::uint64_t>(std::max(0, db::UsedRecords(db::Loaded.DataFile)));
  std::uint64_t keySpace = 0;
  for (int f : fields) keySpace += inUse * db::Loaded.FieldList[f].Size * 2u;
  if (platform::FreeDiskSpace() < keySpace) {
    return {false, "Insufficient disk space to perform FIXUP"};
  }

  // The key files, rebuilt beside the old ones: put in place by the marker's
  // renames once complete, they are written straight, not through the
  // journal.
  for (int f : fields) {
    db::CreateIndexFile(
        db::Loaded.KeyFiles[f], db::ReplacementFileName(base, db::DatabaseFile::kKey, f),
        db::Loaded.FieldList[f].Width, db::Loaded.FieldList[f].KeyKind == db::kDuplicateKey,
        platform::StoredWrites::kBuiltAside);
  }
  AtScopeExit discardKeys([&fields] { DiscardNewKeyFiles(fields); });
  std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
  db::Loaded.CurrentRecordNumber = 0;
  db::Loaded.CurrentScreen = 0;
  ShowScreen(1);
  scr::ShowHelpLine("Attempting database fixup -- DO NOT INTERRUPT!");
  const std::vector<std::int32_t> dropped =
      BuildKeyFile(db::Loaded.DataFile, fields, KeyNumbering::kCondensed, &ShowTakenRecord);
  ShowScreen(1);

  // The condensed data file, beside the old one.
  const std::uint64_t kept = inUse - std::min<std::uint64_t>(inUse, dropped.size());
  if (platform::FreeDiskSpace() < db::Loaded.DataRecordLength * kept) {
    return {false, "Insufficient disk space to condense database"};
  }
  db::RecordFile newData;
  if (!db::CreateRecordFile(newData, db::ReplacementFileName(base, db::DatabaseFile::kData),
                            db::Loaded.DataRecordLength, platform::StoredWrites::kBuiltAside)) {
    scr::Errors.EngineError = db::TakePendingError();
    scr::CheckIOError(true);
    return {};
  }
  scr::ShowHelpLine("Condensing database (first pass) -- DO NOT INTERRUPT!");
  CopyKeptRecords(newData, dropped);
  ShowScreen(1);

  // Everything new reaches the disk before any of it is put in place.
  scr::ShowHelpLine("Condensing database (second pass) -- DO NOT INTERRUPT!");
  db::FlushRecordFile(newData);
  db::CloseRecordFile(newData);
  for (int f : fields) {
    db::FlushIndexFile(db::Loaded.KeyFiles[f]);
    db::CloseIndexFile(db::Loaded.KeyFiles[f]);
  }
  discardKeys.Dismiss();
  return {true, ""};
}

// The fixup; LoadDefinition claims the database first.
void Fixup(const PString& name) {
  if (!db::LoadDefinition(name, true)) return;
  const PString base = db::Loaded.DatabaseName;
  const PString dataName = db::DatabaseFileName(base, db::DatabaseFile::kData);
  // An earlier fixup stopped after its new files were complete: they go in
  // place first, so this one starts from them.
  if (!db::FinishReplacement(base)) {
    scr::CheckIOError(true);
    return;
  }
  if (!scr::FileExists(dataName)) {
    scr::CheckIOError(false);
    scr::PressAnyKey("Database " + dataName + " not found");
    return;
  }
  if (!scr::AskYesNo("Are your backups for " +
                     db::DatabaseFileName(base, db::DatabaseFile::kDefinition) + " current?")) {
    return;
  }
  const Rebuild rebuild = RebuildBeside(base, dataName);
  if (!rebuild.message.empty()) scr::PressAnyKey(rebuild.message);
  if (!rebuild.complete) return;
  db::Loaded.CurrentRecordNumber = 0;

  // The marker makes the new files the database's; FinishReplacement puts
  // them in place (or the next open does, should this stop first).
  const std::vector<int> fields = KeyFields();
  std::vector<PString> replaced = {dataName};
  for (int f : fields) replaced.push_back(db::DatabaseFileName(base, db::DatabaseFile::kKey, f));
  if (!db::WriteReplacementMarker(base, replaced) || !db::FinishReplacement(base)) {
    scr::CheckIOError(true);
    return;
  }
  scr::PressAnyKey("Database fixup successfully completed");
}

}  // namespace

void FixupDatabase(const PString& name) {
  Fixup(name);
  // The definition stays loaded, but the files are let go of.
  db::ReleaseLoadedDatabase();
}

}  // namespace koru::workbench
