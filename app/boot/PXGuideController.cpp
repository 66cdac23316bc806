/*
 * Builds a sideways pager of full-screen pictures that ends in a button running the caller's
 * callback. setUI reads guideImageNameArray once, so the names must be in place before it runs,
 * while the callback is looked up at the tap. The button finds its handler through the string
 * "buttonClicked", which has to match the registered name.
 */
#include "app/boot/PXGuideController.h"

#include "os/gfx/Image.h"
#include "os/ui/ImageView.h"

OS_REGISTER(PXGuideController) {
  c.method("buttonClicked", 0, [](PXGuideController& self, const os::Args&) {
    self.buttonClicked();
    return os::Value();
  });
}

void PXGuideController::setUI() {
  PXBaseViewController::setUI();
  const os::Rect bounds = view()->bounds();
  scrollView_ = std::make_shared<os::ui::ScrollView>(bounds);
  scrollView_->setPagingEnabled(true);
  scrollView_->setBounces(false);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  view()->addSubview(scrollView_);

  const double width = bounds.width(), height = bounds.height();
  const std::size_t count = guideImageNameArray.size();
  for (std::size_t i = 0; i < count; ++i) {
    // With a width of 320 and three names, the pages start at 0, 320 and 640 and the content width
    // becomes 960.
    auto page = std::make_shared<os::ui::ImageView>(os::Rect{{static_cast<double>(i) * width, 0}, {width, height}});
    page->setImage(os::gfx::Image::named(guideImageNameArray[i].str()));
    scrollView_->addSubview(page);
    // The code below runs for the last index alone; with no names entryButton_ stays null.
    if (i + 1 != count) continue;
    // The last page carries the entry button, so it takes touches.
    page->setUserInteractionEnabled(true);
    entryButton_ = os::ui::Button::buttonWithType(os::ui::ButtonType::Custom);
    entryButton_->setFrame({{(width - 190) / 2, 0.75 * height}, {190, 50}});
    entryButton_->setImage_forState(os::gfx::Image::named("btn_03"), os::ui::ControlStateNormal);
    entryButton_->setImage_forState(os::gfx::Image::named("btn-p_03"), os::ui::ControlStateHighlighted);
    entryButton_->addTarget_action_forControlEvents(shared_from_this(), "buttonClicked", os::ui::ControlEventTouchUpInside);
    page->addSubview(entryButton_);
  }
  scrollView_->setContentSize({static_cast<double>(count) * width, height});
}

void PXGuideController::buttonClicked() {
  if (callback) callback();
}
