#include "platform/print_render.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace koru::platform {
namespace {

using namespace std::string_literals;

// Keeps every page it is sent.
struct Pages : PageSink {
  std::vector<PrintedPage> pages;
  void Page(const PrintedPage& page) override { pages.push_back(page); }
};

std::vector<PrintedPage> Render(PrinterLanguage language, const std::string& bytes,
                                PageSize paper = kLetterPaper, PrintForm form = PrintForm::kPaper) {
  Pages sink;
  PrintRenderer renderer(language, form, paper, &sink);
  renderer.Feed(bytes);
  renderer.Finish();
  return sink.pages;
}

std::string Text(const std::vector<PrintedPage>& pages) {
  std::string out;
  TextPageSink sink(&out);
  for (const PrintedPage& page : pages) sink.Page(page);
  return out;
}

const std::string kNuls(9, '\0');

TEST(PrintRender, PitchSequencesOfEachPrinterType) {
  struct Case {
    PrinterLanguage language;
    std::string on, off;
    float condensedPitch;
  };
  const Case cases[] = {
      {PrinterLanguage::kIbmGraphics, "\x0F" + kNuls, "\x12" + kNuls, 17.14f},
      {PrinterLanguage::kLaserJet, "\x1B(s17H\0\0\0\0"s, "\x1B(s10H\0\0\0\0"s, 17},
      {PrinterLanguage::kToshiba, "\x1B[" + kNuls.substr(1), "\x1B]" + kNuls.substr(1), 17},
  };
  for (const Case& c : cases) {
    const auto pages = Render(c.language, "AB\r\n" + c.on + "CD\r\n" + c.off + "EF\r\n");
    ASSERT_EQ(pages.size(), 1u);
    const auto& lines = pages[0].lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FLOAT_EQ(lines[0].glyphs[1].advance, 7.2f);
    EXPECT_FLOAT_EQ(lines[1].glyphs[1].advance, 72 / c.condensedPitch);
    EXPECT_FLOAT_EQ(lines[1].glyphs[1].x - lines[1].glyphs[0].x, 72 / c.condensedPitch);
    EXPECT_FLOAT_EQ(lines[2].glyphs[1].advance, 7.2f);
    EXPECT_EQ(Text(pages), "AB\nCD\nEF\n");
  }
  // Another type's sequences are not this one's: SI means nothing to the
  // laser printer, and ESC [ prints nothing but is no pitch change there.
  const auto laser = Render(PrinterLanguage::kLaserJet,
                            "\x0F"
                            "A\x1B[B");
  EXPECT_FLOAT_EQ(laser[0].lines[0].glyphs[1].advance, 7.2f);
  EXPECT_EQ(Text(laser), "AB\n");
}

TEST(PrintRender, OtherControlBytesAndSequencesPrintNothing) {
  struct Case {
    PrinterLanguage language;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {PrinterLanguage::kIbmGraphics,
       "A\x01\x07\x7F\x1A"
       "B",
       "AB\n"},
      {PrinterLanguage::kIbmGraphics,
       "A\x1BW\x01"
       "B\x1B-\x01"
       "C\x1B"
       "E"
       "D",
       "ABCD\n"},
      {PrinterLanguage::kIbmGraphics,
       "A\x1BK\x02\x00\x41\x42"
       "B"s,
       "AB\n"},  // graphics data
      {PrinterLanguage::kLaserJet,
       "A\x1B*t300R\x1B(10U\x1B(s0p12h0s0b3T"
       "B",
       "AB\n"},
      {PrinterLanguage::kLaserJet,
       "A\x1B*b3WXYZ"
       "B\x1B"
       "9C",
       "ABC\n"},  // data block
      {PrinterLanguage::kToshiba,
       "A\x1BZ"
       "B\x0F"
       "C",
       "ABC\n"},
      {PrinterLanguage::kIbmGraphics, "A\tB\bC", "A       C\n"},  // tab stop 8, backspace
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Render(c.language, c.bytes)), c.text) << c.bytes;
}

TEST(PrintRender, FormFeedsAndFullSheetsMakePages) {
  std::string sixtyOne;
  for (int i = 1; i <= 61; ++i) sixtyOne += "line " + std::to_string(i) + "\r\n";
  struct Case {
    PrinterLanguage language;
    PageSize paper;
    std::string bytes;
    std::vector<int> linesPerPage;
  };
  std::string seventy;
  for (int i = 1; i <= 70; ++i) seventy += "x\r\n";
  const Case cases[] = {
      // FF ends a page; one with nothing printed on it is not sent.
      {PrinterLanguage::kIbmGraphics,
       kLetterPaper,
       "a\r\n\r\x0C\r\x0C\x0C"
       "b\r\n\r\x0C",
       {1, 1}},
      // The laser printer ejects after 60 lines on Letter, 64 on A4.
      {PrinterLanguage::kLaserJet, kLetterPaper, sixtyOne, {60, 1}},
      {PrinterLanguage::kLaserJet, kA4Paper, seventy, {64, 6}},
      // Continuous paper: 65 lines below the first on a Letter sheet, 69 on A4.
      {PrinterLanguage::kIbmGraphics, kLetterPaper, seventy, {65, 5}},
      {PrinterLanguage::kToshiba, kA4Paper, seventy, {69, 1}},
  };
  for (const Case& c : cases) {
    const auto pages = Render(c.language, c.bytes, c.paper);
    ASSERT_EQ(pages.size(), c.linesPerPage.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(static_cast<int>(pages[i].lines.size()), c.linesPerPage[i]) << i;
      EXPECT_EQ(pages[i].size.width, c.paper.width);
      EXPECT_EQ(pages[i].lines[0].row, 0);
    }
  }
  // The laser page's first line is 1/2" down, 1/4" in; the dot-matrix one
  // line down.
  EXPECT_FLOAT_EQ(Render(PrinterLanguage::kLaserJet, "A")[0].lines[0].top, 36);
  EXPECT_FLOAT_EQ(Render(PrinterLanguage::kLaserJet, "A")[0].lines[0].glyphs[0].x, 18);
  EXPECT_FLOAT_EQ(Render(PrinterLanguage::kIbmGraphics, "A")[0].lines[0].top, 12);
  EXPECT_EQ(Text(Render(PrinterLanguage::kIbmGraphics, "a\r\x0C\r\n\r\nb")), "a\n\f\n\nb\n");
}

TEST(PrintRender, EnvelopeOnTheSizeItsPclSelects) {
  // As the envelope is printed: reset, landscape, No. 10 from the manual
  // feed, 17 cpi return address, 10 cpi recipient, reset.
  const std::string envelope =
      "\x1B"
      "E\x1B&l1O\x1B&l2h81A\x1B(s17H"
      "Sender\r\nStreet 1\r\n"s +
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\x1B(s10H" + std::string(35, ' ') + "Recipient\r\n" +
      std::string(35, ' ') +
      "Road 2\r\n\x1B"
      "E";
  const auto pages = Render(PrinterLanguage::kLaserJet, envelope);
  ASSERT_EQ(pages.size(), 1u);  // the resets around it add no blank pages
  EXPECT_DOUBLE_EQ(pages[0].size.width, 684);
  EXPECT_DOUBLE_EQ(pages[0].size.height, 297);
  const auto& lines = pages[0].lines;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_FLOAT_EQ(lines[0].glyphs[0].advance, 72 / 17.0f);
  EXPECT_EQ(lines[2].row, 9);
  EXPECT_FLOAT_EQ(lines[2].glyphs[0].x, 18 + 35 * 7.2f);
  EXPECT_FLOAT_EQ(lines[2].top, 36 + 9 * 12);
  // A page size or orientation change starts a new page; the reset puts the
  // system's paper back.
  const auto three = Render(PrinterLanguage::kLaserJet,
                            "a\x1B&l26A"
                            "b\x1B&l1O"
                            "c\x1B"
                            "Ed",
                            kLetterPaper);
  ASSERT_EQ(three.size(), 4u);
  EXPECT_DOUBLE_EQ(three[1].size.height, kA4Paper.height);
  EXPECT_DOUBLE_EQ(three[2].size.width, kA4Paper.height);
  EXPECT_DOUBLE_EQ(three[3].size.width, kLetterPaper.width);
}

TEST(PrintRender, PclLineSpacingAndCursorPositioning) {
  const auto pages = Render(PrinterLanguage::kLaserJet,
                            "\x1B&l8D"
                            "a\r\nb\x1B&a10C"
                            "c\x1B&a5R"
                            "d\x1B&a-2R\x1B&a+1C"
                            "e");
  const auto& lines = pages[0].lines;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_FLOAT_EQ(lines[1].top - lines[0].top, 9);  // 8 lines per inch
  EXPECT_EQ(lines[1].glyphs[1].column, 10);
  EXPECT_EQ(lines[2].row, 5);
  EXPECT_EQ(lines[2].glyphs[0].column, 11);
  EXPECT_EQ(lines[3].row, 3);
  EXPECT_EQ(lines[3].glyphs[0].column, 13);
  EXPECT_EQ(Text(pages), "a\nb         c\n\n             e\n\n           d\n");
}

TEST(PrintRender, LabelJobsHaveOnePagePerLabel) {
  std::string labels;
  for (int n = 1; n <= 3; ++n) {
    labels += "Name " + std::to_string(n) + "\r\nAddress\r\n\r\nCity, ST\r\n" +
              std::string(20, ' ') + "12345\r\n\r\n";
  }
  const auto pages = Render(PrinterLanguage::kIbmGraphics, labels, kA4Paper, PrintForm::kLabel);
  ASSERT_EQ(pages.size(), 3u);
  for (const PrintedPage& page : pages) {
    EXPECT_DOUBLE_EQ(page.size.width, kLabelStock.width);
    EXPECT_DOUBLE_EQ(page.size.height, kLabelStock.height);
    ASSERT_EQ(page.lines.size(), 4u);
    EXPECT_EQ(page.lines[3].row, 4);
    EXPECT_LE(page.lines[3].top + page.lines[3].height, kLabelStock.height);
  }
  EXPECT_EQ(PageText(pages[2]), "Name 3\nAddress\n\nCity, ST\n                    12345\n");
}

TEST(PrintRender, OverprintedLinesAndTheCharacterSet) {
  // The entry lines of a transaction are built by overprinting after CRs.
  const auto pages =
      Render(PrinterLanguage::kIbmGraphics, "    CASH\r" + std::string(10, ' ') + "12.00\r" +
                                                std::string(17, ' ') + "3.00\r\nXY\rZ\r\n");
  EXPECT_EQ(Text(pages), "    CASH  12.00  3.00\nZY\n");
  // Every printable byte of the screen's character set comes out as the
  // character the screen shows for it.
  std::string bytes, expected;
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b != 0x7F) {
      bytes += static_cast<char>(b);
      AppendUtf8(expected, Cp437ToUnicode(static_cast<std::uint8_t>(b)));
    }
    if (b % 64 == 63) bytes += "\r\n", expected += "\n";
  }
  EXPECT_EQ(Text(Render(PrinterLanguage::kLaserJet, bytes)), expected);
  // Past the page's right edge the laser printer prints nothing; the
  // dot-matrix carriage wraps at 8".
  EXPECT_EQ(Text(Render(PrinterLanguage::kLaserJet, std::string(84, 'x') + "yz")),
            std::string(82, 'x') + "\n");  // (612 - 18) / 7.2
  EXPECT_EQ(Text(Render(PrinterLanguage::kIbmGraphics, std::string(81, 'x'))),
            std::string(80, 'x') + "\nx\n");
}

TEST(PrintRender, SystemPaper) {
  PageSize size;
  EXPECT_TRUE(PaperNamed("A4", &size));
  EXPECT_DOUBLE_EQ(size.width, kA4Paper.width);
  EXPECT_TRUE(PaperNamed("letter", &size));
  EXPECT_DOUBLE_EQ(size.width, kLetterPaper.width);
  EXPECT_FALSE(PaperNamed("legal", &size));
  const char* saved = getenv("PAPERSIZE");
  const std::string old = saved != nullptr ? saved : "";
  setenv("PAPERSIZE", "a4", 1);
  EXPECT_DOUBLE_EQ(SystemPaper().height, kA4Paper.height);
  setenv("PAPERSIZE", "b5", 1);  // neither: Letter
  EXPECT_DOUBLE_EQ(SystemPaper().height, kLetterPaper.height);
  if (saved != nullptr) {
    setenv("PAPERSIZE", old.c_str(), 1);
  } else {
    unsetenv("PAPERSIZE");
  }
}

}  // namespace
}  // namespace koru::platform
