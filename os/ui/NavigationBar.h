#pragma once
// os::ui::NavigationBar — the bar at the top of a navigation controller: the top
// item's title (or title view), its left and right bar button items, and a back
// button when there is an item below the top one. Colours: a bar tint (the
// background), a tint (items and the back arrow), title text attributes, a background
// image and a translucency flag; what a bar does not set comes from the shared
// appearance defaults (NavigationBar::appearance()), which therefore reach every bar,
// also those already on screen.
//
// The bar is 44 points high; its background reaches up under the status bar when the
// bar sits right below it.

#include <functional>
#include <optional>
#include <vector>

#include "os/ui/NavigationItem.h"
#include "os/ui/View.h"

namespace os::ui {

// The view a bar (navigation or tab) makes for a titled or pictured item: draws the
// picture and the title, and calls its action on a touch that ends inside.
class BarItemButton : public View {
  OS_CLASS(BarItemButton, View)
 public:
  BarItemButton();
  std::string title;
  ImageRef image;
  TextAttributes attributes;
  Color color = systemTintColor();
  bool enabled = true;
  bool backArrow = false;  // draws the back chevron before the title
  std::function<void()> action;
  bool isHighlighted() const { return highlighted_; }

  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;
  void touchesBegan_withEvent(const Touches& touches, Event* event) override;
  void touchesMoved_withEvent(const Touches& touches, Event* event) override;
  void touchesEnded_withEvent(const Touches& touches, Event* event) override;
  void touchesCancelled_withEvent(const Touches& touches, Event* event) override;

 private:
  Font font() const;
  bool highlighted_ = false;
};

enum class BarStyle { Default = 0, Black = 1 };

class NavigationBar : public View {
  OS_CLASS(NavigationBar, View)
 public:
  static constexpr double kHeight = 44;
  // Space between the screen edge and the first item, and between items.
  static constexpr double kEdgeMargin = 16;
  static constexpr double kItemSpacing = 8;

  // The defaults every bar reads for what it does not set itself.
  struct Appearance {
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
    std::optional<TextAttributes> titleTextAttributes;
    ImageRef backgroundImage;
    ImageRef shadowImage;
    std::optional<bool> translucent;
  };
  static Appearance& appearance();

  NavigationBar();
  explicit NavigationBar(const Rect& frame);

  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c);
  // The items' tint: the one set here, else the appearance's, else the view's tint.
  Color effectiveTintColor() const;
  void setBarItemsTintColor(std::optional<Color> c);
  std::optional<TextAttributes> titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(std::optional<TextAttributes> a);
  // The background image for the default bar metrics (null: none).
  ImageRef backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(ImageRef image);
  ImageRef shadowImage() const { return shadowImage_; }
  void setShadowImage(ImageRef image);
  // The bar's own flag, else the appearance's, else true.
  bool isTranslucent() const;
  void setTranslucent(bool t);
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s) { barStyle_ = s; }

  // Effective look (own value, else appearance, else default).
  std::optional<Color> effectiveBarTintColor() const;
  ImageRef effectiveBackgroundImage() const;
  TextAttributes effectiveTitleAttributes() const;

  // The items, bottom to top (the navigation controller keeps them in step with its
  // stack).
  const std::vector<NavigationItemRef>& items() const { return items_; }
  void setItems(std::vector<NavigationItemRef> items);
  NavigationItemRef topItem() const { return items_.empty() ? nullptr : items_.back(); }
  NavigationItemRef backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
  // What the back button does (the navigation controller pops).
  void setBackAction(std::function<void()> a) { backAction_ = std::move(a); }

  // The views shown for the top item (rebuilt when it changes).
  const std::vector<ViewRef>& leftViews() const { return leftViews_; }
  const std::vector<ViewRef>& rightViews() const { return rightViews_; }
  std::shared_ptr<BarItemButton> backButton() const { return backButton_; }
  ViewRef titleView() const { return titleView_; }
  // Rebuilds the item views from the top item.
  void reloadItems();

  void layoutSubviews() override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;
  void tintColorDidChange() override { reloadItems(); }
  // A finger on the bar beside an item still lands on it: every item (the back
  // button, the left and right items, custom views too) answers over at least
  // kMinimumHitSize around its centre, the nearest one where two reaches meet; the
  // item's picture stays as drawn.
  static constexpr double kMinimumHitSize = 44;
  ViewRef hitTest(Point p, Event* event) override;

 private:
  ViewRef viewForItem(const BarButtonItemRef& item);
  std::optional<Color> barTint_;
  std::optional<Color> itemsTint_;
  std::optional<TextAttributes> titleAttributes_;
  ImageRef backgroundImage_, shadowImage_;
  std::optional<bool> translucent_;
  BarStyle barStyle_ = BarStyle::Default;
  std::vector<NavigationItemRef> items_;
  std::function<void()> backAction_;
  std::vector<ViewRef> leftViews_, rightViews_;
  std::shared_ptr<BarItemButton> backButton_;
  ViewRef titleView_;
  std::shared_ptr<BarItemButton> titleLabel_;
};
using NavigationBarRef = std::shared_ptr<NavigationBar>;

}  // namespace os::ui
