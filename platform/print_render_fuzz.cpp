// Fuzz target for the print renderer (libFuzzer). The first input byte
// chooses the printer type, the stock and where the rest is cut into feeds.
// Checks that no more characters are printed than printable bytes went in,
// that every glyph sits in a cell of a row at or below the top of its page,
// and that cutting the bytes into feeds differently changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/print_render.h"

using koru::platform::kLetterPaper;
using koru::platform::PageSink;
using koru::platform::PageText;
using koru::platform::PrintedPage;
using koru::platform::PrinterLanguage;
using koru::platform::PrintForm;
using koru::platform::PrintRenderer;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Collect : PageSink {
  std::string text;
  std::size_t glyphs = 0;
  void Page(const PrintedPage& page) override {
    for (const auto& line : page.lines) {
      Check(line.row >= 0);
      for (const auto& g : line.glyphs) Check(g.column >= 0 && g.byte > ' ' && g.byte != 0x7F);
      glyphs += line.glyphs.size();
    }
    text += PageText(page);
    text += '\f';
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const PrinterLanguage language = static_cast<PrinterLanguage>(data[0] % 3 + 1);
  const PrintForm form = (data[0] & 4) != 0 ? PrintForm::kLabel : PrintForm::kPaper;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t printable = 0;
  for (char ch : bytes) printable += static_cast<unsigned char>(ch) > ' ' ? 1 : 0;

  Collect whole;
  PrintRenderer one(language, form, kLetterPaper, &whole);
  one.Feed(bytes);
  one.Finish();
  Check(whole.glyphs <= printable);

  Collect cut;
  PrintRenderer pieces(language, form, kLetterPaper, &cut);
  const std::size_t step = data[0] / 8 + 1;
  for (std::size_t at = 0; at < bytes.size(); at += step) pieces.Feed(bytes.substr(at, step));
  pieces.Finish();
  Check(cut.text == whole.text);
  return 0;
}
