#include "dbengine/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include "dbengine/engine.h"
#include "dbengine/engine_test_support.h"
#include "dbengine/globals.h"
#include "dbengine/record_file_internal.h"
#include "platform/headless.h"
#include "platform/stored_files.h"
#include "platform/system.h"

namespace koru::dbengine {
namespace {

using testing::Bytes;
using testing::EndedRun;
using testing::ExpectFatal;
using testing::Int32Bytes;
using testing::ReadFileBytes;
using testing::ResetEngine;
using testing::RunToEnd;
using testing::WriteFileBytes;

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngine(); }
  void TearDown() override { ResetEngine(); }

  platform::TempDirectory dir_;
  platform::HeadlessSession session_;
};

// A record of length L whose bytes after the status word all hold fill.
Bytes Record(int L, std::uint8_t fill) {
  Bytes r(static_cast<std::size_t>(L), fill);
  std::memset(r.data(), 0, 4);
  return r;
}

TEST_F(RecordFileTest, NewFileIsOneHeaderRecord) {
  RecordFile f;
  CreateRecordFile(f, "NEW.DB", 20);
  ASSERT_TRUE(EngineOK);
  EXPECT_EQ(FileLength(f), 1);
  EXPECT_EQ(UsedRecords(f), 0);
  Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadFileBytes("NEW.DB"), expected);
  CloseRecordFile(f);
  EXPECT_EQ(ReadFileBytes("NEW.DB"), expected);
}

TEST_F(RecordFileTest, AcceptsTheSmallestAndLargestRecordLength) {
  for (std::uint16_t L : {std::uint16_t{14}, std::uint16_t{2500}}) {
    RecordFile f;
    CreateRecordFile(f, "EDGE.DB", L);
    ASSERT_TRUE(EngineOK) << L;
    Bytes data = Record(L, 0x5A);
    std::int32_t n = 0;
    AddRecord(f, n, data.data());
    EXPECT_EQ(n, 1);
    CloseRecordFile(f);
    OpenRecordFile(f, "EDGE.DB", L);
    ASSERT_TRUE(EngineOK) << L;
    Bytes back(L);
    ReadRecord(f, 1, back.data());
    EXPECT_EQ(back, data);
    EXPECT_EQ(FileLength(f), 2);
    CloseRecordFile(f);
    EXPECT_EQ(ReadFileBytes("EDGE.DB").size(), 2u * L);
  }
}

TEST_F(RecordFileTest, ReusesFreedRecordsLastInFirstOut) {
  RecordFile f;
  CreateRecordFile(f, "CHAIN.DB", 16);
  std::int32_t n = 0;
  for (int i = 1; i <= 6; ++i) {
    Bytes data = Record(16, static_cast<std::uint8_t>(i));
    AddRecord(f, n, data.data());
    EXPECT_EQ(n, i);
  }
  DeleteRecord(f, 5);
  DeleteRecord(f, 3);
  EXPECT_EQ(f.FreeHead, 3);
  EXPECT_EQ(f.FreeCount, 2);
  // The chain is threaded through the first four bytes of the free records.
  Bytes link(16);
  ReadRecord(f, 3, link.data());
  EXPECT_EQ(Bytes(link.begin(), link.begin() + 4), Int32Bytes(5));
  ReadRecord(f, 5, link.data());
  EXPECT_EQ(Bytes(link.begin(), link.begin() + 4), Int32Bytes(-1));

  Bytes data = Record(16, 0xAA);
  AddRecord(f, n, data.data());
  EXPECT_EQ(n, 3);
  AddRecord(f, n, data.data());
  EXPECT_EQ(n, 5);
  AddRecord(f, n, data.data());
  EXPECT_EQ(n, 7);
  EXPECT_EQ(f.FreeHead, -1);
  EXPECT_EQ(f.FreeCount, 0);
  EXPECT_EQ(FileLength(f), 8);
  CloseRecordFile(f);
}

// The check of a long free chain, running all over the file, lets the
// blocks it passed go as it walks: it ends holding a few of them, not the
// whole file.
TEST_F(RecordFileTest, CheckingALongFreeChainDoesNotFillMemory) {
  constexpr int kLength = 1024;
  constexpr std::int32_t kRecords = 12000;  // 12 MB of records, all freed
  RecordFile f;
  CreateRecordFile(f, "CHAIN.K01", kLength);
  std::int32_t n = 0;
  const Bytes data = Record(kLength, 7);
  for (std::int32_t i = 1; i <= kRecords; ++i) AddRecord(f, n, data.data());
  std::vector<std::int32_t> order(kRecords);
  for (std::int32_t i = 0; i < kRecords; ++i) order[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  for (std::int32_t r : order) DeleteRecord(f, r);
  CloseRecordFile(f);
  OpenRecordFile(f, "CHAIN.K01", kLength);
  ASSERT_TRUE(EngineOK);
  CheckFreeChain(f);
  EXPECT_TRUE(EngineOK);
  EXPECT_LT(platform::StoredMemoryInUse(), std::size_t{6} << 20);
  CloseRecordFile(f);
}

TEST_F(RecordFileTest, HeaderCarriesTheDescriptorAcrossCloseAndFlush) {
  RecordFile f;
  CreateRecordFile(f, "KEEP.DB", 32);
  Bytes data = Record(32, 1);
  std::int32_t n = 0;
  for (int i = 0; i < 9; ++i) AddRecord(f, n, data.data());
  DeleteRecord(f, 4);
  DeleteRecord(f, 8);
  f.HeaderSpare = 77;
  EXPECT_EQ(FileLength(f), 10);
  EXPECT_EQ(UsedRecords(f), 7);

  // The header on disk is brought up to date only by flush and close.
  Bytes stale = ReadFileBytes("KEEP.DB");
  EXPECT_EQ(Bytes(stale.begin(), stale.begin() + 4), Int32Bytes(-1));
  FlushRecordFile(f);
  Bytes disk = ReadFileBytes("KEEP.DB");
  Bytes header(disk.begin(), disk.begin() + 14);
  Bytes expected = Int32Bytes(8);
  for (auto v : {2, 77}) {
    Bytes b = Int32Bytes(v);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  expected.push_back(32);
  expected.push_back(0);
  EXPECT_EQ(header, expected);
  EXPECT_EQ(disk.size(), 10u * 32);
  CloseRecordFile(f);

  RecordFile g;
  OpenRecordFile(g, "KEEP.DB", 32);
  ASSERT_TRUE(EngineOK);
  EXPECT_EQ(g.FreeHead, 8);
  EXPECT_EQ(g.FreeCount, 2);
  EXPECT_EQ(g.HeaderSpare, 77);
  EXPECT_EQ(g.RecordCount, 10);
  EXPECT_EQ(UsedRecords(g), 7);
  EXPECT_EQ(NewRecordNumber(g), 8);
  EXPECT_EQ(NewRecordNumber(g), 4);
  EXPECT_EQ(NewRecordNumber(g), 10);
  CloseRecordFile(g);
}

TEST_F(RecordFileTest, OpeningAMissingFileOnlyClearsEngineOK) {
  RecordFile f;
  OpenRecordFile(f, "MISSING.DB", 20);
  EXPECT_FALSE(EngineOK);
  EXPECT_EQ(FileStatus, 2);
  EXPECT_EQ(session_.RowTrimmed(24), "");
  RecordFile g;
  CreateRecordFile(g, "NOSUCHDIR/X.DB", 20);
  EXPECT_FALSE(EngineOK);
  EXPECT_EQ(FileStatus, 3);
  // Nothing is left pending for an unrelated later check.
  EXPECT_FALSE(screen::CheckIOError(false));
}

// A file "T.DB" of five records of length 20 (header included).
void MakeFiveRecordFile() {
  RecordFile f;
  CreateRecordFile(f, "T.DB", 20);
  Bytes data = Record(20, 7);
  std::int32_t n = 0;
  for (int i = 0; i < 4; ++i) AddRecord(f, n, data.data());
  CloseRecordFile(f);
}

TEST(RecordFileFatal, ReadPastEndOfFile) {
  ExpectFatal(
      MakeFiveRecordFile,
      [] {
        RecordFile f;
        OpenRecordFile(f, "T.DB", 20);
        Bytes buffer(20);
        ReadRecord(f, 5, buffer.data());
      },
      "Attempt to read past end of file", "T.DB", 5);
}

// 130 records of 100 bytes, each filled with its own number: record 40 is
// the first that reaches into the file's second block.
void MakeLongRecordFile() {
  RecordFile f;
  CreateRecordFile(f, "L.DB", 100);
  std::int32_t n = 0;
  for (int i = 1; i < 130; ++i) {
    Bytes data = Record(100, static_cast<std::uint8_t>(i));
    AddRecord(f, n, data.data());
  }
  CloseRecordFile(f);
}

TEST_F(RecordFileTest, ARunOfRecordsReadsWhatTheSingleReadsRead) {
  MakeLongRecordFile();
  RecordFile f;
  OpenRecordFile(f, "L.DB", 100);
  ASSERT_TRUE(EngineOK);
  struct Run {
    std::int32_t first, count;
  };
  for (Run run : {Run{1, 129}, Run{38, 5}, Run{0, 1}, Run{129, 1}, Run{7, 0}}) {
    SCOPED_TRACE(std::to_string(run.first) + " " + std::to_string(run.count));
    Bytes expected;
    for (std::int32_t n = run.first; n < run.first + run.count; ++n) {
      Bytes one(100);
      ReadRecord(f, n, one.data());
      expected.insert(expected.end(), one.begin(), one.end());
    }
    const std::uint64_t reads = Counters.RecordReads;
    Bytes bulk(static_cast<std::size_t>(run.count) * 100 + 1, 0xEE);
    ReadRecords(f, run.first, run.count, bulk.data());
    EXPECT_EQ(Counters.RecordReads - reads, static_cast<std::uint64_t>(run.count));
    EXPECT_EQ(bulk.back(), 0xEE);  // nothing written past the run
    bulk.pop_back();
    EXPECT_EQ(bulk, expected);
  }
  CloseRecordFile(f);
}

// A run that fails ends the program exactly as the single reads one after
// another would: at the first record past the end, or at the record whose
// block the disk could not read.
TEST(RecordFileFatal, ARunFailsAtTheRecordTheSingleReadsFailAt) {
  struct Case {
    const char* what;
    std::int32_t first, count;
    bool fault;
    std::int32_t record;
  };
  for (Case c : {Case{"past the end", 120, 20, false, 130},
                 Case{"a read fault in the second block", 1, 60, true, 40}}) {
    SCOPED_TRACE(c.what);
    auto op = [c](bool bulk) {
      return [c, bulk] {
        RecordFile f;
        OpenRecordFile(f, "L.DB", 100);
        if (c.fault) platform::InjectFileFaultForTest(EIO, 1);
        Bytes buffer(static_cast<std::size_t>(c.count) * 100);
        if (bulk) {
          ReadRecords(f, c.first, c.count, buffer.data());
        } else {
          for (std::int32_t i = 0; i < c.count; ++i) {
            ReadRecord(f, c.first + i, buffer.data() + static_cast<std::size_t>(i) * 100);
          }
        }
      };
    };
    for (int keys = 0; keys < 3; ++keys) {
      EndedRun single = RunToEnd(MakeLongRecordFile, op(false), keys);
      platform::InjectFileFaultForTest(0, 0);
      EndedRun run = RunToEnd(MakeLongRecordFile, op(true), keys);
      platform::InjectFileFaultForTest(0, 0);
      EXPECT_EQ(run.row24, single.row24) << keys;
      EXPECT_EQ(run.ended, single.ended) << keys;
      EXPECT_EQ(run.keysExhausted, single.keysExhausted) << keys;
      if (keys == 1) {
        EXPECT_EQ(run.row24, " Fatal database error processing file L.DB at record #" +
                                 std::to_string(c.record) + " (press any key)");
      }
    }
  }
}

TEST(RecordFileFatal, RecordLengthOutsideTheLimits) {
  struct Case {
    std::uint16_t L;
    const char* text;
  };
  for (Case c : {Case{13, "Record size is too small"},
                 Case{2501, "Record size is greater than MaxDataRecSize"}}) {
    SCOPED_TRACE(c.L);
    ExpectFatal([] {},
                [c] {
                  RecordFile f;
                  CreateRecordFile(f, "BAD.DB", c.L);
                },
                c.text, "BAD.DB", 0);
  }
}

TEST(RecordFileFatal, OpenWithAnotherRecordLength) {
  ExpectFatal(
      MakeFiveRecordFile,
      [] {
        RecordFile f;
        OpenRecordFile(f, "T.DB", 21);
      },
      "Data File created with different record size", "T.DB", 0);
}

// A file cut inside its header record: record 0 cannot be read whole.
TEST(RecordFileFatal, HeaderShorterThanOneRecord) {
  ExpectFatal(
      [] {
        platform::FileHandle f;
        ASSERT_TRUE(platform::FileCreate(f, "T.DB"));
        Bytes header = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0};
        std::size_t put = 0;
        platform::FileWriteAt(f, 0, header.data(), header.size(), &put);
        platform::FileClose(f);
      },
      [] {
        RecordFile f;
        OpenRecordFile(f, "T.DB", 20);
      },
      "Attempt to read past end of file", "T.DB", 0);
}

// Headers and chains that no engine writes are refused before they are used.
TEST(RecordFileFatal, ImpossibleHeadersAndChainsAreInvalidData) {
  struct Case {
    const char* what;
    std::int64_t offset;
    Bytes bytes;
    bool takeRecord;  // fatal when a record number is taken rather than at open
    std::int32_t record;
  };
  const Case cases[] = {
      {"free head outside the file", 0, Int32Bytes(5), false, 0},
      {"free head is the header", 0, Int32Bytes(0), false, 0},
      {"negative free count", 4, Int32Bytes(-1), false, 0},
      {"free count above the records", 4, Int32Bytes(5), false, 0},
      // Free head 2 whose link points outside the file / back to itself / at a
      // record in use (status word 0).
      {"link outside the file", 40, Int32Bytes(9), true, 2},
      {"link to itself", 40, Int32Bytes(2), true, 2},
      {"link to the header", 40, Int32Bytes(0), true, 2},
      // A chain of one record whose link goes on: it runs past its count.
      {"link beyond the count", 40, Int32Bytes(3), true, 2},
      // The header's head and count disagree about an empty chain.
      {"free count without a free head", 4, Int32Bytes(1), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto setup = [&c] {
      MakeFiveRecordFile();
      if (c.takeRecord) {
        WriteFileBytes("T.DB", 0, Int32Bytes(2));
        WriteFileBytes("T.DB", 4, Int32Bytes(1));
      }
      WriteFileBytes("T.DB", c.offset, c.bytes);
    };
    ExpectFatal(
        setup,
        [] {
          RecordFile f;
          OpenRecordFile(f, "T.DB", 20);
          NewRecordNumber(f);
        },
        "Invalid data", "T.DB", c.record);
  }
}

TEST(RecordFileFatal, HookRunsOnceAndAFatalErrorInsideItEndsAtOnce) {
  static int hookRuns = 0;
  static RecordFile file;
  hookRuns = 0;
  // The hook itself reads past the end: the program ends with no further
  // message and no further key wait (two keys: the error and the fatal message).
  EndedRun run = RunToEnd(
      MakeFiveRecordFile,
      [] {
        OpenRecordFile(file, "T.DB", 20);
        FatalErrorHook = [] {
          ++hookRuns;
          Bytes buffer(20);
          ReadRecord(file, 99, buffer.data());
        };
        Bytes buffer(20);
        ReadRecord(file, 50, buffer.data());
      },
      2);
  EXPECT_EQ(hookRuns, 1);
  EXPECT_TRUE(run.ended);
  EXPECT_FALSE(run.keysExhausted);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.bells, 2);
  EXPECT_FALSE(FatalInProgress);  // ResetEngine after the run
}

TEST(RecordFileFatal, HookClosesTheFileSoItsHeaderIsWritten) {
  static RecordFile file;
  platform::TempDirectory dir;
  platform::HeadlessSession s;
  ResetEngine();
  CreateRecordFile(file, "H.DB", 20);
  Bytes data = Record(20, 1);
  std::int32_t n = 0;
  AddRecord(file, n, data.data());
  AddRecord(file, n, data.data());
  DeleteRecord(file, 1);
  FatalErrorHook = [] { CloseRecordFile(file); };
  s.Press(13, 13);
  EXPECT_THROW(ReadRecord(file, 9, data.data()), platform::ProgramEnded);
  Bytes header = ReadFileBytes("H.DB");
  EXPECT_EQ(Bytes(header.begin(), header.begin() + 8),
            (Bytes{1, 0, 0, 0, 1, 0, 0, 0}));  // free head 1, one free record
  ResetEngine();
}

TEST(RecordLayer, RefusesToStartWithTooLittleMemory) {
  {
    platform::HeadlessSession s;
    platform::SetLargestFreeBlockForTest(kRecordLayerMemory);
    InitRecordLayer();  // exactly enough
    EXPECT_EQ(s.RowTrimmed(24), "");
  }
  EndedRun run = RunToEnd([] { platform::SetLargestFreeBlockForTest(kRecordLayerMemory - 1); },
                          [] { InitRecordLayer(); }, 0);
  EXPECT_TRUE(run.keysExhausted);
  EXPECT_EQ(run.row24, " Insufficient memory to run program (press any key)");
  run = RunToEnd([] { platform::SetLargestFreeBlockForTest(kRecordLayerMemory - 1); },
                 [] { InitRecordLayer(); }, 1);
  EXPECT_TRUE(run.ended);
  EXPECT_FALSE(run.keysExhausted);
  EXPECT_EQ(run.code, 0);
}

}  // namespace
}  // namespace koru::dbengine

namespace koru::dbengine {
namespace {

// A write fault at a commit's write-out asks Abort or Retry; Retry commits,
// Abort is a fatal database error naming the file the write failed on (the
// journal, written first), and the update's changes never reach the file.
TEST(RecordFileCommit, AWriteFaultAtTheCommitAsksThenIsFatal) {
  for (bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retry" : "abort");
    platform::TempDirectory dir;
    ResetEngine();
    {
      platform::HeadlessSession s;
      RecordFile file;
      CreateRecordFile(file, "C.DB", 20);
      CloseRecordFile(file);
    }
    screen::InstallCriticalHandler();
    static RecordFile file;
    platform::HeadlessSession s([] {
      OpenRecordFile(file, "C.DB", 20);
      BeginUpdate();
      Bytes data = Record(20, 9);
      std::int32_t n = 0;
      AddRecord(file, n, data.data());
      FlushRecordFile(file);
      platform::InjectFileFaultForTest(EIO, 1);
      CommitUpdate();
      CloseRecordFile(file);
    });
    EXPECT_EQ(s.RowTrimmed(24), "Write fault error on drive C  --  A)bort or R)etry?");
    if (retry) {
      s.Press('R');
      EXPECT_TRUE(s.Ended());
      EXPECT_EQ(ReadFileBytes("C.DB").size(), 40u);
    } else {
      s.Press('A');  // the prompt was the report: no "Error:" line follows
      EXPECT_EQ(s.RowTrimmed(24),
                " Fatal database error processing file C.JNL at record #0 (press any key)");
      s.Press(kKeyEnter);
      EXPECT_TRUE(s.Ended());
      EXPECT_EQ(ReadFileBytes("C.DB").size(), 20u);  // the record never reached the file
    }
    s.Finish();
    platform::InjectFileFaultForTest(0, 0);
    screen::RemoveCriticalHandler();
    ResetEngine();
  }
}

}  // namespace
}  // namespace koru::dbengine
