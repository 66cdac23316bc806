#pragma once
// os::ui::Label — a read-only text (the platform's label): plain or attributed,
// measured and drawn by the one text engine, so sizeToFit gives the drawn size.

#include <optional>

#include "os/gfx/TextLayout.h"
#include "os/ui/View.h"

namespace os::ui {

class Label : public View {
  OS_CLASS(Label, View)
 public:
  Label();
  explicit Label(const Rect& frame);
  // A label in the system font of `size` points, in `colour`.
  static std::shared_ptr<Label> make(double size, const Color& colour, TextAlignment alignment = TextAlignment::Natural);

  // The plain text (the attributed text's characters when one is set).
  const std::string& text() const;
  void setText(const std::string& text);
  // Attributed text; runs without a font or colour take the label's.
  std::optional<AttributedString> attributedText() const { return attributed_; }
  void setAttributedText(std::optional<AttributedString> text);

  // Font and colour; with attributed text set they apply to all of it, as the
  // platform does.
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  // 0: as many lines as fit. Default 1.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int n);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode m);
  std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> c) { highlightedTextColor_ = c; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  // Shrinks the font (down to the factor) so one line fits the width.
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjustsFontSize_ = a; }
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double f) { minimumScaleFactor_ = f; }
  // The width used for the intrinsic size of multi-line labels (0: none).
  double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(double w);

  // The text as drawn: the label's font, colour and alignment under the text's own.
  AttributedString effectiveText() const;
  // Where the text is drawn within bounds (centred vertically, as the platform does).
  Rect textRectForBounds_limitedToNumberOfLines(const Rect& bounds, int lines) const;

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  gfx::TextDrawOptions options() const;
  void changed();
  std::string text_;
  std::optional<AttributedString> attributed_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Natural;
  int numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncatingTail;
  std::optional<Color> highlightedTextColor_;
  bool highlighted_ = false;
  bool enabled_ = true;
  bool adjustsFontSize_ = false;
  double minimumScaleFactor_ = 0;
  double preferredMaxLayoutWidth_ = 0;
};

}  // namespace os::ui
