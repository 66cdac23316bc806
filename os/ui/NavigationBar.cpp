/*
 * Builds and draws the bar over a screen from a list of navigation items. setItems, a change
 * reported by an item, or a new tint or title style leads to reloadItems, which throws away the
 * item views and makes new ones for the top item; layoutSubviews then places them and drawRect
 * paints the background and the lower edge. BarItemButton serves as bar button, back button and
 * title label alike. Colours and images are looked up when used: the bar's own value first, then
 * the shared appearance, then a built-in default.
 */
#include "os/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "os/gfx/TextLayout.h"
#include "os/runloop/Bind.h"
#include "os/ui/StatusBar.h"

namespace os::ui {

OS_REGISTER(BarItemButton) {}
OS_REGISTER(NavigationBar) {}

// ---------------------------------------------------------------- BarItemButton

BarItemButton::BarItemButton() { setBackgroundColor(std::nullopt); }

Font BarItemButton::font() const { return attributes.font ? *attributes.font : Font::systemFont(17); }

// Adds up the same pieces that drawRect lays side by side: 18 points for the arrow, the image, a 4
// point gap and the title. An image 20 wide with a title 30.5 wide gives 54.5, rounded up to 55.
// The height is at least 30, even for an empty button.
Size BarItemButton::sizeThatFits(Size) const {
  double w = 0, h = 0;
  if (backArrow) w += 18;
  if (image) {
    w += image->width();
    h = std::max(h, image->height());
  }
  if (!title.empty()) {
    Size t = gfx::textSize(title, font());
    w += t.width + (image ? 4 : 0);
    h = std::max(h, t.height);
  }
  return {std::ceil(w), std::max(std::ceil(h), 30.0)};
}

// Draws from left to right with x as the running edge, each piece centred on mid. The widths added
// to x must stay in step with sizeThatFits, or the title loses room at the right.
void BarItemButton::drawRect(GraphicsContext& ctx, const Rect&) {
  Color c = attributes.foregroundColor ? *attributes.foregroundColor : color;
  // Disabled wins over highlighted, so a disabled button looks the same under a finger.
  if (!enabled) c = c.withAlpha(c.a * 0.35);
  else if (highlighted_) c = c.withAlpha(c.a * 0.2);
  Rect b = bounds();
  double x = b.minX();
  double mid = b.minY() + b.height() / 2;
  if (backArrow) {
    ctx.setStrokeColor(c);
    ctx.setLineWidth(3);
    ctx.moveTo({x + 11, mid - 10});
    ctx.lineTo({x + 2, mid});
    ctx.lineTo({x + 11, mid + 10});
    ctx.strokePath();
    x += 18;
  }
  if (image) {
    Size s = image->size();
    ctx.drawImage(*image, makeRect(x, mid - s.height / 2, s.width, s.height), enabled ? 1 : 0.35);
    x += s.width + 4;
  }
  if (!title.empty()) {
    TextAttributes a = attributes;
    a.font = font();
    a.foregroundColor = c;
    AttributedString s(title, a);
    Size t = gfx::textSize(title, *a.font);
    // The title gets what is left up to the right edge; the max keeps the width from going
    // negative in a button set narrower than its arrow and image.
    ctx.drawText(s, makeRect(x, mid - t.height / 2, std::max(0.0, b.maxX() - x), t.height));
  }
}

void BarItemButton::touchesBegan_withEvent(const Touches&, Event*) {
  highlighted_ = enabled;
  setNeedsDisplay();
}

void BarItemButton::touchesMoved_withEvent(const Touches& touches, Event*) {
  if (touches.empty()) return;
  // The finger may stray 20 points past each edge. touchesEnded_withEvent tests the same area, so
  // the highlighted state and the action agree on what counts as inside.
  bool inside = gfx::rectInset(bounds(), -20, -20).contains(touches.front()->locationInView(this));
  highlighted_ = enabled && inside;
}

void BarItemButton::touchesEnded_withEvent(const Touches& touches, Event*) {
  highlighted_ = false;
  setNeedsDisplay();
  if (!enabled || touches.empty()) return;
  if (!gfx::rectInset(bounds(), -20, -20).contains(touches.front()->locationInView(this))) return;
  // The action may pop a screen, which rebuilds the bar and drops this button while its own method
  // is still running; keep holds it until the action returns.
  auto keep = shared_from_this();
  if (action) action();
}

void BarItemButton::touchesCancelled_withEvent(const Touches&, Event*) { highlighted_ = false; }

// ---------------------------------------------------------------- NavigationBar

NavigationBar::Appearance& NavigationBar::appearance() {
  static Appearance a;
  return a;
}

NavigationBar::NavigationBar() : NavigationBar(makeRect(0, StatusBar::kHeight, Screen::main().bounds().width(), kHeight)) {}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
  setAutoresizingMask(AutoresizingFlexibleWidth);
}

void NavigationBar::setBarTintColor(std::optional<Color> c) {
  barTint_ = c;
  setNeedsDisplay();
}

Color NavigationBar::effectiveTintColor() const {
  if (itemsTint_) return *itemsTint_;
  if (appearance().tintColor) return *appearance().tintColor;
  return tintColor();
}

void NavigationBar::setBarItemsTintColor(std::optional<Color> c) {
  itemsTint_ = c;
  setTintColor(c);
  reloadItems();
}

void NavigationBar::setTitleTextAttributes(std::optional<TextAttributes> a) {
  titleAttributes_ = std::move(a);
  reloadItems();
}

void NavigationBar::setBackgroundImage(ImageRef image) {
  backgroundImage_ = std::move(image);
  setNeedsDisplay();
}

void NavigationBar::setShadowImage(ImageRef image) {
  shadowImage_ = std::move(image);
  setNeedsDisplay();
}

bool NavigationBar::isTranslucent() const {
  if (translucent_) return *translucent_;
  if (appearance().translucent) return *appearance().translucent;
  return true;
}

void NavigationBar::setTranslucent(bool t) {
  translucent_ = t;
  // Translucency decides whether the content reaches under the bar, and that layout belongs to the
  // view above, so the superview is asked rather than the bar.
  if (auto s = superview()) s->setNeedsLayout();
}

std::optional<Color> NavigationBar::effectiveBarTintColor() const {
  if (barTint_) return barTint_;
  return appearance().barTintColor;
}

ImageRef NavigationBar::effectiveBackgroundImage() const {
  return backgroundImage_ ? backgroundImage_ : appearance().backgroundImage;
}

// Merges from the weakest source to the strongest: the bold default coloured by the bar style, the
// shared appearance, then the bar's own attributes.
TextAttributes NavigationBar::effectiveTitleAttributes() const {
  TextAttributes a;
  a.font = Font::boldSystemFont(17);
  a.foregroundColor = barStyle_ == BarStyle::Black ? Color::white() : Color::black();
  if (appearance().titleTextAttributes) a.merge(*appearance().titleTextAttributes);
  if (titleAttributes_) a.merge(*titleAttributes_);
  return a;
}

void NavigationBar::setItems(std::vector<NavigationItemRef> items) {
  // The old handlers are cleared before the new list is taken: done afterwards, this would also
  // silence a top item that is in both lists.
  for (auto& i : items_) i->setChangeHandler(nullptr);
  items_ = std::move(items);
  if (auto top = topItem()) {
    top->setChangeHandler(bindWeak(this, &NavigationBar::reloadItems));
  }
  reloadItems();
}

// A custom view is returned as it is, with no tint, size or change handler from here. Any other
// item gets a new button that copies its present values, so a later change to the item shows only
// through the rebuild its handler starts.
ViewRef NavigationBar::viewForItem(const BarButtonItemRef& item) {
  if (item->customView()) return item->customView();
  auto b = std::make_shared<BarItemButton>();
  b->title = item->title();
  b->image = item->image();
  b->enabled = item->isEnabled();
  b->color = item->tintColor() ? *item->tintColor() : effectiveTintColor();
  if (auto a = item->titleTextAttributesForState(ControlStateNormalBits)) b->attributes = *a;
  // A Done item turns bold only when its own title attributes name no font.
  if (item->style() == BarButtonItemStyle::Done && !b->attributes.font) b->attributes.font = Font::boldSystemFont(17);
  b->action = bindWeak(item, &BarButtonItem::sendAction);
  b->sizeToFit();
  // A width above zero replaces the measured one; zero keeps the fitted size.
  if (item->width() > 0) b->setWidth(item->width());
  item->setChangeHandler(bindWeak(this, &NavigationBar::reloadItems));
  return b;
}

// The old views leave the bar before the lists are cleared, since afterwards nothing here would
// know which subviews to take out. With no top item the bar stays empty.
void NavigationBar::reloadItems() {
  for (auto& v : leftViews_) v->removeFromSuperview();
  for (auto& v : rightViews_) v->removeFromSuperview();
  if (backButton_) backButton_->removeFromSuperview();
  if (titleView_) titleView_->removeFromSuperview();
  if (titleLabel_) titleLabel_->removeFromSuperview();
  leftViews_.clear();
  rightViews_.clear();
  backButton_.reset();
  titleView_.reset();
  titleLabel_.reset();
  auto top = topItem();
  if (!top) {
    setNeedsLayout();
    return;
  }
  for (auto& i : top->leftBarButtonItems()) {
    leftViews_.push_back(viewForItem(i));
    addSubview(leftViews_.back());
  }
  // A left item takes the place of the back button, which also needs a second item below the top
  // one.
  if (leftViews_.empty() && !top->hidesBackButton()) {
    if (auto back = backItem()) {
      backButton_ = std::make_shared<BarItemButton>();
      backButton_->backArrow = true;
      auto bb = back->backBarButtonItem();
      // A back item set on the screen below supplies the title, even an empty one; otherwise that
      // screen's own title is used.
      backButton_->title = bb ? bb->title() : back->title();
      backButton_->color = effectiveTintColor();
      backButton_->action = bindWeak(this, [](NavigationBar& b) {
        if (b.backAction_) b.backAction_();
      });
      backButton_->sizeToFit();
      addSubview(backButton_);
    }
  }
  for (auto& i : top->rightBarButtonItems()) {
    rightViews_.push_back(viewForItem(i));
    addSubview(rightViews_.back());
  }
  if (top->titleView()) {
    titleView_ = top->titleView();
    addSubview(titleView_);
  } else if (!top->title().empty()) {
    titleLabel_ = std::make_shared<BarItemButton>();
    titleLabel_->title = top->title();
    TextAttributes a = effectiveTitleAttributes();
    titleLabel_->attributes = a;
    // The title is a BarItemButton only for its drawing; without this it would take touches and
    // highlight like a button.
    titleLabel_->setUserInteractionEnabled(false);
    titleLabel_->sizeToFit();
    addSubview(titleLabel_);
  }
  setNeedsLayout();
  setNeedsDisplay();
}

// Places the left side, then the right, and gives the title what remains. On a bar 320 wide with a
// back button of 60 and a right item of 40, the left ends at 76 and the right starts at 256.
void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  double mid = b.height() / 2;
  // Items keep their sizes; their origins are the bar's to choose.
  double x = kEdgeMargin;
  auto placeLeft = [&](const ViewRef& v) {
    Size s = v->size();
    v->setFrame(makeRect(x, mid - s.height / 2, s.width, s.height));
    x += s.width + kItemSpacing;
  };
  if (backButton_) {
    Size s = backButton_->size();
    backButton_->setFrame(makeRect(kItemSpacing, mid - s.height / 2, s.width, s.height));
    x = kItemSpacing + s.width + kItemSpacing;
  }
  for (auto& v : leftViews_) placeLeft(v);
  double leftEnd = x;
  double r = b.width() - kEdgeMargin;
  // The first right item sits at the far right and the following ones go leftwards.
  for (auto& v : rightViews_) {
    Size s = v->size();
    v->setFrame(makeRect(r - s.width, mid - s.height / 2, s.width, s.height));
    r -= s.width + kItemSpacing;
  }
  double rightStart = r;
  ViewRef title = titleView_ ? titleView_ : std::static_pointer_cast<View>(titleLabel_);
  if (title) {
    Size s = title->size();
    double room = std::max(0.0, rightStart - leftEnd);
    double w = std::min(s.width, std::max(room, 0.0));
    // Centred on the whole bar first, then pushed aside only if it would touch an item. With room
    // from 76 to 256, a title of 100 stays at 110, while one of 200 is cut to 180 and moves from
    // 70 to 76.
    double tx = (b.width() - w) / 2;
    if (tx < leftEnd) tx = leftEnd;
    if (tx + w > rightStart) tx = std::max(leftEnd, rightStart - w);
    title->setFrame(makeRect(tx, mid - s.height / 2, w, s.height));
  }
}

ViewRef NavigationBar::hitTest(Point p, Event* event) {
  ViewRef hit = View::hitTest(p, event);
  // Only a touch that landed on the bare bar is searched further; a direct hit on a subview, or a
  // miss of the bar, stands.
  if (hit.get() != this) return hit;
  std::vector<ViewRef> items = leftViews_;
  if (backButton_) items.push_back(backButton_);
  items.insert(items.end(), rightViews_.begin(), rightViews_.end());
  ViewRef nearest;
  Point nearestSpot{};
  double nearestDistance = 0;
  for (const auto& item : items) {
    if (item->superview().get() != this || item->isHidden() || !item->isUserInteractionEnabled() ||
        item->alpha() < 0.01)
      continue;
    Rect f = item->frame();
    // Widens only the sides that fall short of the minimum: an item 20 by 30 grows by 12 at left
    // and right and by 7 above and below.
    Rect reach = gfx::rectInset(f, -std::max(0.0, (kMinimumHitSize - f.width()) / 2),
                                -std::max(0.0, (kMinimumHitSize - f.height()) / 2));
    if (!reach.contains(p)) continue;
    Point spot{std::clamp(p.x, f.minX(), f.maxX()), std::clamp(p.y, f.minY(), f.maxY())};
    double distance = std::hypot(spot.x - p.x, spot.y - p.y);
    // The strict comparison leaves a tie with the item listed first: left items, then the back
    // button, then the right ones.
    if (!nearest || distance < nearestDistance) {
      nearest = item;
      nearestSpot = spot;
      nearestDistance = distance;
    }
  }
  if (!nearest) return hit;
  // What the item holds at its nearest point takes the touch (a custom view's control).
  Point inside = nearest->convertPoint_fromView(nearestSpot, this);
  Rect b = nearest->bounds();
  // The nearest spot can lie exactly on the right or bottom edge, which may count as outside, so
  // it is pulled in by 0.01; the inner max keeps the range valid for an empty view.
  inside.x = std::clamp(inside.x, b.minX(), std::max(b.minX(), b.maxX() - 0.01));
  inside.y = std::clamp(inside.y, b.minY(), std::max(b.minY(), b.maxY() - 0.01));
  if (ViewRef inner = nearest->hitTest(inside, event)) return inner;
  return nearest;
}

void NavigationBar::drawRect(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  // Under the status bar too when the bar sits right below it.
  double up = (frame().origin.y > 0 && frame().origin.y <= StatusBar::kHeight) ? frame().origin.y : 0;
  // The rectangle starts above the bar's own bounds by the bar's y, so the strip over the bar is
  // painted with the same image or colour.
  Rect bg = makeRect(b.minX(), b.minY() - up, b.width(), b.height() + up);
  if (auto img = effectiveBackgroundImage()) {
    ctx.drawImage(*img, bg);
  } else {
    Color c = effectiveBarTintColor().value_or(barStyle_ == BarStyle::Black ? Color::white(0.1, 1) : Color::white(0.97, 1));
    ctx.setFillColor(c);
    ctx.fillRect(bg);
  }
  ImageRef shadow = shadowImage_ ? shadowImage_ : appearance().shadowImage;
  if (shadow) {
    // A shadow image hangs below the bar at its own height, while the default hairline lies inside
    // the bar's last half point.
    ctx.drawImage(*shadow, makeRect(b.minX(), b.maxY(), b.width(), shadow->height()));
  } else {
    ctx.setFillColor(Color::white(0, 0.3));
    ctx.fillRect(makeRect(b.minX(), b.maxY() - 0.5, b.width(), 0.5));
  }
}

}  // namespace os::ui
