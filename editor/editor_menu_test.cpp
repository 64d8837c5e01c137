#include "editor/editor_menu.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/layouts.h"
#include "dbengine/record_file.h"
#include "editor/kernel/kernel.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/system.h"
#include "platform/test_support.h"
#include "screen/settings.h"
#include "workbench/workbench_test_fixture.h"

namespace koru::editor {

using ::koru::platform::testing::ReadWholeText;
namespace {

using platform::HeadlessSession;
using platform::TempDirectory;

// The stream is a temporary, so the file is flushed and closed when the statement ends and is
// complete before the next one runs. Binary mode keeps CR LF and ^Z exactly as given.
void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// One phonebook entry: name, address 1, address 2, city, state, zip.
struct Person {
  std::string name, address1, address2, city, state, zip;
};

// Creates the phonebook (KORUPHON) with people in it, on the program thread.
void SeedPhonebook(const std::vector<Person>& people) {
  namespace db = dbengine;
  using R = db::NameRecord;
  ASSERT_TRUE(db::LoadDefinition("KORUPHON", false));
  ASSERT_TRUE(db::CreateDatabase());
  ASSERT_TRUE(db::OpenDatabase());
  for (const Person& p : people) {
    std::uint8_t* record = db::Loaded.CurrentRecord;
    std::memcpy(record, db::Loaded.BlankRecord, db::kRecordBufferBytes);
    auto put = [&](int offset, const std::string& text, int length) {
      std::string padded = text;
      padded.resize(static_cast<std::size_t>(length), ' ');
      db::StorePString(record + offset, padded, length);
    };
    put(R::kName, p.name, R::kNameLen);
    put(R::kAddress1, p.address1, R::kAddressLen);
    put(R::kAddress2, p.address2, R::kAddressLen);
    put(R::kCity, p.city, R::kCityLen);
    put(R::kState, p.state, R::kStateLen);
    put(R::kZip, p.zip, R::kZipLen);
    std::int32_t n = 0;
    db::AddRecord(db::Loaded.DataFile, n, record);
    for (int f = 1; f <= db::Loaded.FieldCount; ++f) {
      const db::FieldDef& field = db::Loaded.FieldList[f];
      if (field.KeyKind == db::kNotKey) continue;
      PString key = db::BuildKey(record + field.Offset, field);
      db::InsertKey(db::Loaded.KeyFiles[f], n, key);
    }
  }
  db::CloseDatabase();
}

class EditorMenuTest : public ::testing::Test {
 protected:
  // Starts the editor from the main menu's point of view, after setup runs
  // on the program thread.
  void Start(const std::function<void()>& setup = nullptr) {
    session = std::make_unique<HeadlessSession>([this, setup] {
      workbench::testing::StartServices();
      if (setup) setup();
      EditorMenu();
      returned = true;
    });
  }
  std::string WindowRow(int r) const {  // text row r of the editor window
    std::string row = session->Text(2, 3 + r, 78);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  }
  std::string Status() const { return WindowRow(0); }
  // Row 24 without its leading blank.
  std::string Message() const {
    const std::string row = session->RowTrimmed(24);
    return row.empty() ? row : row.substr(1);
  }

  // Declared before session and therefore destroyed after it: the directory stays in place until
  // the session is gone.
  TempDirectory dir;
  std::unique_ptr<HeadlessSession> session;
  bool returned = false;
};

// ---- Start-up and leaving ----

TEST_F(EditorMenuTest, StartsWithAFramedEmptyTextAndTheFunctionKeyLines) {
  Start();
  EXPECT_EQ(
      session->Row(2), "╔" + [] {
        // The frame character takes several bytes in UTF-8, so it is appended 78 times as a
        // string; the std::string constructor that repeats a single char cannot build this row.
        std::string s;
        for (int i = 0; i < 78; ++i) s += "═";
        return s;
      }() + "╗");
  // The status text is 37 characters long, and 41 blanks fill up the window's 78 columns.
  EXPECT_EQ(session->RowTrimmed(3),
            "║      Line 1    Col 1   Insert Indent" + std::string(41, ' ') + "║");
  EXPECT_EQ(session->Row(22),
            " F1=Date   F3=Lookup     F5=Find      F7=Ins Line    F9 =Print       Alt-H=Help ");
  EXPECT_EQ(session->Row(23),
            " F2=Save   F4=New File   F6=Replace   F8=Del Line    F10=Save/done   Alt-X=Exit ");
  const auto& st = screen::Settings;
  EXPECT_EQ(session->Attr(2, 22), st.NormC);   // F1
  EXPECT_EQ(session->Attr(4, 22), st.LowC);    // =Date
  EXPECT_EQ(session->Attr(70, 23), st.NormC);  // Alt-X
  EXPECT_EQ(session->Attr(2, 4), st.LowC);     // the text
  EXPECT_EQ(session->CursorShape(), screen::kCursorUnderline);
  EXPECT_EQ(session->CursorPosition(), std::make_pair(2, 4));
  EXPECT_EQ(Editor.EditBufferSize, kFullBufferSize);
  // The kernel keeps 2890 bytes of the buffer for itself: 65504 - 2890 = 62614.
  EXPECT_EQ(Editor.EditControl.capacity, 62614u);
  session->Press(CtrlKey('K'), 'q');  // unmodified: leaves at once
  EXPECT_TRUE(returned);
  EXPECT_EQ(session->CursorShape(), screen::kCursorHidden);
}

TEST_F(EditorMenuTest, BufferFollowsFreeMemory) {
  // The expected buffer is the free block less 8192, capped at 65504: 73696 gives 65504 and 73695
  // gives 65503. The smallest buffer that starts is 8192; with 16383 free the rest is 8191, and
  // the editor refuses.
  struct Case {
    std::size_t free;
    std::size_t buffer;  // 0: the editor does not start
  } const cases[] = {{73696, 65504}, {73695, 65503}, {20000, 11808}, {16384, 8192}, {16383, 0}};
  for (const Case& c : cases) {
    returned = false;
    platform::SetLargestFreeBlockForTest(c.free);
    Start();
    if (c.buffer == 0) {
      EXPECT_EQ(Message(), "Insufficient memory for editor.... (press any key)");
      session->Press(' ');
      EXPECT_TRUE(returned);
    } else {
      EXPECT_EQ(Editor.EditBufferSize, c.buffer) << c.free;
      EXPECT_EQ(Editor.EditControl.capacity, c.buffer - 2890) << c.free;
      session->Press(kKeyAltX);
      EXPECT_TRUE(returned);
    }
    // Start assigns a new session, which would be built before the old one is destroyed. Resetting
    // here keeps two sessions from existing at the same time.
    session.reset();
  }
}

TEST_F(EditorMenuTest, SavingAnUnnamedTextAsksForAName) {
  Start();
  session->Type("Hello");
  session->Press(kKeyF10);
  EXPECT_EQ(Message(), "File has no name, use  ^K W  to write to a file (press any key)");
  session->Press(' ');
  // Without a name nothing could be saved, so the editor has to be still running with its text.
  EXPECT_FALSE(returned);
  session->Press(CtrlKey('K'), 'd');  // the same
  EXPECT_EQ(Message(), "File has no name, use  ^K W  to write to a file (press any key)");
  session->Press(' ');
  EXPECT_EQ(WindowRow(1), "Hello");
  // Modified: ^K Q asks, No goes on editing, Yes leaves.
  session->Press(CtrlKey('K'), 'q');
  EXPECT_EQ(Message(), "Abandon changes? (Y/N)");
  session->Press('n');
  EXPECT_FALSE(returned);
  session->Type("!");
  EXPECT_EQ(WindowRow(1), "Hello!");
  session->Press(kKeyAltX, 'y');
  EXPECT_TRUE(returned);
}

// ---- Files ----

TEST_F(EditorMenuTest, DatabaseFilesAreNotOfferedForEditing) {
  // The names cover both sides of the rule: K followed by a digit is hidden, as K01, K2A and the
  // lower-case k12 show, while KEY, K followed by a letter, is listed.
  for (const char* name :
       {"KORUACCT.DB", "KORUACCT.K01", "KORUACCT.K2A", "KORUACCT.DBD", "KORUACCT.JNL", "x.k12"}) {
    // The length is passed because the bytes contain zeros; taken as a plain C string the text
    // would end after the fourth byte.
    WriteFile(name, std::string("\xff\xff\xff\xff\0\0", 6));
  }
  WriteFile("KORUACCT.TXT", "a letter");
  WriteFile("KORUACCT.KEY", "not a key file");
  Start();
  session->Press(kKeyF4, kKeyEnter);  // every file: only the letter
  EXPECT_NE(session->Screen().find("KORUACCT.TXT"), std::string::npos);
  EXPECT_NE(session->Screen().find("KORUACCT.KEY"), std::string::npos);
  // The shortened name covers the DB and the DBD file in one check.
  EXPECT_EQ(session->Screen().find("KORUACCT.D"), std::string::npos) << session->Screen();
  EXPECT_EQ(session->Screen().find("KORUACCT.K01"), std::string::npos);
  EXPECT_EQ(session->Screen().find("KORUACCT.K2A"), std::string::npos);
  EXPECT_EQ(session->Screen().find("KORUACCT.J"), std::string::npos);
  EXPECT_EQ(session->Screen().find("x.k12"), std::string::npos);
  session->Press(kKeyEsc, kKeyF4);
  // Three deletions empty the offered mask *.* before the full name is typed.
  for (int i = 0; i < 3; ++i) session->Press(kKeyDel);
  session->Type("KORUACCT.DB");
  session->Press(kKeyEnter);
  // Typing a database file's full name does not bring it up either.
  EXPECT_EQ(Message(), "No matching files found (press any key)");
  session->Press(' ', kKeyF2);  // nothing was loaded: no name to save under
  EXPECT_EQ(ReadWholeText("KORUACCT.DB"), std::string("\xff\xff\xff\xff\0\0", 6));
  session->Press(' ', kKeyAltX, 'y');
}

TEST_F(EditorMenuTest, NewFileLoadsThePickedFileAndSaveWritesIt) {
  // The closing ^Z does not become part of the loaded text, and saving writes a new one after the
  // changed text.
  WriteFile("NOTE.TXT", "A note\r\nsecond line\x1a");
  WriteFile("OTHER.DOC", "x");
  WriteFile("A B.TXT", "a name that cannot be typed is not offered");
  Start();
  session->Press(kKeyF4);
  EXPECT_EQ(session->Text(23, 12, 30), "│ Directory match: *.*        ");
  const int bells = session->Bells();
  session->Press('*');  // cannot be typed
  EXPECT_EQ(session->Bells(), bells + 1);
  session->Type("n");  // typed over the first character, in capitals
  EXPECT_EQ(session->Text(42, 12, 12), "N.*         ");
  session->Press(kKeyEnter);
  EXPECT_EQ(Message(), "No matching files found (press any key)");
  session->Press(' ', kKeyF4);
  // The mask answered last is offered; an empty answer means *.*.
  EXPECT_EQ(session->Text(42, 12, 12), "N.*         ");
  session->Press(kKeyDel, kKeyDel, kKeyDel, kKeyEnter);
  EXPECT_NE(session->Screen().find("Directory: *.*"), std::string::npos);
  EXPECT_NE(session->Screen().find("NOTE.TXT"), std::string::npos);
  EXPECT_EQ(session->Screen().find("A B.TXT"), std::string::npos);
  session->Press(kKeyEnter);  // the first name: NOTE.TXT
  EXPECT_EQ(Editor.EditFileName, "NOTE.TXT");
  // The name starts at window column 42, counted from 0, where the kernel's status line places it.
  EXPECT_EQ(Status(), "      Line 1    Col 1   Insert Indent     C:NOTE.TXT");
  EXPECT_EQ(WindowRow(1), "A note");
  EXPECT_EQ(WindowRow(2), "second line");
  session->Type("My ");
  session->Press(kKeyF2);
  EXPECT_EQ(ReadWholeText("NOTE.TXT"), "My A note\r\nsecond line\x1a");
  session->Press(kKeyF10);
  EXPECT_TRUE(returned);
}

// Two editors on one letter: the one that saves second is asked before it
// overwrites what the other saved since it loaded the letter.
TEST_F(EditorMenuTest, TheSecondOfTwoSavesAsksBeforeOverwriting) {
  WriteFile("NOTE.TXT", "A note\x1a");
  Start();
  session->Press(kKeyF4, kKeyEnter, kKeyEnter);
  ASSERT_EQ(Editor.EditFileName, "NOTE.TXT");
  // The other editor, in a process of its own, loads the letter and saves
  // its change.
  const pid_t other = ::fork();
  if (other == 0) {
    EditControl ec;
    if (EditInit(ec, 20000, 2, 79, 3, 20, false, 0, "", nullptr, nullptr, nullptr) != 0 ||
        EditLoad(ec, "NOTE.TXT") != 0) {
      ::_exit(1);
    }
    ec.text = "B's note";
    ::_exit(EditSave(ec));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  session->Type("My ");
  session->Press(kKeyF2);
  EXPECT_EQ(Message(), "File NOTE.TXT has changed on disk. Overwrite it? (Y/N)");
  session->Press('n');
  EXPECT_EQ(ReadWholeText("NOTE.TXT"), "B's note\x1a");
  EXPECT_EQ(Editor.EditControl.text, "My A note");
  EXPECT_TRUE(EditModified(Editor.EditControl));
  session->Press(kKeyF10);  // asked again; the editor stays until saved
  EXPECT_EQ(Message(), "File NOTE.TXT has changed on disk. Overwrite it? (Y/N)");
  session->Press('y');
  EXPECT_TRUE(returned);
  EXPECT_EQ(ReadWholeText("NOTE.TXT"), "My A note\x1a");
}

TEST_F(EditorMenuTest, NewFileTooLargeKeepsTheTextAsItWas) {
  // One byte over the capacity of 62614. The kernel accepts a file of this length when its last
  // byte is ^Z; here that byte is a b, so the load is refused.
  WriteFile("BIG.TXT", std::string(62615, 'b'));
  WriteFile("MINE.TXT", "mine");
  Start();
  session->Press(kKeyF4, kKeyEnter);
  session->Press(kKeyRight, kKeyEnter);  // MINE.TXT
  ASSERT_EQ(Editor.EditFileName, "MINE.TXT");
  // Ctrl-End goes to the end of the text, so the typed words are appended to it.
  session->Press(kKeyCtrlEnd);
  session->Type(" unsaved");
  session->Press(kKeyF4, 'n', kKeyEnter, kKeyEnter);  // don't save; BIG.TXT
  EXPECT_EQ(Message(), "File too large for editor (press any key)");
  session->Press(' ');
  EXPECT_EQ(Editor.EditFileName, "MINE.TXT");
  // A refused load has to leave the old text, its name and its modified state alone, or the
  // unsaved words would be lost.
  EXPECT_EQ(Editor.EditControl.text, "mine unsaved");
  EXPECT_TRUE(EditModified(Editor.EditControl));
  EXPECT_EQ(WindowRow(1), "mine unsaved");
  EXPECT_EQ(ReadWholeText("MINE.TXT"), "mine");
  session->Press(kKeyF10);
  EXPECT_EQ(ReadWholeText("MINE.TXT"), "mine unsaved\x1a");
}

// ---- Date and name insertion ----

TEST_F(EditorMenuTest, DateGoesWhereTheCursorStands) {
  Start();
  session->Type("Paid on ");
  session->Press(kKeyF1);
  EXPECT_EQ(WindowRow(1), "Paid on 03/15/2024");
  session->Press(kKeyEnter);
  session->Type("abc");
  for (int i = 0; i < 5; ++i) session->Press(kKeyRight);
  session->Press(kKeyF1);
  EXPECT_EQ(WindowRow(2), "abc     03/15/2024");
  // The three letters and five steps right put the cursor at column 9. The ten characters of the
  // date take it to column 19, which is screen column 20 because column 1 is shown at 2.
  EXPECT_EQ(session->CursorPosition(), std::make_pair(2 + 18, 5));
  // Home goes to the top line but keeps the column, so Ctrl-Left is needed to reach column 1.
  session->Press(kKeyHome, kKeyCtrlLeft, kKeyF1);  // the middle of a line
  EXPECT_EQ(WindowRow(1), "03/15/2024Paid on 03/15/2024");
  session->Press(kKeyAltX, 'y');
}

TEST_F(EditorMenuTest, NameAndAddressFromThePhonebook) {
  // The definition must be in place before Start, since SeedPhonebook loads it by name during
  // setup.
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  Start([] {
    SeedPhonebook({{"Ann Smith", "", "PO Box 7", "Springfield", "IL", "62701"},
                   {"Bob Young", "1 Main St", "", "", "", ""}});
  });
  session->Type("To:");
  session->Press(kKeyEnter);
  session->Type("    ");
  session->Press(kKeyF3);
  EXPECT_NE(session->Screen().find("Ann Smith"), std::string::npos);
  session->Press(kKeyEnter);  // the first: Ann Smith
  EXPECT_EQ(WindowRow(1), "To:");
  EXPECT_EQ(WindowRow(2), "    Ann Smith");
  // Ann's first address is empty, and it leaves no blank row between the name and the second
  // address.
  EXPECT_EQ(WindowRow(3), "    PO Box 7");
  EXPECT_EQ(WindowRow(4), "    Springfield, IL  62701");
  EXPECT_EQ(WindowRow(5), "");
  EXPECT_EQ(session->Row(22).substr(0, 11), " F1=Date   ");  // the screen is back
  // City, state and zip all empty: no last line and no last CR.
  session->Press(kKeyF3, kKeyDown, kKeyEnter);
  // The line under the address was auto-indented, so the name starts there.
  EXPECT_EQ(WindowRow(5), "    Bob Young");
  EXPECT_EQ(WindowRow(6), "    1 Main St");
  EXPECT_EQ(WindowRow(7), "");
  EXPECT_EQ(
      Editor.EditControl.text,
      "To:\r\n    Ann Smith\r\n    PO Box 7\r\n    Springfield, IL  62701\r\n    Bob Young\r\n"
      "    1 Main St\r\n    ");
  session->Press(kKeyAltX, 'y');
}

// The letters and signs beyond ASCII of a phonebook record go into the text
// as they are; none of them acts as the command key of the same code (« as
// Alt-C, ╚ as Up).
TEST_F(EditorMenuTest, ANameBeyondAsciiFromThePhonebookIsInsertedAsItIs) {
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  Start([] {
    SeedPhonebook({{"J\x81rgen M\x81ller \xAE\xC8",
                    "Stra\xE1"
                    "e 5 \x9C",
                    "", "Z\x81rich", "", "8001"}});
  });
  session->Press(kKeyF3, kKeyEnter);
  EXPECT_EQ(Editor.EditControl.text,
            "J\x81rgen M\x81ller \xAE\xC8\r\nStra\xE1"
            "e 5 \x9C\r\nZ\x81rich, 8001\r\n");
  EXPECT_EQ(WindowRow(1), "Jürgen Müller «╚");
  session->Press(kKeyAltX, 'y');
}

TEST_F(EditorMenuTest, APhonebookWithoutItsNameKeyIsLookedUpInRecordOrder) {
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  Start([] {
    SeedPhonebook(
        {{"Zed Young", "1 Main St", "", "", "", ""}, {"Ann Smith", "PO Box 7", "", "", "", ""}});
    // The user has removed the name key: the definition no longer has it.
    namespace db = dbengine;
    db::Loaded.FieldList[1].KeyKind = db::kNotKey;
    ASSERT_TRUE(db::SaveDefinition("KORUPHON"));
  });
  session->Press(kKeyF3, kKeyEnter);  // the first record in record order
  EXPECT_EQ(WindowRow(1), "Zed Young");
  EXPECT_EQ(WindowRow(2), "1 Main St");
  EXPECT_FALSE(dbengine::Loaded.DatabaseOpen);
  session->Press(kKeyAltX, 'y');
}

TEST_F(EditorMenuTest, AnEmptyPhonebookHasNothingToLookUp) {
  std::filesystem::copy_file(std::string(KORU_DEFINITIONS_DIR) + "/KORUPHON.DBD", "KORUPHON.DBD");
  Start([] { SeedPhonebook({}); });
  session->Press(kKeyF3);
  EXPECT_EQ(Message(), "No records in KORUPHON database to lookup (press any key)");
  session->Press(' ');
  EXPECT_EQ(Status(), "      Line 1    Col 1   Insert Indent");
  EXPECT_EQ(Editor.EditControl.text, "");
  EXPECT_FALSE(dbengine::Loaded.DatabaseOpen);
  session->Press(kKeyAltX);
}

// ---- Printing and help ----

std::string Lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(EditorMenuTest, PrintingBreaksPagesAfterTheTopMarginAndPageLines) {
  const std::string margin = "\r\n\r\n\r\n";
  // 130 lines make pages of 60, 60 and 10. With the top margin, a full page ends in two CRs and a
  // form feed, the last one in a single CR and a form feed.
  struct Case {
    int defPrt;
    std::string expected;
  } const cases[] = {
      {1, margin + Lines(1, 60) + "\r\r\f" + margin + Lines(61, 120) + "\r\r\f" + margin +
              Lines(121, 130) + "\r\f"},
      // The laser printer: no top margin, and a page of 60 lines ejects itself.
      {2, Lines(1, 130) + "\r\f"},
  };
  for (const Case& c : cases) {
    // Printing adds to an existing LPT1.PRN, so the output of the previous case is removed before
    // this one is compared.
    std::filesystem::remove("LPT1.PRN");
    WriteFile("LETTER.TXT", Lines(1, 130));
    const int defPrt = c.defPrt;
    // Setup runs after the services have started and before EditorMenu, so the printer choice
    // stands when the editor begins.
    Start([defPrt] { screen::Settings.DefPrt = static_cast<std::uint8_t>(defPrt); });
    session->Press(kKeyF4, kKeyEnter, kKeyEnter);
    ASSERT_EQ(Editor.EditFileName, "LETTER.TXT");
    session->Press(kKeyF9);
    EXPECT_NE(session->Screen().find("Top margin: "), std::string::npos);
    session->Press(kKeyEnter);
    EXPECT_NE(session->Screen().find("Lines per page: "), std::string::npos);
    session->Press(kKeyEnter);
    EXPECT_EQ(ReadWholeText("LPT1.PRN"), c.expected) << c.defPrt;
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(session->CursorShape(), screen::kCursorUnderline);
    session->Press(kKeyAltX);
    session.reset();
  }
}

TEST_F(EditorMenuTest, PrintingAnEmptyTextOrEscAtAPromptPrintsNothing) {
  Start();
  session->Press(kKeyF9);
  EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));
  session->Type("x");
  // Esc at the first prompt has to end the job before LPT1.PRN is created, although there is now
  // text to print.
  session->Press(kKeyF9, kKeyEsc);
  EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));
  session->Press(kKeyAltX, 'y');
}

TEST_F(EditorMenuTest, HelpScreenUntilAKey) {
  Start();
  session->Type("text");
  session->Press(kKeyAltH);
  EXPECT_EQ(session->RowTrimmed(3),
            "║     CURSOR MOVEMENT                           EDITING COMMANDS               ║");
  EXPECT_EQ(session->RowTrimmed(14),
            "║  Left on line   ^←            End   ^K K     Move   ^K V     Write  ^K W     ║");
  EXPECT_EQ(session->RowTrimmed(21),
            "║  Toggle tabs    ^O T          New file    F4      Exit editor Alt-X or ^K Q  ║");
  EXPECT_EQ(session->Attr(4, 3), screen::Settings.InvC);
  EXPECT_EQ(session->Attr(20, 14), screen::Settings.LowC);
  EXPECT_EQ(Message(), "Press any key to return to editor....");
  session->Press('z');
  EXPECT_EQ(WindowRow(1), "text");  // the key was not typed
  EXPECT_EQ(session->Row(22).substr(0, 11), " F1=Date   ");
  session->Press(kKeyAltX, 'y');
}

}  // namespace
}  // namespace koru::editor
