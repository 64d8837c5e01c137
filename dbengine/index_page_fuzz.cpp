// Fuzz target for index page unpacking.
//
// Input: byte 0 chooses the key length (1..75), bytes 1-2 the page file's
// record count, the rest is the page record (padded with zeros). A page that
// unpacks without a fault must have a count of at most 16, key lengths of at
// most K and children inside the file, and must pack back to the same bytes
// in every slot in use.
//
// Built with clang and libFuzzer by the KORU_FUZZ build (README); or, without
// libFuzzer, with -DKORU_FUZZ_MAIN to run it over files named on
// the command line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dbengine/index_file.h"

namespace {

using koru::dbengine::IndexPage;
using koru::dbengine::PageFault;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace db = koru::dbengine;
  if (size < 3) return 0;
  const int K = 1 + data[0] % db::kMaxKeyLen;
  const std::int32_t pageCount = data[1] | data[2] << 8;
  const std::size_t L = static_cast<std::size_t>(db::PageRecordLength(K));
  std::vector<std::uint8_t> record(L, 0);
  std::memcpy(record.data(), data + 3, std::min(L, size - 3));

  IndexPage page;
  PageFault fault = db::UnpackIndexPage(record.data(), K, pageCount, page);
  if (fault != PageFault::kNone) return 0;
  Require(page.Count <= db::kPageEntries);
  auto inFile = [pageCount](std::int32_t c) { return c == 0 || (c >= 1 && c < pageCount); };
  Require(inFile(page.LeftChild));
  for (int i = 0; i < page.Count; ++i) {
    Require(page.Entries[i].Key[0] <= K);
    Require(inFile(page.Entries[i].RightChild));
  }
  std::vector<std::uint8_t> packed(L, 0);
  db::PackIndexPage(page, K, packed.data());
  const std::size_t used =
      db::kPageHeaderSize + page.Count * static_cast<std::size_t>(db::SlotSize(K));
  Require(std::memcmp(packed.data(), record.data(), used) == 0);
  IndexPage again;
  Require(db::UnpackIndexPage(packed.data(), K, pageCount, again) == PageFault::kNone);
  Require(again.Count == page.Count && again.LeftChild == page.LeftChild);
  for (int i = 0; i < db::kPageEntries; ++i) {
    const db::IndexEntry& a = again.Entries[i];
    const db::IndexEntry& b = page.Entries[i];
    Require(a.RecordNumber == b.RecordNumber && a.RightChild == b.RightChild &&
            std::memcmp(a.Key, b.Key, sizeof a.Key) == 0);
  }
  return 0;
}
