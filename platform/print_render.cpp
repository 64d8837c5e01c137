// The printer types' control sequences and the page layout of a print job;
// see print_render.h for the sequences understood and the page geometry.
#include "platform/print_render.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/cp437.h"

namespace koru::platform {

namespace {

constexpr float kInch = 72;
constexpr float kDefaultLineHeight = kInch / 6;
constexpr float kNormalPitch = 10;
constexpr float kIbmCondensedPitch = 17.14f;
constexpr float kLaserCondensedPitch = 16.67f;  // PCL pitch mode 2
constexpr float kToshibaCondensedPitch = 17;
constexpr float kMarginLeft = kInch / 4;
constexpr float kLaserTopMargin = kInch / 2;
constexpr float kLaserBottomMargin = kInch / 2;
constexpr float kCarriageWidth = 8 * kInch;
constexpr float kLabelLeft = kInch / 5;
constexpr float kLabelTop = kDefaultLineHeight / 2;  // centres the five lines
constexpr int kLabelLines = 6;
constexpr int kTabStop = 8;
constexpr float kSlack = 0.01f;  // points: rounding of summed cell widths
constexpr std::size_t kMaxPclValue = 32;
// The values a PCL command is taken with, whatever it asks: beyond them no
// page is laid out anyway.
constexpr double kMaxPclMagnitude = 1e5;
constexpr float kMinLineHeight = 1;     // points
constexpr float kMaxLineHeight = 1008;  // 14"
constexpr float kMinPitch = 0.5f;       // characters per inch
constexpr float kMaxPitch = 100;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kShiftIn = 0x0F;  // IBM condensed
constexpr std::uint8_t kDc2 = 0x12;      // IBM condensed off

// PCL page size codes and their sizes in points.
struct PclPage {
  int code;
  PageSize size;
};
constexpr PclPage kPclPages[] = {
    {1, {522, 756}},          // Executive
    {2, kLetterPaper},        // Letter
    {3, {612, 1008}},         // Legal
    {6, {792, 1224}},         // Ledger
    {25, {419.53, 595.28}},   // A5
    {26, kA4Paper},           // A4
    {27, {841.89, 1190.55}},  // A3
    {80, {279, 540}},         // Monarch envelope
    {81, {297, 684}},         // No. 10 envelope
    {90, {311.81, 623.62}},   // DL envelope
    {91, {459.21, 649.13}},   // C5 envelope
    {100, {498.9, 708.66}},   // B5 envelope
};

// The number of argument bytes an IBM Graphics ESC command takes.
int IbmArguments(std::uint8_t command) {
  switch (command) {
    case '3':
    case 'A':
    case 'C':
    case 'W':
    case '-':
    case 'S':
    case 'J':
    case 'N':
    case 'U':
    case 'Q':
    case 'l':
    case '!':
    case 'x':
    case 'k':
    case 'R':
    case 'I':
      return 1;
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
      return 2;  // then n1 + 256 n2 bytes of graphics
    default:
      return 0;
  }
}

}  // namespace

bool PaperNamed(std::string_view name, PageSize* size) {
  std::string lower;
  for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower == "a4") {
    *size = kA4Paper;
    return true;
  }
  if (lower == "letter") {
    *size = kLetterPaper;
    return true;
  }
  return false;
}

PageSize SystemPaper() {
  PageSize size = kLetterPaper;
  const char* variable = std::getenv("PAPERSIZE");
  if (variable != nullptr && variable[0] != '\0') {
    PaperNamed(variable, &size);
    return size;
  }
  std::ifstream file("/etc/papersize");
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::size_t end = line.find_first_of(" \t\r", start);
    PaperNamed(std::string_view(line).substr(start, end - start), &size);
    break;
  }
  return size;
}

// ============================================================================
// The renderer
// ============================================================================

PrintRenderer::PrintRenderer(PrinterLanguage language, PrintForm form, PageSize paper,
                             PageSink* sink)
    : language_(language),
      form_(form),
      paper_(form == PrintForm::kLabel ? kLabelStock : paper),
      sink_(sink) {
  Reset();
}

void PrintRenderer::Feed(std::string_view bytes) {
  for (char ch : bytes) Byte(static_cast<std::uint8_t>(ch));
}

void PrintRenderer::Finish() {
  if (marked_) {
    sink_->Page(page_);
    ++pagesSent_;
  }
  marked_ = false;
  page_.lines.clear();
  line_ = -1;
}

PageSize PrintRenderer::CurrentPageSize() const {
  if (!landscape_) return pageSize_;
  return {pageSize_.height, pageSize_.width};
}

// The defaults at the start of a job and after the laser printer's reset.
void PrintRenderer::Reset() {
  pageSize_ = paper_;
  landscape_ = false;
  pitch_ = kNormalPitch;
  lineHeight_ = kDefaultLineHeight;
  topMarginLines_ = -1;
  textLengthLines_ = -1;
  StartPage();
}

// A fresh page with the text area of the printer type and the page size.
void PrintRenderer::StartPage() {
  page_.size = CurrentPageSize();
  page_.lines.clear();
  marked_ = false;
  line_ = -1;
  if (form_ == PrintForm::kLabel) {
    left_ = kLabelLeft;
    top_ = kLabelTop;
    bottom_ = top_ + kLabelLines * kDefaultLineHeight;
    right_ = static_cast<float>(page_.size.width);
  } else if (language_ == PrinterLanguage::kLaserJet) {
    const float height = static_cast<float>(page_.size.height);
    left_ = kMarginLeft;
    top_ = topMarginLines_ >= 0 ? std::min(topMarginLines_ * lineHeight_, height - lineHeight_)
                                : kLaserTopMargin;
    top_ = std::max(top_, 0.0f);
    int lines = textLengthLines_;
    if (lines <= 0) {
      lines =
          static_cast<int>(std::floor((height - top_ - kLaserBottomMargin) / lineHeight_ + kSlack));
    }
    bottom_ = std::min(height, top_ + std::max(lines, 1) * lineHeight_);
    right_ = static_cast<float>(page_.size.width);
  } else {
    left_ = kMarginLeft;
    top_ = kDefaultLineHeight;
    bottom_ = static_cast<float>(page_.size.height);
    right_ = left_ + kCarriageWidth;
  }
  x_ = left_;
  y_ = top_;
  column_ = 0;
  row_ = 0;
}

// Sends the page when anything was printed on it and starts the next one.
void PrintRenderer::EndPage() {
  if (marked_) {
    sink_->Page(page_);
    ++pagesSent_;
  }
  StartPage();
}

void PrintRenderer::CarriageReturn() {
  x_ = left_;
  column_ = 0;
}

void PrintRenderer::NewLine() {
  ++row_;
  y_ += lineHeight_;
  line_ = -1;
  if (y_ + lineHeight_ > bottom_ + kSlack) {
    // Past the last line: the sheet (or label) is done, the next one goes on
    // at the same column.
    const float x = x_;
    const int column = column_;
    EndPage();
    x_ = x;
    column_ = column;
  }
}

void PrintRenderer::Advance(int cells) {
  x_ += cells * kInch / pitch_;
  column_ += cells;
}

void PrintRenderer::MoveTo(float y) {
  const float limit = static_cast<float>(page_.size.height) - lineHeight_;
  y_ = std::clamp(y, 0.0f, std::max(limit, 0.0f));
  row_ = static_cast<int>(std::lround((y_ - top_) / lineHeight_));
  line_ = -1;
}

void PrintRenderer::Print(std::uint8_t byte) {
  const float advance = kInch / pitch_;
  if (x_ + advance > right_ + kSlack) {
    if (language_ == PrinterLanguage::kLaserJet || form_ == PrintForm::kLabel) {
      Advance(1);  // past the right edge of the page: not printed
      return;
    }
    CarriageReturn();  // the carriage wraps the line
    NewLine();
  }
  if (line_ < 0) {
    for (int i = static_cast<int>(page_.lines.size()) - 1; i >= 0; --i) {
      const PrintedLine& l = page_.lines[static_cast<std::size_t>(i)];
      if (l.row == row_ && l.top == y_) {
        line_ = i;
        break;
      }
    }
    if (line_ < 0) {
      page_.lines.push_back(PrintedLine{std::max(row_, 0), y_, lineHeight_, {}});
      line_ = static_cast<int>(page_.lines.size()) - 1;
    }
  }
  std::vector<PrintedGlyph>& glyphs = page_.lines[static_cast<std::size_t>(line_)].glyphs;
  const PrintedGlyph glyph{column_, x_, advance, byte};
  if (glyphs.empty() || glyphs.back().column < column_) {
    glyphs.push_back(glyph);
  } else {
    auto at = std::lower_bound(glyphs.begin(), glyphs.end(), column_,
                               [](const PrintedGlyph& g, int c) { return g.column < c; });
    if (at != glyphs.end() && at->column == column_) {
      *at = glyph;  // overprinted
    } else {
      glyphs.insert(at, glyph);
    }
  }
  marked_ = true;
  Advance(1);
}

void PrintRenderer::Byte(std::uint8_t byte) {
  switch (parse_) {
    case Parse::kEscape:
      EscapeByte(byte);
      return;
    case Parse::kPclParameters:
      PclByte(byte);
      return;
    case Parse::kSkipArguments:
      if (escArgumentsWanted_ > 0) {
        escArguments_ += static_cast<char>(byte);
        if (--escArgumentsWanted_ == 0) IbmCommand();
      } else if (--skip_ <= 0) {
        parse_ = Parse::kText;
      }
      return;
    case Parse::kText:
      break;
  }
  if (byte >= 0x20 && byte != 0x7F) {
    if (byte == ' ') {
      Advance(1);
    } else {
      Print(byte);
    }
    return;
  }
  switch (byte) {
    case '\r':
      CarriageReturn();
      break;
    case '\n':
      NewLine();
      break;
    case '\f':
      EndPage();
      break;
    case '\b':
      if (column_ > 0) Advance(-1);
      break;
    case '\t':
      Advance(kTabStop - column_ % kTabStop);
      break;
    case kEsc:
      parse_ = Parse::kEscape;
      break;
    case kShiftIn:
      if (language_ == PrinterLanguage::kIbmGraphics) pitch_ = kIbmCondensedPitch;
      break;
    case kDc2:
      if (language_ == PrinterLanguage::kIbmGraphics) pitch_ = kNormalPitch;
      break;
    default:
      break;  // any other control byte prints nothing
  }
}

void PrintRenderer::EscapeByte(std::uint8_t byte) {
  parse_ = Parse::kText;
  switch (language_) {
    case PrinterLanguage::kLaserJet:
      if (byte >= 0x21 && byte <= 0x2F) {
        parse_ = Parse::kPclParameters;
        pclParameterized_ = static_cast<char>(byte);
        pclGroup_ = 0;
        pclFresh_ = true;
        pclValue_.clear();
      } else if (byte == 'E') {
        EndPage();
        Reset();
      }
      return;
    case PrinterLanguage::kToshiba:
      if (byte == '[') pitch_ = kToshibaCondensedPitch;
      if (byte == ']') pitch_ = kNormalPitch;
      return;
    case PrinterLanguage::kIbmGraphics:
      break;
  }
  switch (byte) {
    case kShiftIn:
      pitch_ = kIbmCondensedPitch;
      return;
    case '0':
      lineHeight_ = kInch / 8;
      return;
    case '1':
      lineHeight_ = 7;
      return;
    case '2':
      lineHeight_ = kDefaultLineHeight;
      return;
    default:
      break;
  }
  const int arguments = IbmArguments(byte);
  if (arguments > 0) {
    escCommand_ = byte;
    escArguments_.clear();
    escArgumentsWanted_ = arguments;
    parse_ = Parse::kSkipArguments;
  }
}

// An IBM Graphics command whose argument bytes have all arrived.
void PrintRenderer::IbmCommand() {
  const auto arg = [this](std::size_t i) { return static_cast<std::uint8_t>(escArguments_[i]); };
  parse_ = Parse::kText;
  switch (escCommand_) {
    case '3':
      if (arg(0) > 0) lineHeight_ = arg(0) * kInch / 216;
      break;
    case 'A':
      if (arg(0) > 0) lineHeight_ = arg(0);
      break;
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
      skip_ = arg(0) + 256 * arg(1);  // the graphics bytes print nothing here
      if (skip_ > 0) parse_ = Parse::kSkipArguments;
      break;
    default:
      break;
  }
}

void PrintRenderer::PclByte(std::uint8_t byte) {
  const bool fresh = pclFresh_;
  pclFresh_ = false;
  if (fresh && byte >= 0x60 && byte <= 0x7E) {
    pclGroup_ = static_cast<char>(byte);
    return;
  }
  if (std::isdigit(byte) || byte == '.' || byte == '+' || byte == '-') {
    if (pclValue_.size() < kMaxPclValue) pclValue_ += static_cast<char>(byte);
    return;
  }
  if (byte >= 0x60 && byte <= 0x7E) {  // a parameter; more follow
    PclCommand(pclGroup_, static_cast<char>(byte - 0x20));
    pclValue_.clear();
    return;
  }
  if (byte >= 0x40 && byte <= 0x5E) {  // the last parameter
    parse_ = Parse::kText;
    PclCommand(pclGroup_, static_cast<char>(byte));
    return;
  }
  parse_ = Parse::kText;  // not a sequence after all: the byte counts as itself
  Byte(byte);
}

void PrintRenderer::PclCommand(char group, char parameter) {
  const double value = pclValue_.empty() ? 0
                                         : std::clamp(std::strtod(pclValue_.c_str(), nullptr),
                                                      -kMaxPclMagnitude, kMaxPclMagnitude);
  const bool relative = !pclValue_.empty() && (pclValue_[0] == '+' || pclValue_[0] == '-');
  const float v = static_cast<float>(value);
  const float advance = kInch / pitch_;
  const char kind = pclParameterized_;
  if (kind == '&' && group == 'l') {
    switch (parameter) {
      case 'O':  // orientation: a new page
        EndPage();
        landscape_ = static_cast<int>(value) % 2 == 1;
        topMarginLines_ = textLengthLines_ = -1;
        StartPage();
        break;
      case 'A':  // page size: a new page
        for (const PclPage& p : kPclPages) {
          if (p.code != static_cast<int>(value)) continue;
          EndPage();
          pageSize_ = p.size;
          topMarginLines_ = textLengthLines_ = -1;
          StartPage();
        }
        break;
      case 'H':  // paper source; 0 ejects the page
        if (static_cast<int>(value) == 0) EndPage();
        break;
      case 'D':  // lines per inch
        if (v > 0) lineHeight_ = std::clamp(kInch / v, kMinLineHeight, kMaxLineHeight);
        break;
      case 'C':  // line spacing in 1/48"
        if (v > 0) lineHeight_ = std::clamp(v * kInch / 48, kMinLineHeight, kMaxLineHeight);
        break;
      case 'E':  // top margin in lines, from the next page (this one if blank)
        topMarginLines_ = std::max(static_cast<int>(value), 0);
        if (!marked_) StartPage();
        break;
      case 'F':  // text length in lines
        textLengthLines_ = std::max(static_cast<int>(value), 0);
        if (!marked_) StartPage();
        break;
      default:
        break;
    }
  } else if (kind == '(' && group == 's' && parameter == 'H') {
    if (v > 0) pitch_ = std::clamp(v, kMinPitch, kMaxPitch);
  } else if (kind == '&' && group == 'k' && parameter == 'S') {
    const int mode = static_cast<int>(value);
    pitch_ = mode == 2 ? kLaserCondensedPitch : mode == 4 ? 12.0f : kNormalPitch;
  } else if (kind == '&' && group == 'a') {
    switch (parameter) {
      case 'C': {
        const int column = std::max(static_cast<int>(std::lround(relative ? column_ + v : v)), 0);
        x_ = left_ + column * advance;
        column_ = column;
        break;
      }
      case 'H':
        x_ = std::max(relative ? x_ + v / 10 : left_ + v / 10, left_);
        column_ = static_cast<int>(std::lround((x_ - left_) / advance));
        break;
      case 'R':
        MoveTo(top_ + (relative ? row_ + v : v) * lineHeight_);
        break;
      case 'V':
        MoveTo(relative ? y_ + v / 10 : top_ + v / 10);
        break;
      default:
        break;
    }
  } else if (parameter == 'W' && parse_ == Parse::kText && value > 0) {
    skip_ = static_cast<int>(value);  // a block of binary data follows
    parse_ = Parse::kSkipArguments;
  }
}

// ============================================================================
// Text
// ============================================================================

std::string PageText(const PrintedPage& page) {
  int lastRow = -1;
  for (const PrintedLine& line : page.lines) lastRow = std::max(lastRow, line.row);
  std::vector<std::string> rows(static_cast<std::size_t>(lastRow + 1));
  for (const PrintedLine& line : page.lines) {
    std::string& cells = rows[static_cast<std::size_t>(line.row)];
    for (const PrintedGlyph& g : line.glyphs) {
      const std::size_t column = static_cast<std::size_t>(g.column);
      if (cells.size() <= column) cells.resize(column + 1, ' ');
      cells[column] = static_cast<char>(g.byte);
    }
  }
  std::string text;
  for (const std::string& cells : rows) {
    for (char ch : cells) AppendUtf8(text, Cp437ToUnicode(static_cast<std::uint8_t>(ch)));
    text += '\n';
  }
  return text;
}

void TextPageSink::Page(const PrintedPage& page) {
  if (!first_) *out_ += '\f';
  first_ = false;
  *out_ += PageText(page);
}

}  // namespace koru::platform
