/*
 * Sets up one process-wide Pango font map on first use and turns Font values into Pango
 * descriptions and metrics. Descriptions all name the same family, so a Font passes only its
 * weight, slant and size to Pango. Named fonts take their weight and slant from a fixed table,
 * system fonts from the factory that makes them. Measuring and drawing contexts share one
 * configuration, so that text is drawn as it was measured. metrics and pinnedFontConfigLoaded hold
 * the text lock while they use the shared state; the functions that hand out the map and contexts
 * don't take it themselves.
 */
#include "os/gfx/Font.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "os/gfx/Resources.h"
#include "os/gfx/TextEngine.h"

namespace os::gfx {

namespace {

// Used for each description in place of the family stored in the Font.
const char* kFamily = "WenQuanYi Micro Hei";

struct Engine {
  PangoFontMap* map = nullptr;
  PangoContext* ctx = nullptr;
  bool pinned = false;
};

// Hinting and rounding are turned off so that advances scale evenly with size and keep their
// fractions. A setting changed for only one kind of context would make measured and drawn widths
// differ.
void configureContext(PangoContext* ctx) {
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(ctx, fo);
  cairo_font_options_destroy(fo);
  // At 72 dots per inch one point equals one unit.
  pango_cairo_context_set_resolution(ctx, 72.0);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  // The language steers which font and glyph forms Pango picks for Han characters that several
  // languages share.
  pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
}

Engine& engine() {
  // A static local is initialised once, even if several threads arrive together.
  static Engine* e = [] {
    auto* en = new Engine;  // lives as long as the process
    FcInit();
    // If the file is missing or a later step fails, `pinned` stays false and fontconfig goes on
    // with its default configuration.
    if (auto conf = resourcePath("fonts/fonts.conf")) {
      FcConfig* cfg = FcConfigCreate();
      if (FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(conf->c_str()), FcTrue) &&
          FcConfigBuildFonts(cfg)) {
        FcFontSet* fonts = FcConfigGetFonts(cfg, FcSetSystem);
        // A configuration without fonts is not made current, as no text could be drawn with it.
        // This happens before the font map is created, so the map's lookups start from the chosen
        // fonts.
        if (fonts && fonts->nfont > 0 && FcConfigSetCurrent(cfg)) {
          en->pinned = true;
        }
      }
      FcConfigDestroy(cfg);  // FcConfigSetCurrent holds its own reference
    }
    en->map = pango_cairo_font_map_new();
    en->ctx = pango_font_map_create_context(en->map);
    configureContext(en->ctx);
    return en;
  }();
  return *e;
}

struct NamedFont {
  const char* family;
  int weight;
  bool italic;
};

// The names the application may ask for, with the family and weight they stand for.
const std::map<std::string, NamedFont, std::less<>>& namedFonts() {
  static const std::map<std::string, NamedFont, std::less<>> m = {
      {"HelveticaNeue", {"Helvetica Neue", 400, false}},
      {"HelveticaNeue-UltraLight", {"Helvetica Neue", 100, false}},
      {"HelveticaNeue-Thin", {"Helvetica Neue", 200, false}},
      {"HelveticaNeue-Light", {"Helvetica Neue", 300, false}},
      {"HelveticaNeue-Medium", {"Helvetica Neue", 500, false}},
      {"HelveticaNeue-Bold", {"Helvetica Neue", 700, false}},
      {"HelveticaNeue-Italic", {"Helvetica Neue", 400, true}},
      {"HelveticaNeue-LightItalic", {"Helvetica Neue", 300, true}},
      {"HelveticaNeue-BoldItalic", {"Helvetica Neue", 700, true}},
      {"Helvetica", {"Helvetica", 400, false}},
      {"Helvetica-Light", {"Helvetica", 300, false}},
      {"Helvetica-Bold", {"Helvetica", 700, false}},
      {"Helvetica-Oblique", {"Helvetica", 400, true}},
      {"PingFangSC-Ultralight", {"PingFang SC", 100, false}},
      {"PingFangSC-Thin", {"PingFang SC", 200, false}},
      {"PingFangSC-Light", {"PingFang SC", 300, false}},
      {"PingFangSC-Regular", {"PingFang SC", 400, false}},
      {"PingFangSC-Medium", {"PingFang SC", 500, false}},
      {"PingFangSC-Semibold", {"PingFang SC", 600, false}},
      {"STHeitiSC-Light", {"Heiti SC", 300, false}},
      {"STHeitiSC-Medium", {"Heiti SC", 500, false}},
      {"ArialMT", {"Arial", 400, false}},
      {"Arial-BoldMT", {"Arial", 700, false}},
      {"Arial-ItalicMT", {"Arial", 400, true}},
      {"Georgia", {"Georgia", 400, false}},
      {"Courier", {"Courier", 400, false}},
      {"Menlo-Regular", {"Menlo", 400, false}},
  };
  return m;
}

}  // namespace

namespace detail {

// Recursive, so a thread that already holds it can call metrics. It is never destroyed, so code
// that runs while the process ends can still lock it.
std::recursive_mutex& textLock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}
// This and measureContext return the shared objects without adding a reference, so callers must
// not release them. Either call may trigger the engine's setup.
PangoFontMap* fontMap() { return engine().map; }
PangoContext* measureContext() { return engine().ctx; }

// The caller owns the returned context and releases it with g_object_unref.
PangoContext* newDrawingContext(cairo_t* cr) {
  PangoContext* ctx = pango_font_map_create_context(engine().map);
  configureContext(ctx);
  // Takes over the transformation and surface options of `cr`; if that transformation changes
  // later, the context needs another update.
  pango_cairo_update_context(cr, ctx);
  return ctx;
}

// The caller frees the result with pango_font_description_free.
PangoFontDescription* newDescription(const Font& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, kFamily);
  // The cast works because Pango weights use the same scale, with 400 as normal and 700 as bold.
  pango_font_description_set_weight(d, static_cast<PangoWeight>(font.weight()));
  pango_font_description_set_style(d, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is in device units, so the resolution doesn't scale it: 16 becomes 16 * 1024
  // = 16384.
  pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
  return d;
}

}  // namespace detail

const char* bundledFontFamily() { return kFamily; }

bool pinnedFontConfigLoaded() {
  // The first call may build the whole engine, so the lock is needed even for reading a flag.
  std::lock_guard<std::recursive_mutex> lock(detail::textLock());
  return engine().pinned;
}

Font Font::systemFont(double size) { return Font(".SFUIText", ".SF UI Text", size, Regular, false); }
Font Font::boldSystemFont(double size) { return Font(".SFUIText-Semibold", ".SF UI Text", size, Semibold, false); }
Font Font::italicSystemFont(double size) { return Font(".SFUIText-Italic", ".SF UI Text", size, Regular, true); }

// The weight picks only the name; the exact value is passed on too, so a weight above Semibold is
// not reduced to it. A weight that meets none of the tests gets the plain name.
Font Font::systemFont(double size, int weight) {
  if (weight >= Semibold) return Font(".SFUIText-Semibold", ".SF UI Text", size, weight, false);
  if (weight == Medium) return Font(".SFUIText-Medium", ".SF UI Text", size, weight, false);
  if (weight <= Light) return Font(".SFUIText-Light", ".SF UI Text", size, weight, false);
  return Font(".SFUIText", ".SF UI Text", size, weight, false);
}

std::optional<Font> Font::fontWithName(const std::string& name, double size) {
  auto& m = namedFonts();
  auto it = m.find(name);
  // Names must match exactly, including case; there is no fallback font here, so the caller has to
  // handle the empty result.
  if (it == m.end()) return std::nullopt;
  return Font(name, it->second.family, size, it->second.weight, it->second.italic);
}

Font Font::withSize(double size) const {
  Font f = *this;
  f.size_ = size;
  return f;
}

FontMetrics Font::metrics() const {
  std::lock_guard<std::recursive_mutex> lock(detail::textLock());
  PangoFontDescription* d = detail::newDescription(*this);
  // A null language means the one set on the context.
  PangoFontMetrics* pm = pango_context_get_metrics(detail::measureContext(), d, nullptr);
  FontMetrics m;
  m.ascender = pango_font_metrics_get_ascent(pm) / double(PANGO_SCALE);
  // Pango gives the descent as a positive distance; it is negated here so that below the baseline
  // is negative.
  m.descender = -pango_font_metrics_get_descent(pm) / double(PANGO_SCALE);
  int h = pango_font_metrics_get_height(pm);
  m.lineHeight = m.ascender - m.descender;
  // Leading is what Pango's line height adds beyond ascent and descent: ascent 15, descent 4 and
  // height 21 give a lineHeight of 19 and a leading of 2. A height of 0 means it is unknown, and
  // leading keeps its default.
  if (h > 0) m.leading = std::max(0.0, h / double(PANGO_SCALE) - m.lineHeight);
  pango_font_metrics_unref(pm);
  pango_font_description_free(d);
  return m;
}

std::string Font::description() const {
  char buf[64];
  // Only the size goes through the fixed buffer; the name is joined as a string, so its length
  // doesn't matter.
  std::snprintf(buf, sizeof buf, "; font-size: %gpt", size_);
  return "font-family: \"" + name_ + "\"" + buf;
}

}  // namespace os::gfx

// Pango's font map keeps fontconfig patterns in caches filled from its own worker
// thread; the leak checker cannot follow them and reports them when the process
// ends. They belong to the font libraries, not to us. Mesa's software renderer
// (behind os/gfx/GLContext) keeps per-process allocations it never frees in the
// same way, and so does the message bus library (libdbus) that SDL's video on an X
// display connects through and never shuts down. Weak, so a program that declares
// its own list keeps it.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its name, so it must not be renamed. Each line is one
  // pattern, matched against the modules and functions in a leak's stack.
  return "leak:libfontconfig.so\nleak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libglapi.so\nleak:libdbus-1.so\n";
}
