#pragma once
// Text layout, measurement and drawing through Pango. One engine does both, so a
// measured size is exactly the size the text takes when drawn.
//
// Measuring (`boundingRectWithSize`): the text wraps at the maximum width (with
// line-fragment origin; without it the text is one line), and only the lines that fit
// the maximum height are counted (at least one). The result is the width of the
// widest counted line and the height from the top of the first to the bottom of the
// last counted line. An empty text measures zero.

#include <optional>

#include "os/gfx/AttributedString.h"
#include "os/gfx/Geometry.h"

namespace os::gfx {

enum class TextVerticalAlignment { Top, Center };

struct TextDrawOptions {
  int numberOfLines = 0;  // 0: as many as fit
  // Overrides of the paragraph style of the text (labels set these).
  std::optional<LineBreakMode> lineBreakMode;
  std::optional<TextAlignment> alignment;
  bool usesLineFragmentOrigin = true;
  // Font and colour of runs that set none (the platform's defaults: Helvetica 12, black).
  Font defaultFont = Font::systemFont(12);
  Color defaultColor = Color::black();
  // Where the text block sits in a taller drawing rectangle.
  TextVerticalAlignment verticalAlignment = TextVerticalAlignment::Top;
};

// Where a tab moves the text: the next multiple of this many points from the line's start.
inline constexpr double kTabInterval = 28;

struct TextMeasurement {
  Size size;
  int lineCount = 0;       // lines counted in the size
  int totalLineCount = 0;  // lines of the whole text at that width
};

TextMeasurement measureText(const AttributedString& text, Size maxSize, const TextDrawOptions& options = {});
Rect boundingRectWithSize(const AttributedString& text, Size maxSize, const TextDrawOptions& options = {});
// A plain text in one font (the platform's sizeWithFont and boundingRect with the font
// attribute only), wrapping at the maximum width.
Size textSize(const std::string& text, const Font& font, Size maxSize = {kFloatMax, kFloatMax},
              LineBreakMode mode = LineBreakMode::WordWrap);

// Draws into `rect` on a Cairo context (also reachable as GraphicsContext::drawText).
void drawText(cairo_t* cr, const AttributedString& text, const Rect& rect, const TextDrawOptions& options = {});

}  // namespace os::gfx
