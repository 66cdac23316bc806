#include "room/overlay/PXLiveInteractionController.h"

#include "os/gfx/Image.h"
#include "os/ui/View.h"
#include "room/PXLiveRoomModel.h"

OS_REGISTER(PXLiveInteractionController) {}

using namespace os::ui;

void PXLiveInteractionController::loadView() {
  auto root = std::make_shared<View>(Screen::main().bounds());
  root->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->setBackgroundColor(Color::clear());
  root->setOpaque(false);
  closeButton_ = std::make_shared<Button>(makeRect(root->width() - 44, 24, 36, 36));
  closeButton_->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
  closeButton_->setImage_forState(os::gfx::Image::named("btn_close"), ControlStateNormal);
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  closeButton_->addAction_forControlEvents(
      [weak](Control&, Event*) {
        if (auto self = weak.lock()) self->closeButtonClick();
      },
      ControlEventTouchUpInside);
  root->addSubview(closeButton_);
  setView(root);
  setUpGiftViews();
  requestInitializeData();
}

void PXLiveInteractionController::liveInfoPrepare() {
  if (liveInfoPrepared_) return;
  liveInfoPrepared_ = true;
  initializeKernixCount();
}

void PXLiveInteractionController::userInteractionPrepared() { ++interactionPrepared_; }

void PXLiveInteractionController::closeLiveRoomOperation() { closed_ = true; }

void PXLiveInteractionController::closeButtonClick() {
  if (closeBlock_) closeBlock_();
}
