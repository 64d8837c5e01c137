#include "platform/print_pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/test_support.h"

namespace koru::platform {
namespace {

using ::koru::platform::testing::ReadWholeText;

// Text with each run of blanks made one and the blanks that start a line
// removed: pdftotext -layout places words by its own estimate of the pitch.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == ' ' &&
        (out.empty() || out.back() == ' ' || out.back() == '\n' || out.back() == '\f')) {
      continue;
    }
    if (ch == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
    out += ch;
  }
  return out;
}

bool HavePoppler() {
  return system("command -v pdftotext >/dev/null && command -v pdffonts >/dev/null") == 0;
}

std::string MakePdf(PrinterLanguage language, const std::string& bytes, PrintForm form) {
  std::string pdf;
  PdfPageSink sink(&pdf);
  PrintRenderer renderer(language, form, kLetterPaper, &sink);
  renderer.Feed(bytes);
  renderer.Finish();
  EXPECT_TRUE(sink.Finish(kLetterPaper));
  return pdf;
}

TEST(PrintPdf, RealTextInTheEmbeddedFontOnThePagesSizes) {
  ASSERT_TRUE(PdfFontAvailable());
  if (!HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDirectory dir;
  // A condensed 129-column line, box pieces and accented letters, then an
  // envelope on its own page size.
  std::string wide = "Name" + std::string(115, ' ') + "Phone";
  const std::string bytes = "\x1B(s17H" + wide +
                            "\r\n\xC9\xCD\xCD\xBB Caf\x82 \x9C"
                            "5 \xAB\r\n" +
                            "\x1B(s10H\r\x0C" +
                            "\x1B"
                            "E\x1B&l1O\x1B&l2h81A" +
                            std::string(35, ' ') +
                            "Recipient\r\n\x1B"
                            "E";
  const std::string pdf = MakePdf(PrinterLanguage::kLaserJet, bytes, PrintForm::kPaper);
  ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  { std::ofstream("job.pdf", std::ios::binary) << pdf; }
  const std::string text = testing::CommandOutput("pdftotext -layout job.pdf -");
  EXPECT_EQ(Squeezed(text), "Name Phone\n╔══╗ Café £5 ½\n\fRecipient\n\f") << text;
  const std::string info = testing::CommandOutput("pdfinfo -f 1 -l 2 job.pdf");
  EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  684 x 297 pts"), std::string::npos) << info;
  const std::string fonts = testing::CommandOutput("pdffonts job.pdf");
  EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;  // embedded, with a Unicode map
}

TEST(PrintPdf, EveryCharacterOfTheScreensSetReadsBack) {
  ASSERT_TRUE(PdfFontAvailable());
  if (!HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDirectory dir;
  std::string bytes, expected;
  for (int b = 0x21; b <= 0xFE; ++b) {
    if (b == 0x7F) continue;
    bytes += static_cast<char>(b);
    bytes += "\r\n";
    AppendUtf8(expected, Cp437ToUnicode(static_cast<std::uint8_t>(b)));
    expected += '\n';
  }
  {
    std::ofstream("set.pdf", std::ios::binary)
        << MakePdf(PrinterLanguage::kIbmGraphics, bytes, PrintForm::kPaper);
  }
  // One character a line: the text read back, without page breaks.
  std::string text = testing::CommandOutput("pdftotext -layout -nopgbrk set.pdf -");
  std::string lines;
  for (char ch : text) {
    if (ch != '\f') lines += ch;
  }
  std::string squeezed;  // blank lines between pages dropped
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\n' && (squeezed.empty() || squeezed.back() == '\n')) continue;
    squeezed += lines[i];
  }
  EXPECT_EQ(squeezed, expected);
  // No glyph is missing from the font.
  EXPECT_EQ(testing::CommandOutput("pdffonts set.pdf").find("Type 3"), std::string::npos);
}

TEST(PrintPdf, AJobWithoutPagesIsStillADocument) {
  if (!HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDirectory dir;
  {
    std::ofstream("empty.pdf", std::ios::binary)
        << MakePdf(PrinterLanguage::kIbmGraphics, "\x0F\r\x0C", PrintForm::kLabel);
  }
  EXPECT_NE(Squeezed(testing::CommandOutput("pdfinfo empty.pdf")).find("Pages: 1\n"),
            std::string::npos);
}

}  // namespace
}  // namespace koru::platform
