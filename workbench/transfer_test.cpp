#include "workbench/transfer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "screen/real48.h"
#include "workbench/database_menu.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

namespace db = koru::dbengine;
using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

std::string Message(const std::string& text) { return " " + text + " (press any key)"; }
std::string Question(const std::string& text) { return " " + text + " (Y/N)"; }

std::string FileText(const std::string& name) {
  std::vector<std::uint8_t> bytes = ReadWholeFile(name);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TransferLine, QuotesTextTypesAndTurnsTheirQuotesIntoBlanks) {
  struct Case {
    char type;
    int width;
    int decimals;
    std::string text;   // for text types the stored text; else unused
    std::uint8_t byte;  // for C, H, B and Y
    double real;        // for R
    std::string line;
  };
  const std::vector<Case> cases = {
      {'A', 10, 0, "Ann \"Red\"", 0, 0, "\"Ann  Red\""},
      {'A', 10, 0, "          ", 0, 0, "\"\""},
      {'A', 10, 0, "Bob\"  \"", 0, 0, "\"Bob\""},  // quotes turned blank, then dropped
      {'S', 2, 0, "IL", 0, 0, "\"IL\""},
      {'P', 14, 0, "(555) 123-4567", 0, 0, "\"(555) 123-4567\""},
      {'N', 20, 0, "Cy Young            ", 0, 0, "\"Cy Young\""},
      {'D', 10, 0, "00/00/0000", 0, 0, "\"00/00/0000\""},
      {'D', 10, 0, "7/4/1990  ", 0, 0, "\"07/04/1990\""},
      {'T', 6, 0, "9:5p  ", 0, 0, "\"09:05p\""},
      {'E', 6, 0, "000042", 0, 0, "\"000042\""},
      {'C', 1, 0, "", '"', 0, "\"\""},
      {'C', 1, 0, "", 'x', 0, "\"x\""},
      {'Y', 1, 0, "", 1, 0, "\"Y\""},
      {'Y', 1, 0, "", 0, 0, "\"N\""},
      {'R', 10, 2, "", 0, 12.5, "12.50"},
      {'R', 10, 2, "", 0, -3, "-3.00"},
      {'B', 3, 0, "", 7, 0, "7"},
      {'H', 2, 0, "", 0xAF, 0, "AF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + c.line);
    db::FieldDef field{};
    const int size = db::FieldBytesNeeded(c.type, c.width);
    db::MakeFieldDef(field, "F", c.type, c.width, c.decimals, 1, 1, 1, size, 4, 'E', false, false,
                     'N', KeySet(), "", false);
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size) + 1, 0);
    if (c.type == 'R') {
      screen::StoreReal48(value.data(), c.real);
    } else if (size == 1) {
      value[0] = c.byte;
    } else {
      db::StorePString(value.data(), c.text, c.width);
    }
    EXPECT_EQ(TransferLine(value.data(), field), c.line);
  }
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestDefinition(); }
  void Open(const std::vector<TestRow>& rows) {
    // The lambda holds its own copy of rows, since it runs on the program thread. Seeding closes
    // the database but leaves the definition loaded for the menu.
    session.Start([rows] {
      StartServices();
      SeedTestDatabase(rows);
      DatabaseMenu(kTestDatabase);
    });
  }
  std::string Status() const { return session.RowTrimmed(24); }

  // Declared before session, so it is destroyed after it and the directory outlasts the program
  // using its files.
  TempDirectory dir;
  HeadlessSession session;
};

TEST_F(TransferTest, ExportsEveryRecordInTheCurrentOrderOneLinePerField) {
  Open({{"Cy \"Kid\" Young", 12.5}, {"Ann Smith", 0}, {"Bob Jones", -7.25}});
  session.Press('O', 'K', kKeyRight, kKeyEnter);  // name order: Jones, Smith, Young
  session.Press('T');
  EXPECT_EQ(Status(), Question("Are you sure you want to transfer (export) the database?"));
  session.Press('Y');
  // Numbers come from the seeding order, so Bob Jones, the third row, is 000003 though exported
  // first. Five fields give five lines per record. Date and time were never set and show their
  // blank forms. Each quote around Kid becomes a blank beside an existing one, hence the double
  // blanks.
  const std::string expected =
      "\"000003\"\r\n\"Bob Jones\"\r\n\"00/00/0000\"\r\n\"00:00a\"\r\n-7.25\r\n"
      "\"000002\"\r\n\"Ann Smith\"\r\n\"00/00/0000\"\r\n\"00:00a\"\r\n0.00\r\n"
      "\"000001\"\r\n\"Cy  Kid  Young\"\r\n\"00/00/0000\"\r\n\"00:00a\"\r\n12.50\r\n";
  EXPECT_EQ(FileText("KORURECS.TFR"), expected);
  // The last record of the order is current.
  EXPECT_EQ(Status(), StatusLine("Name      ", 1, 1, 3, 3));

  // An existing file: N leaves it as it is, Y writes it again.
  {
    // The inner scope closes the stream, so the text is on disk before the menu looks for the
    // file.
    std::ofstream old("KORURECS.TFR", std::ios::binary);
    old << "old";
  }
  // Y answers the first question only; the existing file then brings up the second.
  session.Press('T', 'Y');
  EXPECT_EQ(Status(), Question("Transfer file \"KORURECS.TFR\" already exists, Ok to replace?"));
  session.Press('N');
  EXPECT_EQ(FileText("KORURECS.TFR"), "old");
  session.Press('T', 'Y', 'Y');
  EXPECT_EQ(FileText("KORURECS.TFR"), expected);
  session.Press('T', 'N');  // not sure: nothing happens
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

TEST_F(TransferTest, AnEmptyDatabaseHasNothingToTransfer) {
  Open({});
  session.Press('T');
  EXPECT_EQ(Status(), Message("No records in database to transfer"));
  session.Press(kKeyEnter, 'Q');
  EXPECT_TRUE(session.Ended());
  // The command returns before creating the file, so an empty database leaves none behind.
  EXPECT_FALSE(platform::PathExists("KORURECS.TFR"));
}

// More lines than one write takes at a time: every line arrives, in order.
TEST_F(TransferTest, ALargeExportArrivesWhole) {
  constexpr int kRows = 6000;  // over 300 KB of lines
  std::vector<TestRow> rows;
  std::string expected;
  for (int i = 1; i <= kRows; ++i) {
    rows.push_back(TestRow{"Name " + std::to_string(i), static_cast<double>(i)});
    std::string number = std::to_string(i);
    number.insert(0, 6 - number.size(), '0');
    expected += "\"" + number + "\"\r\n\"Name " + std::to_string(i) +
                "\"\r\n\"00/00/0000\"\r\n\"00:00a\"\r\n" + std::to_string(i) + ".00\r\n";
  }
  Open(rows);
  session.Press('T', 'Y');
  EXPECT_EQ(FileText("KORURECS.TFR"), expected);
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

// A write that fails (the disk is full) is reported, not taken for a
// finished export.
TEST_F(TransferTest, AFailedWriteIsReported) {
  Open({{"Ann Smith", 1}, {"Bob Jones", 2}});
  session.Press('T');
  platform::InjectFileFaultForTest(ENOSPC, 1);
  session.Press('Y');
  EXPECT_EQ(Status(), Message("Error: Disk full"));
  platform::InjectFileFaultForTest(0, 0);
  session.Press(kKeyEnter, 'Q');
  EXPECT_TRUE(session.Ended());
}

}  // namespace
}  // namespace koru::workbench
