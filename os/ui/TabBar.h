#pragma once
// os::ui::TabBar — the bar at the bottom of a tab bar controller: one button per
// item, spread evenly, showing the item's image (its selected image when selected)
// and title in the item's title attributes for the state. A tap selects the item and
// tells the delegate (the tab bar controller). The bar can be replaced by a subclass
// (the application's own bar lays out extra buttons in layoutSubviews).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "os/ui/TabBarItem.h"
#include "os/ui/View.h"

namespace os::ui {

class TabBar;

class TabBarDelegate {
 public:
  virtual ~TabBarDelegate() = default;
  // A user's tap on an item; return false to keep the current selection.
  virtual bool tabBar_shouldSelectItem(TabBar& bar, TabBarItem& item) { return true; }
  virtual void tabBar_didSelectItem(TabBar& bar, TabBarItem& item) {}
};

// The view of one item.
class TabBarButton : public View {
  OS_CLASS(TabBarButton, View)
 public:
  TabBarItemRef item;
  bool selected = false;
  Color selectedColor = systemTintColor();
  Color normalColor = Color::white(0.57, 1);
  std::function<void()> action;

  void drawRect(GraphicsContext& ctx, const Rect& rect) override;
  void touchesBegan_withEvent(const Touches& touches, Event* event) override {}
  void touchesEnded_withEvent(const Touches& touches, Event* event) override;
};

class TabBar : public View {
  OS_CLASS(TabBar, View)
 public:
  static constexpr double kHeight = 49;

  struct Appearance {
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
    std::optional<Color> unselectedItemTintColor;
    ImageRef backgroundImage;
    ImageRef shadowImage;
    std::optional<bool> translucent;
  };
  static Appearance& appearance();

  TabBar();
  explicit TabBar(const Rect& frame);

  const std::vector<TabBarItemRef>& items() const { return items_; }
  void setItems(std::vector<TabBarItemRef> items);
  TabBarItemRef selectedItem() const { return selected_; }
  void setSelectedItem(const TabBarItemRef& item);

  void setDelegate(const std::weak_ptr<TabBarDelegate>& d) { delegate_ = d; }
  std::shared_ptr<TabBarDelegate> delegate() const { return delegate_.lock(); }

  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c);
  // The selected items' colour (own, else appearance, else the system tint).
  Color selectedTintColor() const;
  void setSelectedTintColor(std::optional<Color> c);
  Color unselectedItemTintColor() const;
  void setUnselectedItemTintColor(std::optional<Color> c);
  ImageRef backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(ImageRef i);
  ImageRef shadowImage() const { return shadowImage_; }
  void setShadowImage(ImageRef i);
  bool isTranslucent() const;
  void setTranslucent(bool t) { translucent_ = t; }

  const std::vector<std::shared_ptr<TabBarButton>>& itemButtons() const { return buttons_; }
  // What a tap on an item's button does (asks the delegate, selects, tells it).
  void userSelectedItem(const TabBarItemRef& item);
  // Rebuilds the buttons from the items.
  void reloadButtons();

  void layoutSubviews() override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  std::vector<TabBarItemRef> items_;
  TabBarItemRef selected_;
  std::weak_ptr<TabBarDelegate> delegate_;
  std::optional<Color> barTint_, selectedTint_, unselectedTint_;
  ImageRef backgroundImage_, shadowImage_;
  std::optional<bool> translucent_;
  std::vector<std::shared_ptr<TabBarButton>> buttons_;
};
using TabBarRef = std::shared_ptr<TabBar>;

}  // namespace os::ui
