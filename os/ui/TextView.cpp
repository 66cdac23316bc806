/*
 * Implements a scrolling multi-line text input over the same kind of storage as the single-line
 * field. Keyboard input goes through edit(), which asks the delegate, changes storage_ and calls
 * textDidChange(true) to measure, redraw and notify; setters that affect the height call it with
 * false and stop before notifying. Measuring, scrolling to a range and drawing each work out the
 * wrap width from the bounds, container insets and line padding. Those formulas must stay equal,
 * or the content height will not fit the lines drawn.
 */
#include "os/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "os/core/Text.h"
#include "os/gfx/TextLayout.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Keyboard.h"

namespace os::ui {

OS_REGISTER(TextView) {}

TextView::TextView() : TextView(Rect{}) {}

TextView::TextView(const Rect& frame) : ScrollView(frame) {
  setBackgroundColor(Color::white());
  setAlwaysBounceVertical(false);
}

void TextView::setDelegate(const std::weak_ptr<TextViewDelegate>& d) {
  // One object serves two roles: text callbacks use this typed pointer, and the base class gets
  // the same object for scrolling. Both are weak, so the view does not keep its delegate alive.
  tvDelegate_ = d;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TextView::setText(const std::string& text) {
  storage_.setText(text);
  textDidChange(false);
}

void TextView::setFont(const Font& f) {
  font_ = f;
  // A new font changes line heights and wrapping, so the content has to be measured again, not
  // just redrawn.
  textDidChange(false);
}

void TextView::setTextColor(Color c) {
  textColor_ = c;
  setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  // Alignment shifts lines sideways within the same width, so the height stands and a redraw is
  // enough.
  setNeedsDisplay();
}

void TextView::setTextContainerInset(EdgeInsets e) {
  // Side insets narrow the lines and so can add more of them, while top and bottom insets add to
  // the height directly.
  containerInset_ = e;
  textDidChange(false);
}

TextInputMode TextView::textInputMode() const { return {Keyboard::shared().primaryLanguage()}; }

// ---------------------------------------------------------------- responder

bool TextView::canResignFirstResponder() const {
  auto d = tvDelegate_.lock();
  // Without a delegate the view may always give up first responder.
  return !d || d->textViewShouldEndEditing(const_cast<TextView&>(*this));
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (auto d = tvDelegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
  Keyboard::shared().beginHandOff();
  bool ok = Responder::becomeFirstResponder();
  // Reached whether or not the change succeeded, so each begun hand-off is also ended.
  Keyboard::shared().endHandOff();
  return ok;
}

void TextView::didBecomeFirstResponder() {
  // Keeps the view alive while the delegate and observers run, as they may release it.
  auto keep = shared_from_this();
  editing_ = true;
  storage_.setSelection({storage_.length(), 0});
  if (auto d = tvDelegate_.lock()) d->textViewDidBeginEditing(*this);
  NotificationCenter::defaultCenter().postNotificationName(kTextDidBeginEditingNotification, Value(keep));
  // Comes last, so an accessory view set by the delegate in textViewDidBeginEditing is picked up.
  Keyboard::shared().inputDidBecomeFirstResponder(*this, inputAccessoryView_);
}

void TextView::didResignFirstResponder() {
  auto keep = shared_from_this();
  // Only the mark goes; the composed characters stay in the text, and the redraw at the end
  // removes their underline.
  storage_.setMarked(std::nullopt);
  editing_ = false;
  if (auto d = tvDelegate_.lock()) d->textViewDidEndEditing(*this);
  NotificationCenter::defaultCenter().postNotificationName(kTextDidEndEditingNotification, Value(keep));
  Keyboard::shared().inputDidResignFirstResponder(*this);
  setNeedsDisplay();
}

void TextView::touchesEnded_withEvent(const Touches& touches, Event*) {
  if (touches.empty() || !bounds().contains(touches.front()->locationInView(this))) return;
  if (!isFirstResponder()) becomeFirstResponder();
}

// ---------------------------------------------------------------- typing

bool TextView::edit(TextRange16 range, const std::string& replacement, bool marked, TextRange16 selectedInMarked) {
  if (!isFirstResponder()) return false;
  auto keep = shared_from_this();
  // The delegate sees the range cut to the text: with 8 units, {6, 5} becomes {6, 2}.
  range = storage_.clamp(range);
  if (auto d = tvDelegate_.lock(); d && !d->textView_shouldChangeTextInRange_replacementText(*this, range, replacement))
    return false;
  storage_.applyEdit(range, replacement, marked, selectedInMarked);
  textDidChange(true);
  return true;
}

void TextView::textDidChange(bool notify) {
  // Measured before anyone is told, so a delegate reading contentSize() in textViewDidChange gets
  // the new height.
  updateContentSize();
  setNeedsDisplay();
  if (!notify) return;
  // Taken only on the notifying path, so the setters do not need a shared_ptr owner for this step.
  auto keep = shared_from_this();
  if (auto d = tvDelegate_.lock()) d->textViewDidChange(*this);
  NotificationCenter::defaultCenter().postNotificationName(kTextDidChangeNotification, Value(keep));
}

bool TextView::insertText(const std::string& text) { return edit(storage_.replacementRange(), text, false, {}); }

bool TextView::setMarkedText_selectedRange(const std::string& marked, TextRange16 selectedInMarked) {
  return edit(storage_.replacementRange(), marked, true, selectedInMarked);
}

void TextView::unmarkText() {
  storage_.setMarked(std::nullopt);
  setNeedsDisplay();
}

bool TextView::deleteBackward() {
  // Backspace inside a composition shortens the composition.
  auto e = storage_.deleteBackwardEdit();
  // An empty result means the caret is at the start with nothing selected, or the composition is
  // empty; the delegate is then not asked.
  return e && edit(e->range, e->replacement, e->marked, e->selectedInMarked);
}

// ---------------------------------------------------------------- layout and drawing

AttributedString TextView::attributedText() const {
  if (attributedText_ && attributedText_->string() == storage_.text()) return *attributedText_;
  return AttributedString(storage_.text(), TextAttributes::withFontAndColor(font_, textColor_));
}

AttributedString TextView::drawnText() const {
  AttributedString s(storage_.text(), TextAttributes::withFontAndColor(font_, textColor_));
  // Run ranges index the string they were set with, so they are laid on only while the text still
  // equals it.
  if (attributedText_ && attributedText_->string() == storage_.text())
    attributedText_->enumerateRuns([&](gfx::TextRange r, const TextAttributes& a) { s.addAttributes(a, r); });
  return s;
}

void TextView::setAttributedText(const AttributedString& text) {
  setText(text.string());
  attributedText_ = text;
  setNeedsDisplay();
}

AttributedString TextView::shownText() const {
  // Measuring and drawing both use this string, so fonts in the attributed runs count towards the
  // height as well.
  AttributedString s = drawnText();
  if (auto m = storage_.marked()) {
    TextAttributes u;
    u.underlineStyle = gfx::UnderlineStyle::Single;
    s.addAttributes(u, *m);
  }
  return s;
}

void TextView::updateContentSize() {
  // A bounds width of 300 with side insets of 10 each leaves 280, less the line padding on both
  // sides. A view narrower than its margins gives 0 rather than a negative width.
  double w = std::max(0.0, bounds().width() - containerInset_.left - containerInset_.right - 2 * kLineFragmentPadding);
  gfx::TextDrawOptions o;
  o.defaultFont = font_;
  // Empty text still counts as one line high, which leaves room for the caret's line.
  Size t = storage_.length() ? gfx::measureText(shownText(), {w, gfx::kFloatMax}, o).size : Size{0, font_.lineHeight()};
  // The content is as wide as the view, so text wraps and does not scroll sideways. A measured
  // height of 40.2 with insets of 8 above and below gives 41 + 16 = 57.
  setContentSize({bounds().width(), std::ceil(t.height) + containerInset_.top + containerInset_.bottom});
}

void TextView::scrollRangeToVisible(TextRange16 range) {
  // Brings the content size up to date first, so the scroll below works with the height of the
  // current text.
  updateContentSize();
  std::u16string units = text::toUtf16(storage_.text());
  // Only the end of the range matters, cut to the text: {6, 5} in 8 units gives 8.
  std::size_t end = std::min(units.size(), static_cast<std::size_t>(range.location + range.length));
  double w = std::max(0.0, bounds().width() - containerInset_.left - containerInset_.right - 2 * kLineFragmentPadding);
  gfx::TextDrawOptions o;
  o.defaultFont = font_;
  // The text up to the end of the range ends on the line that holds it.
  AttributedString head(text::toUtf8(units.substr(0, end)), TextAttributes::withFontAndColor(font_, textColor_));
  double bottom = end ? std::ceil(gfx::measureText(head, {w, gfx::kFloatMax}, o).size.height) : font_.lineHeight();
  // Steps back one line from the bottom: with bottom 60 and line height 20, the line starts at 40.
  // Insets of 8 then give a rectangle at y 48, 28 high, so the bottom inset comes into view too.
  double lineTop = std::max(0.0, bottom - font_.lineHeight());
  scrollRectToVisible_animated(makeRect(0, containerInset_.top + lineTop, bounds().width(),
                                        bottom - lineTop + containerInset_.bottom),
                               false);
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // A new width wraps the text differently, so the height is measured at each layout.
  updateContentSize();
}

void TextView::drawRect(GraphicsContext& ctx, const Rect&) {
  if (storage_.length() == 0) return;
  double w = std::max(0.0, bounds().width() - containerInset_.left - containerInset_.right - 2 * kLineFragmentPadding);
  gfx::TextDrawOptions o;
  o.defaultFont = font_;
  // Set only for drawing; the measuring code leaves it out because it does not affect the height.
  o.alignment = alignment_;
  // Content coordinates: the text starts at the top of the content.
  ctx.drawText(shownText(),
               makeRect(containerInset_.left + kLineFragmentPadding, containerInset_.top, w,
                        std::max(0.0, contentSize().height - containerInset_.top - containerInset_.bottom)),
               o);
}

}  // namespace os::ui
