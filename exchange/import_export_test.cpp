// Export and import through the subcommands' procedures, in a working
// directory with the shipped definitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/database_claim.h"
#include "exchange/csv.h"
#include "exchange/exchange_test_support.h"
#include "platform/process_test_support.h"
#include "platform/stored_files.h"
#include "platform/stored_files_crash_test_support.h"

namespace koru::exchange {
namespace {

using namespace koru::exchange::testing;
using platform::TempDirectory;

const std::string kPhonebookHeader =
    "Name,Address 1,Address 2,City,State,Zip,Phone 1,Phone 2,Birthday,Comment 1,Comment 2,"
    "Comment 3,Comment 4\r\n";

// Entries with every kind of value a phonebook field holds: quotes, commas,
// characters of the screen's set beyond ASCII, blanks, a suffix.
const std::string kPhonebookRows =
    "\"Smith, Jr., John Q.\",\"12 Elm St, Apt 3\",,Springfield,IL,62704,(555) 123-4567,,"
    "1961-07-04,\"said \"\"hi\"\"\",,,\r\n"
    "Zoë Ångström,Café ½ Way,Box 9,Malmö,,,,(555) 000-1111,,,,,last line\r\n"
    "Ann Lee,,,,,,,,2000-02-29,,,,\r\n";

class ImportExportTest : public ::testing::Test {
 protected:
  void SetUp() override { CopyDefinitions(); }
  TempDirectory dir;
};

TEST_F(ImportExportTest, PhonebookCsvRoundTripsByteForByte) {
  const RunResult imported = ImportCsv("phonebook", kPhonebookHeader + kPhonebookRows);
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "stored 3 of 3 records in KORUPHON\n");
  const RunResult first = Export("phonebook");
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.out, kPhonebookHeader + kPhonebookRows);

  // Into an empty database elsewhere, and out again.
  const std::string exported = first.out;
  TempDirectory other;
  CopyDefinitions();
  WriteText("again.csv", exported);
  ASSERT_EQ(Import("KORUPHON", "again.csv").code, 0);
  EXPECT_EQ(Export("KoruPhon").out, exported);
}

TEST_F(ImportExportTest, EveryDatabaseRoundTrips) {
  struct Case {
    const char* database;
    std::string csv;
  };
  const Case cases[] = {
      {"accounts",
       "Account,Account#,Type,D/C,Budget/Mo,Bal Fwd,Jan Debits,Jan Credit\r\n"
       "Cash,1000,A,D,0.00,1500.00,250.10,-3.50\r\n"
       "Salary,4000,R,C,100.00,0.00,0.00,2000.40\r\n"},
      {"ledger",
       "Entry,Date,Reference,Descr,Account 1,Debit 1,Credit 1,Account 2,Debit 2,Credit 2\r\n"
       "000001,2024-01-31,CHK 12,\"Pay, January\",Cash,2000.40,0.00,Salary,0.00,2000.40\r\n"},
      {"home",
       "Property,Date,Descr,Mat Source,Mat Cost,Lab Source,Lab Cost\r\n"
       "House,2023-10-01,Gutters,Hardware,12.50,Me,0.00\r\n"},
      {"insurance", "Descr,Purchased,Price,Last Rev\r\nPiano,1999-12-31,4500.00,2024-01-01\r\n"},
      {"records", "Descr,Location,Last Rev\r\nPassport,Desk drawer,2020-05-05\r\n"},
      {"vehicle",
       "Vehicle,Date,Mileage,Descr,Mat Cost,Lab Cost\r\nVan,2024-02-02,123456,Oil,30.00,"
       "15.25\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    TempDirectory here;
    CopyDefinitions();
    if (std::string(c.database) == "ledger") {
      ASSERT_EQ(ImportCsv("accounts", cases[0].csv).code, 0);
    }
    const RunResult imported = ImportCsv(c.database, c.csv);
    ASSERT_EQ(imported.code, 0) << imported.err;
    const RunResult first = Export(c.database);
    ASSERT_EQ(first.code, 0) << first.err;
    std::vector<CsvRow> rows;
    CsvFault fault;
    ASSERT_TRUE(ParseCsv(first.out, &rows, &fault));
    std::vector<CsvRow> given;
    ASSERT_TRUE(ParseCsv(c.csv, &given, &fault));
    EXPECT_EQ(rows.size(), given.size()) << first.out;  // the header and one row per record
    TempDirectory there;
    CopyDefinitions();
    if (std::string(c.database) == "ledger") {
      ASSERT_EQ(ImportCsv("accounts", cases[0].csv).code, 0);
    }
    WriteText("first.csv", first.out);
    const RunResult again = Import(c.database, "first.csv");
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(Export(c.database).out, first.out);
  }
}

TEST_F(ImportExportTest, DerivedFieldsAreComputedAsTheFormComputesThem) {
  ASSERT_EQ(
      ImportCsv("home", "Property,Mat Cost,Lab Cost,Total Cost\r\nHouse,12.50,7.25,1\r\n").code, 0);
  const RunResult out = Export("home");
  EXPECT_NE(out.out.find(",12.50,,7.25,19.75\r\n"), std::string::npos) << out.out;
}

TEST_F(ImportExportTest, RefusedValuesAreReportedWithLineFieldAndReason) {
  struct Case {
    const char* database;
    std::string csv;
    std::string message;
  };
  const Case cases[] = {
      {"phonebook", "Name,City\r\n,Town\r\n", "line 2: field Name: Mandatory field not entered"},
      {"phonebook", "Name,Birthday\r\nA,1990-02-30\r\n",
       "line 2: field Birthday: Illegal date entered"},
      {"phonebook", "Name,Birthday\r\nA,03/15/90\r\n",
       "line 2: field Birthday: a date must be written YYYY-MM-DD"},
      {"phonebook", "Name,Phone 1\r\nA,555-1234\r\n",
       "line 2: field Phone 1: a telephone number must have 10 digits, as (555) 123-4567"},
      {"phonebook", "Name\r\n" + std::string(31, 'x') + "\r\n",
       "line 2: field Name: longer than 30 characters"},
      {"phonebook", "Name\r\nEuro \xE2\x82\xAC\r\n",
       "line 2: field Name: character \"\xE2\x82\xAC\" is not in the screen's character set"},
      {"phonebook", "Name\r\nTab\there\r\n",
       "line 2: field Name: a control character is not in the screen's character set"},
      {"phonebook", "Name,City\r\nA\r\n", "line 2: the row has 1 values, the header names 2"},
      {"accounts", "Account,Type\r\nCash,Z\r\n",
       "line 2: field Type: character \"Z\" is not accepted in this field"},
      {"accounts", "Account,Budget/Mo\r\nCash,12.3.4\r\n",
       "line 2: field Budget/Mo: not a number (digits, a dot and an optional minus sign)"},
      {"accounts", "Account,Budget/Mo\r\nCash,12345678901\r\n",
       "line 2: field Budget/Mo: Value entered is out of acceptable range"},
      // Too many digits for a double: out of range, never read as 0.
      {"accounts", "Account,Budget/Mo\r\nCash," + std::string(400, '9') + "\r\n",
       "line 2: field Budget/Mo: Value entered is out of acceptable range"},
      {"accounts", "Account,Budget/Yr\r\nCash,-" + std::string(400, '9') + ".5\r\n",
       "line 2: field Budget/Yr: Value entered is out of acceptable range"},
      {"accounts", "Account\r\nCash\r\nCASH\r\n",
       "line 3: field Account: Duplicate entry on unique key field (as on line 2)"},
      {"ledger", "Date,Account 1,Debit 1,Account 2,Credit 2\r\n2024-01-01,Cash,5,Food,5\r\n",
       "line 2: No records in KORUACCT database to update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    TempDirectory here;
    CopyDefinitions();
    const RunResult run = ImportCsv(c.database, c.csv);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("koru: in.csv: " + c.message + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing stored"), std::string::npos) << run.err;
  }
}

TEST_F(ImportExportTest, CaseRulesAndMasksAreAppliedAsTheFormAppliesThem) {
  ASSERT_EQ(ImportCsv("phonebook", "Name,State,Phone 1\r\nAnn,il,555.123.4567\r\n").code, 0);
  EXPECT_NE(Export("phonebook").out.find(",IL,,(555) 123-4567,"), std::string::npos);
  ASSERT_EQ(ImportCsv("accounts", "Account,Type,D/C\r\nCash,a,d\r\n").code, 0);
  EXPECT_NE(Export("accounts").out.find("Cash,,A,D,"), std::string::npos);
  // The upper-case rule raises the letters beyond ASCII that have capitals.
  ASSERT_EQ(ImportCsv("phonebook", "Name,State\r\nBo,ö\xc3\x9f\r\n").code, 0);
  EXPECT_NE(Export("phonebook").out.find(",Ö\xc3\x9f,"), std::string::npos);
}

TEST_F(ImportExportTest, TheLedgerChecksBalanceAndAccountsAndNumbersNewEntries) {
  ASSERT_EQ(ImportCsv("accounts", "Account\r\nCash\r\nFood\r\n").code, 0);
  const RunResult bad = ImportCsv("ledger",
                                  "Date,Account 1,Debit 1,Account 2,Credit 2\r\n"
                                  "2024-01-02,Cash,5,Food,4\r\n"
                                  "2024-01-03,Cash,5,Rent,5\r\n",
                                  true);
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("line 2: Debit and Credit totals must match"), std::string::npos);
  EXPECT_NE(bad.err.find("line 3: field Account 2: Account Rent not found"), std::string::npos);
  // Titles are found whatever their capitals and the blanks around them;
  // blank entries are numbered on from the highest there.
  ASSERT_EQ(ImportCsv("ledger",
                      "Entry,Date,Account 1,Debit 1,Account 2,Credit 2\r\n"
                      "000007,2024-01-02,cash,5, FOOD ,5\r\n"
                      ",2024-01-03,Cash,1,Food,1\r\n")
                .code,
            0);
  ASSERT_EQ(ImportCsv("ledger",
                      "Date,Account 1,Debit 1,Account 2,Credit 2\r\n"
                      "2024-01-04,Cash,2,Food,2\r\n")
                .code,
            0);
  const std::string out = Export("ledger").out;
  EXPECT_NE(out.find("\r\n000007,2024-01-02,"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n000008,2024-01-03,"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n000009,2024-01-04,"), std::string::npos) << out;
}

TEST_F(ImportExportTest, AllOrNothingUnlessSkipBad) {
  ASSERT_EQ(ImportCsv("accounts", "Account\r\nCash\r\n").code, 0);
  const std::string data = platform::testing::ReadWholeText("KORUACCT.DB");
  const std::string key = platform::testing::ReadWholeText("KORUACCT.K01");
  const std::string rows = "Account\r\nFood\r\ncash\r\nRent\r\n";  // row 3 is taken
  const RunResult all = ImportCsv("accounts", rows);
  EXPECT_EQ(all.code, 1);
  EXPECT_NE(all.err.find("line 3: field Account: Duplicate entry on unique key field (held by "
                         "record 1)"),
            std::string::npos)
      << all.err;
  EXPECT_EQ(Export("accounts").out.find("Food"), std::string::npos);  // nothing stored
  EXPECT_FALSE(std::filesystem::exists("KORUACCT.JNL"));
  EXPECT_EQ(platform::testing::ReadWholeText("KORUACCT.DB"), data);
  EXPECT_EQ(platform::testing::ReadWholeText("KORUACCT.K01"), key);

  const RunResult dry = ImportCsv("accounts", "Account\r\nFood\r\n", false, true);
  EXPECT_EQ(dry.code, 0);
  EXPECT_EQ(dry.out, "1 of 1 records could be stored in KORUACCT (dry run: nothing stored)\n");
  EXPECT_EQ(Export("accounts").out.find("Food"), std::string::npos);

  const RunResult skip = ImportCsv("accounts", rows, true);
  EXPECT_EQ(skip.code, 1);
  EXPECT_EQ(skip.out, "stored 2 of 3 records in KORUACCT\n");
  const std::string out = Export("accounts").out;
  EXPECT_NE(out.find("Food"), std::string::npos);
  EXPECT_NE(out.find("Rent"), std::string::npos);
  // Their keys went in beside those already there.
  const std::string byTitle = Export("accounts", "csv", "Account").out;
  EXPECT_LT(byTitle.find("\r\nCash,"), byTitle.find("\r\nFood,"));
  EXPECT_LT(byTitle.find("\r\nFood,"), byTitle.find("\r\nRent,"));
}

// An import larger than the stored files' memory keeps its promise: a
// refusal on the last row still leaves the database as it was.
TEST_F(ImportExportTest, AllOrNothingHoldsForAnImportLargerThanTheMemoryCap) {
  ASSERT_EQ(ImportCsv("accounts", "Account\r\nCash\r\n").code, 0);
  const std::string data = platform::testing::ReadWholeText("KORUACCT.DB");
  const std::string key = platform::testing::ReadWholeText("KORUACCT.K01");
  std::string rows = "Account\r\n";
  for (int i = 0; i < 3000; ++i) rows += "Account " + std::to_string(i) + "\r\n";
  rows += "cash\r\n";  // taken
  platform::SetStoredMemoryCap(4 * platform::kStoredBlockSize);
  const RunResult all = ImportCsv("accounts", rows);
  platform::SetStoredMemoryCap(0);
  EXPECT_EQ(all.code, 1);
  EXPECT_EQ(platform::testing::ReadWholeText("KORUACCT.DB"), data);
  EXPECT_EQ(platform::testing::ReadWholeText("KORUACCT.K01"), key);
}

TEST_F(ImportExportTest, AHeaderNamingAnUnknownFieldStoresNothing) {
  for (const char* header : {"Name,Email", "Name,name"}) {
    SCOPED_TRACE(header);
    const RunResult run = ImportCsv("phonebook", std::string(header) + "\r\nAnn,x\r\n");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("in.csv: line 1: "), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists("KORUPHON.DB") &&
               Export("phonebook").out != kPhonebookHeader);
}

TEST_F(ImportExportTest, AMissingDatabaseIsCreatedByImportAndNotCreatedForExport) {
  const RunResult none = Export("records");
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
  EXPECT_EQ(none.err,
            "koru: the database KORURECS has not been created (KORURECS.DB not found): nothing "
            "to export\n");
  // A dry run creates nothing either.
  EXPECT_EQ(ImportCsv("records", "Descr\r\nPassport\r\n", false, true).code, 0);
  EXPECT_FALSE(std::filesystem::exists("KORURECS.DB"));
  EXPECT_EQ(ImportCsv("records", "Descr\r\nPassport\r\n").code, 0);
  EXPECT_TRUE(std::filesystem::exists("KORURECS.DB"));
  EXPECT_TRUE(std::filesystem::exists("KORURECS.K01"));
  EXPECT_EQ(Export("records").out, "Descr,Location,Last Rev\r\nPassport,,\r\n");
}

// An import into a database not yet created, stopped at every disk change
// by a kill or a power loss. Once its new files are complete (the data file
// in place, or the list that puts them there whole) its records are stored:
// the next import adds to them and an export shows them, as the program's
// own open would.
TEST_F(ImportExportTest, AStoppedImportWithItsNewFilesCompleteKeepsItsRecords) {
  for (bool powerLoss : {false, true}) {
    for (int point = 1;; ++point) {
      SCOPED_TRACE(std::string(powerLoss ? "power loss" : "kill") + " at point " +
                   std::to_string(point));
      TempDirectory here;
      CopyDefinitions();
      platform::ArmCrashForTest(point, powerLoss);
      ImportCsv("phonebook", "Name\r\nAnn Lee\r\nBo Cole\r\n");
      const bool crashed = platform::CrashedForTest();
      platform::SimulateRestartForTest();
      const std::string marker = std::filesystem::exists("KORUPHON.FIX")
                                     ? platform::testing::ReadWholeText("KORUPHON.FIX")
                                     : "";
      const bool stored =
          std::filesystem::exists("KORUPHON.DB") || marker.find("\nEND\n") != std::string::npos;
      ASSERT_EQ(ImportCsv("phonebook", "Name\r\nCy Dunn\r\n").code, 0);
      const std::string out = Export("phonebook").out;
      EXPECT_EQ(out, kPhonebookHeader +
                         (stored ? "Ann Lee,,,,,,,,,,,,\r\nBo Cole,,,,,,,,,,,,\r\n" : "") +
                         "Cy Dunn,,,,,,,,,,,,\r\n");
      if (!crashed) break;
    }
  }
}

TEST_F(ImportExportTest, OrderFollowsAKeyField) {
  ASSERT_EQ(ImportCsv("phonebook", "Name\r\nZed Adams\r\nAmy Young\r\nBo Cole\r\n").code, 0);
  const std::string byName = Export("phonebook", "csv", "name").out;
  const std::size_t adams = byName.find("Zed Adams");
  const std::size_t cole = byName.find("Bo Cole");
  const std::size_t young = byName.find("Amy Young");
  EXPECT_LT(adams, cole);
  EXPECT_LT(cole, young);
  const RunResult notKey = Export("phonebook", "csv", "City");
  EXPECT_EQ(notKey.code, 2);
  EXPECT_EQ(notKey.err, "koru: --order City: not a key field of KORUPHON (its key fields: Name)\n");
}

// Another copy of the program has the database open: both subcommands say
// so, exit 1 and change nothing.
TEST_F(ImportExportTest, ADatabaseInUseByAnotherCopyIsAClearError) {
  ASSERT_EQ(ImportCsv("accounts", "Account\r\nCash\r\n").code, 0);
  const std::string data = platform::testing::ReadWholeText("KORUACCT.DB");
  platform::testing::OtherProcess other([] {
    auto* claim = new dbengine::DatabaseClaim;  // held until the child ends
    return claim->Claim("KORUACCT") == platform::LockResult::kLocked ? 0 : 1;
  });
  ASSERT_EQ(other.result(), 0);
  const std::string inUse = "koru: Database KORUACCT.DB is in use by another copy of the program\n";
  const RunResult exported = Export("accounts");
  EXPECT_EQ(exported.code, 1);
  EXPECT_EQ(exported.err, inUse);
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
  for (const char* database : {"accounts", "ledger"}) {  // the ledger checks the chart
    const RunResult imported = ImportCsv(database, "Account\r\nFood\r\n");
    EXPECT_EQ(imported.code, 1) << database;
    EXPECT_EQ(imported.err, inUse) << database;
  }
  EXPECT_EQ(Export("ledger", "ledger").err, inUse);
  EXPECT_EQ(platform::testing::ReadWholeText("KORUACCT.DB"), data);
}

// An export written over a file keeps that file's mode: the phonebook
// exported over a file its owner made private stays private.
TEST_F(ImportExportTest, AnExportWrittenOverAFileKeepsItsMode) {
  namespace fs = std::filesystem;
  ASSERT_EQ(ImportCsv("phonebook", kPhonebookHeader + kPhonebookRows).code, 0);
  WriteText("out.txt", "old");
  fs::permissions("out.txt", fs::perms::owner_read | fs::perms::owner_write);
  ExportOptions options;
  options.database = "phonebook";
  options.output = "out.txt";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunExport(options), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fs::status("out.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(platform::testing::ReadWholeText("out.txt"), kPhonebookHeader + kPhonebookRows);
}

TEST_F(ImportExportTest, UsageErrors) {
  EXPECT_EQ(Export("nosuch").code, 2);
  EXPECT_EQ(Export("home", "vcard").code, 2);
  EXPECT_EQ(Export("phonebook", "ledger").code, 2);
  EXPECT_EQ(Import("home", "x.vcf").code, 2);
  const RunResult missing = Import("home", "no-such-file.csv");
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "koru: cannot open no-such-file.csv: No such file or directory\n");
}

TEST_F(ImportExportTest, PhonebookVcardsRoundTrip) {
  ASSERT_EQ(ImportCsv("phonebook", kPhonebookHeader + kPhonebookRows).code, 0);
  const RunResult cards = Export("phonebook", "vcard");
  ASSERT_EQ(cards.code, 0) << cards.err;
  EXPECT_NE(cards.out.find("FN:Zoë Ångström\r\n"), std::string::npos) << cards.out;
  const std::string csv = Export("phonebook").out;
  TempDirectory other;
  CopyDefinitions();
  WriteText("cards.vcf", cards.out);
  const RunResult imported = Import("phonebook", "cards.vcf");
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(Export("phonebook", "vcard").out, cards.out);
  EXPECT_EQ(Export("phonebook").out, csv);
}

TEST_F(ImportExportTest, VcardFaultsAreTheRowsOwn) {
  WriteText("in.vcf",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Good One\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jo\r\nTEL:12345\r\nBDAY:--0704\r\nEND:VCARD\r\n");
  const RunResult run = Import("phonebook", "in.vcf", true);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("in.vcf: line 5: BDAY: a birthday without a year"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("in.vcf: line 5: field Phone 1: a telephone number must have 10 digits"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "stored 1 of 2 records in KORUPHON\n");
}

TEST_F(ImportExportTest, ExportedCsvReadsAsOneRowPerRecordInPython) {
  if (std::system("python3 -c 'import csv' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  ASSERT_EQ(ImportCsv("phonebook", kPhonebookHeader + kPhonebookRows).code, 0);
  ASSERT_EQ(Export("phonebook").code, 0);
  const std::string script =
      "python3 -c \"import csv,sys; r=list(csv.reader(open('out.txt', newline='', "
      "encoding='utf-8'))); sys.exit(0 if len(r)==4 and all(len(x)==13 for x in r) and "
      "r[1][0]=='Smith, Jr., John Q.' and r[1][9]=='said \\\"hi\\\"' and r[2][2]=='Box 9' "
      "else 1)\"";
  EXPECT_EQ(std::system(script.c_str()), 0);
}

}  // namespace
}  // namespace koru::exchange
