#include "exchange/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/check_test_support.h"
#include "platform/headless.h"
#include "platform/journal.h"
#include "platform/stored_files.h"
#include "platform/test_support.h"

namespace koru::exchange {
namespace {

namespace fs = std::filesystem;
using check_testing::MakePhonebook;
using check_testing::Names;
using platform::TempDirectory;
using platform::testing::Int32At;
using platform::testing::ReadWholeFile;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPhonebook = 5;
// The phonebook's record length and its name key file's page length
// (16 slots of 4 + 4 + 1 + 30 bytes after the count and the left child).
constexpr std::int64_t kRecord = 297;
constexpr std::int64_t kPage = 16 * (4 + 4 + 1 + 30) + 1 + 4;
constexpr std::int64_t kNameAt = 4;  // the name's length byte in a record

void WriteBytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Changes the bytes of name at offset.
void Patch(const std::string& name, std::int64_t offset, const Bytes& with) {
  Bytes bytes = ReadWholeFile(name);
  ASSERT_LE(offset + static_cast<std::int64_t>(with.size()),
            static_cast<std::int64_t>(bytes.size()));
  std::copy(with.begin(), with.end(), bytes.begin() + offset);
  WriteBytes(name, bytes);
}

Bytes Int32Bytes(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

// Offsets in KORUPHON.K01: its root page, and the first leaf (the root's
// left child, whose first entry holds the smallest key).
std::int64_t RootPageAt() { return Int32At(ReadWholeFile("KORUPHON.K01"), 8) * kPage; }
std::int64_t FirstLeafAt() {
  return Int32At(ReadWholeFile("KORUPHON.K01"), static_cast<std::size_t>(RootPageAt()) + 1) * kPage;
}
// The first entry slot of a page: record number (+0), right child (+4), key
// length (+8), key (+9).
constexpr std::int64_t kFirstSlot = 1 + 4;

bool HasFault(const std::vector<std::string>& faults, const std::string& text) {
  for (const std::string& fault : faults) {
    if (fault.find(text) != std::string::npos) return true;
  }
  return false;
}

class Check : public ::testing::Test {
 protected:
  // Twenty names, records 3 and 7 deleted: records 7 -> 3 on the free chain,
  // eighteen entries in a name key of two levels.
  void SetUp() override { MakePhonebook(Names(20), {3, 7}); }

  std::vector<std::string> Faults() { return CheckDatabaseFiles(".", kPhonebook).faults; }

  TempDirectory dir_;
};

TEST_F(Check, ASoundDatabaseIsOkAndTheOthersAreNotCreated) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCheck({}, out, err), 0);
  EXPECT_EQ(out.str(),
            "KORUACCT: not created\n"
            "KORUGL: not created\n"
            "KORUHOME: not created\n"
            "KORUINS: not created\n"
            "KORUPHON: ok (18 records)\n"
            "KORURECS: not created\n"
            "KORUVEH: not created\n");
  EXPECT_EQ(err.str(), "");
}

// One damaged byte (or a few) at a documented offset, and the fault it must
// give.
TEST_F(Check, EachDamageIsNamed) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"data header: record length", [] { Patch("KORUPHON.DB", 12, {0}); },
       "KORUPHON.DB: header: record length 256, the definition gives 297"},
      {"data header: free count", [] { Patch("KORUPHON.DB", 4, Int32Bytes(5)); },
       "KORUPHON.DB: free chain holds 2 records, the header says 5"},
      {"data header: free head outside the file", [] { Patch("KORUPHON.DB", 0, Int32Bytes(40)); },
       "KORUPHON.DB: header: free chain links to record 40, outside the file"},
      {"a free record linking to itself", [] { Patch("KORUPHON.DB", 7 * kRecord, Int32Bytes(7)); },
       "KORUPHON.DB: record 7: free chain loops back to record 7"},
      {"a record's status word", [] { Patch("KORUPHON.DB", 1 * kRecord, {1}); },
       "KORUPHON.DB: record 1: neither in use nor on the free chain"},
      {"a record's status word (its key entry)", [] { Patch("KORUPHON.DB", 1 * kRecord, {1}); },
       "KORUPHON.K01: entry \"SMITH PERSON01\" points to free record 1"},
      {"a free record's link made 0 (in use)",
       [] { Patch("KORUPHON.DB", 3 * kRecord, Int32Bytes(0)); },
       "KORUPHON.DB: record 3: free chain links to record 0, outside the file"},
      {"a key field's value", [] { Patch("KORUPHON.DB", 2 * kRecord + kNameAt + 1, {'Q'}); },
       "KORUPHON.K01: entry \"SMITH PERSON02\" for record 2, which gives the key \"SMITH "
       "QERSON02\""},
      {"a byte past the last record",
       [] {
         Bytes bytes = ReadWholeFile("KORUPHON.DB");
         bytes.push_back(0);
         WriteBytes("KORUPHON.DB", bytes);
       },
       "KORUPHON.DB: 1 byte after the last whole record"},
      {"key header: page size", [] { Patch("KORUPHON.K01", 12, {0}); },
       "KORUPHON.K01: header: page size 512, the key length 30 needs 629"},
      {"key header: root page outside the file", [] { Patch("KORUPHON.K01", 8, Int32Bytes(1000)); },
       "KORUPHON.K01: header: root page 1000, outside the file"},
      {"key header: no root", [] { Patch("KORUPHON.K01", 8, Int32Bytes(0)); },
       "KORUPHON.K01: no entry for record 1"},
      {"root page: entry count", [] { Patch("KORUPHON.K01", RootPageAt(), {17}); },
       "entry count above 16"},
      {"root page: a child outside the file",
       [] { Patch("KORUPHON.K01", RootPageAt() + 1, Int32Bytes(99)); },
       "a child page outside the file"},
      {"leaf: fewer than eight entries", [] { Patch("KORUPHON.K01", FirstLeafAt(), {2}); },
       "2 entries, fewer than 8"},
      {"leaf: a key longer than the key length",
       [] { Patch("KORUPHON.K01", FirstLeafAt() + kFirstSlot + 8, {31}); },
       "a key longer than the key length"},
      {"leaf: an entry's record number",
       [] { Patch("KORUPHON.K01", FirstLeafAt() + kFirstSlot, Int32Bytes(999)); },
       "points to record 999, outside the data file"},
      {"leaf: an entry's record number made another's",
       [] { Patch("KORUPHON.K01", FirstLeafAt() + kFirstSlot, Int32Bytes(2)); },
       "a second entry for record 2"},
      {"leaf: a key out of order",
       [] { Patch("KORUPHON.K01", FirstLeafAt() + kFirstSlot + 9, {'Z'}); }, "out of key order"},
      {"a lost page",
       [] {
         Bytes bytes = ReadWholeFile("KORUPHON.K01");
         bytes.resize(bytes.size() + kPage, 0);
         WriteBytes("KORUPHON.K01", bytes);
       },
       "KORUPHON.K01: 1 page neither in the tree nor free (page "},
      {"key file missing", [] { fs::remove("KORUPHON.K01"); }, "KORUPHON.K01: missing"},
      {"definition missing", [] { fs::remove("KORUPHON.DBD"); }, "KORUPHON.DBD: missing"},
  };
  const Bytes data = ReadWholeFile("KORUPHON.DB");
  const Bytes keys = ReadWholeFile("KORUPHON.K01");
  const Bytes definition = ReadWholeFile("KORUPHON.DBD");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const Bytes damagedData = ReadWholeFile("KORUPHON.DB");
    const Bytes damagedKeys = ReadWholeFile("KORUPHON.K01");
    const DatabaseCheck check = CheckDatabaseFiles(".", kPhonebook);
    EXPECT_EQ(check.outcome, CheckOutcome::kDamaged);
    EXPECT_TRUE(HasFault(check.faults, c.fault)) << ::testing::PrintToString(check.faults);
    // The check changes nothing.
    EXPECT_EQ(ReadWholeFile("KORUPHON.DB"), damagedData);
    EXPECT_EQ(ReadWholeFile("KORUPHON.K01"), damagedKeys);
    WriteBytes("KORUPHON.DB", data);
    WriteBytes("KORUPHON.K01", keys);
    WriteBytes("KORUPHON.DBD", definition);
  }
  EXPECT_EQ(CheckDatabaseFiles(".", kPhonebook).outcome, CheckOutcome::kSound);
}

TEST_F(Check, FaultsArePrintedUnderTheDatabaseAndCounted) {
  // The root cut off: its three pages lost and no entry for any of the
  // eighteen records.
  Patch("KORUPHON.K01", 8, Int32Bytes(0));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCheck({{kPhonebook}}, out, err), 1);
  const std::string first =
      "KORUPHON: KORUPHON.K01: 3 pages neither in the tree nor free (page 1 and more)\n"
      "KORUPHON: KORUPHON.K01: no entry for record 1\n";
  EXPECT_EQ(out.str().substr(0, first.size()), first);
  EXPECT_NE(out.str().find("\nKORUPHON: 19 faults\n"), std::string::npos) << out.str();
  // A damaged free chain and every key: more faults than are listed.
  Patch("KORUPHON.DB", 7 * kRecord, Int32Bytes(7));
  Patch("KORUPHON.DB", 1 * kRecord, {1});
  const DatabaseCheck check = CheckDatabaseFiles(".", kPhonebook);
  EXPECT_EQ(check.faults.size(), static_cast<std::size_t>(kFaultsListed));
  EXPECT_GT(check.faultCount, kFaultsListed);
  std::ostringstream printed;
  PrintCheck(check, printed);
  EXPECT_NE(printed.str().find("KORUPHON: ... " + std::to_string(check.faultCount - kFaultsListed) +
                               " more\n"),
            std::string::npos);
}

// The accounts: a unique key (the account's name) and a key with
// duplicates (its number), each checked in its own order.
TEST(CheckKeys, AUniqueKeyFileHoldsEachKeyOnceAndEveryKeyFileIsChecked) {
  TempDirectory dir;
  check_testing::MakeDatabase("KORUACCT", {{"Bank", "1000"}, {"Cash", "1010"}, {"Rent", "1010"}});
  EXPECT_EQ(CheckDatabaseFiles(".", 1).outcome, CheckOutcome::kSound);
  // Key length 20, so slots of 29 bytes; the three entries are in the root.
  const std::int64_t root = Int32At(ReadWholeFile("KORUACCT.K01"), 8) * (16 * 29 + 5);
  const Bytes keys = ReadWholeFile("KORUACCT.K01");
  const Bytes first(keys.begin() + root + 5 + 8, keys.begin() + root + 5 + 8 + 21);
  Patch("KORUACCT.K01", root + 5 + 29 + 8, first);  // entry 2 gets entry 1's key
  std::vector<std::string> faults = CheckDatabaseFiles(".", 1).faults;
  EXPECT_TRUE(HasFault(faults,
                       "KORUACCT.K01: page 1: entry \"BANK\": the key appears twice in "
                       "a unique key file"))
      << ::testing::PrintToString(faults);
  WriteBytes("KORUACCT.K01", keys);
  // The second key file: its two "1010" entries ordered by record number.
  const std::int64_t root2 = Int32At(ReadWholeFile("KORUACCT.K02"), 8) * (16 * 13 + 5);
  Patch("KORUACCT.K02", root2 + 5 + 13, Int32Bytes(3));
  Patch("KORUACCT.K02", root2 + 5 + 2 * 13, Int32Bytes(2));
  faults = CheckDatabaseFiles(".", 1).faults;
  EXPECT_TRUE(HasFault(faults, "KORUACCT.K02: page 1: entry \"1010\" (record 2): out of key order"))
      << ::testing::PrintToString(faults);
}

// A journal left by an interrupted run holding one committed change of a
// record's first address line.
void LeaveJournal(std::int64_t offset, const std::string& text) {
  Bytes body;
  const std::string name = "KORUPHON.DB";
  body.push_back(platform::kJournalBytes);
  body.push_back(static_cast<std::uint8_t>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
  const Bytes count = Int32Bytes(static_cast<std::int32_t>(text.size()));
  body.insert(body.end(), count.begin(), count.end());
  body.insert(body.end(), text.begin(), text.end());
  Bytes record = {'K', 'J', 'N', 'L'};
  const Bytes sequence = Int32Bytes(1);
  record.insert(record.end(), sequence.begin(), sequence.end());
  for (int i = 0; i < 8; ++i) record.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
  const std::uint64_t check = platform::JournalCheckValue(1, body.size(), body.data());
  for (int i = 0; i < 8; ++i) record.push_back(static_cast<std::uint8_t>(check >> (8 * i)));
  record.insert(record.end(), body.begin(), body.end());
  WriteBytes("KORUPHON.JNL", record);
}

TEST_F(Check, AJournalLeftByACrashIsAppliedFirstAndSaidSo) {
  const std::int64_t address = 2 * kRecord + 35;  // record 2's "Address 1"
  LeaveJournal(address, std::string("\x04Main", 5));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCheck({{kPhonebook}}, out, err), 0);
  EXPECT_EQ(out.str(),
            "KORUPHON: applied the journal left by an interrupted run (KORUPHON.JNL)\n"
            "KORUPHON: ok (18 records)\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(fs::exists("KORUPHON.JNL"));
  const Bytes data = ReadWholeFile("KORUPHON.DB");
  EXPECT_EQ(std::string(data.begin() + address, data.begin() + address + 5),
            std::string("\x04Main", 5));
}

// A fixup stopped once its new files were complete: the check puts them in
// place first, as the program's open does, and says so.
TEST_F(Check, ARepairStoppedWithItsNewFilesCompleteIsFinishedFirstAndSaidSo) {
  Bytes condensed = ReadWholeFile("KORUPHON.DB");
  const std::int64_t address = 2 * kRecord + 35;  // record 2's "Address 1"
  condensed[address] = 4;
  std::copy_n("Main", 4, condensed.begin() + address + 1);
  WriteBytes("KORUPHON.XDB", condensed);
  WriteBytes("KORUPHON.FIX", Bytes{'K', 'O', 'R', 'U', 'P', 'H', 'O', 'N', '.', 'D', 'B', '\n', 'E',
                                   'N', 'D', '\n'});
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCheck({{kPhonebook}}, out, err), 0);
  EXPECT_EQ(out.str(),
            "KORUPHON: finished the repair that was stopped (KORUPHON.FIX)\n"
            "KORUPHON: ok (18 records)\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(ReadWholeFile("KORUPHON.DB"), condensed);
  EXPECT_FALSE(fs::exists("KORUPHON.FIX"));
  EXPECT_FALSE(fs::exists("KORUPHON.XDB"));
}

// Marked new files that fail the open's checks are not put in place, and
// the check says so instead of claiming the repair was finished.
TEST_F(Check, AStoppedRepairWithDamagedNewFilesKeepsTheOldFiles) {
  const Bytes before = ReadWholeFile("KORUPHON.DB");
  WriteBytes("KORUPHON.XDB", Bytes(100, 'x'));
  WriteBytes("KORUPHON.FIX", Bytes{'K', 'O', 'R', 'U', 'P', 'H', 'O', 'N', '.', 'D', 'B', '\n', 'E',
                                   'N', 'D', '\n'});
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCheck({{kPhonebook}}, out, err), 0);
  EXPECT_EQ(out.str(),
            "KORUPHON: kept the old files; the new files of the repair that was stopped "
            "(KORUPHON.FIX) are damaged and were left as KORUPHON.XDB\n"
            "KORUPHON: ok (18 records)\n");
  EXPECT_EQ(ReadWholeFile("KORUPHON.DB"), before);
  EXPECT_FALSE(fs::exists("KORUPHON.FIX"));
}

}  // namespace
}  // namespace koru::exchange
