// The PDF sink: cairo's PDF surface, with the monospaced font loaded
// through fontconfig and FreeType once for the run.
#include "platform/print_pdf.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include <cassert>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/cp437.h"

namespace koru::platform {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr const char* kFontFallbackFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// The baseline's place in a line, from its top: the font's ascent over its
// ascent and descent, so the glyph boxes of one line meet those of the next.
constexpr double kBaseline = 0.8;

// The font, loaded on first use and kept for the rest of the run (cairo's
// font face keeps the FreeType face it was made from).
struct Font {
  bool ok = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* cairoFace = nullptr;
  double advance = 0.6;                    // the glyph advance, in ems
  std::array<unsigned long, 256> glyph{};  // glyph index of each CP437 byte
};

// The font file fontconfig gives for the family, when it is that family.
std::string FontFile() {
  std::string file;
  FcConfig* config = FcInitLoadConfigAndFonts();  // a configuration of our own, freed below
  if (config == nullptr) return file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book"));
  FcPattern* match = nullptr;
  if (pattern != nullptr) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
  }
  if (match == nullptr) {
    FcConfigDestroy(config);
    return file;
  }
  FcChar8* family = nullptr;
  FcChar8* path = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
      std::strcmp(reinterpret_cast<const char*>(family), kFontFamily) == 0) {
    file = reinterpret_cast<const char*>(path);
  }
  FcPatternDestroy(match);
  FcConfigDestroy(config);
  return file;
}

Font* LoadFont() {
  auto* font = new Font;  // kept for the run
  std::string file = FontFile();
  if (file.empty()) file = kFontFallbackFile;
  if (FT_Init_FreeType(&font->library) != 0) return font;
  if (FT_New_Face(font->library, file.c_str(), 0, &font->face) != 0) return font;
  if (font->face->family_name == nullptr ||
      std::strcmp(font->face->family_name, kFontFamily) != 0 || font->face->units_per_EM == 0) {
    return font;
  }
  font->advance = static_cast<double>(font->face->max_advance_width) / font->face->units_per_EM;
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    font->glyph[static_cast<std::size_t>(byte)] =
        FT_Get_Char_Index(font->face, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
  }
  font->cairoFace = cairo_ft_font_face_create_for_ft_face(font->face, 0);
  font->ok = cairo_font_face_status(font->cairoFace) == CAIRO_STATUS_SUCCESS;
  return font;
}

Font& TheFont() {
  static Font* font = LoadFont();
  return *font;
}

}  // namespace

bool PdfFontAvailable() { return TheFont().ok; }

struct PdfPageSink::Document {
  std::string* out = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int pages = 0;
  double fontWidth = -1;  // the font matrix set now
  double fontHeight = -1;
  // Reused for each run of glyphs.
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string runText;  // the run's characters, UTF-8
  std::string utf8;     // one character's

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Document*>(closure)->out->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  }

  void Open(PageSize size) {
    surface = cairo_pdf_surface_create_for_stream(&Write, this, size.width, size.height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "koru");
    cr = cairo_create(surface);
    cairo_set_font_face(cr, TheFont().cairoFace);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_source_rgb(cr, 0, 0, 0);
  }

  void Close() {
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
  }

  void AddGlyph(std::uint8_t byte, double x, double y) {
    utf8.clear();
    AppendUtf8(utf8, Cp437ToUnicode(byte));
    glyphs.push_back(cairo_glyph_t{TheFont().glyph[byte], x, y});
    clusters.push_back(cairo_text_cluster_t{static_cast<int>(utf8.size()), 1});
    runText += utf8;
  }

  // Draws the glyphs collected as one run of text.
  void ShowRun(double advance, double height) {
    if (glyphs.empty()) return;
    // The font size that makes the glyph advance the cell width, no taller
    // than the line: condensed print in a smaller size, as a laser printer
    // prints it, so the text reads back with its columns.
    const double width = advance / TheFont().advance;
    height = std::min(width, height);
    if (width != fontWidth || height != fontHeight) {
      cairo_matrix_t matrix;
      cairo_matrix_init_scale(&matrix, width, height);
      cairo_set_font_matrix(cr, &matrix);
      fontWidth = width;
      fontHeight = height;
    }
    cairo_show_text_glyphs(cr, runText.data(), static_cast<int>(runText.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), clusters.data(),
                           static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
    glyphs.clear();
    clusters.clear();
    runText.clear();
  }

  // Draws one line: runs of glyphs of one width, the blanks between glyphs
  // of a run drawn as space glyphs so the text reads back with its spacing.
  void DrawLine(const PrintedLine& line) {
    const double baseline = line.top + line.height * kBaseline;
    const PrintedGlyph* previous = nullptr;
    for (const PrintedGlyph& g : line.glyphs) {
      if (previous != nullptr && g.advance != previous->advance) {
        ShowRun(previous->advance, line.height);
        previous = nullptr;
      }
      if (previous != nullptr) {
        const int gap = g.column - previous->column - 1;
        const double expected = previous->x + (gap + 1) * static_cast<double>(g.advance);
        if (gap > 0 && std::fabs(expected - g.x) < 0.01) {
          for (int k = 1; k <= gap; ++k) AddGlyph(' ', previous->x + k * g.advance, baseline);
        }
      }
      AddGlyph(g.byte, g.x, baseline);
      previous = &g;
    }
    if (previous != nullptr) ShowRun(previous->advance, line.height);
  }
};

PdfPageSink::PdfPageSink(std::string* out) : document_(std::make_unique<Document>()) {
  assert(PdfFontAvailable());
  document_->out = out;
}

PdfPageSink::~PdfPageSink() { document_->Close(); }

void PdfPageSink::Page(const PrintedPage& page) {
  Document& d = *document_;
  if (d.surface == nullptr) {
    d.Open(page.size);
  } else {
    cairo_pdf_surface_set_size(d.surface, page.size.width, page.size.height);
  }
  for (const PrintedLine& line : page.lines) d.DrawLine(line);
  cairo_show_page(d.cr);
  ++d.pages;
}

bool PdfPageSink::Finish(PageSize blankSize) {
  Document& d = *document_;
  if (d.surface == nullptr) {
    d.Open(blankSize);
    cairo_show_page(d.cr);
  }
  cairo_surface_finish(d.surface);
  const bool ok = cairo_surface_status(d.surface) == CAIRO_STATUS_SUCCESS &&
                  cairo_status(d.cr) == CAIRO_STATUS_SUCCESS;
  d.Close();
  return ok;
}

}  // namespace koru::platform
