// An independent reader of database files, for tests only.
//
// It reads a data file (.DB) and a key file (.Knn) straight from the disk
// with the standard library, without any code of the database engine, and
// checks what a correct engine must leave behind: a data file whose free
// chain is a proper list of exactly the records not in use, and a key file
// that is a well-formed B-tree whose pages are either in the tree or on the
// free chain. Tests compare the entries it returns with keys they build
// themselves from the records.
//
// The formats it reads (all integers little endian):
//
// Record file of record length L: record n at n * L. Record 0:
//   OFFSET  SIZE  DESCRIPTION
//        0     4  first free record, -1 when the chain is empty
//        4     4  number of free records
//        8     4  kept for the user (root page of a key file; 0 in data files)
//       12     2  record length L
// A free record starts with the number of the next free record (-1 last).
// A data record in use starts with four zero bytes.
//
// Key file of key length K: a record file of pages of 16 * (K + 9) + 5 bytes.
//   OFFSET            SIZE   DESCRIPTION
//        0               1   entry count 0-16
//        1               4   left child page, 0 = leaf
//        5 + i * (K + 9) K+9 entry i (from 0): record number (4), right child
//                            page (4), key length (1), K key characters
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/test_support.h"

namespace koru::workbench::testing {

// The whole-file and little-endian readers shared by every folder's tests.
using platform::testing::Int32At;
using platform::testing::ReadWholeFile;

// A record file as found on the disk. error is empty when the file is sound.
struct RecordFileImage {
  std::string error;
  std::int32_t freeHead = 0;
  std::int32_t freeCount = 0;
  std::int32_t headerSpare = 0;
  int recordLength = 0;
  std::vector<std::vector<std::uint8_t>> records;  // records[0] is the header
  std::vector<std::int32_t> freeChain;             // in chain order
};

// Reads a record file and follows its free chain. The chain must end in -1,
// visit no record twice, stay inside the file and hold freeCount records.
inline RecordFileImage ReadRecordFileImage(const std::string& path, int expectedLength) {
  RecordFileImage image;
  std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  if (bytes.size() < 14) {
    image.error = path + ": shorter than a header";
    return image;
  }
  image.freeHead = Int32At(bytes, 0);
  image.freeCount = Int32At(bytes, 4);
  image.headerSpare = Int32At(bytes, 8);
  image.recordLength = bytes[12] | (bytes[13] << 8);
  if (image.recordLength != expectedLength) {
    image.error = path + ": record length " + std::to_string(image.recordLength);
    return image;
  }
  if (bytes.size() % expectedLength != 0) {
    image.error = path + ": size is not a whole number of records";
    return image;
  }
  for (std::size_t at = 0; at < bytes.size(); at += expectedLength) {
    image.records.emplace_back(bytes.begin() + at, bytes.begin() + at + expectedLength);
  }
  std::set<std::int32_t> seen;
  for (std::int32_t n = image.freeHead; n != -1;) {
    if (n <= 0 || n >= static_cast<std::int32_t>(image.records.size()) || seen.count(n)) {
      image.error = path + ": bad free chain link " + std::to_string(n);
      return image;
    }
    seen.insert(n);
    image.freeChain.push_back(n);
    n = Int32At(image.records[n], 0);
  }
  if (static_cast<std::int32_t>(image.freeChain.size()) != image.freeCount) {
    image.error = path + ": free count " + std::to_string(image.freeCount) + " but chain of " +
                  std::to_string(image.freeChain.size());
  }
  return image;
}

// The numbers of the data records in use (status word 0), in record order.
inline std::vector<std::int32_t> RecordsInUse(const RecordFileImage& image) {
  std::vector<std::int32_t> used;
  for (std::size_t n = 1; n < image.records.size(); ++n) {
    if (Int32At(image.records[n], 0) == 0) used.push_back(static_cast<std::int32_t>(n));
  }
  return used;
}

// The text stored at offset of a record (length byte + characters).
inline std::string TextAt(const std::vector<std::uint8_t>& record, int offset) {
  int len = record[offset];
  return std::string(record.begin() + offset + 1, record.begin() + offset + 1 + len);
}

struct KeyEntry {
  std::string key;
  std::int32_t record = 0;
  bool operator==(const KeyEntry&) const = default;
};

// Readable failure messages in tests.
inline void PrintTo(const KeyEntry& entry, std::ostream* os) {
  *os << "{\"" << entry.key << "\", " << entry.record << "}";
}

// A key file as found on the disk: its entries in tree order.
struct KeyFileImage {
  std::string error;
  std::vector<KeyEntry> entries;
};

// Reads a key file of key length k and walks its B-tree from the root. Every
// page but the root must hold 8-16 entries, all leaves must lie at the same
// depth, the entries must come out in ascending key order (record number
// breaking ties), and every page must be either in the tree exactly once or
// on the free chain.
inline KeyFileImage ReadKeyFileImage(const std::string& path, int k) {
  KeyFileImage result;
  const int slot = k + 9;
  const int pageLength = 16 * slot + 5;
  RecordFileImage file = ReadRecordFileImage(path, pageLength);
  if (!file.error.empty()) {
    result.error = file.error;
    return result;
  }
  const std::int32_t pages = static_cast<std::int32_t>(file.records.size());
  std::set<std::int32_t> inTree;
  int leafDepth = -1;
  // Recursive walk; returns false on the first fault.
  auto walk = [&](auto&& self, std::int32_t p, int depth) -> bool {
    if (p <= 0 || p >= pages || inTree.count(p) || depth > 5) {
      result.error = path + ": bad page link " + std::to_string(p);
      return false;
    }
    inTree.insert(p);
    const std::vector<std::uint8_t>& page = file.records[p];
    int count = page[0];
    if (count > 16 || (depth > 1 && count < 8) || count == 0) {
      result.error = path + ": page " + std::to_string(p) + " holds " + std::to_string(count);
      return false;
    }
    std::int32_t left = Int32At(page, 1);
    bool leaf = left == 0;
    if (leaf) {
      if (leafDepth == -1) leafDepth = depth;
      if (leafDepth != depth) {
        result.error = path + ": leaves at different depths";
        return false;
      }
    } else if (!self(self, left, depth + 1)) {
      return false;
    }
    for (int i = 0; i < count; ++i) {
      std::size_t at = 5 + static_cast<std::size_t>(i) * slot;
      KeyEntry entry;
      entry.record = Int32At(page, at);
      std::int32_t right = Int32At(page, at + 4);
      int len = page[at + 8];
      if (len > k) {
        result.error = path + ": key length " + std::to_string(len);
        return false;
      }
      entry.key.assign(page.begin() + at + 9, page.begin() + at + 9 + len);
      result.entries.push_back(entry);
      if ((right == 0) != leaf) {
        result.error = path + ": page " + std::to_string(p) + " mixes leaf and inner entries";
        return false;
      }
      if (!leaf && !self(self, right, depth + 1)) return false;
    }
    return true;
  };
  std::int32_t root = file.headerSpare;
  if (root != 0 && !walk(walk, root, 1)) return result;
  for (std::size_t i = 1; i < result.entries.size(); ++i) {
    const KeyEntry& a = result.entries[i - 1];
    const KeyEntry& b = result.entries[i];
    bool ordered = a.key < b.key || (a.key == b.key && static_cast<std::uint32_t>(a.record) <
                                                           static_cast<std::uint32_t>(b.record));
    if (!ordered) {
      result.error = path + ": entries out of order at " + std::to_string(i);
      return result;
    }
  }
  std::set<std::int32_t> freePages(file.freeChain.begin(), file.freeChain.end());
  for (std::int32_t p = 1; p < pages; ++p) {
    if (inTree.count(p) + freePages.count(p) != 1) {
      result.error = path + ": page " + std::to_string(p) + " is neither in the tree nor free";
      return result;
    }
  }
  return result;
}

// The key of a text field as the index holds it: the text upper-cased and
// blank-padded to width, cut to width.
inline std::string TextKey(std::string text, int width) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  text.resize(width, ' ');
  return text;
}

// The key of a name field: the last word first, then the words before it,
// then a ", ..." suffix, upper-cased and padded to width.
inline std::string NameKey(std::string name, int width) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::string suffix;
  std::size_t comma = name.find(',');
  if (comma != std::string::npos) {
    suffix = name.substr(comma);
    name.erase(comma);
  }
  std::size_t blank = name.rfind(' ');
  std::string key = blank == std::string::npos
                        ? name + suffix
                        : name.substr(blank + 1) + " " + name.substr(0, blank) + suffix;
  return TextKey(key, width);
}

}  // namespace koru::workbench::testing
