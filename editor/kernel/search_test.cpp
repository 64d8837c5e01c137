#include "editor/kernel/search.h"

#include <gtest/gtest.h>

#include "editor/kernel/kernel_test_fixture.h"

namespace koru::editor {
namespace {

using namespace testing;

// ---- The comparison ----

TEST(Search, OptionsTextSetsCountAndLetters) {
  SearchOptions o = ParseSearchOptions("12gUx");
  EXPECT_EQ(o.count, 12);
  EXPECT_TRUE(o.global);
  EXPECT_TRUE(o.ignoreCase);
  EXPECT_FALSE(o.backwards);
  EXPECT_EQ(ParseSearchOptions("0").count, 1);
  EXPECT_EQ(ParseSearchOptions("").count, 1);
  o = ParseSearchOptions("GL");  // the block limit clears global
  EXPECT_FALSE(o.global);
  EXPECT_TRUE(o.limitToBlock);
  o = ParseSearchOptions("wnbs");
  EXPECT_TRUE(o.wholeWords && o.noAsking && o.backwards && o.soundsLike);
}

TEST(Search, SoundClassesFollowTheTable) {
  const std::string classes[10] = {"AEHIOQUWYaehioquwy",
                                   "BFPVbfpv",
                                   "CGJKSXZcgjksxz",
                                   "DTdt",
                                   "Ll",
                                   "MNmn",
                                   "Rr",
                                   "0123456789",
                                   " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
                                   "\t\r\x7f\x80\xff"};
  for (int c = 0; c < 10; ++c) {
    for (unsigned char ch : classes[c]) EXPECT_EQ(SoundClass(ch), c) << ch;
  }
}

TEST(Search, MatchLengthPlainIgnoringCaseAndWholeWords) {
  struct Case {
    const char* text;
    const char* find;
    const char* options;
    std::size_t length;
  } const cases[] = {
      {"Hello world", "Hello", "", 5},
      {"hello world", "Hello", "", 0},
      {"hello world", "Hello", "U", 5},
      {"HELLO", "hello", "U", 5},
      {"[ello", "{ello", "U", 0},  // differs in 0x20 but is no letter
      {"catalog", "cat", "", 3},
      {"catalog", "cat", "W", 0},
      {"cat, dog", "cat", "W", 3},
      {"Smyth and", "smith", "S", 5},
      {"Smithe.", "smith", "S", 6},
      {"Smithers", "smith", "S", 0},
      {"Jones", "smith", "S", 0},
      // The letters beyond ASCII the set holds in both cases: ü Ü, é É.
      {"M\x81ller", "M\x9ALLER", "U", 6},
      {"JOS\x90", "jos\x82", "U", 4},
      {"M\x81ller", "M\x9ALLER", "", 0},
      {"Muller", "m\x81ller", "U", 0},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(MatchLength(text, 0, text.size(), c.find, ParseSearchOptions(c.options)), c.length)
        << c.text << " / " << c.find << " / " << c.options;
  }
}

TEST(Search, FindMatchForwardsBackwardsAndWithinTheRange) {
  const std::string text = "ab cab ab";
  SearchOptions o;
  std::size_t length = 0;
  EXPECT_EQ(FindMatch(text, 0, text.size(), 0, "ab", o, &length), 0u);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(FindMatch(text, 0, text.size(), 1, "ab", o, &length), 4u);
  EXPECT_EQ(FindMatch(text, 0, 8, 5, "ab", o, &length), std::string::npos);  // ends past 8
  o.backwards = true;
  EXPECT_EQ(FindMatch(text, 0, text.size(), text.size(), "ab", o, &length), 7u);
  EXPECT_EQ(FindMatch(text, 0, text.size(), 7, "ab", o, &length), 4u);
  EXPECT_EQ(FindMatch(text, 1, text.size(), 4, "ab", o, &length), std::string::npos);
  EXPECT_EQ(FindMatch(text, 0, text.size(), 0, "", o, &length), std::string::npos);
}

// Ignoring case, a find text that starts with a letter beyond ASCII finds
// it in either case, forwards and backwards; with case counting it does not.
TEST(Search, FindMatchOfALetterBeyondAsciiInTheOtherCase) {
  const std::string text =
      "Gr\x81\xE1 \x9A"
      "bel, \x81"
      "bel";  // Grüß Übel, übel
  struct Case {
    const char* find;
    bool ignoreCase;
    bool backwards;
    std::size_t at;
  };
  const Case cases[] = {
      {"\x81"
       "bel",
       true, false, 5},  // übel finds Übel
      {"\x9A"
       "BEL",
       true, true, 11},  // ÜBEL backwards finds the last übel
      {"\x81"
       "bel",
       false, false, 11},                            // case counts: only übel
      {"\x84rger", true, false, std::string::npos},  // ärger is not there
  };
  for (const Case& c : cases) {
    SearchOptions o;
    o.ignoreCase = c.ignoreCase;
    o.backwards = c.backwards;
    std::size_t length = 0;
    const std::size_t from = c.backwards ? text.size() : 0;
    EXPECT_EQ(FindMatch(text, 0, text.size(), from, c.find, o, &length), c.at) << c.find;
  }
}

// ---- The commands on the screen ----

class SearchTest : public KernelTest {
 protected:
  // ^Q F with the answers typed and accepted.
  void Find(const std::string& find, const std::string& options) {
    session->Press(CtrlKey('Q'), 'f');
    session->Type(find);
    session->Press(kKeyEnter);
    session->Press(CtrlKey('F'));  // no previous options
    session->Type(options);
    session->Press(kKeyEnter);
  }
};

const char kLetter[] =
    "The cat sat.\r\n"
    "A Cat and the cat.\r\n"
    "Concatenate the CAT";

TEST_F(SearchTest, FindShowsItsPromptsWithThePreviousAnswers) {
  Start(kLetter);
  session->Press(CtrlKey('Q'), 'f');
  EXPECT_EQ(StatusRow(), "Find:");
  session->Type("cat");
  EXPECT_EQ(StatusRow(), "Find: cat");
  EXPECT_EQ(Cursor(), std::make_pair(10, 0));
  session->Press(kKeyEnter);
  EXPECT_EQ(StatusRow(), "Options:");
  session->Press(kKeyEnter);
  EXPECT_EQ(Cursor(), std::make_pair(8, 1));  // just after the first "cat"
  // F5 asks again with the previous answer; typing replaces it, Right and
  // ^R bring it back, Backspace and ^F delete.
  session->Press(kKeyF5);
  EXPECT_EQ(StatusRow(), "Find: cat");
  session->Type("d");
  EXPECT_EQ(StatusRow(), "Find: d");
  session->Press(kKeyRight, kKeyRight);
  EXPECT_EQ(StatusRow(), "Find: dat");
  session->Press(kKeyBackspace, CtrlKey('R'));
  EXPECT_EQ(StatusRow(), "Find: cat");
  session->Press(CtrlKey('F'));
  EXPECT_EQ(StatusRow(), "Find:");
  session->Press(CtrlKey('U'));
  EXPECT_EQ(StatusRow(), "*** INTERRUPTED. Press <ESC>");
  session->Press(kKeyEsc);
  EXPECT_EQ(StatusRow().substr(6, 6), "Line 1");
  Leave();
}

TEST_F(SearchTest, FindWithEachOption) {
  struct Case {
    const char* find;
    const char* options;
    std::pair<int, int> cursor;  // window column, text row
    const char* status;          // the status line after the search
  } const cases[] = {
      {"cat", "", {18, 2}, ""},  // after "the cat" (case counts)
      {"cat", "2", {7, 3}, ""},  // the second: inside "Concatenate"
      {"cat", "2W", {1, 2}, "Search string not found. Press <ESC>"},
      {"cat", "U", {6, 2}, ""},    // "Cat"
      {"cat", "GU", {20, 3}, ""},  // all of them; the cursor after the last
      {"dog", "GU", {1, 2}, ""},   // none: nothing is shown
      {"cet", "S", {6, 2}, ""},    // sounds like "Cat"
      {"sat", "B", {9, 1}, ""},    // backwards: at the start of the match
      {"cat", "GB", {5, 1}, ""},   // all backwards from the end: the first
  };
  for (const Case& c : cases) {
    EditRestart(ec);
    Start(kLetter);
    session->Press(kKeyDown);  // the search starts at line 2
    Find(c.find, c.options);
    if (*c.status != 0) {
      EXPECT_EQ(StatusRow(), c.status) << c.find << " " << c.options;
      session->Press(kKeyEsc);
    } else {
      EXPECT_EQ(StatusRow().substr(0, 10), "      Line") << c.find << " " << c.options;
    }
    EXPECT_EQ(Cursor(), c.cursor) << c.find << " " << c.options;
    EXPECT_EQ(ec.text, kLetter);
    session.reset();
  }
}

TEST_F(SearchTest, FindLimitedToTheBlockAndFindNext) {
  Start(kLetter);
  // Mark line 2 as the block.
  session->Press(kKeyDown, CtrlKey('K'), 'b', kKeyDown, CtrlKey('K'), 'k');
  Find("cat", "LU");
  EXPECT_EQ(Cursor(), std::make_pair(18, 2));  // the last inside the block
  session->Press(kKeyCtrlHome);
  Find("cat", "");
  EXPECT_EQ(Cursor(), std::make_pair(8, 1));
  session->Press(CtrlKey('L'));
  EXPECT_EQ(Cursor(), std::make_pair(18, 2));
  session->Press(CtrlKey('L'));
  EXPECT_EQ(Cursor(), std::make_pair(7, 3));
  session->Press(CtrlKey('L'));
  EXPECT_EQ(StatusRow(), "Search string not found. Press <ESC>");
  session->Press(kKeyEsc);
  EXPECT_EQ(Cursor(), std::make_pair(7, 3));
  Leave();
}

TEST_F(SearchTest, ReplaceAsksAtEachMatch) {
  Start("one cat, two cat, three cat");
  session->Press(kKeyF6);
  session->Type("cat");
  session->Press(kKeyEnter);
  EXPECT_EQ(StatusRow(), "Replace with:");
  session->Type("dog");
  session->Press(kKeyEnter);
  session->Type("G");
  session->Press(kKeyEnter);
  EXPECT_EQ(StatusRow(), "Replace (Y/N):");
  EXPECT_EQ(TextRow(1), "one cat, two cat, three cat");
  session->Press('y');
  EXPECT_EQ(TextRow(1), "one dog, two cat, three cat");
  EXPECT_EQ(StatusRow(), "Replace (Y/N):");
  session->Press('n');  // any other key leaves this match
  session->Press(CtrlKey('Y'));
  EXPECT_EQ(TextRow(1), "one dog, two cat, three dog");
  EXPECT_EQ(Cursor(), std::make_pair(28, 1));
  // Find next repeats it; ^U ends it.
  session->Press(kKeyCtrlHome, CtrlKey('L'));
  EXPECT_EQ(StatusRow(), "Replace (Y/N):");
  session->Press(CtrlKey('U'));
  EXPECT_EQ(StatusRow(), "*** INTERRUPTED. Press <ESC>");
  session->Press(kKeyEsc);
  Leave();
  EXPECT_EQ(ec.text, "one dog, two cat, three dog");
}

TEST_F(SearchTest, ReplaceWithoutAskingGloballyAndInTheBlock) {
  Start("a cat\r\ncat cat\r\nthe cat");
  session->Press(kKeyF6);
  session->Type("cat");
  session->Press(kKeyEnter);
  session->Type("lion");
  session->Press(kKeyEnter);
  session->Type("NG");
  session->Press(kKeyEnter);
  EXPECT_EQ(TextRows(1, 3), (std::vector<std::string>{"a lion", "lion lion", "the lion"}));
  EXPECT_EQ(Cursor(), std::make_pair(9, 3));  // after the last replacement
  // Without G only the first n from the cursor.
  session->Press(kKeyCtrlHome, kKeyF6);
  session->Type("lion");
  session->Press(kKeyEnter);
  session->Type("ox");
  session->Press(kKeyEnter);
  session->Type("2N");
  session->Press(kKeyEnter);
  EXPECT_EQ(TextRows(1, 3), (std::vector<std::string>{"a ox", "ox lion", "the lion"}));
  // With L only inside the block (line 2), and the block follows the change.
  session->Press(kKeyCtrlHome, kKeyDown, CtrlKey('K'), 'b', kKeyDown, CtrlKey('K'), 'k');
  session->Press(kKeyF6, kKeyEnter, kKeyEnter);  // lion, ox
  session->Type("LN");
  session->Press(kKeyEnter);
  EXPECT_EQ(TextRows(1, 3), (std::vector<std::string>{"a ox", "ox ox", "the lion"}));
  EXPECT_EQ(session->Attr(2, 5), 0x1F);
  EXPECT_EQ(session->Attr(6, 5), 0x1F);
  EXPECT_EQ(session->Attr(2, 6), 0x13);
  Leave();
  EXPECT_EQ(ec.text, "a ox\r\nox ox\r\nthe lion");
}

// Without asking, the replacements are made one after the other exactly as
// when every question is answered Y: the search goes on over the text the
// replacements have left.
TEST_F(SearchTest, ReplaceWithoutAskingEqualsAnsweringYesEachTime) {
  struct Case {
    const char* text;
    const char* find;
    const char* with;
    const char* options;
    const char* result;
  } const cases[] = {
      // Backwards, a replacement completes a match with the text before it.
      {"xaaa", "aa", "a", "GB", "xa"},
      {"bxb  aa.b", " a", "", "GB", "bxb.b"},
      // Forwards, a replacement that ends in a letter spoils the next
      // whole-word match.
      {".  .", " ", "z", "GW", ".z ."},
  };
  for (const Case& c : cases) {
    for (const bool asking : {false, true}) {
      EditRestart(ec);
      ec.findText = c.find;
      ec.replaceText = c.with;
      ec.options = std::string(asking ? "" : "N") + c.options;
      ec.searched = true;
      ec.lastWasReplace = true;
      Start(c.text);
      session->Press(CtrlKey('L'));
      for (int i = 0; i < 10 && StatusRow() == "Replace (Y/N):"; ++i) session->Press('y');
      Leave();
      EXPECT_EQ(ec.text, c.result) << c.text << " / " << c.find << " / " << ec.options;
      session.reset();
    }
  }
}

// The block keeps what it held around a replaced word at its edge: a mark
// just after a match stays just after the replacement.
TEST_F(SearchTest, ReplaceKeepsTheBlockAroundAReplacementAtItsEdge) {
  struct Case {
    const char* text;
    std::size_t begin, end;  // the block
    const char* result;
    std::size_t newBegin, newEnd;
  } const cases[] = {
      {"the cat", 0, 7, "the dog", 0, 7},  // the block ends with the match
      {"catfood", 3, 7, "dogfood", 3, 7},  // the block begins after it
      {"a cat b", 2, 5, "a dog b", 2, 5},  // the block is the match
      {"cats", 0, 2, "dogs", 0, 0},        // a mark inside goes to its start
  };
  for (const Case& c : cases) {
    EditRestart(ec);
    ec.blockBegin = c.begin;
    ec.blockEnd = c.end;
    ec.beginSet = ec.endSet = true;
    ec.modes |= kModeBlockShown;
    ec.findText = "cat";
    ec.replaceText = "dog";
    ec.options = "GN";
    ec.searched = true;
    ec.lastWasReplace = true;
    Start(c.text);
    session->Press(CtrlKey('L'));
    Leave();
    EXPECT_EQ(ec.text, c.result);
    EXPECT_EQ(std::make_pair(ec.blockBegin, ec.blockEnd), std::make_pair(c.newBegin, c.newEnd))
        << c.text;
    session.reset();
  }
}

TEST_F(SearchTest, ReplaceStopsWhenTheBufferIsFull) {
  std::string text = "x x x";
  text += std::string(kCapacity - text.size() - 2, '.');
  Start(text);
  session->Press(kKeyF6);
  session->Type("x");
  session->Press(kKeyEnter);
  session->Type("yy");
  session->Press(kKeyEnter);
  session->Type("GN");
  session->Press(kKeyEnter);
  EXPECT_EQ(StatusRow(), "ERROR: Out of space. Press <ESC>");
  session->Press(kKeyEsc);
  Leave();
  EXPECT_EQ(ec.text.substr(0, 7), "yy yy x");
  EXPECT_EQ(ec.text.size(), kCapacity);
}

}  // namespace
}  // namespace koru::editor
