/*
 * Places a camera button in the middle of a two-item tab bar and hands its taps to tabBarDelegate.
 * The constructor fixes the button's size from the screen width, and layoutSubviews uses that size
 * to divide the rest of the bar.
 */
#include "shell/PXTabBar.h"

#include "os/ui/ImageView.h"

OS_REGISTER(PXTabBar) {
  c.method("liveButtonClick", 0, [](PXTabBar& self, const os::Args&) {
    self.liveButtonClick();
    return os::Value();
  });
}

PXTabBar::PXTabBar(const os::Rect& frame) : TabBar(frame) {
  setClipsToBounds(false);
  liveButton = std::make_shared<os::ui::Button>(os::ui::ButtonType::Custom);
  liveButton->setImage_forState(os::gfx::Image::named("btn_camera_normal"), os::ui::ControlStateNormal);
  liveButton->setImage_forState(os::gfx::Image::named("btn_camera_press"), os::ui::ControlStateHighlighted);
  // A 320-point screen gives 66, a square button; 375 gives about 77.3.
  double side = os::ui::Screen::main().bounds().width() * 0.20625;
  liveButton->setBounds(os::ui::makeRect(0, 0, side, 66));
  liveButton->addAction_forControlEvents([this](os::ui::Control&, os::ui::Event*) { liveButtonClick(); },
                                         os::ui::ControlEventTouchUpInside);
  addSubview(liveButton);
}

void PXTabBar::liveButtonClick() {
  if (auto d = tabBarDelegate.lock()) d->shouldPresentLiveController();
}

void PXTabBar::layoutSubviews() {
  TabBar::layoutSubviews();
  os::Rect b = bounds();
  bringSubviewToFront(liveButton);
  liveButton->setCenter({b.width() / 2, b.height() / 2 - 6});
  double liveWidth = liveButton->bounds().width();
  // With a 375-point bar and button of 77.3, each tab is about 148.8 wide and the second starts
  // near 226.2. Only two tabs fit this way.
  double width = (b.width() - liveWidth) / 2;
  int i = 0;
  for (auto& button : itemButtons()) {
    os::Rect f = button->frame();
    button->setFrame(os::ui::makeRect(i * (width + liveWidth), f.minY(), width, f.height()));
    ++i;
  }
  // Iterates over a copy because removal changes the list of subviews.
  for (auto& sub : std::vector<os::ui::ViewRef>(subviews()))
    if (std::dynamic_pointer_cast<os::ui::ImageView>(sub)) sub->removeFromSuperview();
}
