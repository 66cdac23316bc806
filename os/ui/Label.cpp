/*
 * Holds a label's text and style and feeds both measuring and drawing from one source:
 * effectiveText() supplies the styled string and options() the layout settings. Setters that can
 * alter the size go through changed(), which asks for a redraw and drops the intrinsic size;
 * colour and alignment ask only for a redraw. While an attributed string is set it takes the place
 * of the plain text, and text_ holds a copy of its characters.
 */
#include "os/ui/Label.h"

#include <cmath>
#include <string_view>

#include "os/core/Text.h"

namespace os::ui {

OS_REGISTER(Label) {}

Label::Label() { setUserInteractionEnabled(false); setOpaque(false); }
Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); setOpaque(false); }

std::shared_ptr<Label> Label::make(double size, const Color& colour, TextAlignment alignment) {
  auto l = std::make_shared<Label>();
  l->setFont(Font::systemFont(size));
  l->setTextColor(colour);
  l->setTextAlignment(alignment);
  return l;
}

const std::string& Label::text() const { return attributed_ ? attributed_->string() : text_; }

namespace {
// A label shows at most this many bytes of text; a longer text is cut (at a
// character's start). It is far beyond any text a screen means to show (a chat body
// is at most 1,000 characters), and it bounds what laying one label out can cost the
// main thread, whatever reached it.
constexpr std::size_t kMaxTextBytes = 8 * 1024;

// The length of the longest start of `text` within the bound that ends between
// characters.
std::size_t shownBytes(const std::string& text) {
  if (text.size() <= kMaxTextBytes) return text.size();
  // Stepping back over UTF-8 continuation bytes keeps a character whole. If a three-byte character
  // starts at byte 8191, byte 8192 is a continuation, so the cut moves to 8191 and the character
  // is left out. Reading text[end] is in range because the text is longer than the bound here.
  std::size_t end = kMaxTextBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}
}  // namespace

void Label::setText(const std::string& text) {
  attributed_.reset();
  text_ = text.substr(0, shownBytes(text));
  changed();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
  // The bound is in bytes but substring takes a UTF-16 range, so the kept start is converted to
  // its UTF-16 length first.
  if (text && text->string().size() > kMaxTextBytes)
    text = text->substring({0, os::text::utf16Length(std::string_view(text->string()).substr(0, shownBytes(text->string())))});
  attributed_ = std::move(text);
  // Passing no value leaves the label empty; an earlier plain text does not come back.
  text_ = attributed_ ? attributed_->string() : std::string();
  changed();
}

void Label::setFont(const Font& font) {
  font_ = font;
  if (attributed_) attributed_->addAttributes(TextAttributes::withFont(font), {0, attributed_->length()});
  changed();
}

void Label::setTextColor(const Color& color) {
  textColor_ = color;
  if (attributed_) attributed_->addAttributes(TextAttributes::withColor(color), {0, attributed_->length()});
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
  numberOfLines_ = std::max(0, n);
  changed();
}

void Label::setLineBreakMode(LineBreakMode m) {
  lineBreakMode_ = m;
  changed();
}

void Label::setPreferredMaxLayoutWidth(double w) {
  preferredMaxLayoutWidth_ = w;
  changed();
}

void Label::changed() {
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

AttributedString Label::effectiveText() const {
  if (attributed_) return *attributed_;
  return AttributedString(text_, TextAttributes::withFontAndColor(font_, textColor_));
}

gfx::TextDrawOptions Label::options() const {
  gfx::TextDrawOptions o;
  o.numberOfLines = numberOfLines_;
  o.lineBreakMode = lineBreakMode_;
  o.defaultFont = font_;
  o.defaultColor = textColor_;
  // An attributed string keeps its own alignment; the label's applies to plain text only.
  if (!attributed_) o.alignment = alignment_;
  return o;
}

Size Label::sizeThatFits(Size size) const {
  if (text().empty()) return {0, 0};
  // One line ignores the width; several wrap at it (no limit when it is 0).
  double w = numberOfLines_ == 1 || size.width <= 0 ? gfx::kFloatMax : size.width;
  Size s = gfx::measureText(effectiveText(), {w, gfx::kFloatMax}, options()).size;
  return {std::ceil(s.width), std::ceil(s.height)};
}

Size Label::intrinsicContentSize() const {
  double w = numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : 0;
  return sizeThatFits({w, 0});
}

Rect Label::textRectForBounds_limitedToNumberOfLines(const Rect& bounds, int lines) const {
  gfx::TextDrawOptions o = options();
  o.numberOfLines = lines;
  Size s = gfx::measureText(effectiveText(), bounds.size, o).size;
  // Capping the height at the bounds keeps the offset from going negative: a 20-point text in
  // 40-point bounds starts 10 points down, a 50-point text at the top.
  double h = std::min(s.height, bounds.height());
  return makeRect(bounds.minX(), bounds.minY() + (bounds.height() - h) / 2, bounds.width(), h);
}

void Label::drawRect(GraphicsContext& ctx, const Rect&) {
  if (text().empty()) return;
  AttributedString s = effectiveText();
  gfx::TextDrawOptions o = options();
  if (highlighted_ && highlightedTextColor_) {
    s.addAttributes(TextAttributes::withColor(*highlightedTextColor_), {0, s.length()});
  }
  if (!enabled_) o.defaultColor = o.defaultColor.withAlpha(o.defaultColor.a * 0.5);
  Rect b = bounds();
  if (adjustsFontSize_ && numberOfLines_ == 1 && !attributed_) {
    double width = gfx::measureText(s, {gfx::kFloatMax, gfx::kFloatMax}, o).size.width;
    if (width > b.width() && width > 0) {
      // With bounds 100 wide and text 200 wide the ratio is 0.5, so a 17-point font becomes 8.5. A
      // minimum scale of 0.8 wins over that ratio and gives 13.6, which leaves the text still too
      // wide.
      double factor = std::max(b.width() / width, minimumScaleFactor_ > 0 ? minimumScaleFactor_ : 0.0);
      Font smaller = font_.withSize(font_.pointSize() * factor);
      s = AttributedString(text_, TextAttributes::withFontAndColor(smaller, textColor_));
      o.defaultFont = smaller;
    }
  }
  o.verticalAlignment = gfx::TextVerticalAlignment::Center;
  ctx.drawText(s, b, o);
}

}  // namespace os::ui
