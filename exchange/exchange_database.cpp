#include "exchange/exchange_database.h"

#include <cassert>
#include <cstdint>
#include <iostream>

#include "dbengine/catalogue.h"
#include "dbengine/database.h"
#include "dbengine/database_claim.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/replacement.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/system.h"
#include "screen/convert.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/settings.h"

namespace koru::exchange {
namespace {

namespace db = koru::dbengine;
namespace scr = koru::screen;

constexpr int kMessageRow = 24;
constexpr const char* kKeySuffix = " (press any key)";
constexpr const char* kYesNoSuffix = " (Y/N)";

// The text on the message line, without the leading blank and the prompt's
// own ending.
std::string MessageLineText() {
  const std::uint8_t* cells = platform::ScreenCells();
  std::string text;
  for (int c = 0; c < platform::kScreenCols; ++c) {
    text += static_cast<char>(cells[((kMessageRow - 1) * platform::kScreenCols + c) * 2]);
  }
  text = scr::StripTrailing(scr::StripLeading(text, ' '), ' ');
  for (const std::string suffix : {kKeySuffix, kYesNoSuffix}) {
    if (text.size() >= suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
      text.erase(text.size() - suffix.size());
    }
  }
  return platform::Cp437ToUtf8(text);
}

// The claims of this run, one per database.
dbengine::DatabaseClaim Claims[dbengine::kDatabaseCount];
// RunWithoutScreen calls in progress (InsideRunWithoutScreen).
int runsWithoutScreen = 0;

// Lets go of this run's claims and of the loaded definition's own.
void ReleaseClaims() {
  for (dbengine::DatabaseClaim& claim : Claims) claim.Release();
  dbengine::ReleaseLoadedDatabase();
}

}  // namespace

void ReportError(const std::string& text) { std::cerr << "koru: " << text << '\n'; }

int RunWithoutScreen(const std::function<int()>& body) {
  scr::Settings = scr::DeliveredSettings();
  scr::InitMenuState();
  scr::Errors.CriticalError = 0;
  scr::Errors.EngineError = 0;
  db::TakePendingError();
  db::InitRecordLayer();
  db::InitDatabaseLayer();
  // Without a terminal the headless console is in place: a wait for a key
  // with none to come, or the end of the program, unwinds to here.
  int result = kExitFailed;
  ++runsWithoutScreen;
  try {
    result = body();
  } catch (const platform::ProgramEnded&) {
    const std::string message = MessageLineText();
    ReportError(message.empty() ? "the database could not be used" : message);
  }
  --runsWithoutScreen;
  ReleaseClaims();
  return result;
}

bool InsideRunWithoutScreen() { return runsWithoutScreen > 0; }

bool ClaimForExchange(int database) {
  assert(InsideRunWithoutScreen());
  dbengine::DatabaseClaim& claim = Claims[database - 1];
  if (claim.Held()) return true;
  const PString base = db::DatabaseBaseName(database);
  switch (claim.Claim(base)) {
    case platform::LockResult::kLocked:
      return true;
    case platform::LockResult::kInUse:
      ReportError(db::InUseMessage(base));
      return false;
    case platform::LockResult::kFailed:
      break;
  }
  const int code = db::TakePendingError();
  ReportError(platform::LockFileFor(db::DatabaseFileName(base, db::DatabaseFile::kData)) + ": " +
              (code == 0 ? std::string("cannot be used") : std::string(scr::ErrorText(code))));
  return false;
}

OpenResult OpenForExchange(int database, Missing missing) {
  assert(InsideRunWithoutScreen());
  const PString base = db::DatabaseBaseName(database);
  // Files a database leaves behind even without its data file: a journal,
  // a fixup's finished replacement. The open deals with them.
  const bool present = scr::FileExists(db::DatabaseFileName(base, db::DatabaseFile::kData)) ||
                       scr::FileExists(base + ".JNL") ||
                       scr::FileExists(db::ReplacementMarkerName(base));
  if (!present && missing == Missing::kReport) return OpenResult::kNotCreated;
  if (!ClaimForExchange(database)) return OpenResult::kFailed;
  // New files left complete by a repair or an import that was stopped are
  // put in place first, as the program's own open does: until then the
  // database they make up would seem missing, and an import would build a
  // new one over them.
  if (!db::FinishReplacement(base)) {
    const int code = db::TakePendingError();
    ReportError("the new files of " + db::DatabaseFileName(base, db::DatabaseFile::kData) +
                " could not be put in place: " +
                (code == 0 ? std::string("file error") : std::string(scr::ErrorText(code))));
    return OpenResult::kFailed;
  }
  const PString definition = db::DatabaseFileName(base, db::DatabaseFile::kDefinition);
  if (!scr::FileExists(definition)) {
    ReportError("the definition file " + definition + " is not in this directory");
    return OpenResult::kFailed;
  }
  if (!db::LoadDefinition(base, false)) {
    ReportError("the definition file " + definition + " could not be read");
    return OpenResult::kFailed;
  }
  const PString data = db::DatabaseFileName(base, db::DatabaseFile::kData);
  if (!scr::FileExists(data)) return OpenResult::kNotCreated;
  if (!db::OpenDatabase()) {
    ReportError("the database " + data + " could not be opened");
    return OpenResult::kFailed;
  }
  return OpenResult::kOpen;
}

void CloseForExchange() {
  db::CloseDatabase();
  db::ReleaseLoadedDatabase();
}

}  // namespace koru::exchange
