// Building key files from a data file.
//
// BuildKeyFile is the one place where whole key files are filled from the
// records of a data file: the Key command's new key (keys_order.h) and the fixup's
// rebuild of every key file (fixup.h) both go through it. It decides which
// records must be dropped because their key is already held by an earlier
// record in a unique key file, and puts the entries of every other record in
// use into the key files it is given. It reads the records once, in record
// order, deciding the drops there, and then fills each key file in key order
// (sorted entries, page by page: the tree inserting them in that order would
// give); callers rely only on what the files hold when it returns. For a
// large file, whose entries would take much memory, the key files that take
// duplicates are left out of that reading and get one reading each after
// it, so their entries are never held all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/record_file.h"

namespace koru::workbench {

// How the entries made by BuildKeyFile are numbered.
enum class KeyNumbering {
  kAsInFile,   // each record's own number in the source file
  kCondensed,  // 1, 2, 3 ... for the records kept, in record order (a condensed copy)
};

// Called once for each record in use, in record order, before its keys are
// built: n is its number in the source file, record its bytes (the record
// length of the source).
using KeyBuildShow = void (*)(std::int32_t n, const std::uint8_t* record);

// Fills the key files of `fields` (field numbers of the loaded definition;
// KeyFiles[f] of each must be open, empty and without cached pages; whether it takes duplicates
// is its own setting) from every record in use of
// source, read in record-number order. A record is dropped when one of its
// keys is already in a file that takes no duplicates: none of its entries
// is then left in any of the files. The records kept get entries numbered as
// `numbering` says. show, when not null, is called for every record in use.
// Returns the numbers (in source) of the records dropped, in record order.
// Nothing is flushed. REQUIRES: source is open with the loaded definition's
// record length.
std::vector<std::int32_t> BuildKeyFile(dbengine::RecordFile& source, const std::vector<int>& fields,
                                       KeyNumbering numbering, KeyBuildShow show);

// The entry bytes of all key files together up to which one reading serves
// every file (16 MiB); tests lower it (0 puts it back).
void SetKeyBuildOnePassBytesForTest(std::size_t bytes);

}  // namespace koru::workbench
