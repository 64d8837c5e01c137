// Backups and restores: whole-file copies, synced, put in place by renames.
#include "exchange/backup.h"

#include <cctype>
#include <cstdio>
#include <ostream>

#include "accounting/standard_entries.h"
#include "dbengine/catalogue.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "exchange/check.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "screen/messages.h"

namespace koru::exchange {
namespace {

constexpr const char* kListHeading = "KORU BACKUP";
constexpr const char* kListEnd = "END";
constexpr std::size_t kCopyBytes = 1u << 20;  // bytes copied at a time

std::string PendingErrorText() {
  const int code = dbengine::TakePendingError();
  return code == 0 ? std::string("file error") : std::string(screen::ErrorText(code));
}

std::string Join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// Copies the file from into a new file to, synced; *size receives its bytes.
// False, with the reason in *error, on a file error.
bool CopySynced(const std::string& from, const std::string& to, std::int64_t* size,
                std::string* error) {
  platform::FileHandle in;
  if (!platform::FileOpen(in, from, platform::OpenMode::kRead)) {
    *error = from + ": " + PendingErrorText();
    return false;
  }
  platform::FileHandle out;
  if (!platform::FileCreate(out, to)) {
    *error = to + ": " + PendingErrorText();
    platform::FileClose(in);
    return false;
  }
  std::vector<std::uint8_t> buffer(kCopyBytes);
  std::int64_t at = 0;
  bool ok = true;
  for (;;) {
    std::size_t got = 0;
    if (!platform::FileReadAt(in, at, buffer.data(), buffer.size(), &got)) {
      *error = from + ": " + PendingErrorText();
      ok = false;
      break;
    }
    if (got == 0) break;
    std::size_t put = 0;
    if (!platform::FileWriteAt(out, at, buffer.data(), got, &put) || put < got) {
      *error = to + ": " + PendingErrorText();
      ok = false;
      break;
    }
    at += static_cast<std::int64_t>(got);
  }
  if (ok && !platform::FileSync(out)) {
    *error = to + ": " + PendingErrorText();
    ok = false;
  }
  platform::FileClose(in);
  if (!platform::FileClose(out) && ok) {
    *error = to + ": " + PendingErrorText();
    ok = false;
  }
  *size = at;
  return ok;
}

// Writes text as the new file path, synced.
bool WriteSynced(const std::string& path, const std::string& text, std::string* error) {
  platform::FileHandle out;
  std::size_t put = 0;
  bool ok = platform::FileCreate(out, path) &&
            platform::FileWriteAt(out, 0, text.data(), text.size(), &put) && put == text.size() &&
            platform::FileSync(out);
  if (!ok) *error = path + ": " + PendingErrorText();
  if (out.fd >= 0 && !platform::FileClose(out) && ok) {
    *error = path + ": " + PendingErrorText();
    ok = false;
  }
  return ok;
}

bool ReadText(const std::string& path, std::string& text) {
  platform::FileHandle in;
  if (!platform::FileOpen(in, path, platform::OpenMode::kRead)) {
    dbengine::TakePendingError();
    return false;
  }
  const std::int64_t size = platform::FileSize(in);
  bool ok = size >= 0;
  if (ok) {
    text.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    ok = platform::FileReadAt(in, 0, text.data(), text.size(), &got) && got == text.size();
  }
  platform::FileClose(in);
  if (!ok) dbengine::TakePendingError();
  return ok;
}

std::int64_t SizeOf(const std::string& path) {
  platform::FileHandle in;
  if (!platform::FileOpen(in, path, platform::OpenMode::kRead)) {
    dbengine::TakePendingError();
    return -1;
  }
  const std::int64_t size = platform::FileSize(in);
  platform::FileClose(in);
  return size;
}

// Deletes the files in folder and the folder itself.
void RemoveFolder(const std::string& folder) {
  for (const std::string& name : platform::ListFiles(folder))
    platform::FileDelete(Join(folder, name));
  platform::RemoveDirectory(folder);
  dbengine::TakePendingError();
}

// The key file names the definition dir/base.DBD gives; empty when it
// cannot be read.
std::vector<std::string> KeyFileNames(const std::string& dir, const std::string& base) {
  std::vector<std::string> names;
  std::string text;
  if (!ReadText(Join(dir, base + ".DBD"), text)) return names;
  dbengine::DefinitionImage image;
  if (dbengine::ParseDefinition(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                image) != dbengine::DefinitionStatus::kOk) {
    return names;
  }
  for (int f = 1; f <= image.fieldCount; ++f) {
    const char kind = image.fields[static_cast<std::size_t>(f - 1)].KeyKind;
    if (kind == dbengine::kDuplicateKey || kind == dbengine::kUniqueKey) {
      names.push_back(dbengine::DatabaseFileName(base, dbengine::DatabaseFile::kKey, f));
    }
  }
  return names;
}

// True for the names a backup holds: a database's definition, data file or
// key file, and the standard entries. A restore writes no other name into
// the working directory.
bool IsBackupFileName(const std::string& name) {
  if (name == accounting::kStandardEntriesFile) return true;
  for (const dbengine::CatalogueEntry& entry : dbengine::kCatalogue) {
    const std::string base = entry.base;
    if (name == base + ".DBD" || name == base + ".DB") return true;
    for (int f = 1; f <= dbengine::kMaxFields; ++f) {
      if (name == dbengine::DatabaseFileName(base, dbengine::DatabaseFile::kKey, f)) return true;
    }
  }
  return false;
}

bool Listed(const std::vector<ListedFile>& files, const std::string& name) {
  for (const ListedFile& file : files) {
    if (file.name == name) return true;
  }
  return false;
}

std::string FolderName(const platform::DateTime& t) {
  char name[64];
  std::snprintf(name, sizeof name, "koru-backup-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return name;
}

// Copies the files of the current directory into the new folder temp and
// lists them there; false after "koru: ..." on err.
bool WriteBackupFolder(const std::string& temp, std::vector<ListedFile>& files, std::ostream& out,
                       std::ostream& err) {
  std::string error;
  auto copy = [&](const std::string& name) {
    ListedFile file{name, 0};
    if (!CopySynced(name, Join(temp, name), &file.size, &error)) return false;
    files.push_back(file);
    return true;
  };
  for (int d = 1; d <= dbengine::kDatabaseCount; ++d) {
    const std::string base = dbengine::CatalogueOf(d).base;
    if (!FinishInterruptedWork(d, out, err)) return false;
    if (platform::PathExists(base + ".DBD") && !copy(base + ".DBD")) break;
    if (!platform::PathExists(base + ".DB")) continue;
    if (!copy(base + ".DB")) break;
    bool copied = true;
    for (const std::string& key : KeyFileNames(".", base)) {
      // A missing key file is reported by the check of the copy.
      if (platform::PathExists(key) && !copy(key)) {
        copied = false;
        break;
      }
    }
    if (!copied) break;
  }
  if (error.empty() && platform::PathExists(accounting::kStandardEntriesFile)) {
    copy(accounting::kStandardEntriesFile);
  }
  if (error.empty()) WriteSynced(Join(temp, kBackupList), EncodeFileList(files), &error);
  if (error.empty() && !platform::SyncDirectory(temp)) error = temp + ": " + PendingErrorText();
  if (!error.empty()) {
    err << "koru: " << error << '\n';
    return false;
  }
  return true;
}

// Checks a backup folder: its list, its files' sizes and names, and every
// database in it (each result printed on out). False, after "koru: ..." on
// err, when anything is wrong.
bool CheckBackupFolder(const std::string& folder, std::vector<ListedFile>& files, std::ostream& out,
                       std::ostream& err) {
  std::string text;
  if (!platform::IsDirectory(folder)) {
    err << "koru: " << folder << ": no such folder\n";
    return false;
  }
  if (!ReadText(Join(folder, kBackupList), text)) {
    err << "koru: " << folder << ": not a backup (no " << kBackupList << ")\n";
    return false;
  }
  if (!ParseFileList(text, files)) {
    err << "koru: " << folder << ": " << kBackupList << " is not complete\n";
    return false;
  }
  bool whole = true;
  for (const ListedFile& file : files) {
    const std::int64_t size = SizeOf(Join(folder, file.name));
    if (!IsBackupFileName(file.name)) {
      err << "koru: " << folder << ": " << file.name << " is not a file of the program\n";
      whole = false;
    } else if (size < 0) {
      err << "koru: " << folder << ": " << file.name << " is missing\n";
      whole = false;
    } else if (size != file.size) {
      err << "koru: " << folder << ": " << file.name << " has " << size << " bytes, the list says "
          << file.size << '\n';
      whole = false;
    }
  }
  if (!whole) return false;
  bool sound = true;
  for (int d = 1; d <= dbengine::kDatabaseCount; ++d) {
    const std::string base = dbengine::CatalogueOf(d).base;
    if (!Listed(files, base + ".DB")) {
      // A definition without its database must still be one the program can
      // load.
      dbengine::DefinitionImage image;
      if (Listed(files, base + ".DBD") &&
          (!ReadText(Join(folder, base + ".DBD"), text) ||
           dbengine::ParseDefinition(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size(), image) != dbengine::DefinitionStatus::kOk)) {
        out << base << ": " << base << ".DBD: not a definition the program can load\n";
        sound = false;
      }
      continue;
    }
    const DatabaseCheck check = CheckDatabaseFiles(folder, d);
    PrintCheck(check, out);
    if (check.outcome != CheckOutcome::kSound) sound = false;
  }
  if (!sound) err << "koru: " << folder << ": a database in the backup is damaged\n";
  return sound;
}

}  // namespace

std::string EncodeFileList(const std::vector<ListedFile>& files) {
  std::string text = std::string(kListHeading) + "\n";
  for (const ListedFile& file : files) text += file.name + " " + std::to_string(file.size) + "\n";
  return text + kListEnd + "\n";
}

bool ParseFileList(const std::string& text, std::vector<ListedFile>& files) {
  files.clear();
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line != kListHeading) return false;
      first = false;
      continue;
    }
    if (line == kListEnd) return at == text.size();
    const std::size_t blank = line.find(' ');
    if (blank == 0 || blank == std::string::npos || blank + 1 == line.size()) return false;
    ListedFile file;
    file.name = line.substr(0, blank);
    for (char c : file.name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
        return false;
      }
    }
    const std::string digits = line.substr(blank + 1);
    if (digits.size() > 15) return false;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      file.size = file.size * 10 + (c - '0');
    }
    files.push_back(file);
  }
  return false;
}

int RunBackup(const BackupOptions& options, std::ostream& out, std::ostream& err) {
  const platform::DateTime moment = options.moment != nullptr ? *options.moment : platform::Now();
  const std::string& destination = options.destination;
  // Every database and the standard entries are held for the whole copy, so
  // the backup is one moment of all of them; they are claimed before
  // anything is made, so a refusal leaves the disk as it was.
  HeldFiles held;
  if (!ClaimAll(true, held, err)) return 1;
  if (!platform::IsDirectory(destination)) {
    if (platform::PathExists(destination) || !platform::MakeDirectory(destination)) {
      err << "koru: cannot make the folder " << destination << ": " << PendingErrorText() << '\n';
      return 1;
    }
    // The new folder's own name must survive a power loss too.
    const std::size_t slash = destination.find_last_of('/');
    platform::SyncDirectory(slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : destination.substr(0, slash));
    dbengine::TakePendingError();
  }
  const std::string final = Join(destination, FolderName(moment));
  const std::string temp = final + ".tmp";
  if (platform::PathExists(final) || platform::PathExists(temp)) {
    err << "koru: " << final << " already exists\n";
    return 1;
  }
  if (!platform::MakeDirectory(temp)) {
    err << "koru: cannot make the folder " << temp << ": " << PendingErrorText() << '\n';
    return 1;
  }
  std::vector<ListedFile> files;
  if (!WriteBackupFolder(temp, files, out, err)) {
    RemoveFolder(temp);
    return 1;
  }
  if (!platform::RenameNoReplace(temp, final)) {
    err << "koru: cannot name the backup " << final << ": " << PendingErrorText() << '\n';
    RemoveFolder(temp);
    return 1;
  }
  out << "backup " << final << " (" << files.size()
      << (files.size() == 1 ? " file)\n" : " files)\n");
  bool sound = true;
  for (int d = 1; d <= dbengine::kDatabaseCount; ++d) {
    const std::string base = dbengine::CatalogueOf(d).base;
    if (!Listed(files, base + ".DB")) continue;
    const DatabaseCheck check = CheckDatabaseFiles(final, d);
    PrintCheck(check, out);
    if (check.outcome != CheckOutcome::kSound) sound = false;
  }
  if (!sound) {
    err << "koru: the backup holds a damaged database, which restore refuses; repair it with "
           "Fixup and back up again\n";
    return 1;
  }
  return 0;
}

int RunRestore(const RestoreOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<ListedFile> files;
  if (!CheckBackupFolder(options.folder, files, out, err)) {
    err << "koru: nothing was restored\n";
    return 1;
  }
  HeldFiles held;
  if (!ClaimAll(true, held, err)) {
    err << "koru: nothing was restored\n";
    return 1;
  }
  for (int d = 1; d <= dbengine::kDatabaseCount; ++d) {
    if (!FinishInterruptedWork(d, out, err)) {
      err << "koru: nothing was restored\n";
      return 1;
    }
  }
  if (platform::PathExists(kRestoreStaging)) {
    err << "koru: " << kRestoreStaging << " is in the way; nothing was restored\n";
    return 1;
  }
  if (!platform::MakeDirectory(kRestoreStaging)) {
    err << "koru: cannot make the folder " << kRestoreStaging << ": " << PendingErrorText()
        << "; nothing was restored\n";
    return 1;
  }
  std::string error;
  for (const ListedFile& file : files) {
    std::int64_t size = 0;
    if (!CopySynced(Join(options.folder, file.name), Join(kRestoreStaging, file.name), &size,
                    &error)) {
      break;
    }
  }
  if (error.empty() && !platform::SyncDirectory(kRestoreStaging)) {
    error = std::string(kRestoreStaging) + ": " + PendingErrorText();
  }
  // The list is the commit: written only once every file is on the disk.
  if (error.empty()) {
    WriteSynced(Join(kRestoreStaging, kRestoreList), EncodeFileList(files), &error);
  }
  if (error.empty() && !platform::SyncDirectory("."))
    error = "." + std::string(": ") + PendingErrorText();
  if (!error.empty()) {
    RemoveFolder(kRestoreStaging);
    err << "koru: " << error << "; nothing was restored\n";
    return 1;
  }
  if (!FinishRestore(err)) return 1;
  for (int d = 1; d <= dbengine::kDatabaseCount; ++d) {
    const std::string base = dbengine::CatalogueOf(d).base;
    if (!Listed(files, base + ".DB") && platform::PathExists(base + ".DB")) {
      out << base << ": not in the backup, left as it is\n";
    }
  }
  out << "restored " << files.size() << (files.size() == 1 ? " file" : " files") << " from "
      << options.folder << '\n';
  return 0;
}

bool FinishRestore(std::ostream& err) {
  if (!platform::IsDirectory(kRestoreStaging)) return true;
  HeldFiles held;
  if (!ClaimAll(true, held, err)) {
    err << "koru: cannot finish the restore that was stopped (" << kRestoreStaging
        << ") while another copy of the program works here\n";
    return false;
  }
  std::string text;
  std::vector<ListedFile> files;
  if (ReadText(Join(kRestoreStaging, kRestoreList), text) && ParseFileList(text, files)) {
    for (const ListedFile& file : files) {
      const std::string staged = Join(kRestoreStaging, file.name);
      // A file already renamed by a finish that was stopped is passed over.
      if (!IsBackupFileName(file.name) || !platform::PathExists(staged)) continue;
      if (!platform::FileRename(staged, file.name)) {
        err << "koru: cannot finish the restore: " << file.name << ": " << PendingErrorText()
            << '\n';
        return false;
      }
    }
  }
  RemoveFolder(kRestoreStaging);
  platform::SyncDirectory(".");
  dbengine::TakePendingError();
  return true;
}

}  // namespace koru::exchange
