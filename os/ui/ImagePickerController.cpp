#include "os/ui/ImagePickerController.h"

#include <algorithm>
#include <atomic>

#include "os/runloop/ThreadCheck.h"
#include "os/ui/Label.h"

namespace os::ui {

OS_REGISTER(ImagePickerController) {}

namespace {
std::atomic<bool> gCameraAvailable{true};

// The middle square of a picture, at the picture's scale.
ImageRef middleSquare(const ImageRef& picture) {
  double side = std::min(picture->width(), picture->height());
  if (side <= 0) return picture;
  gfx::ImageContext ctx({side, side}, true, picture->scale());
  double x = (side - picture->width()) / 2, y = (side - picture->height()) / 2;
  ctx.context().drawImage(*picture, makeRect(x, y, picture->width(), picture->height()));
  return ctx.image();
}
}  // namespace

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
  if (type == ImagePickerControllerSourceType::Camera) return gCameraAvailable.load();
  return true;
}

void ImagePickerController::setCameraAvailable(bool available) { gCameraAvailable.store(available); }

void ImagePickerController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto v = view();
  bool camera = sourceType_ == ImagePickerControllerSourceType::Camera;
  v->setBackgroundColor(camera ? Color::black() : Color::white());
  auto label = std::make_shared<Label>(makeRect(0, 20, v->width(), 44));
  label->setText(camera ? "拍照" : "照片");
  label->setTextAlignment(TextAlignment::Center);
  label->setTextColor(camera ? Color::white() : Color::black());
  v->addSubview(label);
}

void ImagePickerController::choosePicture(const ImageRef& picture) {
  OS_ASSERT_MAIN_THREAD();
  if (!picture) return;
  os::Dictionary info;
  info.set(kMediaType, "public.image");
  info.set(kOriginalImage, os::Value(os::ObjectRef(picture)));
  if (allowsEditing_) info.set(kEditedImage, os::Value(os::ObjectRef(middleSquare(picture))));
  if (auto d = delegate()) d->imagePickerController_didFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancel() {
  if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace os::ui
