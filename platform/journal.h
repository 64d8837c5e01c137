// The journal of a group of stored files (stored_files.h): its format, and
// the parser that reads it without touching any file (the replay at open,
// tests and the fuzz target). The commits, checkpoints and replay that
// write and apply it are the layer's own (journal.cpp).
//
// Journal format (all integers little-endian). A sequence of commit records,
// each applied only when whole, with the sequence numbers following one
// another from the first record:
//
//   Commit record:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     magic "KJNL"
//   4       4     sequence number, uint32
//   8       8     body length B, uint64
//   16      8     check value of bytes 4..15 and of the body
//   24      B     body: entries, one after another
//
//   Entry:
//   0       1     kind: 1 = bytes, 2 = file size, 3 = joined group,
//                 4 = moved
//   1       1     name length n, 1..255
//   2       n     kinds 1, 2: file name, in the journal's directory: the
//                 data file (BASE.DB) or a key file (BASE.Knn, nn two
//                 hexadecimal digits) of the journal's base, or of a base
//                 an entry of kind 3 named earlier in the same record;
//                 kinds 3, 4: a base name (no '/', no '.')
//   2+n     8     offset of the bytes (kind 1) or the new size (kind 2), int64;
//                 0 for kinds 3 and 4
//   10+n    4     kind 1 only: byte count m, uint32
//   14+n    m     kind 1 only: the bytes
//
// Joined groups. An update that changes the files of several groups of one
// directory (posting: the accounts and the general ledger) is one commit of
// all of them: the groups are joined to one of them, the lead, and from then
// on until they end every commit of any of them is one record in the lead's
// journal, whose entries of another group's files follow a kind 3 entry
// naming that group. Before that, each joined group's own journal is
// emptied (its files synced) and given one record with a kind 4 entry naming
// the lead, durably: the first open of such a group after a crash applies
// the lead's journal. When the joined groups end, the lead's journal is
// deleted first and the others after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace koru::platform {

struct JournalEntry {
  std::uint8_t kind = 0;                // kJournalBytes or kJournalSize
  std::string name;                     // file name in the journal's directory
  std::int64_t position = 0;            // offset of the bytes, or the new size
  const std::uint8_t* bytes = nullptr;  // kind bytes: into the parsed buffer
  std::uint32_t count = 0;
};
struct JournalCommit {
  std::uint32_t sequence = 0;
  std::vector<JournalEntry> entries;
};
constexpr std::uint8_t kJournalBytes = 1;
constexpr std::uint8_t kJournalSize = 2;
constexpr std::uint8_t kJournalMember = 3;                   // name: a joined group's base
constexpr std::uint8_t kJournalMoved = 4;                    // name: the lead's base
constexpr std::size_t kJournalRecordHeader = 4 + 4 + 8 + 8;  // magic, sequence, length, check
// Largest offset or size a journal may name (1 TiB): anything above is damage.
constexpr std::int64_t kJournalMaxPosition = std::int64_t{1} << 40;
// How far past the end its file has at that point a replayed entry may
// reach; a commit naming a place further out is damage and is not applied.
constexpr std::int64_t kJournalMaxGap = std::int64_t{64} << 20;

// The complete commit records at the start of a journal of the group base
// (a file's name without its extension). Parsing stops at the first record
// that is cut short, fails its check value, breaks the sequence, has an
// entry of an unknown kind, or names a file a commit of the group cannot
// change (anything but base + ".DB" and base + ".Knn", and the same files of
// a group the record marked as joined before); what came before it is
// returned.
std::vector<JournalCommit> ParseJournal(const std::uint8_t* data, std::size_t size,
                                        const std::string& base);

// The check value of a commit record over its sequence, length and body.
std::uint64_t JournalCheckValue(std::uint32_t sequence, std::uint64_t length,
                                const std::uint8_t* body);

}  // namespace koru::platform
