/*
 * Loads the numbered frames once at construction, then plays them over whichever view showInView
 * is given. A timer as long as the animation calls dismiss, which takes the banner off again.
 */
#include "room/overlay/PXAdminAnimate.h"

#include <cstdio>

#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/View.h"

OS_REGISTER(PXAdminAnimate) {}

using namespace os::ui;

PXAdminAnimate::PXAdminAnimate() {
  OS_ASSERT_MAIN_THREAD();
  double w = Screen::main().bounds().size.width;
  setFrame(makeRect(0, 0, w, w * 0.4));
  std::vector<os::gfx::ImageRef> frames;
  char name[32];
  // A frame that can't be loaded is skipped, and those left share the same 5 s.
  for (int i = 0; i <= 90; ++i) {
    std::snprintf(name, sizeof name, "manage%02d", i);
    if (auto image = os::gfx::Image::named(name)) frames.push_back(image);
  }
  setAnimationImages(std::move(frames));
  setAnimationDuration(kSeconds);
  setAnimationRepeatCount(1);
}

void PXAdminAnimate::showInView(const std::shared_ptr<View>& view) {
  OS_ASSERT_MAIN_THREAD();
  setY(Screen::main().bounds().size.height / 3);
  if (view) view->addSubview(self<PXAdminAnimate>());
  stopAnimating();
  startAnimating();
  // Bound weakly, so the waiting timer doesn't keep a discarded banner alive.
  os::RunLoop::main().after(kSeconds, os::bindWeak(this, &PXAdminAnimate::dismiss));
}

void PXAdminAnimate::dismiss() {
  stopAnimating();
  removeFromSuperview();
}
