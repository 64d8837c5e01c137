// Backups of the working directory's databases: `koru backup` and
// `koru restore`.
//
// A backup is a folder DEST/koru-backup-YYYYMMDD-HHMMSS holding copies of
// the seven definitions (KORU*.DBD), the data file and key files of every
// database that was created, and the standard entries (KORUSGL.DAT), with a
// list of them. It is built under the name of the folder + ".tmp", every
// file synced, the list written last, and only then renamed to its own name:
// a folder of that name is always a whole backup. Before a database is
// copied, what the program's own open would do first is done (a stopped
// repair finished, a journal left by a crash applied), so the copy is the
// database as the program would see it; the copy is then checked as
// `koru check` checks a database.
//
// Backup, restore and the finish of a stopped restore hold every database's
// claim and the lock of the standard entries from before they read the
// first file until they are done: a database open in another copy of the
// program is an error ("koru: Database NAME.DB is in use by another copy of
// the program"), and nothing is written.
//
// A restore checks the backup first (the list, every file's size, and every
// database as `koru check` does) and changes nothing when any of it is
// wrong. It then copies the backup's files into the working directory under
// the staging folder kRestoreStaging, synced, and writes the list of them
// there last: that list is the restore's commit. The files are then renamed
// into place and the staging folder removed. A restore stopped before its
// commit leaves the old files; one stopped after it is finished by the next
// start of the program (FinishRestore), so the working directory holds all
// of the backup or none of it. Databases the backup does not hold are left
// as they are.
//
// The list (kBackupList in a backup, kRestoreList in the staging folder):
// text lines ended by line feed,
//   line 1        "KORU BACKUP"
//   then          one line per file: its name, a blank, its size in bytes
//   last          "END"
// A list without its "END" line is not complete.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace koru::exchange {

constexpr const char* kBackupList = "KORUBACK.LST";
constexpr const char* kRestoreStaging = "koru-restore.tmp";
constexpr const char* kRestoreList = "KORURST.LST";
constexpr const char* kDefaultBackupFolder = "backups";

// One file of a backup list.
struct ListedFile {
  std::string name;
  std::int64_t size = 0;
};

// Encodes a list of files.
std::string EncodeFileList(const std::vector<ListedFile>& files);
// Parses a list; false when it is not complete or a line is not a file name
// (letters, digits, '.', '_', '-') followed by a size.
bool ParseFileList(const std::string& text, std::vector<ListedFile>& files);

struct BackupOptions {
  std::string destination = kDefaultBackupFolder;  // the folder that receives the backup
  const platform::DateTime* moment = nullptr;      // the time in its name; null = now
};

// `koru backup`: writes a backup of the current directory into
// options.destination (made when missing), printing its folder and each
// database's check on out. Returns the exit code: 0 when the backup is
// whole and every database in it is sound, 1 otherwise (the backup of a
// damaged database is kept, and said so).
int RunBackup(const BackupOptions& options, std::ostream& out, std::ostream& err);

struct RestoreOptions {
  std::string folder;  // a backup folder
};

// `koru restore`: checks the backup in options.folder and replaces the
// current directory's files with its files. Returns the exit code: 0 when
// restored, 1 when nothing was changed (a damaged backup, a file error
// before the commit).
int RunRestore(const RestoreOptions& options, std::ostream& out, std::ostream& err);

// Finishes a restore of the current directory that was stopped after its
// commit, or removes the staging folder of one stopped before it. Does
// nothing when there is none. False, after "koru: ..." on err, when a file
// could not be put in place.
bool FinishRestore(std::ostream& err);

}  // namespace koru::exchange
