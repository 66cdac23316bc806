/*
 * Runs the life of index-addressed alerts and sheets: titles are collected, showIn builds fresh
 * button views from them, and a tap reports to the delegate and takes the panel down. The base
 * class owns the sequence and the visible_ flag, while AlertView and ActionSheet supply the layout
 * through buildPanel and forward the three notifications. An index means the same button in
 * titles_, buttons_ and the delegate calls, whatever its place on screen. Escape and Return
 * resolve to an index and then follow the tap path.
 */
#include "os/ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "os/gfx/TextLayout.h"
#include "os/runloop/Bind.h"
#include "os/ui/AlertPanel.h"
#include "os/ui/Window.h"

namespace os::ui {

OS_REGISTER(ButtonPanelView) {}
OS_REGISTER(AlertView) {}
OS_REGISTER(ActionSheet) {}

// ---------------------------------------------------------------- ButtonPanelView

ButtonPanelView::ButtonPanelView() : View(Screen::main().bounds()) {
  setBackgroundColor(Color::white(0, 0.4));
}

long ButtonPanelView::addButtonWithTitle(const std::string& title) {
  // Stores just the title. The button view is made by showIn, so buttonAtIndex gives null for this
  // index until then.
  titles_.push_back(title);
  setNeedsLayout();
  return static_cast<long>(titles_.size()) - 1;
}

std::string ButtonPanelView::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= numberOfButtons()) return {};
  return titles_[static_cast<std::size_t>(index)];
}

std::shared_ptr<Button> ButtonPanelView::buttonAtIndex(long index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= buttons_.size()) return nullptr;
  return buttons_[static_cast<std::size_t>(index)];
}

void ButtonPanelView::show() { showIn(Window::keyWindow()); }

void ButtonPanelView::showIn(const ViewRef& host) {
  if (!host || visible_) return;
  // The frame is set before buildPanel runs, because both layouts place the panel from bounds().
  setFrame(host->bounds());
  // Iterates over a copy, since removing a view changes the list being walked. This clears the
  // previous showing, including the separate box a sheet makes for its cancel button.
  for (auto& v : std::vector<ViewRef>(subviews())) v->removeFromSuperview();
  panel_ = std::make_shared<View>();
  panel_->setBackgroundColor(Color::white(0.97, 1));
  panel_->layer().setCornerRadius(12);
  panel_->setClipsToBounds(true);
  addSubview(panel_);
  buttons_.clear();
  for (long i = 0; i < numberOfButtons(); ++i) {
    auto b = std::make_shared<Button>(ButtonType::System);
    b->setTitle_forState(titles_[static_cast<std::size_t>(i)], ControlStateNormal);
    Color c = i == destructiveIndex_ ? Color::rgb255(255, 59, 48) : systemTintColor();
    b->setTitleColor_forState(c, ControlStateNormal);
    b->titleLabel()->setFont(i == cancelIndex_ ? Font::boldSystemFont(17) : Font::systemFont(17));
    b->setBackgroundColor(Color::white());
    b->addAction_forControlEvents(
        bindWeak(this, [i](ButtonPanelView& s, Control&, Event*) { s.tapButtonAtIndex(i); }),
        ControlEventTouchUpInside);
    buttons_.push_back(b);
    panel_->addSubview(b);
  }
  buildPanel();
  visible_ = true;
  // The alert takes the keys: the input behind it gives up the keyboard, which would
  // otherwise stay above the alert and type into the field it covers.
  if (auto window = host->window()) window->endEditing(true);
  else host->endEditing(true);
  host->addSubview(selfRef());
}

void ButtonPanelView::dismissWithClickedButtonIndex_animated(long index, bool) {
  if (!visible_) return;
  // The host may hold the last reference, and removeFromSuperview would then destroy this object
  // before didDismiss is called.
  auto keep = shared_from_this();
  willDismiss(index);
  // Cleared before removal and didDismiss, so a second dismissal from the didDismiss callback
  // returns at once, and that callback may show the panel again.
  visible_ = false;
  removeFromSuperview();
  didDismiss(index);
}

void ButtonPanelView::tapButtonAtIndex(long index) {
  if (!visible_ || index < 0 || index >= numberOfButtons()) return;
  auto keep = shared_from_this();
  // The delegate may dismiss the alert itself in this callback. The call below then finds visible_
  // false and does nothing, so the dismissal callbacks are not sent twice.
  clicked(index);
  dismissWithClickedButtonIndex_animated(index, true);
}

// With duplicate titles the first one is tapped. The result tells whether the title exists, so it
// is true even when the panel is not showing and the tap is ignored.
bool ButtonPanelView::tapButtonWithTitle(const std::string& title) {
  auto it = std::find(titles_.begin(), titles_.end(), title);
  if (it == titles_.end()) return false;
  tapButtonAtIndex(static_cast<long>(it - titles_.begin()));
  return true;
}

bool isCancelTitle(const std::string& title) {
  std::string t = title;
  // Trims spaces alone, so " Cancel " matches but "cancel" does not. A title made of spaces
  // becomes empty here, and the next line then erases from position 0, which is harmless.
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  return t == "取消" || t == "Cancel";
}

long ButtonPanelView::escapeButtonIndex() const {
  // The index can be set freely from outside, so one out of range counts as no cancel button and
  // the titles are searched instead.
  if (cancelIndex_ >= 0 && cancelIndex_ < numberOfButtons()) return cancelIndex_;
  for (long i = 0; i < numberOfButtons(); ++i)
    if (isCancelTitle(titles_[static_cast<std::size_t>(i)])) return i;
  return -1;
}

bool ButtonPanelView::handleEscape() {
  if (long i = escapeButtonIndex(); visible_ && i >= 0) tapButtonAtIndex(i);
  return true;
}

bool ButtonPanelView::handleReturn() {
  if (long i = defaultButtonIndex(); visible_ && i >= 0) tapButtonAtIndex(i);
  return true;
}

// ---------------------------------------------------------------- AlertView

AlertView::AlertView(std::string title, std::string message, const std::weak_ptr<AlertViewDelegate>& delegate,
                     const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : delegate_(delegate) {
  title_ = std::move(title);
  message_ = std::move(message);
  if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(cancelButtonTitle);
  for (auto& t : otherButtonTitles) addButtonWithTitle(t);
}

long defaultButtonAmong(long count, long escape) {
  // A lone button is taken even if Escape takes it too: count 1 with escape 0 gives 0. Otherwise
  // count 2 with escape 0 gives 1, while count 2 with escape -1 leaves two candidates and gives
  // -1.
  if (count == 1) return 0;
  long found = -1;
  for (long i = 0; i < count; ++i) {
    if (i == escape) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

long AlertView::defaultButtonIndex() const { return defaultButtonAmong(numberOfButtons(), escapeButtonIndex()); }

long AlertView::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) return i;
  return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
  style_ = s;
  // Fields are rebuilt on every call, so text typed into the old ones and any setup done on them
  // is lost. Choose the style before configuring fields or showing the alert.
  fields_.clear();
  int n = s == AlertViewStyle::Default ? 0 : s == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
  for (int i = 0; i < n; ++i) {
    auto f = std::make_shared<TextField>(makeRect(0, 0, kPanelWidth - 32, 25));
    f->setBorderStyle(TextBorderStyle::Line);
    f->setFont(Font::systemFont(13));
    // In the login style field 0 is the name in plain text and field 1 the password.
    bool secure = s == AlertViewStyle::SecureTextInput || (s == AlertViewStyle::LoginAndPasswordInput && i == 1);
    f->setSecureTextEntry(secure);
    fields_.push_back(f);
  }
}

TextFieldRef AlertView::textFieldAtIndex(std::size_t index) const {
  return index < fields_.size() ? fields_[index] : nullptr;
}

void AlertView::clicked(long index) {
  // The delegate is held weakly, and locking keeps it alive for the length of the call. Once it is
  // gone the notification is dropped and the dismissal still goes on.
  if (auto d = delegate_.lock()) d->alertView_clickedButtonAtIndex(*this, index);
}
void AlertView::willDismiss(long index) {
  if (auto d = delegate_.lock()) d->alertView_willDismissWithButtonIndex(*this, index);
}
void AlertView::didDismiss(long index) {
  if (auto d = delegate_.lock()) d->alertView_didDismissWithButtonIndex(*this, index);
}

void AlertView::buildPanel() {
  // y grows as content is stacked and becomes the panel's height. With no text, no fields and one
  // button it goes 20, 36, then 80.5.
  double w = kPanelWidth, y = 20;
  auto addLabel = [&](const std::string& text, const Font& font) { detail::addAlertPanelLabel(*panel_, text, font, w, y); };
  addLabel(title_, Font::boldSystemFont(17));
  addLabel(message_, Font::systemFont(13));
  for (auto& f : fields_) {
    y += 4;
    f->setFrame(makeRect(16, y, w - 32, 25));
    panel_->addSubview(f);
    y += 25;
  }
  y += 16;
  std::size_t n = buttons_.size();
  if (n == 2) {
    buttons_[0]->setFrame(makeRect(0, y + 0.5, w / 2 - 0.25, kButtonHeight));
    buttons_[1]->setFrame(makeRect(w / 2 + 0.25, y + 0.5, w / 2 - 0.25, kButtonHeight));
    y += kButtonHeight + 0.5;
  } else {
    for (auto& b : buttons_) {
      b->setFrame(makeRect(0, y + 0.5, w, kButtonHeight));
      y += kButtonHeight + 0.5;
    }
  }
  Rect b = bounds();
  // Rounding puts the origin on whole points; an 80.5-point panel in a 667-point host starts at
  // 293, not 293.25.
  panel_->setFrame(makeRect(std::round((b.width() - w) / 2), std::round((b.height() - y) / 2), w, y));
}

// ---------------------------------------------------------------- ActionSheet

ActionSheet::ActionSheet(std::string title, const std::weak_ptr<ActionSheetDelegate>& delegate,
                         const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
                         const std::vector<std::string>& otherButtonTitles)
    : delegate_(delegate) {
  title_ = std::move(title);
  // The order of these calls fixes the indices. With a destructive title, two others and a cancel
  // title, they are 0, 1 and 2, and 3.
  if (!destructiveButtonTitle.empty()) destructiveIndex_ = addButtonWithTitle(destructiveButtonTitle);
  for (auto& t : otherButtonTitles) addButtonWithTitle(t);
  if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(cancelButtonTitle);
}

long ActionSheet::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_ && i != destructiveIndex_) return i;
  return -1;
}

void ActionSheet::showInView(const ViewRef& view) {
  // A null view, or one not in a window, leaves host null and the sheet falls back to the key
  // window.
  ViewRef host = view ? std::static_pointer_cast<View>(view->window()) : nullptr;
  showIn(host ? host : std::static_pointer_cast<View>(Window::keyWindow()));
}

void ActionSheet::clicked(long index) {
  if (auto d = delegate_.lock()) d->actionSheet_clickedButtonAtIndex(*this, index);
}
void ActionSheet::willDismiss(long index) {
  if (auto d = delegate_.lock()) d->actionSheet_willDismissWithButtonIndex(*this, index);
}
void ActionSheet::didDismiss(long index) {
  if (auto d = delegate_.lock()) d->actionSheet_didDismissWithButtonIndex(*this, index);
}

void ActionSheet::buildPanel() {
  Rect b = bounds();
  double w = b.width() - 16, y = 0;
  if (!title_.empty()) {
    auto l = std::make_shared<Label>();
    l->setText(title_);
    l->setFont(Font::systemFont(13));
    l->setTextColor(Color::white(0.56, 1));
    l->setTextAlignment(TextAlignment::Center);
    l->setFrame(makeRect(0, 0, w, 44));
    panel_->addSubview(l);
    y = 44.5;
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // Skipped here but still counted in buttons_, so the cancel button keeps its index although it
    // is drawn elsewhere.
    if (static_cast<long>(i) == cancelIndex_) continue;
    buttons_[i]->setFrame(makeRect(0, y, w, kButtonHeight));
    y += kButtonHeight + 0.5;
  }
  double panelH = y;
  double cancelH = cancelIndex_ >= 0 ? kButtonHeight + 8 : 0;
  // Worked upwards from the bottom edge. In a 667-point host with two panel buttons and a cancel
  // button, panelH is 115 and cancelH 65, so the panel spans 479 to 594 and the cancel box starts
  // at 602, 8 points below.
  double top = b.height() - 8 - cancelH - panelH;
  panel_->setFrame(makeRect(8, top, w, panelH));
  if (cancelIndex_ >= 0) {
    // The cancel button sits apart, below the panel.
    auto c = buttons_[static_cast<std::size_t>(cancelIndex_)];
    auto box = std::make_shared<View>(makeRect(8, b.height() - 8 - kButtonHeight, w, kButtonHeight));
    box->layer().setCornerRadius(12);
    box->setClipsToBounds(true);
    addSubview(box);
    c->setFrame(makeRect(0, 0, w, kButtonHeight));
    box->addSubview(c);
  }
}

}  // namespace os::ui
