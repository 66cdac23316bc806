#pragma once
// PXBootImageController — the boot picture the last version check offered, shown
// full-screen as the window's root before the login check. It stays for the
// server's time, then calls back; a tappable picture (type 2) opens its web page
// instead, and the callback comes when that page is closed. A picture that does not
// load is not offered again (PXAppDelegate::forgetStoredBootPicture).

#include <functional>
#include <memory>

#include "os/runloop/RunLoop.h"
#include "os/ui/ImageView.h"
#include "app/base/PXBaseViewController.h"

class PXBootImageController : public PXBaseViewController {
  OS_CLASS(PXBootImageController, PXBaseViewController)
 public:
  PXBootImageController() = default;
  ~PXBootImageController() override;

  // "bootimgUrl", "stayTime", "type", "locationUrl", "locationName".
  os::Dictionary bootImageInfo;
  std::function<void()> callback;
  std::shared_ptr<os::ui::ImageView> imageView;
  // True until the picture is tapped; the stay timer calls back only while it is.
  bool needAutoCallback = false;

  void viewDidLoad() override;
  void stayTimeOver();
  void tapJumpToUrl();

  // The tap to the web page does not keep the base screen's background tap from
  // seeing the same touch, nor the other way round.
  bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(os::ui::GestureRecognizer& recognizer,
                                                                            os::ui::GestureRecognizer& other) override {
    return true;
  }

  // The picture's address as it is loaded: every space removed.
  std::string bootImageURL() const { return bootImageURLOf(bootImageInfo); }
  static std::string bootImageURLOf(const os::Dictionary& info);

 private:
  os::TimerRef stayTimer_;
};
