// What a printer puts on paper, worked out from the bytes it is sent.
//
// The printer channel hands a rendered destination's print job, byte by
// byte as the program sends it, to a PrintRenderer. The renderer plays the
// printer type chosen in Setup: it interprets the control sequences the
// program sends each of its three printer types, ignores any other control
// byte, and lays the printable bytes (the screen's CP437 character set) out
// in character cells on pages. Each finished page goes to a PageSink: the
// text sink here turns it into UTF-8 lines, the PDF sink (print_pdf.h) draws
// it. The renderer knows nothing of reports; its tests feed it byte streams.
//
// Sequences understood, by printer type:
//   all types     CR (column 0), LF (next line), FF (next page), BS, HT
//                 (tab stops every 8 columns); NUL and every other control
//                 byte and DEL are dropped.
//   IBM Graphics  SI or ESC SI condensed (17.14 cpi), DC2 normal (10 cpi);
//                 ESC 0 / ESC 1 / ESC 2 line spacing 1/8", 7/72", 1/6";
//                 ESC 3 n (n/216") and ESC A n (n/72"); other ESC commands
//                 are skipped with their argument bytes.
//   HP LaserJet   PCL: ESC E reset (ends the page), ESC&l#O orientation,
//                 ESC&l#A page size (2 Letter, 26 A4, 80 Monarch, 81 No. 10
//                 envelope, 90 DL, 91 C5 ...), ESC&l#H paper source (0 ends
//                 the page), ESC&l#D lines per inch, ESC&l#C line spacing in
//                 1/48", ESC&l#E top margin and ESC&l#F text length in lines,
//                 ESC(s#H pitch, ESC&k#S pitch mode, ESC&a#C / #R / #H / #V
//                 cursor positioning (columns, rows, decipoints; a sign makes
//                 it relative); any other parameterised or two-byte sequence
//                 is parsed and skipped.
//   Toshiba       ESC [ condensed (17 cpi), ESC ] normal; ESC + one byte
//                 otherwise.
//
// Pages. A job's paper is the system's (Letter or A4, SystemPaper), or for
// a label job a page of one label: the 3 1/2" x 1" stock of six 1/6" lines
// that the label layout prints on. The laser printer prints from 1/2" below
// the page's top over a text length of the page height less 1" (60 lines on
// Letter) and 1/4" in from the left edge, and starts a new page after the
// last line as a real one ejects the sheet; an envelope job is laid out on
// the page size and orientation its PCL selects. The dot-matrix types start
// one line below the top edge, 1/4" in, and go on to the next sheet when the
// paper ends, wrapping a line that runs past their 8" carriage. A page on
// which nothing was printed is never sent.
//
// Overprinting (text sent again over a line after a CR): a printed character
// replaces what was in its cell; a blank leaves the cell as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace koru::platform {

// The printer types, numbered as Setup stores them.
enum class PrinterLanguage { kIbmGraphics = 1, kLaserJet = 2, kToshiba = 3 };

// The stock a job prints on: sheets of paper, or labels (one per page).
enum class PrintForm { kPaper, kLabel };

// A page size in points (1/72").
struct PageSize {
  double width = 0;
  double height = 0;
};

constexpr PageSize kLetterPaper{612, 792};
constexpr PageSize kA4Paper{595.276, 841.89};
constexpr PageSize kLabelStock{252, 72};  // 3 1/2" x 1"

// The paper a name means ("a4", "A4", "letter" ...); false when the name is
// neither A4 nor Letter.
bool PaperNamed(std::string_view name, PageSize* size);

// The system's paper: the PAPERSIZE variable, else the first word of
// /etc/papersize; Letter when neither names A4 or Letter.
PageSize SystemPaper();

// One printed character: its cell, its place on the page and its width.
struct PrintedGlyph {
  int column = 0;         // character cells from the left margin
  float x = 0;            // left edge, points from the page's left edge
  float advance = 0;      // the cell width, points (72 / characters per inch)
  std::uint8_t byte = 0;  // the CP437 byte, never a blank or a control byte
};

// One printed line, glyphs in column order.
struct PrintedLine {
  int row = 0;       // lines from the top of the page's text area
  float top = 0;     // the top of the line, points from the page's top edge
  float height = 0;  // the line spacing it was printed with, points
  std::vector<PrintedGlyph> glyphs;
};

// A finished page: its size and its lines in the order they were first
// printed on.
struct PrintedPage {
  PageSize size;
  std::vector<PrintedLine> lines;
};

// Receives the pages of a job, one at a time, in order.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void Page(const PrintedPage& page) = 0;
};

// Interprets one print job's bytes and hands its pages to a sink.
class PrintRenderer {
 public:
  PrintRenderer(PrinterLanguage language, PrintForm form, PageSize paper, PageSink* sink);

  // Takes the next bytes of the job. Pages are sent as they are finished.
  void Feed(std::string_view bytes);

  // Ends the job: sends the last page when anything was printed on it.
  void Finish();

  // The number of pages sent so far.
  int PagesSent() const { return pagesSent_; }

 private:
  enum class Parse { kText, kEscape, kPclParameters, kSkipArguments };

  void Byte(std::uint8_t byte);
  void EscapeByte(std::uint8_t byte);
  void PclByte(std::uint8_t byte);
  void PclCommand(char group, char parameter);
  void IbmCommand();

  void Reset();
  void StartPage();
  void EndPage();
  void NewLine();
  void CarriageReturn();
  void Print(std::uint8_t byte);
  void Advance(int cells);
  void MoveTo(float y);
  PageSize CurrentPageSize() const;

  PrinterLanguage language_;
  PrintForm form_;
  PageSize paper_;  // the job's own paper (the system's or the label stock)
  PageSink* sink_;

  // Parser state.
  Parse parse_ = Parse::kText;
  int skip_ = 0;                 // data bytes still to skip
  std::uint8_t escCommand_ = 0;  // an IBM ESC command waiting for arguments
  std::string escArguments_;     // its arguments so far
  int escArgumentsWanted_ = 0;   // and how many are still to come
  char pclParameterized_ = 0;    // the character after ESC: '&', '(', '*' ...
  char pclGroup_ = 0;            // the group character, or 0
  bool pclFresh_ = false;        // nothing read yet after that character
  std::string pclValue_;         // the value being read

  // Printer settings (reset by ESC E on the laser printer).
  PageSize pageSize_;  // the page size selected
  bool landscape_ = false;
  float pitch_ = 10;          // characters per inch
  float lineHeight_ = 12;     // points
  int topMarginLines_ = -1;   // ESC&l#E; -1 the default
  int textLengthLines_ = -1;  // ESC&l#F; -1 the default

  // The page being printed.
  PrintedPage page_;
  bool marked_ = false;                                // a character was printed on it
  float left_ = 0, top_ = 0, bottom_ = 0, right_ = 0;  // the text area
  float x_ = 0, y_ = 0;  // cursor: left edge of the next cell, top of the line
  int column_ = 0, row_ = 0;
  int line_ = -1;  // index of the cursor's line in page_.lines, or -1
  int pagesSent_ = 0;
};

// The text of one page: its rows from the top of the text area to the last
// printed one, each as UTF-8 with trailing blanks removed and an LF.
std::string PageText(const PrintedPage& page);

// Appends each page's text to *out, with a form feed between pages.
class TextPageSink : public PageSink {
 public:
  explicit TextPageSink(std::string* out) : out_(out) {}
  void Page(const PrintedPage& page) override;

 private:
  std::string* out_;
  bool first_ = true;
};

}  // namespace koru::platform
