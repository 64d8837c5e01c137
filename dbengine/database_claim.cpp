#include "dbengine/database_claim.h"

#include "dbengine/definition.h"
#include "screen/messages.h"

namespace koru::dbengine {

namespace {

// The loaded database's claim, and the base it is on.
DatabaseClaim loadedClaim;
PString loadedBase;

}  // namespace

platform::LockResult DatabaseClaim::Claim(const PString& base) {
  return lock_.TryLock(DatabaseFileName(base, DatabaseFile::kLock));
}

PString InUseMessage(const PString& base) {
  return "Database " + DatabaseFileName(base, DatabaseFile::kData) +
         " is in use by another copy of the program";
}

bool ClaimDatabase(DatabaseClaim& claim, const PString& base) {
  switch (claim.Claim(base)) {
    case platform::LockResult::kLocked:
      return true;
    case platform::LockResult::kInUse:
      screen::PressAnyKey(InUseMessage(base));
      return false;
    case platform::LockResult::kFailed:
      screen::CheckIOError(true);
      return false;
  }
  return false;
}

bool ClaimLoadedDatabase(const PString& base) {
  if (loadedClaim.Held() && loadedBase == base) return true;
  DatabaseClaim claim;
  if (!ClaimDatabase(claim, base)) {
    ReleaseLoadedDatabase();
    return false;
  }
  loadedClaim = std::move(claim);
  loadedBase = base;
  return true;
}

void ReleaseLoadedDatabase() {
  loadedClaim.Release();
  loadedBase.clear();
}

}  // namespace koru::dbengine
