#include "exchange/vcard.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace koru::exchange {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

NameCard FullCard() {
  NameCard card;
  card.name = "John Q. Smith, Jr.";
  card.street[0] = "12 Elm St; Apt 3";
  card.street[1] = "c/o Ann, Back door";
  card.city = "Salem";
  card.region = "IL";
  card.postalCode = "62704";
  card.phones[0] = "(555) 123-4567";
  card.phones[1] = "(555) 765-4321";
  card.birthday = "1961-07-04";
  card.noteLines = {"likes \\ backslashes", "", "third"};
  return card;
}

TEST(Vcard, WritesVersionFourWithEscapes) {
  std::string out;
  AppendVcard(out, FullCard());
  const std::vector<std::string> expected = {
      "BEGIN:VCARD",
      "VERSION:4.0",
      "FN:John Q. Smith\\, Jr.",
      "N:Smith;John;Q.;;Jr.",
      "ADR;TYPE=home:;;12 Elm St\\; Apt 3\\nc/o Ann\\, Back door;Salem;IL;62704;",
      "TEL;VALUE=text;TYPE=voice;PREF=1:(555) 123-4567",
      "TEL;VALUE=text;TYPE=voice;PREF=2:(555) 765-4321",
      "BDAY:19610704",
      "NOTE:likes \\\\ backslashes\\n\\nthird",
      "END:VCARD",
  };
  EXPECT_EQ(LinesOf(out), expected);
}

TEST(Vcard, FoldsLongLinesAfterSeventyFiveBytesNeverInsideACharacter) {
  NameCard card;
  card.name = "Ann";
  // 2-byte characters from the start, so a cut at byte 75 would split one.
  std::string note;
  for (int i = 0; i < 100; ++i) note += "\xC3\xA9";
  card.noteLines = {note};
  std::string out;
  AppendVcard(out, card);
  std::string unfolded;
  for (const std::string& line : LinesOf(out)) {
    EXPECT_LE(line.size(), 75u) << line;
    if (line.rfind("NOTE:", 0) == 0) {
      unfolded = line;
    } else if (!line.empty() && line[0] == ' ') {
      ASSERT_FALSE(unfolded.empty());
      EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80)
          << "continuation starts mid-character";
      unfolded += line.substr(1);
    }
  }
  EXPECT_EQ(unfolded, "NOTE:" + note);
}

TEST(Vcard, ReadsWhatItWrites) {
  std::string out;
  AppendVcard(out, FullCard());
  AppendVcard(out, NameCard{"Bo", {}, "", "", "", {"", "(555) 000-1111"}, "", {}});
  std::vector<ReadCard> cards;
  VcardFault fault;
  ASSERT_TRUE(ParseVcards(out, &cards, &fault)) << fault.reason;
  ASSERT_EQ(cards.size(), 2u);
  const NameCard& a = cards[0].card;
  const NameCard expected = FullCard();
  EXPECT_EQ(a.name, expected.name);
  EXPECT_EQ(a.street[0], expected.street[0]);
  EXPECT_EQ(a.street[1], expected.street[1]);
  EXPECT_EQ(a.city, expected.city);
  EXPECT_EQ(a.region, expected.region);
  EXPECT_EQ(a.postalCode, expected.postalCode);
  EXPECT_EQ(a.phones[0], expected.phones[0]);
  EXPECT_EQ(a.phones[1], expected.phones[1]);
  EXPECT_EQ(a.birthday, expected.birthday);
  EXPECT_EQ(a.noteLines, expected.noteLines);
  EXPECT_TRUE(cards[0].faults.empty());
  // The second phone alone stays the second phone.
  EXPECT_EQ(cards[1].card.phones[0], "");
  EXPECT_EQ(cards[1].card.phones[1], "(555) 000-1111");
  EXPECT_EQ(cards[1].line, 11);
}

TEST(Vcard, ReadsVersionThreeFromOtherAddressBooks) {
  const std::string text =
      "BEGIN:VCARD\n"
      "VERSION:3.0\n"
      "item1.N:Doe;Jane;;Dr.;\n"
      "item1.EMAIL;TYPE=INTERNET:jane@example.com\n"
      "TEL;TYPE=CELL,VOICE:+1 555 234 5678\n"
      "TEL;TYPE=HOME:tel:+1-555-876-5432\n"
      "ADR;TYPE=HOME:PO Box 9;;1 Long\n"
      " Road;Town;TX;75001;USA\n"
      "BDAY:--0704\n"
      "END:VCARD\n";
  std::vector<ReadCard> cards;
  VcardFault fault;
  ASSERT_TRUE(ParseVcards(text, &cards, &fault)) << fault.reason;
  ASSERT_EQ(cards.size(), 1u);
  const NameCard& card = cards[0].card;
  EXPECT_EQ(card.name, "Jane Doe");  // no FN: from N
  EXPECT_EQ(card.phones[0], "(555) 234-5678");
  EXPECT_EQ(card.phones[1], "(555) 876-5432");
  EXPECT_EQ(card.street[0], "PO Box 9");
  EXPECT_EQ(card.street[1], "1 LongRoad");  // unfolded: the fold's blank is dropped
  EXPECT_EQ(card.city, "Town");
  EXPECT_EQ(card.postalCode, "75001");
  ASSERT_EQ(cards[0].faults.size(), 1u);
  EXPECT_EQ(cards[0].faults[0], "BDAY: a birthday without a year has no place in the phonebook");
}

TEST(Vcard, NamesTheLineOfAFault) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"BEGIN:VCARD\nFN:a\n", 1},                   // never ended
      {"BEGIN:VCARD\nFN:a\nEND:VCARD\nFN:b\n", 4},  // outside a card
      {"BEGIN:VCARD\nno colon here\nEND:VCARD\n", 2},
  };
  for (const Case& c : cases) {
    std::vector<ReadCard> cards;
    VcardFault fault;
    EXPECT_FALSE(ParseVcards(c.text, &cards, &fault)) << c.text;
    EXPECT_EQ(fault.line, c.line) << c.text;
  }
}

TEST(Vcard, SplitsNamesAsThePhonebookSortsThem) {
  const NameParts p = SplitName("John Q. Smith, Jr.");
  EXPECT_EQ(p.family, "Smith");
  EXPECT_EQ(p.given, "John");
  EXPECT_EQ(p.additional, "Q.");
  EXPECT_EQ(p.suffix, "Jr.");
  EXPECT_EQ(SplitName("Cher").family, "Cher");
  EXPECT_EQ(SplitName("Cher").given, "");
}

}  // namespace
}  // namespace koru::exchange
