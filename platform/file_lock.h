// Locks that keep two processes of the program off the same files.
//
// A lock is held on a lock file: a small, empty file that stands for the
// files it guards ("KORUPHON.LCK" for the phonebook's files). The guarded
// files themselves are not locked, because they are replaced by renames
// (a fixup's new files, a definition written back, the program file with new
// settings) and a lock on a file that is renamed over no longer guards the
// name. A lock file is created on first use and is never renamed or deleted.
//
// The lock is an advisory whole-file lock (flock) on an open file
// description, so the kernel lets go of it when the process ends, however it
// ends: there is no lock that can go stale. The descriptor is opened with
// close-on-exec, so a command the program starts (a print queue) never
// inherits it.
//
// Within one process a lock file may be locked any number of times: the
// process holds one kernel lock per lock file (known by its device and
// inode, whatever path reached it) and counts its holders; the kernel lock
// goes when the last holder lets go. Only another process is kept out; a
// child made by fork is another process too: the locks it inherited stay
// its parent's, and its own first lock starts afresh. A lock already held is
// counted without opening the lock file again, and nothing else of the
// program opens a lock file: where a network file system keeps these locks
// per process, closing any descriptor of the file would let go of the lock.
// For the program's one thread at a time (no locking of its own).
//
// Usage:
//
//   platform::FileLock lock;
//   switch (lock.TryLock("KORUPHON.LCK")) {
//     case platform::LockResult::kLocked:  ... use the files ...; break;
//     case platform::LockResult::kInUse:   ... another process holds it ...
//     case platform::LockResult::kFailed:  ... the DOS code is pending ...
//   }
//   // the lock goes with `lock` (or lock.Unlock())
#pragma once

#include <string>

namespace koru::platform {

enum class LockResult {
  kLocked,  // this process holds the lock
  kInUse,   // another process holds it; nothing was changed
  kFailed,  // the lock file could not be opened or created (DOS code pending)
};

// One holder of a lock. Move-only; lets go of its lock when destroyed.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks the lock file at path (created, empty, when missing) without
  // waiting. A holder that already holds a lock lets go of it first.
  LockResult TryLock(const std::string& path);

  // As TryLock, but while another process holds the lock, tries again every
  // few milliseconds for up to waitMs: for locks held only for the moment a
  // file is read, changed and written.
  LockResult LockWaiting(const std::string& path, int waitMs);

  // Lets go of the lock, if held.
  void Unlock();

  bool Locked() const { return slot_ >= 0; }

 private:
  int slot_ = -1;  // the process's entry for the lock file, -1 = none
};

// True when this process holds the lock on the lock file at path.
bool HoldsLock(const std::string& path);

// The lock file that guards name: name with its extension (from the last
// '.' after the last '/') replaced by ".LCK", or ".LCK" appended when it has
// none ("KORUSGL.DAT" -> "KORUSGL.LCK", "dir/koru" -> "dir/koru.LCK").
std::string LockFileFor(const std::string& name);

}  // namespace koru::platform
