/*
 * Implements a one-line editable field around storage_, which holds the text, the selection and
 * the marked range. Keyboard input funnels through edit(), which asks the delegate, changes the
 * storage and then announces the change through textDidChange(), while the property setters store
 * a value and request layout or a redraw. Layout makes and places the placeholder label, side
 * views and clear button; drawing paints the border and the text. Both take the room for text from
 * textRectForBounds(), so the parts and the text keep clear of each other. The steps that notify
 * observers call shared_from_this(), so a field must be owned by a shared_ptr before it is edited.
 */
#include "os/ui/TextField.h"

#include "os/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "os/gfx/TextLayout.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Keyboard.h"

namespace os::ui {

OS_REGISTER(TextField) {
  // Yields an empty Value until the first layout has made the label.
  c.computed("_placeholderLabel", "T@\"UILabel\",R,N", [](const TextField& f) {
    return f.placeholderLabel() ? Value(ObjectRef(f.placeholderLabel())) : Value();
  });
}

namespace {

// The round grey button with a cross that empties the field.
class TextFieldClearButton : public View {
 public:
  // Weak because the field holds the button through clearButton_; a strong pointer back would keep
  // both alive for good.
  std::weak_ptr<TextField> owner;
  TextFieldClearButton() : View(makeRect(0, 0, 19, 19)) { setOpaque(false); }
  void drawRect(GraphicsContext& ctx, const Rect&) override {
    Rect b = bounds();
    ctx.setFillColor(Color::white(0.7, 1));
    ctx.fillEllipse(b);
    ctx.setStrokeColor(Color::white());
    ctx.setLineWidth(1.5);
    // The cross keeps 32% of the width clear on each side: at 19 points that is 6.08, so its arms
    // run from 6.08 to 12.92.
    double in = b.width() * 0.32;
    ctx.moveTo({b.minX() + in, b.minY() + in});
    ctx.lineTo({b.maxX() - in, b.maxY() - in});
    ctx.moveTo({b.maxX() - in, b.minY() + in});
    ctx.lineTo({b.minX() + in, b.maxY() - in});
    ctx.strokePath();
  }
  // Overridden as empty so that View's own handling of a touch start does not run; the button acts
  // on release.
  void touchesBegan_withEvent(const Touches&, Event*) override {}
  void touchesEnded_withEvent(const Touches& touches, Event*) override {
    // The negative inset widens the 19 by 19 target by 10 points on each side, so a release at
    // (-8, 25) still counts while one at (-12, 5) does not.
    if (touches.empty() || !gfx::rectInset(bounds(), -10, -10).contains(touches.front()->locationInView(this))) return;
    if (auto f = owner.lock()) f->clear();
  }
};

}  // namespace

TextField::TextField() : TextField(Rect{}) {}

TextField::TextField(const Rect& frame) : Control(frame) {
  setOpaque(false);
  setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

// ---------------------------------------------------------------- properties

void TextField::setText(const std::string& text) {
  storage_.setText(text);
  // The placeholder and the clear button depend on whether there is text, so a new text needs a
  // layout as well as a redraw.
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setPlaceholder(std::string p) {
  placeholder_ = std::move(p);
  // updatePlaceholderLabel() prefers the attributed placeholder, so an old one left here would
  // hide the new plain string.
  attributedPlaceholder_.reset();
  placeholderChanged_ = true;
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(std::optional<AttributedString> p) {
  attributedPlaceholder_ = std::move(p);
  // The plain string is kept in step because the label's visibility and sizeThatFits() read
  // placeholder_. Passing nullopt leaves that string in place, and it then shows in the default
  // grey.
  if (attributedPlaceholder_) placeholder_ = attributedPlaceholder_->string();
  placeholderChanged_ = true;
  setNeedsLayout();
  setNeedsDisplay();
}

AttributedString TextField::attributedText() const {
  // attributedText_ is not dropped when the text changes; comparing strings decides whether it
  // still applies. After "ab" is set with attributes, typing "c" gives plain "abc", and deleting
  // it brings the attributes back.
  if (attributedText_ && attributedText_->string() == storage_.text()) return *attributedText_;
  return AttributedString(storage_.text(), TextAttributes::withFontAndColor(font_, textColor_));
}

AttributedString TextField::drawnText() const {
  // Starts from the field's font and colour over the whole string, so a run that sets just a
  // colour still has a font. attributedText() instead returns the stored runs without these
  // defaults. The runs are skipped when the strings differ, since their ranges would point at
  // other characters.
  AttributedString s(storage_.text(), TextAttributes::withFontAndColor(font_, textColor_));
  if (attributedText_ && attributedText_->string() == storage_.text())
    attributedText_->enumerateRuns([&](gfx::TextRange r, const TextAttributes& a) { s.addAttributes(a, r); });
  return s;
}

void TextField::setAttributedText(const AttributedString& text) {
  storage_.setText(text.string());
  attributedText_ = text;
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::updatePlaceholderLabel() {
  if (!placeholderLabel_) return;
  // Only what changed is handed on: the label's own changes ask this field for a new
  // layout, which must come to rest.
  if (placeholderChanged_) {
    // Lowered before the label is touched, so a change requested while the label updates is kept
    // for the next layout.
    placeholderChanged_ = false;
    AttributedString p = attributedPlaceholder_ ? *attributedPlaceholder_
                                                : AttributedString(placeholder_, TextAttributes::withFontAndColor(
                                                                                     font_, Color::white(0.7, 1)));
    // A placeholder that names no paragraph of its own sits where the field's text
    // would: a centred field shows its placeholder centred.
    if (!p.empty() && !p.attributesAtIndex(0).paragraphStyle) {
      // Only the first character is checked for a paragraph style, but the added one covers the
      // whole string.
      gfx::ParagraphStyle ps;
      ps.alignment = alignment_;
      TextAttributes a;
      a.paragraphStyle = ps;
      p.addAttributes(a, {0, p.length()});
    }
    placeholderLabel_->setFont(font_);
    placeholderLabel_->setTextAlignment(alignment_);
    placeholderLabel_->setAttributedText(p);
  }
  bool hidden = storage_.length() != 0 || placeholder_.empty();
  if (placeholderLabel_->isHidden() != hidden) placeholderLabel_->setHidden(hidden);
}

void TextField::setFont(const Font& f) {
  font_ = f;
  // The label holds its own font and attributed string, so they have to be rebuilt when the
  // field's font changes.
  placeholderChanged_ = true;
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setTextColor(Color c) {
  textColor_ = c;
  // No flag or layout here: the default placeholder grey does not follow textColor_, and colour
  // moves nothing.
  setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  placeholderChanged_ = true;
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle s) {
  borderStyle_ = s;
  // White is filled in only when no background is set, so a colour chosen by the caller survives.
  // Switching to another style later does not take the white away.
  if (s == TextBorderStyle::RoundedRect && !backgroundColor()) setBackgroundColor(Color::white());
  setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool s) {
  secure_ = s;
  setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode m) {
  clearMode_ = m;
  setNeedsLayout();
}

void TextField::setLeftView(ViewRef v) {
  // The old view has to leave before the pointer is overwritten, because layoutSubviews() removes
  // only the view leftView_ currently names. The new view is added at the next layout, if its mode
  // shows it.
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode m) {
  leftMode_ = m;
  setNeedsLayout();
}

void TextField::setRightView(ViewRef v) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode m) {
  rightMode_ = m;
  setNeedsLayout();
}

TextInputMode TextField::textInputMode() const { return {Keyboard::shared().primaryLanguage()}; }

// ---------------------------------------------------------------- responder

bool TextField::canResignFirstResponder() const {
  auto d = delegate_.lock();
  // Without a delegate the answer is yes. The cast is needed because the delegate takes a mutable
  // field while this query is const.
  return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

bool TextField::becomeFirstResponder() {
  // Already being first responder counts as success, and the delegate is not asked again.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  // The responder change is bracketed so the keyboard knows that one input may be giving way to
  // another. The result is kept and returned afterwards, so a failed change still closes the
  // hand-off.
  Keyboard::shared().beginHandOff();
  bool ok = Responder::becomeFirstResponder();
  Keyboard::shared().endHandOff();
  return ok;
}

void TextField::didBecomeFirstResponder() {
  // A delegate, action or observer may release the last other reference to the field; this one
  // keeps it alive to the end of the method.
  auto keep = shared_from_this();
  // Set before the callbacks, so they already see isEditing() as true.
  editing_ = true;
  // Goes straight to the storage, so the delegate is not asked and no editing-changed event
  // follows.
  if (clearsOnBegin_) storage_.setText("");
  // An empty range at the end is the caret: for a text of 5 units it is {5, 0}.
  storage_.setSelection({storage_.length(), 0});
  if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidBegin);
  NotificationCenter::defaultCenter().postNotificationName(kTextDidBeginEditingNotification, Value(keep));
  // Comes after the callbacks, so an accessory view the delegate sets in textFieldDidBeginEditing
  // is the one handed over.
  Keyboard::shared().inputDidBecomeFirstResponder(*this, inputAccessoryView_);
  // editing_ decides what the WhileEditing and UnlessEditing modes show, so the side parts must be
  // placed anew.
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::didResignFirstResponder() {
  auto keep = shared_from_this();
  storage_.setMarked(std::nullopt);  // a composition in progress is committed as it stands
  // Lowered before the delegate hears of the end, so isEditing() is already false there.
  editing_ = false;
  if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
  NotificationCenter::defaultCenter().postNotificationName(kTextDidEndEditingNotification, Value(keep));
  Keyboard::shared().inputDidResignFirstResponder(*this);
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::touchesEnded_withEvent(const Touches& touches, Event* event) {
  Control::touchesEnded_withEvent(touches, event);
  // The finger must lift inside the field; sliding off before release does not start editing.
  if (touches.empty() || !bounds().contains(touches.front()->locationInView(this))) return;
  if (!isFirstResponder()) becomeFirstResponder();
}

// ---------------------------------------------------------------- typing

bool TextField::edit(TextRange16 range, const std::string& replacement, bool marked, TextRange16 selectedInMarked) {
  // Input for a field that is not first responder is dropped before the delegate hears of it.
  if (!isFirstResponder()) return false;
  auto keep = shared_from_this();
  // Clamped before the delegate is asked, so it judges the range really meant: in a text of 5
  // units, {3, 10} becomes {3, 2}. applyEdit() clamps again, which covers a delegate that shortens
  // the text meanwhile.
  range = storage_.clamp(range);
  if (auto d = delegate_.lock(); d && !d->textField_shouldChangeCharactersInRange_replacementString(*this, range, replacement))
    return false;
  storage_.applyEdit(range, replacement, marked, selectedInMarked);
  textDidChange();
  return true;
}

void TextField::textDidChange() {
  // An action handler may release the field, and it is still needed as the notification's object
  // afterwards.
  auto keep = shared_from_this();
  setNeedsLayout();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEventEditingChanged);
  NotificationCenter::defaultCenter().postNotificationName(kTextDidChangeNotification, Value(keep));
}

bool TextField::insertText(const std::string& text) {
  // A composition is replaced as a whole, otherwise the selection; with a bare caret the range is
  // empty and the text is inserted. Passing false for marked ends any composition.
  return edit(storage_.replacementRange(), text, false, {});
}

bool TextField::setMarkedText_selectedRange(const std::string& marked, TextRange16 selectedInMarked) {
  // With "ab" typed, marking "k" gives "abk" with {2, 1} marked; marking "ka" next replaces {2, 1}
  // and gives "abka" with {2, 2} marked.
  return edit(storage_.replacementRange(), marked, true, selectedInMarked);
}

void TextField::unmarkText() {
  // Must be read before the marked range is cleared, or the check below would never see a
  // composition.
  bool composing = storage_.marked().has_value();
  storage_.setMarked(std::nullopt);
  setNeedsDisplay();
  // The composition's characters are committed: for the field's observers the text
  // has changed (it is no longer provisional).
  if (composing) textDidChange();
}

bool TextField::deleteBackward() {
  // Backspace inside a composition shortens the composition.
  auto e = storage_.deleteBackwardEdit();
  // False when there was nothing to delete or the delegate refused. A composition "abc" is
  // replaced by "ab", still marked; when its last character goes, the replacement is empty and
  // applyEdit() ends the composition.
  return e && edit(e->range, e->replacement, e->marked, e->selectedInMarked);
}

void TextField::pressReturn() {
  if (!isFirstResponder()) return;
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->textFieldShouldReturn(*this);
  // Read before the event is sent, so a handler that unregisters itself does not alter the
  // outcome. The field gives up first responder only if someone listens for this event.
  bool endsOnExit = allControlEvents() & ControlEventEditingDidEndOnExit;
  sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
  if (endsOnExit) resignFirstResponder();
}

bool TextField::clear() {
  auto keep = shared_from_this();
  if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(*this)) return false;
  if (!isFirstResponder()) becomeFirstResponder();
  // Becoming first responder may already have emptied the text through clearsOnBegin_; then
  // nothing is left to clear and no change is announced.
  if (storage_.length() == 0) return false;
  storage_.setText("");
  textDidChange();
  return true;
}

// ---------------------------------------------------------------- layout and drawing

bool TextField::shows(TextFieldViewMode m) const {
  switch (m) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    case TextFieldViewMode::Always: return true;
  }
  return false;
}

// Even the Always mode shows no button while the field is empty.
bool TextField::clearButtonShows() const { return storage_.length() > 0 && shows(clearMode_); }

Rect TextField::leftViewRectForBounds(const Rect& b) const {
  if (!leftView_) return {};
  Size s = leftView_->size();
  // Centred vertically on a whole point: a view 19 high in a field 44 high gets 12.5, rounded to
  // 13.
  return makeRect(b.minX(), b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height);
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
  if (!rightView_) return {};
  Size s = rightView_->size();
  return makeRect(b.maxX() - s.width, b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height);
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
  // This is the button's right edge, 5 points from the field's edge or from a visible right view.
  // In a field 200 wide it is 195, so the button starts at 176; beside a right view 30 wide it is
  // 165, so it starts at 146.
  double right = b.maxX() - 5;
  if (rightView_ && shows(rightMode_)) right = rightViewRectForBounds(b).minX() - 5;
  return makeRect(right - 19, b.minY() + std::round((b.height() - 19) / 2), 19, 19);
}

Rect TextField::textRectForBounds(const Rect& b) const {
  double left = b.minX(), right = b.maxX();
  double pad = borderStyle_ == TextBorderStyle::None ? 0 : 7;
  left += pad;
  right -= pad;
  // The larger value wins rather than the sum: with a padding of 7 and a left view 30 wide, text
  // starts at 30.
  if (leftView_ && shows(leftMode_)) left = std::max(left, leftViewRectForBounds(b).maxX());
  if (rightView_ && shows(rightMode_)) right = std::min(right, rightViewRectForBounds(b).minX());
  if (clearButtonShows()) right = std::min(right, clearButtonRectForBounds(b).minX() - 5);
  // With a border, a width of 200 and the clear button at 176, text runs from 7 to 171, so it is
  // 164 wide. Parts that overlap in a narrow field give width 0, not a negative one.
  return makeRect(left, b.minY(), std::max(0.0, right - left), b.height());
}

void TextField::layoutSubviews() {
  Control::layoutSubviews();
  Rect b = bounds();
  // Adds a view only if it is not yet a child and removes it only if this field is its parent, so
  // repeated layouts leave the hierarchy alone and a view moved elsewhere is not pulled out.
  auto place = [&](const ViewRef& v, TextFieldViewMode m, const Rect& r) {
    if (!v) return;
    if (shows(m)) {
      if (v->superview().get() != this) addSubview(v);
      v->setFrame(r);
    } else if (v->superview().get() == this) {
      v->removeFromSuperview();
    }
  };
  if (!placeholderLabel_) {
    placeholderLabel_ = std::make_shared<Label>();
    placeholderLabel_->setNumberOfLines(1);
    placeholderLabel_->setLineBreakMode(LineBreakMode::Clip);
    // Lets taps on the placeholder reach the field, which starts editing on them.
    placeholderLabel_->setUserInteractionEnabled(false);
    addSubview(placeholderLabel_);
  }
  if (Rect r = placeholderRectForBounds(b); !(placeholderLabel_->frame() == r)) placeholderLabel_->setFrame(r);
  updatePlaceholderLabel();
  place(leftView_, leftMode_, leftViewRectForBounds(b));
  place(rightView_, rightMode_, rightViewRectForBounds(b));
  if (clearButtonShows()) {
    if (!clearButton_) {
      auto c = std::make_shared<TextFieldClearButton>();
      // shared_from_this() needs the field to be owned by a shared_ptr when the button is first
      // laid out.
      c->owner = std::static_pointer_cast<TextField>(shared_from_this());
      clearButton_ = c;
    }
    if (clearButton_->superview().get() != this) addSubview(clearButton_);
    clearButton_->setFrame(clearButtonRectForBounds(b));
  } else if (clearButton_ && clearButton_->superview().get() == this) {
    clearButton_->removeFromSuperview();
  }
}

Size TextField::sizeThatFits(Size) const {
  Size t = gfx::textSize(storage_.length() ? storage_.text() : placeholder_, font_);
  // Twice the 7 points that textRectForBounds() takes from each side; the two must change
  // together.
  double pad = borderStyle_ == TextBorderStyle::None ? 0 : 14;
  // The line height is the least height, so an empty field keeps room for a line. Bordered text
  // measuring 50.3 by 20, with a line height of at most 20, gives 65 by 32.
  return {std::ceil(t.width + pad), std::ceil(std::max(t.height, font_.lineHeight()) + (pad > 0 ? 12 : 0))};
}

void TextField::drawRect(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  switch (borderStyle_) {
    case TextBorderStyle::RoundedRect:
      ctx.setStrokeColor(Color::white(0.8, 1));
      ctx.setLineWidth(0.5);
      // Insetting by half the line width keeps the stroke inside the bounds: a 0.5 line centred at
      // 0.25 covers 0 to 0.5.
      ctx.strokeRoundedRect(gfx::rectInset(b, 0.25, 0.25), 5);
      break;
    case TextBorderStyle::Line:
      ctx.setStrokeColor(Color::black());
      ctx.setLineWidth(1);
      ctx.strokeRect(gfx::rectInset(b, 0.5, 0.5));
      break;
    case TextBorderStyle::Bezel:
      ctx.setStrokeColor(Color::white(0.5, 1));
      ctx.setLineWidth(1);
      ctx.strokeRect(gfx::rectInset(b, 0.5, 0.5));
      break;
    case TextBorderStyle::None: break;
  }
  Rect tr = textRectForBounds(b);
  gfx::TextDrawOptions o;
  o.numberOfLines = 1;
  o.alignment = alignment_;
  o.lineBreakMode = LineBreakMode::Clip;
  o.verticalAlignment = gfx::TextVerticalAlignment::Center;
  o.defaultFont = font_;
  // The placeholder is the placeholder label's.
  if (storage_.length() == 0) return;
  std::string shown = storage_.text();
  AttributedString s;
  if (secure_ && !storage_.marked()) {
    // One bullet stands for each composed character, so an emoji of two UTF-16 units gives one.
    // Ranges from the storage no longer match this string, which is why the underline and
    // highlight below skip secure fields.
    std::string dots;
    for (std::size_t i = 0; i < os::text::composedCharacters(shown).size(); ++i) dots += "\u2022";
    s = AttributedString(dots, TextAttributes::withFontAndColor(font_, textColor_));
  } else {
    s = drawnText();
  }
  if (auto m = storage_.marked(); m && !secure_) {
    TextAttributes u;
    u.underlineStyle = gfx::UnderlineStyle::Single;
    // The marked range counts UTF-16 units of the stored text, and s holds that same text here, so
    // it applies unshifted.
    s.addAttributes(u, *m);
  }
  // A selection (select-all from the keyboard) shows as the platform's pale blue.
  if (auto sel = storage_.selection(); sel.length > 0 && !secure_ && !storage_.marked()) {
    TextAttributes h;
    h.backgroundColor = Color::rgba(0.7, 0.84, 1, 1);
    s.addAttributes(h, sel);
  }
  ctx.drawText(s, tr, o);
}

}  // namespace os::ui
