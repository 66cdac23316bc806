#include "os/gfx/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "os/gfx/GraphicsContext.h"
#include "os/gfx/TextEngine.h"

namespace os::gfx {

namespace {

constexpr double kScale = PANGO_SCALE;
int pu(double points) { return static_cast<int>(std::lround(points * kScale)); }
double pt(int units) { return units / kScale; }

bool limited(double v) { return v > 0 && v < kFloatMax / 2; }

ParagraphStyle paragraphOf(const AttributedString& text) {
  if (!text.runs().empty() && text.runs().front().attributes.paragraphStyle) return *text.runs().front().attributes.paragraphStyle;
  return {};
}

LineBreakMode breakModeOf(const AttributedString& text, const TextDrawOptions& o) {
  return o.lineBreakMode ? *o.lineBreakMode : paragraphOf(text).lineBreakMode;
}

bool truncates(LineBreakMode m) {
  return m == LineBreakMode::TruncatingHead || m == LineBreakMode::TruncatingTail || m == LineBreakMode::TruncatingMiddle;
}

void drawAttachment(cairo_t* cr, PangoAttrShape* attr, gboolean doPath, gpointer) {
  if (doPath || !attr->data) return;
  auto* image = static_cast<Image*>(attr->data);
  double x, y;
  cairo_get_current_point(cr, &x, &y);
  Rect r = makeRect(x + pt(attr->logical_rect.x), y + pt(attr->logical_rect.y), pt(attr->logical_rect.width),
                    pt(attr->logical_rect.height));
  GraphicsContext g(cr);
  g.drawImage(*image, r);
}

// A word far longer than any line (a run of Latin letters, digits and signs without
// a space: no break opportunity inside it) is wrapped by characters. Wrapping such a
// word by words costs time growing with the square of its length (2,000 letters take
// a fifth of a second, 16,000 many seconds), and it breaks between characters anyway.
bool hasOverlongWord(const std::string& s) {
  constexpr std::size_t kLongestWord = 256;
  std::size_t run = 0;
  for (unsigned char c : s) {
    run = (c < 0x80 && c > ' ') ? run + 1 : 0;
    if (run > kLongestWord) return true;
  }
  return false;
}

// Builds the layout of the text: attributes, paragraph settings and the wrap width.
// `maxLines` > 0 with a truncating mode ellipsizes after that many lines.
PangoLayout* buildLayout(PangoContext* ctx, const AttributedString& text, double width, const TextDrawOptions& o,
                         int maxLines) {
  PangoLayout* layout = pango_layout_new(ctx);
  pango_layout_set_text(layout, text.string().c_str(), static_cast<int>(text.string().size()));
  PangoAttrList* list = pango_attr_list_new();
  PangoFontDescription* defaultDesc = detail::newDescription(o.defaultFont);
  pango_layout_set_font_description(layout, defaultDesc);
  pango_font_description_free(defaultDesc);
  auto insert = [&](PangoAttribute* a, const TextRange& r) {
    a->start_index = static_cast<guint>(text.byteOffset(r.location));
    a->end_index = static_cast<guint>(text.byteOffset(r.end()));
    pango_attr_list_insert(list, a);
  };
  auto color16 = [](double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); };
  for (auto& run : text.runs()) {
    const TextAttributes& a = run.attributes;
    Font font = a.font ? *a.font : o.defaultFont;
    PangoFontDescription* d = detail::newDescription(font);
    insert(pango_attr_font_desc_new(d), run.range);
    pango_font_description_free(d);
    Color fg = a.foregroundColor ? *a.foregroundColor : o.defaultColor;
    insert(pango_attr_foreground_new(color16(fg.r), color16(fg.g), color16(fg.b)), run.range);
    double alpha = fg.a;
    if (a.strokeWidth && *a.strokeWidth > 0) alpha = 0;  // hollow text: the stroke pass draws it
    insert(pango_attr_foreground_alpha_new(static_cast<guint16>(std::max(1L, std::lround(alpha * 65535)))), run.range);
    if (a.backgroundColor) {
      const Color& bg = *a.backgroundColor;
      insert(pango_attr_background_new(color16(bg.r), color16(bg.g), color16(bg.b)), run.range);
      insert(pango_attr_background_alpha_new(static_cast<guint16>(std::max(1L, std::lround(bg.a * 65535)))), run.range);
    }
    if (a.kern) insert(pango_attr_letter_spacing_new(pu(*a.kern)), run.range);
    if (a.baselineOffset) insert(pango_attr_rise_new(pu(*a.baselineOffset)), run.range);
    if (a.underlineStyle && *a.underlineStyle != UnderlineStyle::None) {
      insert(pango_attr_underline_new(*a.underlineStyle == UnderlineStyle::Double ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE),
             run.range);
    }
    if (a.attachment) {
      Size s = a.attachment->bounds.size;
      if (s.width <= 0 || s.height <= 0) s = a.attachment->image ? a.attachment->image->size() : Size{};
      PangoRectangle rect{0, -pu(a.attachment->bounds.origin.y + s.height), pu(s.width), pu(s.height)};
      insert(pango_attr_shape_new_with_data(&rect, &rect, a.attachment->image.get(), nullptr, nullptr), run.range);
    }
  }
  pango_layout_set_attributes(layout, list);
  pango_attr_list_unref(list);

  ParagraphStyle ps = paragraphOf(text);
  TextAlignment align = o.alignment ? *o.alignment : ps.alignment;
  switch (align) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Justified: pango_layout_set_justify(layout, TRUE); break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
  }
  // Only line spacing of the paragraph style takes part in the layout; the other
  // paragraph settings are kept on the text for readers.
  if (ps.lineSpacing > 0) pango_layout_set_spacing(layout, pu(ps.lineSpacing));
  // The platform's tab stops: every 28 points (Pango's own are eight spaces apart, which
  // in the bundled face pushes a "送出\t..." line half a label further).
  {
    PangoTabArray* tabs = pango_tab_array_new(2, FALSE);
    pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, pu(kTabInterval));
    pango_tab_array_set_tab(tabs, 1, PANGO_TAB_LEFT, pu(2 * kTabInterval));
    pango_layout_set_tabs(layout, tabs);
    pango_tab_array_free(tabs);
  }
  LineBreakMode mode = breakModeOf(text, o);
  pango_layout_set_wrap(layout, mode == LineBreakMode::CharWrap || hasOverlongWord(text.string()) ? PANGO_WRAP_CHAR
                                                                                                  : PANGO_WRAP_WORD_CHAR);
  if (o.usesLineFragmentOrigin && limited(width)) pango_layout_set_width(layout, pu(width));
  if (maxLines > 0 && truncates(mode) && limited(width)) {
    pango_layout_set_height(layout, -maxLines);
    pango_layout_set_ellipsize(layout, mode == LineBreakMode::TruncatingHead     ? PANGO_ELLIPSIZE_START
                                       : mode == LineBreakMode::TruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                  : PANGO_ELLIPSIZE_END);
  }
  return layout;
}

struct LineBox {
  double top, bottom, baseline, width;
};

std::vector<LineBox> lineBoxes(PangoLayout* layout) {
  std::vector<LineBox> out;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    int y0, y1;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    out.push_back({pt(y0), pt(y1), pt(pango_layout_iter_get_baseline(it)), pt(logical.width)});
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  // The range of a line includes the spacing below it; the last line has none.
  return out;
}

struct Laid {
  PangoLayout* layout = nullptr;
  std::vector<LineBox> lines;
  int counted = 0;
  int total = 0;
  Size size;
};

// Lays out and decides how many lines count within the height and the line limit.
Laid layoutText(PangoContext* ctx, const AttributedString& text, Size maxSize, const TextDrawOptions& o) {
  Laid r;
  double width = o.usesLineFragmentOrigin ? maxSize.width : kFloatMax;
  r.layout = buildLayout(ctx, text, width, o, 0);
  r.lines = lineBoxes(r.layout);
  r.total = static_cast<int>(r.lines.size());
  // Lines are measured without the spacing that follows them.
  double spacing = pt(pango_layout_get_spacing(r.layout));
  int fit = 0;
  for (std::size_t i = 0; i < r.lines.size(); ++i) {
    double bottom = r.lines[i].bottom - (i + 1 < r.lines.size() ? spacing : 0);
    if (fit > 0 && limited(maxSize.height) && bottom > maxSize.height + 1e-6) break;
    ++fit;
  }
  int limit = o.numberOfLines > 0 ? std::min(o.numberOfLines, fit) : fit;
  r.counted = std::max(1, limit);
  if (r.counted < r.total && truncates(breakModeOf(text, o)) && limited(width)) {
    g_object_unref(r.layout);
    r.layout = buildLayout(ctx, text, width, o, r.counted);
    r.lines = lineBoxes(r.layout);
    r.counted = std::min<int>(r.counted, static_cast<int>(r.lines.size()));
  }
  double w = 0;
  for (int i = 0; i < r.counted; ++i) w = std::max(w, r.lines[std::size_t(i)].width);
  double h = r.lines[std::size_t(r.counted - 1)].bottom - (r.counted < static_cast<int>(r.lines.size()) ? spacing : 0);
  if (r.counted == static_cast<int>(r.lines.size())) h = r.lines.back().bottom;
  r.size = {w, h};
  return r;
}

// Runs the drawing step for each glyph run of the first `lines` lines, with the run's
// left edge, its baseline and the attributes it was laid out with.
struct LaidRun {
  PangoLayoutRun* run;
  double left, baseline;
  TextAttributes attributes;
};
void forEachRun(PangoLayout* layout, const AttributedString& text, int lines,
                const std::function<void(const LaidRun&)>& draw) {
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  int line = 0;
  do {
    if (pango_layout_iter_get_line_readonly(it) && line >= lines) break;
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (!run) {
      ++line;
      continue;
    }
    // Find the attributes of the run by its UTF-16 index.
    std::size_t byte = static_cast<std::size_t>(run->item->offset);
    std::size_t idx16 = 0;
    while (idx16 < text.length() && text.byteOffset(idx16) < byte) ++idx16;
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(it, nullptr, &logical);
    draw({run, pt(logical.x), pt(pango_layout_iter_get_baseline(it)), text.attributesAtIndex(idx16)});
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
}

void strokeRuns(cairo_t* cr, PangoLayout* layout, const AttributedString& text, const TextDrawOptions& o, int lines,
                double x0, double y0) {
  bool any = false;
  for (auto& run : text.runs()) any = any || (run.attributes.strokeWidth && *run.attributes.strokeWidth != 0);
  if (!any) return;
  forEachRun(layout, text, lines, [&](const LaidRun& r) {
    const TextAttributes& a = r.attributes;
    if (!a.strokeWidth || *a.strokeWidth == 0) return;
    Font font = a.font ? *a.font : o.defaultFont;
    Color sc = a.strokeColor ? *a.strokeColor : (a.foregroundColor ? *a.foregroundColor : o.defaultColor);
    cairo_save(cr);
    cairo_move_to(cr, x0 + r.left, y0 + r.baseline);
    pango_cairo_glyph_string_path(cr, r.run->item->analysis.font, r.run->glyphs);
    cairo_set_source_rgba(cr, sc.r, sc.g, sc.b, sc.a);
    cairo_set_line_width(cr, std::fabs(*a.strokeWidth) * font.pointSize() / 100.0);
    cairo_stroke(cr);
    cairo_restore(cr);
  });
}

// Shadows go under the text: each shadowed run's glyphs are filled in the shadow's
// colour at its offset; a blur spreads the fill over a 3 x 3 grid across the radius,
// each sample light enough that where all of them overlap the shadow has its colour.
void shadowRuns(cairo_t* cr, PangoLayout* layout, const AttributedString& text, int lines, double x0, double y0) {
  bool any = false;
  for (auto& run : text.runs()) any = any || run.attributes.shadow.has_value();
  if (!any) return;
  forEachRun(layout, text, lines, [&](const LaidRun& r) {
    if (!r.attributes.shadow || r.attributes.attachment) return;
    const TextShadow& sh = *r.attributes.shadow;
    double spread = std::max(0.0, sh.blurRadius) / 2;
    int steps = spread > 0 ? 1 : 0;
    int samples = (2 * steps + 1) * (2 * steps + 1);
    double alpha = samples > 1 ? 1 - std::pow(1 - std::clamp(sh.color.a, 0.0, 0.999), 1.0 / samples) : sh.color.a;
    cairo_save(cr);
    cairo_set_source_rgba(cr, sh.color.r, sh.color.g, sh.color.b, alpha);
    for (int dy = -steps; dy <= steps; ++dy)
      for (int dx = -steps; dx <= steps; ++dx) {
        cairo_new_path(cr);
        cairo_move_to(cr, x0 + r.left + sh.offset.width + dx * spread, y0 + r.baseline + sh.offset.height + dy * spread);
        pango_cairo_glyph_string_path(cr, r.run->item->analysis.font, r.run->glyphs);
        cairo_fill(cr);
      }
    cairo_restore(cr);
  });
}

}  // namespace

TextMeasurement measureText(const AttributedString& text, Size maxSize, const TextDrawOptions& options) {
  TextMeasurement m;
  if (text.empty()) return m;
  std::lock_guard<std::recursive_mutex> lock(detail::textLock());
  Laid laid = layoutText(detail::measureContext(), text, maxSize, options);
  m.size = laid.size;
  m.lineCount = laid.counted;
  m.totalLineCount = laid.total;
  g_object_unref(laid.layout);
  return m;
}

Rect boundingRectWithSize(const AttributedString& text, Size maxSize, const TextDrawOptions& options) {
  return Rect{{0, 0}, measureText(text, maxSize, options).size};
}

Size textSize(const std::string& text, const Font& font, Size maxSize, LineBreakMode mode) {
  TextDrawOptions o;
  o.defaultFont = font;
  o.lineBreakMode = mode;
  return measureText(AttributedString(text, TextAttributes::withFont(font)), maxSize, o).size;
}

// Text drawn under a scale that changes from frame to frame (a label growing or
// shrinking in an animation) has the font libraries make a font for every scale it
// is shown at, and keep each in their caches: memory grows as long as the animations
// play. The scale is rounded to a step of 1/64, about the text's centre, so that the
// fonts made are few (the common scales, 1, 1.25, 1.5, 2 ..., are kept exactly).
static void roundScaleForText(cairo_t* cr, const Rect& rect) {
  constexpr double kStep = 64;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double scale = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
  if (!(scale > 0)) return;
  double rounded = std::max(1.0, std::round(scale * kStep)) / kStep;
  double k = rounded / scale;
  if (std::abs(k - 1) < 1e-9) return;
  double cx = rect.origin.x + (limited(rect.size.width) ? rect.size.width / 2 : 0);
  double cy = rect.origin.y + (limited(rect.size.height) ? rect.size.height / 2 : 0);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, k, k);
  cairo_translate(cr, -cx, -cy);
}

void drawText(cairo_t* cr, const AttributedString& text, const Rect& rect, const TextDrawOptions& options) {
  if (text.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(detail::textLock());
  cairo_save(cr);
  roundScaleForText(cr, rect);
  PangoContext* ctx = detail::newDrawingContext(cr);
  pango_cairo_context_set_shape_renderer(ctx, drawAttachment, nullptr, nullptr);
  // Drawing wraps and aligns within the rectangle's width.
  Size max{rect.size.width, rect.size.height};
  if (!limited(max.width)) max.width = kFloatMax;
  TextDrawOptions o = options;
  Laid laid = layoutText(ctx, text, max, o);
  double y0 = rect.origin.y;
  if (o.verticalAlignment == TextVerticalAlignment::Center && limited(rect.size.height))
    y0 += (rect.size.height - laid.size.height) / 2;
  double x0 = rect.origin.x;
  cairo_save(cr);
  shadowRuns(cr, laid.layout, text, laid.counted, x0, y0);
  PangoLayoutIter* it = pango_layout_get_iter(laid.layout);
  int line = 0;
  do {
    if (line >= laid.counted) break;
    PangoLayoutLine* l = pango_layout_iter_get_line_readonly(it);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    double baseline = pt(pango_layout_iter_get_baseline(it));
    cairo_move_to(cr, x0 + pt(logical.x), y0 + baseline);
    pango_cairo_show_layout_line(cr, l);
    ++line;
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  strokeRuns(cr, laid.layout, text, o, laid.counted, x0, y0);
  cairo_restore(cr);
  g_object_unref(laid.layout);
  g_object_unref(ctx);
  cairo_restore(cr);
}

}  // namespace os::gfx
