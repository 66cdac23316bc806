/*
 * viewDidLoad takes all it needs from bootImageInfo, so that dictionary must be filled before the
 * view loads. Control then reaches callback by one of two paths: the stay timer through
 * stayTimeOver, or a tap through tapJumpToUrl and the closing of the web page it presents.
 * needAutoCallback is the switch between them.
 */
#include "shell/PXBootImageController.h"

#include "app/navigation/PXNavigationController.h"
#include "app/share/PXWebViewController.h"
#include "os/runloop/Bind.h"
#include "shell/PXAppDelegate.h"
#include "os/gfx/Image.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationController.h"

// The tap recognizer finds tapJumpToUrl by this registered name, so the string here and the one in
// viewDidLoad must stay equal.
OS_REGISTER(PXBootImageController) {
  c.method("tapJumpToUrl", 0, [](PXBootImageController& self, const os::Args&) {
    self.tapJumpToUrl();
    return os::Value();
  });
  c.method("stayTimeOver", 0, [](PXBootImageController& self, const os::Args&) {
    self.stayTimeOver();
    return os::Value();
  });
}

PXBootImageController::~PXBootImageController() {
  // The timer is null when the view was never loaded.
  if (stayTimer_) stayTimer_->invalidate();
}

std::string PXBootImageController::bootImageURLOf(const os::Dictionary& info) {
  std::string url;
  // Only the space character is dropped: " a b.png " becomes "ab.png", while tabs and escaped
  // spaces stay.
  for (char c : info.get("bootimgUrl").plainText())
    if (c != ' ') url += c;
  return url;
}

void PXBootImageController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  // Must be true before the timer fires, since stayTimeOver does nothing under the default of
  // false.
  needAutoCallback = true;
  imageView = std::make_shared<os::ui::ImageView>(view()->bounds());
  view()->addSubview(imageView);

  // The placeholder shows until the picture has arrived (if it ever does).
  os::ui::ImageLoader::shared().setImageWithURL(imageView, bootImageURL(), os::gfx::Image::named("bootImagePlaceholder"),
                                                [](os::gfx::ImageRef image, os::ui::ImageCacheType) {
                                                  if (!image) PXAppDelegate::forgetStoredBootPicture();
                                                });

  // A missing stay time counts as 0: the callback comes on the next turn.
  double stay = static_cast<double>(bootImageInfo.get("stayTime").toInt());
  // The weak binding keeps the pending timer from holding this screen alive.
  stayTimer_ = os::RunLoop::main().after(stay, os::bindWeak(this, &PXBootImageController::stayTimeOver));

  if (bootImageInfo.get("type").toInt() == 2) {
    auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
    tap->setCancelsTouchesInView(false);
    tap->addTarget_action(shared_from_this(), "tapJumpToUrl");
    view()->addGestureRecognizer(tap);
  }
}

void PXBootImageController::stayTimeOver() {
  if (needAutoCallback && callback) callback();
}

void PXBootImageController::tapJumpToUrl() {
  // The timer is left running; clearing the flag first turns its later firing into a no-op while
  // the page is open.
  needAutoCallback = false;
  auto page = std::make_shared<PXMyWebViewController>();
  page->url = bootImageInfo.get("locationUrl").plainText();
  page->navTitle = bootImageInfo.get("locationName").plainText();
  page->isHaveClose = true;
  page->closedCallback = os::bindWeak(this, [](PXBootImageController& self) {
    if (self.callback) self.callback();
  });
  presentViewController_animated_completion(os::ui::NavigationController::make<PXNavigationController>(page), true);
}
