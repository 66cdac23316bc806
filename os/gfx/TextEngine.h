#pragma once
// Internal to os::gfx: the one Pango font map and context every text measurement
// and drawing goes through. Pango is not thread-safe, so callers hold textLock().

#include <mutex>

#include <pango/pangocairo.h>

#include "os/gfx/Font.h"

namespace os::gfx::detail {

std::recursive_mutex& textLock();
PangoFontMap* fontMap();
// The measuring context (identity matrix, resolution 72: one Pango point is one
// point of our geometry, no hinting, unrounded glyph positions).
PangoContext* measureContext();
// A new context for drawing on `cr` with the same settings; unref when done.
PangoContext* newDrawingContext(cairo_t* cr);
// A new font description for the font; free with pango_font_description_free.
PangoFontDescription* newDescription(const Font& font);

}  // namespace os::gfx::detail
