#pragma once
// os::ui::BarButtonItem — an item of a navigation bar (or toolbar): a title, an image
// or a custom view, a target/action, per-state title attributes, a tint and a tag.
// The bar makes the view that shows the item; a custom view is shown as it is.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/core/Object.h"
#include "os/ui/Control.h"
#include "os/ui/Types.h"

namespace os::ui {

// Per-state bar item attributes are keyed by the controls' state bits.
inline constexpr unsigned ControlStateNormalBits = ControlStateNormal;
inline constexpr unsigned ControlStateHighlightedBits = ControlStateHighlighted;
inline constexpr unsigned ControlStateDisabledBits = ControlStateDisabled;
inline constexpr unsigned ControlStateSelectedBits = ControlStateSelected;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

enum class BarButtonSystemItem { Done = 0, Cancel = 1, Edit = 2, Save = 3, Add = 4, FlexibleSpace = 5, FixedSpace = 6 };

class BarButtonItem;
using BarButtonItemRef = std::shared_ptr<BarButtonItem>;

class BarButtonItem : public os::Object {
  OS_CLASS(BarButtonItem, os::Object)
 public:
  using Action = std::function<void(BarButtonItem&)>;
  BarButtonItem() = default;

  static BarButtonItemRef withTitle(std::string title, BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                    Action action = {});
  static BarButtonItemRef withImage(ImageRef image, BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                    Action action = {});
  static BarButtonItemRef withCustomView(ViewRef view);
  static BarButtonItemRef withSystemItem(BarButtonSystemItem item, Action action = {});
  // The selector form: `selector` is sent to the target (held weakly) with the item.
  void setTarget_action(const ObjectRef& target, const std::string& selector);

  const std::string& title() const { return title_; }
  void setTitle(std::string t);
  ImageRef image() const { return image_; }
  void setImage(ImageRef i);
  ViewRef customView() const { return customView_; }
  void setCustomView(ViewRef v);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle s) { style_ = s; }
  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c);
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  double width() const { return width_; }
  void setWidth(double w) { width_ = w; }

  // Title attributes by control state (font, colour); a state without its own takes
  // the normal state's.
  void setTitleTextAttributes_forState(const TextAttributes& attributes, unsigned state);
  std::optional<TextAttributes> titleTextAttributesForState(unsigned state) const;

  void setAction(Action a) { action_ = std::move(a); }
  // What a tap on the item's view does: the action, then the target's selector.
  void sendAction();

  // The bar that shows the item rebuilds its views when the item changes.
  void setChangeHandler(std::function<void()> h) { changed_ = std::move(h); }

 private:
  void changed() {
    if (changed_) changed_();
  }
  std::string title_;
  ImageRef image_;
  ViewRef customView_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::optional<BarButtonSystemItem> systemItem_;
  bool enabled_ = true;
  std::optional<Color> tint_;
  long tag_ = 0;
  double width_ = 0;
  std::map<unsigned, TextAttributes> titleAttributes_;
  Action action_;
  std::weak_ptr<Object> target_;
  std::string selector_;
  std::function<void()> changed_;
};

}  // namespace os::ui
