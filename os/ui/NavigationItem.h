#pragma once
// os::ui::NavigationItem — what a navigation bar shows for one controller: the title
// or a title view, the left and right bar button items, the back item and whether the
// back button is hidden.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/ui/BarButtonItem.h"

namespace os::ui {

class NavigationItem : public os::Object {
  OS_CLASS(NavigationItem, os::Object)
 public:
  NavigationItem() = default;
  explicit NavigationItem(std::string title) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string t);
  ViewRef titleView() const { return titleView_; }
  void setTitleView(ViewRef v);

  // The first left (right) item, or null; setting one replaces the whole list.
  BarButtonItemRef leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(BarButtonItemRef item);
  BarButtonItemRef rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(BarButtonItemRef item);
  const std::vector<BarButtonItemRef>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<BarButtonItemRef> items);
  const std::vector<BarButtonItemRef>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<BarButtonItemRef> items);
  // The item shown as the back button of the controller above this one.
  BarButtonItemRef backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(BarButtonItemRef item);
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool h);

  // Called when anything shown changes (the bar that shows the item listens).
  void setChangeHandler(std::function<void()> h) { changed_ = std::move(h); }

 private:
  void changed();
  std::string title_;
  ViewRef titleView_;
  std::vector<BarButtonItemRef> left_, right_;
  BarButtonItemRef back_;
  bool hidesBack_ = false;
  std::function<void()> changed_;
};
using NavigationItemRef = std::shared_ptr<NavigationItem>;

}  // namespace os::ui
