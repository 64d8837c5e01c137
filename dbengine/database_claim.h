// One process of the program at a time per database.
//
// Two processes working on the same database files would each hold their
// own image of them and overwrite each other's records and keys. So before
// any file of a database is read - its definition, data and key files, its
// journal, a fixup's replacement files - the process claims the database,
// and keeps the claim until it is done with the files. A claim is a lock
// (platform/file_lock.h) on the lock file BASE.LCK beside the database's
// files, which is never renamed or deleted; the kernel drops it when the
// process ends, however it ends. Within one process a database may be
// claimed any number of times (the claims are counted); only another process
// is kept out.
//
// Who claims:
//   - the loaded database: LoadDefinition claims its base before it reads
//     the definition; the claim stays with the loaded database until
//     CloseDatabase, a failed OpenDatabase or ReleaseLoadedDatabase lets go
//     of it (OpenDatabase claims again when it was let go). The fixup, which
//     loads a definition without opening the database, lets go itself.
//   - operations that close and open databases on the way hold a
//     DatabaseClaim for their whole length, so no other process can slip in
//     between: posting and the year-end closing (the accounts and the
//     general ledger), a switch to another database and back (the database
//     switched away from).
//   - tools that work without the screen (the command-line subcommands):
//
//       dbengine::DatabaseClaim claim;
//       switch (claim.Claim("KORUPHON")) {
//         case platform::LockResult::kLocked: break;  // go on: LoadDefinition ...
//         case platform::LockResult::kInUse:          // InUseMessage("KORUPHON"), exit 1
//         case platform::LockResult::kFailed:         // the DOS code is pending, exit 1
//       }
//
//     Claimed first, LoadDefinition and OpenDatabase of the same base then
//     succeed without a word; the claim goes with `claim`.
//
// A screen that meets a database in use shows "Database NAME.DB is in use
// by another copy of the program" where a failed open shows its error, and
// goes back to where it came from; nothing has been read or written.
#pragma once

#include "platform/file_lock.h"
#include "platform/types.h"

namespace koru::dbengine {

// One holder of a claim on a database. Move-only; lets go when destroyed.
class DatabaseClaim {
 public:
  // Claims the database base (a base name as DatabaseFileName takes it, with
  // any directory) without showing anything. A claim already held is let go
  // first.
  platform::LockResult Claim(const PString& base);
  void Release() { lock_.Unlock(); }
  bool Held() const { return lock_.Locked(); }

 private:
  platform::FileLock lock_;
};

// "Database BASE.DB is in use by another copy of the program"
PString InUseMessage(const PString& base);

// Claims base for a screen: true when claimed; otherwise shows InUseMessage,
// or the file error when the lock file cannot be made, and returns false.
bool ClaimDatabase(DatabaseClaim& claim, const PString& base);

// The loaded database's claim (see above). ClaimLoadedDatabase makes it a
// claim on base, showing the message as ClaimDatabase does on failure (the
// loaded database then holds no claim); a claim on base already held is
// kept. ReleaseLoadedDatabase lets go of it.
bool ClaimLoadedDatabase(const PString& base);
void ReleaseLoadedDatabase();

}  // namespace koru::dbengine
