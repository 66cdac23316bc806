#pragma once
// os::ui::TabBarItem — what a tab bar shows for one controller: a title, an image and
// a selected image, a badge, per-state title attributes (normal and selected), the
// image insets and the title offset, and a tag.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/core/Object.h"
#include "os/ui/BarButtonItem.h"

namespace os::ui {

class TabBarItem : public os::Object {
  OS_CLASS(TabBarItem, os::Object)
 public:
  TabBarItem() = default;
  TabBarItem(std::string title, ImageRef image, ImageRef selectedImage)
      : title_(std::move(title)), image_(std::move(image)), selectedImage_(std::move(selectedImage)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string t);
  ImageRef image() const { return image_; }
  void setImage(ImageRef i);
  // The selected image; the normal one when none is set.
  ImageRef selectedImage() const { return selectedImage_ ? selectedImage_ : image_; }
  void setSelectedImage(ImageRef i);
  const std::string& badgeValue() const { return badge_; }
  void setBadgeValue(std::string b);
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  EdgeInsets imageInsets() const { return imageInsets_; }
  void setImageInsets(EdgeInsets e);
  Point titlePositionAdjustment() const { return titleOffset_; }
  void setTitlePositionAdjustment(Point p);

  // Title attributes by control state (ControlStateNormalBits, ControlStateSelectedBits);
  // the selected state falls back to the normal one.
  void setTitleTextAttributes_forState(const TextAttributes& attributes, unsigned state);
  std::optional<TextAttributes> titleTextAttributesForState(unsigned state) const;

  void setChangeHandler(std::function<void()> h) { changed_ = std::move(h); }

 private:
  void changed() {
    if (changed_) changed_();
  }
  std::string title_;
  ImageRef image_, selectedImage_;
  std::string badge_;
  long tag_ = 0;
  bool enabled_ = true;
  EdgeInsets imageInsets_;
  Point titleOffset_;
  std::map<unsigned, TextAttributes> titleAttributes_;
  std::function<void()> changed_;
};
using TabBarItemRef = std::shared_ptr<TabBarItem>;

}  // namespace os::ui
