#pragma once
// The root view of a container controller (navigation, tab bar): when its size
// changes it lays out the owner's bars and the screen it shows.

#include <memory>

#include "os/ui/View.h"

namespace os::ui {

template <class Owner>
class ContainerRootView : public View {
 public:
  explicit ContainerRootView(const Rect& frame) : View(frame) {}
  std::weak_ptr<Owner> owner;
  void layoutSubviews() override {
    View::layoutSubviews();
    if (auto o = owner.lock()) o->layoutContent();
  }
};

}  // namespace os::ui
