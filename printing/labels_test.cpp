#include "printing/labels.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "dbengine/catalogue.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/layouts.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "printing/printing_test_support.h"
#include "printing/record_reports.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "workbench/navigation.h"
#include "workbench/store_record.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::printing {
namespace {

namespace db = koru::dbengine;
using N = db::NameRecord;
using platform::HeadlessSession;
using platform::TempDirectory;

// Cuts as well as fills, since resize does both: "Oslo" at width 20 gets 16 blanks, and a text
// longer than width loses its end.
std::string Pad(const std::string& text, std::size_t width) {
  std::string padded = text;
  padded.resize(width, ' ');
  return padded;
}

// Stores the text at full width, blanks included. A city therefore arrives as 20 characters, and
// its trailing blanks have to go before ", IL" can follow it.
void PutText(std::uint8_t* record, int offset, int width, const std::string& text) {
  db::StorePString(record + offset, Pad(text, static_cast<std::size_t>(width)), width);
}

// Needs a TempDirectory first, because the definition is copied to, and the database created in,
// the current directory. A failed ASSERT here leaves just this helper; the calling test goes on.
void OpenPhonebook() {
  workbench::testing::StartServices();
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  ASSERT_TRUE(db::LoadDefinition("KORUPHON", false));
  ASSERT_TRUE(db::CreateDatabase());
  ASSERT_TRUE(db::OpenDatabase());
  workbench::ShowScreen(1);
}

void AddName(const std::string& name, const std::string& city, const std::string& zip) {
  std::memcpy(db::Loaded.CurrentRecord, db::Loaded.BlankRecord, db::kRecordBufferBytes);
  PutText(db::Loaded.CurrentRecord, N::kName, 30, name);
  PutText(db::Loaded.CurrentRecord, N::kAddress1, 30, "1 " + name + " Road");
  PutText(db::Loaded.CurrentRecord, N::kCity, 20, city);
  PutText(db::Loaded.CurrentRecord, N::kState, 2, "IL");
  PutText(db::Loaded.CurrentRecord, N::kZip, 10, zip);
  workbench::StoreRecord(true, false);
}

// The six printed lines of a label.
std::string Label(const LabelLines& lines) {
  std::string text;
  for (const PString& line : lines) text += line + "\r\n";
  return text + "\r\n";
}

// The empty fourth line is deliberate test data: the envelope has to print it as 30 blanks instead
// of closing up the address.
void SetReturnAddress() {
  const char* lines[] = {"Pat Jones", "9 Hill Road", "Salem, OR", "", "USA"};
  for (int n = 1; n <= 5; ++n) {
    screen::SetAddressLine(screen::Settings, n, Pad(lines[n - 1], 30));
  }
}

// The envelope of lines with the return address of SetReturnAddress.
std::string Envelope(const LabelLines& lines) {
  // The reset sequence is written as two literals because E is a hexadecimal digit and would
  // otherwise be read as part of the \x1B escape.
  std::string text =
      "\x1B"
      "E"
      "\x1B&l1O"
      "\x1B&l2h81A"
      "\x1B(s17H";
  text += Pad("Pat Jones", 30) + "\r\n" + Pad("9 Hill Road", 30) + "\r\n" + Pad("Salem, OR", 30) +
          "\r\n";
  // The first line end after USA closes that line; the others are empty lines that move the
  // address down.
  text += std::string(30, ' ') + "\r\n" + Pad("USA", 30) + "\r\n\r\n\r\n\r\n\r\n" + "\x1B(s10H";
  // The address lines are taken as passed, without padding, so a caller expecting 30-column lines
  // has to pad them itself.
  for (const PString& line : lines) text += std::string(35, ' ') + line + "\r\n";
  return text +
         "\x1B"
         "E";
}

using Labels = PrintingTest;

TEST_F(Labels, LinesOfAPhonebookRecord) {
  std::uint8_t record[N::kLength] = {};
  PutText(record, N::kName, 30, "Ann Smith");
  PutText(record, N::kAddress1, 30, "12 Elm Street");
  PutText(record, N::kAddress2, 30, "");
  PutText(record, N::kCity, 20, "Oslo");  // 4 letters and 16 blanks
  PutText(record, N::kState, 2, "IL");
  PutText(record, N::kZip, 10, "62704-1234");
  const LabelLines lines = LabelLinesOf(record);
  EXPECT_EQ(lines[0], Pad("Ann Smith", 30));
  EXPECT_EQ(lines[1], Pad("12 Elm Street", 30));
  EXPECT_EQ(lines[2], std::string(30, ' '));
  // "Oslo" without its blanks, the comma and blank, and the state make 4 + 2 + 2 = 8 characters,
  // which leaves 22 blanks up to 30.
  EXPECT_EQ(lines[3], "Oslo, IL" + std::string(22, ' '));
  EXPECT_EQ(lines[4], std::string(20, ' ') + "62704-1234");
  // A full city is cut at 30 with its state.
  PutText(record, N::kCity, 20, "Abcdefghijklmnopqrst");
  PutText(record, N::kState, 2, "WA");
  // Here 20 + 2 + 2 = 24 characters are used, so six blanks fill the line.
  EXPECT_EQ(LabelLinesOf(record)[3], "Abcdefghijklmnopqrst, WA      ");
}

TEST_F(Labels, EnvelopeOnALaserPrinterByteForByte) {
  TempDirectory dir;
  HeadlessSession s;
  screen::Settings.DefPrt = 2;
  SetReturnAddress();
  const LabelLines lines = {"Ann Smith", "12 Elm Street", "", "Oslo, IL", "62704"};
  EXPECT_TRUE(PrintEnvelope(lines));
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), Envelope(lines));
}

TEST_F(Labels, EnvelopeRefusedOnOtherPrinters) {
  for (int defPrt : {1, 3}) {
    TempDirectory dir;
    HeadlessSession s;
    screen::Settings.DefPrt = static_cast<std::uint8_t>(defPrt);
    s.Start([] { EXPECT_FALSE(PrintEnvelope(LabelLines{"a", "b", "c", "d", "e"})); });
    EXPECT_EQ(
        s.Row(24),
        ScreenRow(" Envelope print only works for laser printer (see Setup) (press any key)"));
    s.Press(' ');
    EXPECT_TRUE(s.Ended());
    s.Finish();
    // No file at all shows that the refusal comes before the printer is opened, not merely before
    // the first byte.
    EXPECT_FALSE(platform::PathExists("LPT1.PRN"));
  }
}

TEST_F(Labels, LabelsOfAllNamesInOrderOrOfTheCurrentName) {
  TempDirectory dir;
  HeadlessSession s;
  s.Start([] {
    OpenPhonebook();
    AddName("Zed Young", "Oslo", "11111");
    AddName("Amy Adams", "Rome", "22222");
    db::Loaded.OrderField = 1;  // by name
    LabelOptions();             // All Names
    LabelOptions();             // Current Name: the last printed
    LabelOptions();             // Esc
    db::CloseDatabase();
  });
  EXPECT_EQ(s.Text(50, 16, 1), "┌");
  EXPECT_NE(s.Row(17).find("LABEL OPTIONS"), std::string::npos);
  s.Press(kKeyEnter);
  s.Press(kKeyDown, kKeyEnter);
  s.Press(kKeyEsc);
  EXPECT_TRUE(s.Ended());
  s.Finish();
  // "Amy Adams" sorts before "Zed Young" by last name.
  const LabelLines amy = {Pad("Amy Adams", 30), Pad("1 Amy Adams Road", 30), std::string(30, ' '),
                          Pad("Rome, IL", 30), std::string(20, ' ') + Pad("22222", 10)};
  const LabelLines zed = {Pad("Zed Young", 30), Pad("1 Zed Young Road", 30), std::string(30, ' '),
                          Pad("Oslo, IL", 30), std::string(20, ' ') + Pad("11111", 10)};
  EXPECT_EQ(ReadPrinted("LPT1.PRN"), Label(amy) + Label(zed) + Label(zed));
}

TEST_F(Labels, EnvelopesAndLabelsOnPagesOfTheirOwnSize) {
  TempDirectory dir;
  HeadlessSession s;
  screen::Settings.DefPrt = 2;
  SetReturnAddress();
  ASSERT_TRUE(std::filesystem::create_directory("prints"));
  setenv("KORU_LPT1", "pdf:prints", 1);
  EXPECT_TRUE(PrintEnvelope({"Ann Smith", "12 Elm Street", "", "Oslo, IL", "62704"}));
  platform::PrinterCloseAll();  // the job ends
  std::string pdf;
  for (const auto& entry : std::filesystem::directory_iterator("prints")) pdf = entry.path();
  ASSERT_FALSE(pdf.empty());
  if (system("command -v pdftotext >/dev/null") == 0) {
    const std::string info = platform::testing::CommandOutput("pdfinfo " + pdf);
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("size:       684 x 297 pts"), std::string::npos)
        << info;  // No. 10, landscape
    const std::string text = platform::testing::CommandOutput("pdftotext -layout " + pdf + " -");
    EXPECT_NE(text.find("Pat Jones"), std::string::npos) << text;
    EXPECT_NE(text.find("Ann Smith"), std::string::npos) << text;
  }
  // A run of labels: one label a page, whatever the printer type.
  setenv("KORU_LPT1", "text:labels.txt", 1);
  s.Start([] {
    OpenPhonebook();
    AddName("Zed Young", "Oslo", "11111");
    AddName("Amy Adams", "Rome", "22222");
    LabelOptions();  // All Names
    db::CloseDatabase();
  });
  s.Press(kKeyEnter);
  s.Finish();
  platform::PrinterCloseAll();
  EXPECT_EQ(ReadWholeText("labels.txt"),
            "Zed Young\n1 Zed Young Road\n\nOslo, IL\n                    11111\n\f"
            "Amy Adams\n1 Amy Adams Road\n\nRome, IL\n                    22222\n");
}

TEST_F(Labels, AllNamesOfAnEmptyPhonebookTouchesNoPrinter) {
  TempDirectory dir;
  // The directory does not exist, so an attempt to open the label port would stop at a message
  // waiting for a key and the session would not have ended.
  setenv("KORU_LPT1", "NODIR/labels", 1);
  HeadlessSession s;
  s.Start([] {
    OpenPhonebook();
    LabelOptions();
    db::CloseDatabase();
  });
  s.Press(kKeyEnter);
  EXPECT_TRUE(s.Ended());  // no "Printer not ready" waits for a key
}

TEST_F(Labels, EnvelopeAddressFromTheNameListReports) {
  TempDirectory dir;
  HeadlessSession s;
  s.Start([] {
    OpenPhonebook();
    screen::Settings.DefPrt = 2;
    SetReturnAddress();
    AddName("Ann Smith", "Oslo", "62704");
    ReportMenu(db::kPhonebookDatabase);
    db::CloseDatabase();
  });
  s.Press(kKeyDown, kKeyDown, kKeyEnter);  // Envelope Address
  EXPECT_TRUE(s.Ended());
  s.Finish();
  EXPECT_EQ(ReadPrinted("LPT1.PRN"),
            Envelope({Pad("Ann Smith", 30), Pad("1 Ann Smith Road", 30), std::string(30, ' '),
                      Pad("Oslo, IL", 30), std::string(20, ' ') + Pad("62704", 10)}));
}

// ---------------------------------------------------------------------------
// GENERIC LABEL PRINTER
// ---------------------------------------------------------------------------

class GenericLabels : public PrintingTest {
 protected:
  void SetUp() override {
    PrintingTest::SetUp();
    session.Start([] {
      workbench::testing::StartServices();
      screen::ScreenImage image{};
      screen::Display.PopupImage = &image;
      screen::FastWrite(std::string(80, '.'), 12, 1, 0x07);
      GenericLabelPrinter();
      screen::Display.PopupImage = nullptr;
    });
  }
  TempDirectory dir;
  HeadlessSession session;
};

TEST_F(GenericLabels, WindowAndItsFiveLines) {
  const HeadlessSession& s = session;
  EXPECT_EQ(s.Text(23, 8, 36), "╔══════════════════════════════════╗");
  EXPECT_EQ(s.Text(23, 9, 36), "║      GENERIC LABEL PRINTER       ║");
  // The field editor marks the line being edited with a "*" left of it.
  EXPECT_EQ(s.Text(23, 10, 36), "║ *" + Pad("", 32) + "║");
  for (int row = 11; row <= 15; ++row) EXPECT_EQ(s.Text(23, row, 36), "║" + Pad("", 34) + "║");
  EXPECT_EQ(s.Text(23, 16, 36), "║  [F3]=Envelope [F4]=Label [Esc]  ║");
  EXPECT_EQ(s.Text(23, 17, 36), "╚══════════════════════════════════╝");
  EXPECT_EQ(s.Attr(23, 8), screen::Settings.NormC);
  EXPECT_EQ(s.Attr(26, 16), screen::Settings.LowC);   // [
  EXPECT_EQ(s.Attr(27, 16), screen::Settings.NormC);  // F3
  EXPECT_EQ(s.Attr(29, 16), screen::Settings.LowC);   // ]=Envelope
  // Columns 26 to 55 are the 30 characters of an address line; rows 10 to 14 are the five lines,
  // and row 15 below them is plain window.
  for (int row = 10; row <= 14; ++row) {
    EXPECT_EQ(s.Attr(26, row), screen::Settings.InvC) << row;
    EXPECT_EQ(s.Attr(55, row), screen::Settings.InvC) << row;
  }
  EXPECT_EQ(s.Attr(26, 15), screen::Settings.NormC);
}

TEST_F(GenericLabels, TypedLinesPrintAsLabelsBlankOnesToo) {
  session.Press(kKeyF4);  // all blank: six blank lines
  session.Type("Ann Smith");
  session.Press(kKeyDown);
  session.Type("12 Elm Street");
  session.Press(kKeyEnter, kKeyUp, kKeyUp);
  session.Type("Dr ");  // back on line 1, in insert mode
  session.Press(kKeyF4);
  EXPECT_EQ(session.Text(26, 10, 30), Pad("Dr Ann Smith", 30));
  // F3 on an IBM printer only tells; the lines stay for another try.
  session.Press(kKeyF3);
  EXPECT_EQ(session.Row(24),
            ScreenRow(" Envelope print only works for laser printer (see Setup) (press any key)"));
  session.Press(' ', kKeyEsc);
  EXPECT_TRUE(session.Ended());
  EXPECT_EQ(session.Row(12), std::string(80, '.'));  // the screen under the window is back
  session.Finish();
  const std::string blank(30, ' ');
  EXPECT_EQ(ReadPrinted("LPT1.PRN"),
            Label({blank, blank, blank, blank, blank}) +
                Label({Pad("Dr Ann Smith", 30), Pad("12 Elm Street", 30), blank, blank, blank}));
}

// Letters beyond ASCII are typed into the lines and printed as their code
// page 437 bytes; a character the set lacks beeps and leaves no trace.
TEST_F(GenericLabels, LettersBeyondAsciiPrintAsTheirBytes) {
  const int bells = session.Bells();
  session.Type("Zoë Müller €");
  EXPECT_EQ(session.Bells(), bells + 1);
  session.Press(kKeyF4, kKeyEsc);
  EXPECT_TRUE(session.Ended());
  session.Finish();
  const std::string blank(30, ' ');
  EXPECT_EQ(ReadWholeText("LPT1.PRN"),
            Label({Pad("Zo\x89 M\x81ller", 30), blank, blank, blank, blank}));
}

}  // namespace
}  // namespace koru::printing
