#include "messaging/chat/PXPhotoBrowser.h"
#include "os/runloop/ThreadCheck.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Rect;
using os::Size;

OS_REGISTER(PXPhotoBrowser) {}

os::gfx::ImageRef PXPhotoBrowser::currentPhoto() {
  auto source = dataSource.lock();
  if (!source || currentIndex >= source->numberOfPhotosInPhotoBrowser(*this)) return nullptr;
  return source->photoBrowser_photoAtIndex(*this, currentIndex);
}

void PXPhotoBrowser::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  ViewController::viewWillAppear(animated);
  auto root = view();
  root->setBackgroundColor(Color::black());
  if (!imageView) {
    imageView = std::make_shared<ImageView>(root->bounds());
    imageView->setContentMode(zoomPhotosToFill ? ContentMode::ScaleAspectFill : ContentMode::ScaleAspectFit);
    imageView->setClipsToBounds(true);
    root->addSubview(imageView);
  }
  imageView->setImage(currentPhoto());
}
