/*
 * Shows the saved album pictures as a grid of buttons, four to a row, and hands the tapped picture
 * to the delegate. Each button keeps only its index, and the album is read again on the tap. The
 * picker never closes itself: both a pick and a cancel end in a delegate call, and with the
 * delegate gone they do nothing.
 */
#include "messaging/chat/PXImagePickerController.h"

#include <cmath>

#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/services/PhotoAlbum.h"
#include "os/ui/Button.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Rect;
using os::Size;

OS_REGISTER(PXImagePickerController) {}

void PXImagePickerController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(Color::white());
  std::weak_ptr<PXImagePickerController> weak = std::static_pointer_cast<PXImagePickerController>(shared_from_this());
  auto cancelButton = std::make_shared<Button>(ButtonType::System);
  cancelButton->setFrame(makeRect(root->bounds().width() - 72, 20, 60, 44));
  cancelButton->setTitle_forState("取消", ControlStateNormal);
  cancelButton->addAction_forControlEvents(
      os::bindWeak(weak, [](PXImagePickerController& self, Control&, Event*) {
        self.cancel();
      }),
      ControlEventTouchUpInside);
  root->addSubview(cancelButton);
  auto images = os::services::PhotoAlbum::savedImages();
  const double side = root->bounds().width() / 4;
  // On a view 320 wide a side is 80, so picture 5 lands in column 1 of row 1, at x 80 and y 64 +
  // 80 = 144.
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto cell = std::make_shared<Button>(ButtonType::Custom);
    cell->setFrame(makeRect(static_cast<double>(i % 4) * side, 64 + std::floor(i / 4.0) * side, side, side));
    cell->setImage_forState(images[i], ControlStateNormal);
    cell->addAction_forControlEvents(
        [weak, i](Control&, Event*) {
          if (auto self = weak.lock()) self->pickImageAtIndex(i);
        },
        ControlEventTouchUpInside);
    root->addSubview(cell);
  }
}

void PXImagePickerController::pickImageAtIndex(std::size_t index) {
  OS_ASSERT_MAIN_THREAD();
  // The index is checked against this fresh list, so one past its end is dropped.
  auto images = os::services::PhotoAlbum::savedImages();
  auto d = delegate.lock();
  if (d && index < images.size()) d->imagePickerController_didFinishPickingImage(*this, images[index]);
}

void PXImagePickerController::cancel() {
  if (auto d = delegate.lock()) d->imagePickerControllerDidCancel(*this);
}
