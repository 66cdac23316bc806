/*
 * Builds bar button items and carries a tap to the code behind them. The factories fill a fresh
 * object directly, while the setters of what is shown store the value and then run the handler
 * given to setChangeHandler, if there is one. A tap enters through sendAction, which runs the
 * closure and then sends the selector to a weakly held target.
 */
#include "os/ui/BarButtonItem.h"

#include "os/ui/View.h"

namespace os::ui {

OS_REGISTER(BarButtonItem) {}

BarButtonItemRef BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
  auto b = std::make_shared<BarButtonItem>();
  b->title_ = std::move(title);
  b->style_ = style;
  b->action_ = std::move(action);
  return b;
}

BarButtonItemRef BarButtonItem::withImage(ImageRef image, BarButtonItemStyle style, Action action) {
  auto b = std::make_shared<BarButtonItem>();
  b->image_ = std::move(image);
  b->style_ = style;
  b->action_ = std::move(action);
  return b;
}

BarButtonItemRef BarButtonItem::withCustomView(ViewRef view) {
  auto b = std::make_shared<BarButtonItem>();
  b->customView_ = std::move(view);
  return b;
}

BarButtonItemRef BarButtonItem::withSystemItem(BarButtonSystemItem item, Action action) {
  // Indexed by the enum's value, so the order must follow BarButtonSystemItem: Add is 4 and picks
  // "+".
  static const char* titles[] = {"Done", "Cancel", "Edit", "Save", "+", "", ""};
  auto b = std::make_shared<BarButtonItem>();
  b->systemItem_ = item;
  b->title_ = titles[static_cast<int>(item)];
  b->style_ = item == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain;
  b->action_ = std::move(action);
  return b;
}

// Runs no change handler: sendAction reads both fields at the time of the tap.
void BarButtonItem::setTarget_action(const ObjectRef& target, const std::string& selector) {
  target_ = target;
  selector_ = selector;
}

void BarButtonItem::setTitle(std::string t) {
  title_ = std::move(t);
  changed();
}
void BarButtonItem::setImage(ImageRef i) {
  image_ = std::move(i);
  changed();
}
void BarButtonItem::setCustomView(ViewRef v) {
  customView_ = std::move(v);
  changed();
}
void BarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  changed();
}
void BarButtonItem::setTintColor(std::optional<Color> c) {
  tint_ = c;
  changed();
}

void BarButtonItem::setTitleTextAttributes_forState(const TextAttributes& attributes, unsigned state) {
  titleAttributes_[state] = attributes;
  changed();
}

// Matches the whole bit set, so with entries for normal and selected only, selected plus
// highlighted gets the normal one.
std::optional<TextAttributes> BarButtonItem::titleTextAttributesForState(unsigned state) const {
  if (auto it = titleAttributes_.find(state); it != titleAttributes_.end()) return it->second;
  if (auto it = titleAttributes_.find(ControlStateNormalBits); it != titleAttributes_.end()) return it->second;
  return std::nullopt;
}

void BarButtonItem::sendAction() {
  if (!enabled_) return;
  // Holds the item through both calls, as the action may drop the last other reference to it.
  auto keep = shared_from_this();
  if (action_) action_(*this);
  if (!selector_.empty()) {
    // A target that has since been destroyed is skipped without a call.
    if (auto t = target_.lock()) {
      auto m = t->classInfo().findMethod(selector_);
      // Only a method declared with one parameter receives the item; otherwise the selector is
      // sent bare.
      if (m && m->arity == 1) t->performSelector(selector_, {Value(keep)});
      else t->performSelector(selector_);
    }
  }
}

}  // namespace os::ui
