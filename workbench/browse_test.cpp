#include "workbench/browse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "workbench/database_menu.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::workbench {
namespace {

namespace db = koru::dbengine;
using platform::HeadlessSession;
using platform::TempDirectory;
using namespace koru::workbench::testing;

// A row inside the frame: the 78 columns between the two vertical lines.
std::string Framed(const std::string& inner) {
  std::string row = inner;
  row.resize(78, ' ');
  return "│" + row + "│";
}

// The table row of record `number` with `name`, as Browse shows it from
// field 1; the arrow in front when `arrow`.
std::string TableRow(const std::string& number, const std::string& name, bool arrow = false,
                     const std::string& amount = "0.00") {
  std::string n = name;
  n.resize(20, ' ');
  std::string a = std::string(8 - amount.size(), ' ') + amount;
  return Framed((arrow ? "==>" : "   ") + number + "  " + n + "  00/00/0000  00:00a  " + a);
}

const std::string kHeaders =
    Framed("   Number  Name                  Date        Time      Amount");

std::vector<TestRow> Rows(const std::vector<std::string>& names) {
  std::vector<TestRow> rows;
  for (const std::string& name : names) rows.push_back({name});
  return rows;
}

// Twenty records "Person 01" ... "Person 20", and three that say more.
std::vector<std::string> TwentyNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i)
    names.push_back("Person " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  names[4] = "Ann Smith";
  names[11] = "Bob Smithers";
  names[17] = "Cy Smith";
  return names;
}

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestDefinition(); }
  // Seeds the database with names and opens its menu.
  void Open(const std::vector<std::string>& names) {
    session.Start([names] {
      StartServices();
      SeedTestDatabase(Rows(names));
      DatabaseMenu(kTestDatabase);
    });
  }
  std::string Row(int row) const { return session.Row(row); }
  std::string Status() const { return session.RowTrimmed(24); }

  TempDirectory dir;
  HeadlessSession session;
};

TEST_F(BrowseTest, ShowsAFewRecordsAsATableAndEnterPicksTheOneUnderTheArrow) {
  Open({"Ann Smith", "Bob Jones", "Cy Young"});
  session.Press(kKeyF6);  // start from record 2: the table starts there
  session.Press('B');
  EXPECT_EQ(
      Row(2), "┌" + [] {
        std::string s;
        for (int i = 0; i < 78; ++i) s += "─";
        return s;
      }() + "┐");
  EXPECT_EQ(Row(3), kHeaders);
  EXPECT_EQ(Row(4), TableRow("000002", "Bob Jones", true));
  EXPECT_EQ(Row(5), TableRow("000003", "Cy Young"));
  EXPECT_EQ(Row(6), Framed(""));
  EXPECT_EQ(session.Attr(5, 4), screen::Settings.LowC);
  EXPECT_EQ(session.Attr(2, 4), screen::Settings.NormC);
  EXPECT_EQ(session.Text(1, 22, 80), session.Row(22));
  EXPECT_EQ(session.Text(2, 22, 21), "F1=Set Primary Search");
  EXPECT_EQ(session.Text(30, 22, 18), "F5=Search Backward");
  EXPECT_EQ(session.Text(56, 22, 9), "Esc=Abort");
  EXPECT_EQ(session.Text(2, 23, 23), "F2=Set Secondary Search");
  EXPECT_EQ(session.Text(30, 23, 17), "F6=Search Forward");
  EXPECT_EQ(session.Text(56, 23, 10), "Cr =Select");
  EXPECT_EQ(session.Attr(2, 22), screen::Settings.NormC);
  EXPECT_EQ(session.Attr(4, 22), screen::Settings.LowC);
  std::string search = " SEARCHES: Number=\"\"   Name=\"\"";
  search.resize(72, ' ');
  EXPECT_EQ(session.Row(25), search + "  MATCH ");
  EXPECT_EQ(session.Attr(73, 25), screen::Settings.HelpC);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 2, 3, 3));

  // Down moves the arrow; Down on the last record changes nothing.
  session.Press(kKeyDown);
  EXPECT_EQ(Row(4), TableRow("000002", "Bob Jones"));
  EXPECT_EQ(Row(5), TableRow("000003", "Cy Young", true));
  session.Press(kKeyDown);
  EXPECT_EQ(Row(5), TableRow("000003", "Cy Young", true));
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 3, 3, 3));
  // Up on the top row scrolls record 1 in above the others.
  session.Press(kKeyUp, kKeyUp);
  EXPECT_EQ(Row(4), TableRow("000001", "Ann Smith", true));
  EXPECT_EQ(Row(5), TableRow("000002", "Bob Jones"));
  EXPECT_EQ(Row(6), TableRow("000003", "Cy Young"));
  session.Press(kKeyDown, kKeyEnter);
  // The form of the record picked, and the menu again.
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 1");
  EXPECT_EQ(session.Text(12, 5, 20), "Bob Jones           ");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 2, 3, 3));
  EXPECT_EQ(session.Text(2, 22, 9), "DATABASE:");
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

TEST_F(BrowseTest, EscGoesBackToTheRecordAndScreenOfBefore) {
  Open({"Ann Smith", "Bob Jones", "Cy Young"});
  session.Press(kKeyPgDn);  // form screen 2
  session.Press('B', kKeyDown, kKeyDown, kKeyEsc);
  EXPECT_EQ(session.Text(3, 2, 20), "TEST RECORDS  page 2");
  EXPECT_EQ(Status(), StatusLine("Sequential", 2, 1, 3, 3));
  session.Press(kKeyPgUp);
  EXPECT_EQ(session.Text(12, 5, 20), "Ann Smith           ");
  session.Press('Q');
}

TEST_F(BrowseTest, EmptyDatabaseReturnsAtOnce) {
  session.Start([] {
    StartServices();
    SeedTestDatabase({});
    DatabaseMenu(kTestDatabase);
  });
  const std::string form = session.Row(2);
  session.Press('B');
  EXPECT_EQ(session.Row(2), form);
  EXPECT_EQ(session.Text(2, 22, 9), "DATABASE:");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 0, 0, 0));
  session.Press('Q');
  EXPECT_TRUE(session.Ended());
}

TEST_F(BrowseTest, PagesScrollsAndJumpsToBothEnds) {
  Open(TwentyNames());
  session.Press('B');
  EXPECT_EQ(Row(4), TableRow("000001", "Person 01", true));
  EXPECT_EQ(Row(20), TableRow("000017", "Person 17"));
  // Down to the bottom row, then once more: the table scrolls up one line.
  for (int i = 0; i < 16; ++i) session.Press(kKeyDown);
  EXPECT_EQ(Row(20), TableRow("000017", "Person 17", true));
  session.Press(kKeyDown);
  EXPECT_EQ(Row(4), TableRow("000002", "Person 02"));
  EXPECT_EQ(Row(19), TableRow("000017", "Person 17"));
  EXPECT_EQ(Row(20), TableRow("000018", "Cy Smith", true));
  // Ctrl-End: the last record on the bottom row, the 16 before it above.
  session.Press(kKeyCtrlEnd);
  EXPECT_EQ(Row(4), TableRow("000004", "Person 04"));
  EXPECT_EQ(Row(20), TableRow("000020", "Person 20", true));
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 20, 20, 20));
  // PgUp moves 17 records back, scrolling the table with the arrow at the top.
  session.Press(kKeyPgUp);
  EXPECT_EQ(Row(4), TableRow("000003", "Person 03", true));
  EXPECT_EQ(Row(20), TableRow("000019", "Person 19"));
  // Ctrl-Home: the first 17 records, the arrow on the first.
  session.Press(kKeyCtrlHome);
  EXPECT_EQ(Row(4), TableRow("000001", "Person 01", true));
  EXPECT_EQ(Row(20), TableRow("000017", "Person 17"));
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 20, 20));
  // PgDn: 17 on, the arrow on the bottom row.
  session.Press(kKeyPgDn);
  EXPECT_EQ(Row(20), TableRow("000018", "Cy Smith", true));
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Text(12, 5, 20), "Cy Smith            ");
  session.Press('Q');
}

// Ctrl-End on either side of a full table, with Browse started on the
// second record: with fewer than 17 records it moves on from there, so the
// table keeps the second record on top; with 17 it starts again from the
// last record on the bottom row, which brings the first back to the top.
TEST(BrowseCtrlEnd, ShowsTheLastRecordUnderTheArrow) {
  for (int count : {1, 2, 16, 17}) {
    SCOPED_TRACE(std::to_string(count) + " records");
    TempDirectory dir;
    WriteTestDefinition();
    HeadlessSession session;
    std::vector<std::string> names = TwentyNames();
    names.resize(static_cast<std::size_t>(count));
    session.Start([names] {
      StartServices();
      SeedTestDatabase(Rows(names));
      DatabaseMenu(kTestDatabase);
    });
    session.Press(kKeyF6, 'B', kKeyCtrlEnd);
    const int first = count >= 2 && count < 17 ? 2 : 1;
    int row = 4;
    for (int i = first; i <= count; ++i, ++row) {
      const std::string number = (i < 10 ? "00000" : "0000") + std::to_string(i);
      EXPECT_EQ(session.Row(row), TableRow(number, names[i - 1], i == count)) << "row " << row;
    }
    for (; row <= 20; ++row) EXPECT_EQ(session.Row(row), Framed("")) << "row " << row;
    EXPECT_EQ(session.RowTrimmed(24), StatusLine("Sequential", 1, count, count, count));
    session.Press(kKeyEsc, 'Q');
  }
}

TEST_F(BrowseTest, ColumnsShiftLeftAndRightWithinTheFields) {
  Open({"Ann Smith"});
  session.Press('B', kKeyLeft);
  EXPECT_EQ(Row(3), kHeaders);
  session.Press(kKeyRight);
  EXPECT_EQ(Row(3), Framed("   Name                  Date        Time      Amount"));
  EXPECT_EQ(Row(4), Framed("==>Ann Smith             00/00/0000  00:00a      0.00"));
  session.Press(kKeyCtrlRight);
  EXPECT_EQ(Row(3), Framed("     Amount"));
  EXPECT_EQ(Row(4), Framed("==>    0.00"));
  session.Press(kKeyRight);
  EXPECT_EQ(Row(3), Framed("     Amount"));
  session.Press(kKeyCtrlLeft);
  EXPECT_EQ(Row(3), kHeaders);
  session.Press(kKeyEsc, 'Q');
}

TEST_F(BrowseTest, SearchesFindBothTextsInTheKeyFormsAndBeepAtTheEnd) {
  Open(TwentyNames());
  session.Press('B');
  // F5 and F6 with no primary text do nothing.
  int bells = session.Bells();
  session.Press(kKeyF6, kKeyF5);
  EXPECT_EQ(session.Bells(), bells);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 20, 20));

  // The primary search goes on the field of the leftmost column: Name. The
  // key form is last name first in capitals; the prompt raises the letters.
  session.Press(kKeyRight, kKeyF1);
  EXPECT_EQ(session.Text(1, 24, 30), " Primary Search for Name:     ");
  session.Type("smith");
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Row(25).substr(0, 36), " SEARCHES: Name=\"SMITH\"   Name=\"\"   ");
  EXPECT_EQ(session.Text(73, 25, 7), "NOMATCH");  // Person 01
  session.Press(kKeyF6);
  EXPECT_EQ(Row(8), Framed("==>Ann Smith             00/00/0000  00:00a      0.00"));
  EXPECT_EQ(session.Text(73, 25, 7), "  MATCH");
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 5, 20, 20));
  session.Press(kKeyF6);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 12, 20, 20));  // SMITHERS BOB

  // A secondary text narrows it down: Smith and a first name with a Y.
  session.Press(kKeyF2);
  EXPECT_EQ(session.Text(1, 24, 30), " Secondary Search for Name:   ");
  session.Type("Y");
  session.Press(kKeyEnter);
  session.Press(kKeyF6);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 18, 20, 20));
  bells = session.Bells();
  session.Press(kKeyF5);  // none before it: runs to the first record and beeps
  EXPECT_EQ(session.Bells(), bells + 1);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 1, 20, 20));
  EXPECT_EQ(Row(4), Framed("==>Person 01             00/00/0000  00:00a      0.00"));

  // A text no record holds runs to the end of the database and beeps.
  session.Press(kKeyF1);
  session.Type("ZZZ");
  session.Press(kKeyDel, kKeyDel, kKeyEnter);  // "ZZZTH" loses its "TH"
  EXPECT_EQ(session.Row(25).substr(0, 21), " SEARCHES: Name=\"ZZZ\"");
  bells = session.Bells();
  session.Press(kKeyF6);
  EXPECT_EQ(session.Bells(), bells + 1);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 20, 20, 20));
  EXPECT_EQ(Row(20), Framed("==>Person 20             00/00/0000  00:00a      0.00"));
  session.Press(kKeyEsc, 'Q');
}

// A search text with letters beyond ASCII: the prompt raises ü to Ü, and
// the key form (whose capitals are A-Z only) is read in capitals of every
// pair the set holds, so "mü" finds Müller and not Mulder.
TEST_F(BrowseTest, SearchesMatchLettersBeyondAsciiInEitherCase) {
  Open({"Jos\x82 Mulder", "Ann Smith", "Zo\x89 M\x81ller", "Cy Young"});
  session.Press('B', kKeyRight, kKeyF1);
  session.Type("mü");
  session.Press(kKeyEnter);
  EXPECT_EQ(session.Row(25).rfind(" SEARCHES: Name=\"MÜ\"   ", 0), 0u);
  session.Press(kKeyF6);
  EXPECT_EQ(Status(), StatusLine("Sequential", 1, 3, 4, 4));
  EXPECT_NE(Row(6).find("==>Zoë Müller"), std::string::npos) << session.Screen();
  const int bells = session.Bells();
  session.Press(kKeyF6);  // no other: runs to the end and beeps
  EXPECT_EQ(session.Bells(), bells + 1);
  session.Press(kKeyEsc, 'Q');
}

TEST_F(BrowseTest, FollowsTheCurrentOrder) {
  Open({"Cy Young", "Ann Smith", "Bob Jones"});
  session.Press('O', 'K', kKeyRight, kKeyEnter);  // name order, on its first record
  session.Press('B');
  EXPECT_EQ(Row(4), TableRow("000003", "Bob Jones", true));
  EXPECT_EQ(Row(5), TableRow("000002", "Ann Smith"));
  EXPECT_EQ(Row(6), TableRow("000001", "Cy Young"));
  session.Press(kKeyDown, kKeyEnter);
  EXPECT_EQ(session.Text(12, 5, 20), "Ann Smith           ");
  EXPECT_EQ(Status(), StatusLine("Name      ", 1, 2, 3, 3));
  // The key position came along: the next record in name order is Young.
  session.Press(kKeyF6);
  EXPECT_EQ(session.Text(12, 5, 20), "Cy Young            ");
  session.Press('Q');
}

// The record picker of other subsystems: positioned by the caller, no
// repainting at the end.
TEST_F(BrowseTest, PickerLeavesTheChosenRecordCurrentAndTheTableOnScreen) {
  bool picked = true;
  std::int32_t afterEsc = -1;
  std::int32_t afterEnter = -1;
  std::string nameAfterEnter;
  session.Start([&] {
    StartServices();
    SeedTestDatabase(Rows({"Ann Smith", "Bob Jones", "Cy Young", "Dee Dee"}));
    db::LoadDefinition(kTestBase, false);
    db::OpenDatabase();
    GoToRecord(2, false);
    picked = Browse(false);
    afterEsc = db::Loaded.CurrentRecordNumber;
    GoToRecord(3, false);
    if (Browse(false)) {
      afterEnter = db::Loaded.CurrentRecordNumber;
      nameAfterEnter = db::LoadPString(db::Loaded.CurrentRecord + kNameOffset, 20);
    }
    db::CloseDatabase();
  });
  EXPECT_EQ(Row(4), TableRow("000002", "Bob Jones", true));
  session.Press(kKeyDown, kKeyEsc);
  EXPECT_EQ(Row(4), TableRow("000003", "Cy Young", true));  // the next one started at 3
  session.Press(kKeyDown, kKeyEnter);
  EXPECT_TRUE(session.Ended());
  EXPECT_FALSE(picked);
  EXPECT_EQ(afterEsc, 2);
  EXPECT_EQ(afterEnter, 4);
  EXPECT_EQ(nameAfterEnter, "Dee Dee             ");
  // Nothing was repainted: the table is still there.
  EXPECT_EQ(Row(3), kHeaders);
  EXPECT_EQ(session.Text(2, 23, 2), "F2");
}

}  // namespace
}  // namespace koru::workbench
