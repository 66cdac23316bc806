/*
 * Shows one button per item in equal widths and carries a tap to the delegate. The tap runs from
 * the button's touchesEnded_withEvent through its action to userSelectedItem, which asks the
 * delegate, selects the item and then reports it. setItems replaces the items and has
 * reloadButtons build new buttons, while setSelectedItem just updates the existing ones. For
 * colours, images and translucency, a bar's own setting wins over the shared appearance, which
 * wins over the built-in default.
 */
#include "os/ui/TabBar.h"

#include <algorithm>

#include "os/gfx/TextLayout.h"
#include "os/runloop/Bind.h"

namespace os::ui {

OS_REGISTER(TabBarButton) {}
OS_REGISTER(TabBar) {}

// ---------------------------------------------------------------- TabBarButton

void TabBarButton::drawRect(GraphicsContext& ctx, const Rect&) {
  if (!item) return;
  Rect b = bounds();
  ImageRef img = selected ? item->selectedImage() : item->image();
  EdgeInsets in = item->imageInsets();
  bool hasTitle = !item->title().empty();
  if (img) {
    Size s = img->size();
    double top = hasTitle ? 5 : (b.height() - s.height) / 2;
    // The image keeps its own size; the insets only shift it.
    Rect r = makeRect(b.minX() + (b.width() - s.width) / 2 + in.left - in.right, top + in.top - in.bottom, s.width,
                      s.height);
    ctx.drawImage(*img, r);
  }
  if (hasTitle) {
    TextAttributes a;
    a.font = Font::systemFont(10);
    a.foregroundColor = selected ? selectedColor : normalColor;
    if (auto own = item->titleTextAttributesForState(selected ? ControlStateSelectedBits : ControlStateNormalBits))
      a.merge(*own);
    // Measured after the merge, so that the size comes from the same font the text is drawn with.
    Size t = gfx::textSize(item->title(), *a.font);
    Point off = item->titlePositionAdjustment();
    ctx.drawText(AttributedString(item->title(), a),
                 makeRect(b.minX() + (b.width() - t.width) / 2 + off.x, b.maxY() - t.height - 3 + off.y, t.width + 1,
                          t.height));
  }
  if (!item->badgeValue().empty()) {
    Font f = Font::systemFont(13);
    Size t = gfx::textSize(item->badgeValue(), f);
    // The badge is at least as wide as it is high, so short text gets a circle: a text width of 6
    // gives 18, and 20 gives 30.
    double w = std::max(18.0, t.width + 10);
    Rect r = makeRect(b.minX() + b.width() / 2 + 6, 2, w, 18);
    ctx.setFillColor(Color::rgb255(255, 59, 48));
    ctx.fillRoundedRect(r, 9);
    TextAttributes a = TextAttributes::withFontAndColor(f, Color::white());
    ctx.drawText(AttributedString(item->badgeValue(), a),
                 makeRect(r.minX() + (w - t.width) / 2, r.minY() + (18 - t.height) / 2, t.width + 1, t.height));
  }
}

void TabBarButton::touchesEnded_withEvent(const Touches& touches, Event*) {
  if (touches.empty() || !bounds().contains(touches.front()->locationInView(this))) return;
  // The action may lead to reloadButtons, which drops the bar's reference to this button; keep
  // holds the button, and the action stored in it, until the call returns.
  auto keep = shared_from_this();
  if (action) action();
}

// ---------------------------------------------------------------- TabBar

TabBar::Appearance& TabBar::appearance() {
  static Appearance a;
  return a;
}

TabBar::TabBar()
    : TabBar(makeRect(0, Screen::main().bounds().height() - kHeight, Screen::main().bounds().width(), kHeight)) {}

TabBar::TabBar(const Rect& frame) : View(frame) {
  setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
}

void TabBar::setItems(std::vector<TabBarItemRef> items) {
  // Old items are detached before the swap, so one that leaves the bar no longer calls back into
  // it. Items that stay get a new handler in reloadButtons.
  for (auto& i : items_) i->setChangeHandler(nullptr);
  items_ = std::move(items);
  if (selected_ && std::find(items_.begin(), items_.end(), selected_) == items_.end()) selected_.reset();
  reloadButtons();
}

void TabBar::setSelectedItem(const TabBarItemRef& item) {
  // An item that is not in the bar is ignored, but null is accepted and clears the selection.
  if (item && std::find(items_.begin(), items_.end(), item) == items_.end()) return;
  selected_ = item;
  for (auto& b : buttons_) {
    b->selected = b->item == selected_;
    b->setNeedsDisplay();
  }
}

void TabBar::reloadButtons() {
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  for (auto& item : items_) {
    auto b = std::make_shared<TabBarButton>();
    b->item = item;
    b->selected = item == selected_;
    b->selectedColor = selectedTintColor();
    b->normalColor = unselectedItemTintColor();
    // The bar owns its buttons and items, so a closure stored in either must not own the bar, or
    // the references would form a cycle. The item is held weakly too, and a tap does nothing once
    // it is gone.
    std::weak_ptr<TabBarItem> weakItem = item;
    b->action = bindWeak(this, [weakItem](TabBar& bar) {
      if (auto i = weakItem.lock()) bar.userSelectedItem(i);
    });
    item->setChangeHandler(bindWeak(this, [](TabBar& bar) {
      for (auto& btn : bar.buttons_) btn->setNeedsDisplay();
    }));
    buttons_.push_back(b);
    addSubview(b);
  }
  setNeedsLayout();
}

void TabBar::userSelectedItem(const TabBarItemRef& item) {
  if (!item || !item->isEnabled()) return;
  // Delegate calls can release the bar's other owners, so the bar holds itself until the method
  // ends.
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  // A refusal ends the tap here, with no selection and no didSelect call. The tab bar controller's
  // delegate answers false even after a successful switch, because it has already set the
  // selection.
  if (d && !d->tabBar_shouldSelectItem(*this, *item)) return;
  setSelectedItem(item);
  if (d) d->tabBar_didSelectItem(*this, *item);
}

void TabBar::setBarTintColor(std::optional<Color> c) {
  barTint_ = c;
  setNeedsDisplay();
}

Color TabBar::selectedTintColor() const {
  if (selectedTint_) return *selectedTint_;
  if (appearance().tintColor) return *appearance().tintColor;
  return systemTintColor();
}

void TabBar::setSelectedTintColor(std::optional<Color> c) {
  selectedTint_ = c;
  for (auto& b : buttons_) b->selectedColor = selectedTintColor();
}

Color TabBar::unselectedItemTintColor() const {
  if (unselectedTint_) return *unselectedTint_;
  if (appearance().unselectedItemTintColor) return *appearance().unselectedItemTintColor;
  return Color::white(0.57, 1);
}

void TabBar::setUnselectedItemTintColor(std::optional<Color> c) {
  unselectedTint_ = c;
  for (auto& b : buttons_) b->normalColor = unselectedItemTintColor();
}

void TabBar::setBackgroundImage(ImageRef i) {
  backgroundImage_ = std::move(i);
  setNeedsDisplay();
}

void TabBar::setShadowImage(ImageRef i) {
  shadowImage_ = std::move(i);
  setNeedsDisplay();
}

bool TabBar::isTranslucent() const {
  if (translucent_) return *translucent_;
  if (appearance().translucent) return *appearance().translucent;
  return true;
}

void TabBar::layoutSubviews() {
  View::layoutSubviews();
  if (buttons_.empty()) return;
  Rect b = bounds();
  // Five buttons in a 320-wide bar get 64 each, so the third starts at 128 from the left edge.
  double w = b.width() / static_cast<double>(buttons_.size());
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setFrame(makeRect(b.minX() + w * static_cast<double>(i), b.minY(), w, b.height()));
}

void TabBar::drawRect(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  ImageRef bg = backgroundImage_ ? backgroundImage_ : appearance().backgroundImage;
  if (bg) {
    ctx.drawImage(*bg, b);
  } else {
    std::optional<Color> tint = barTint_ ? barTint_ : appearance().barTintColor;
    ctx.setFillColor(tint.value_or(Color::white(0.97, 1)));
    ctx.fillRect(b);
  }
  ImageRef shadow = shadowImage_ ? shadowImage_ : appearance().shadowImage;
  if (shadow) {
    // A shadow image sits above the bar's top edge, outside its bounds; the default half-point
    // line lies inside them.
    ctx.drawImage(*shadow, makeRect(b.minX(), b.minY() - shadow->height(), b.width(), shadow->height()));
  } else {
    ctx.setFillColor(Color::white(0, 0.3));
    ctx.fillRect(makeRect(b.minX(), b.minY(), b.width(), 0.5));
  }
}

}  // namespace os::ui
