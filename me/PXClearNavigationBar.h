#pragma once
// PXClearNavigationBar — lets a page's picture show under its navigation bar: while
// the page is shown the bar's background is see-through, and the bar gets its own
// background back when the page goes.
//
//   void viewWillAppear(bool a) override { ...; clearBar_.begin(navigationController()); }
//   void viewWillDisappear(bool a) override { ...; clearBar_.end(); }

#include <memory>

#include "os/gfx/Image.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"

class PXClearNavigationBar {
 public:
  void begin(const std::shared_ptr<os::ui::NavigationController>& nav) {
    if (!nav) return;
    auto bar = nav->navigationBar();
    if (!bar) return;
    if (!active_) saved_ = bar->backgroundImage();
    bar_ = bar;
    active_ = true;
    bar->setBackgroundImage(os::gfx::Image::filled(os::gfx::Color::clear(), {1, 1}));
  }
  void end() {
    auto bar = bar_.lock();
    if (bar && active_) bar->setBackgroundImage(saved_);
    active_ = false;
    saved_.reset();
  }

 private:
  std::weak_ptr<os::ui::NavigationBar> bar_;
  os::gfx::ImageRef saved_;
  bool active_ = false;
};
