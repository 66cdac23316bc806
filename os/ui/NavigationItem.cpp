/*
 * Each setter stores its value first and then calls the change handler, even when the value equals
 * the old one, so a handler that reads the item sees the new state. With no handler set, the value
 * is just stored.
 */
#include "os/ui/NavigationItem.h"

namespace os::ui {

OS_REGISTER(NavigationItem) {}

void NavigationItem::changed() {
  if (changed_) changed_();
}

void NavigationItem::setTitle(std::string t) {
  title_ = std::move(t);
  changed();
}
void NavigationItem::setTitleView(ViewRef v) {
  titleView_ = std::move(v);
  changed();
}
void NavigationItem::setLeftBarButtonItem(BarButtonItemRef item) {
  left_.clear();
  // A null item leaves the list empty, so passing null takes the left buttons away.
  if (item) left_.push_back(std::move(item));
  changed();
}
void NavigationItem::setRightBarButtonItem(BarButtonItemRef item) {
  right_.clear();
  if (item) right_.push_back(std::move(item));
  changed();
}
void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemRef> items) {
  left_ = std::move(items);
  changed();
}
void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemRef> items) {
  right_ = std::move(items);
  changed();
}
void NavigationItem::setBackBarButtonItem(BarButtonItemRef item) {
  back_ = std::move(item);
  changed();
}
void NavigationItem::setHidesBackButton(bool h) {
  hidesBack_ = h;
  changed();
}

}  // namespace os::ui
