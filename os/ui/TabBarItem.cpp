/*
 * Stores what a tab shows and reports edits: the setters here save the new value first and then
 * call changed(), so a handler that reads the item back sees the new state. Setting an equal value
 * still notifies.
 */
#include "os/ui/TabBarItem.h"

namespace os::ui {

OS_REGISTER(TabBarItem) {}

void TabBarItem::setTitle(std::string t) {
  title_ = std::move(t);
  changed();
}
void TabBarItem::setImage(ImageRef i) {
  image_ = std::move(i);
  changed();
}
void TabBarItem::setSelectedImage(ImageRef i) {
  selectedImage_ = std::move(i);
  changed();
}
void TabBarItem::setBadgeValue(std::string b) {
  badge_ = std::move(b);
  changed();
}
void TabBarItem::setImageInsets(EdgeInsets e) {
  imageInsets_ = e;
  changed();
}
void TabBarItem::setTitlePositionAdjustment(Point p) {
  titleOffset_ = p;
  changed();
}

void TabBarItem::setTitleTextAttributes_forState(const TextAttributes& attributes, unsigned state) {
  titleAttributes_[state] = attributes;
  changed();
}

// Matches the whole state number, so combined bits miss unless stored under that same combination.
std::optional<TextAttributes> TabBarItem::titleTextAttributesForState(unsigned state) const {
  if (auto it = titleAttributes_.find(state); it != titleAttributes_.end()) return it->second;
  if (auto it = titleAttributes_.find(ControlStateNormalBits); it != titleAttributes_.end()) return it->second;
  return std::nullopt;
}

}  // namespace os::ui
