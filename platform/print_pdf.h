// PDF pages drawn from printed pages, with cairo's PDF surface.
//
// Each PrintedPage (print_render.h) becomes one page of the document, of
// the page's own size, its characters drawn as real text in DejaVu Sans
// Mono (embedded, a subset of the glyphs used): each glyph sits in its
// character cell, at the font size whose advance is the cell width of the
// pitch it was printed at (about 12 points at 10 characters per inch, 7 in
// condensed print), never taller than the line. The document is written to an output string as it
// grows: a page's bytes are there once the page has been drawn, the fonts and the cross-reference
// table once Finish is called, so a long job is streamed rather than kept.
#pragma once

#include <memory>
#include <string>

#include "platform/print_render.h"

namespace koru::platform {

// True when the font is installed and can be loaded.
bool PdfFontAvailable();

class PdfPageSink : public PageSink {
 public:
  // REQUIRES: PdfFontAvailable().
  explicit PdfPageSink(std::string* out);
  ~PdfPageSink() override;
  PdfPageSink(const PdfPageSink&) = delete;
  PdfPageSink& operator=(const PdfPageSink&) = delete;

  void Page(const PrintedPage& page) override;

  // Ends the document (a document without pages gets one blank page of
  // size blankSize). False when the library reported an error.
  bool Finish(PageSize blankSize);

 private:
  struct Document;
  std::unique_ptr<Document> document_;
};

}  // namespace koru::platform
