#include "feeds/BedgeButton.h"

#include "os/ui/Label.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(BedgeButton) {}

BedgeButton::BedgeButton() {
  bedge_ = std::make_shared<ImageView>(Image::named("icon_reddot_white_5"));
  bedge_->setHidden(true);
  addSubview(bedge_);
}

void BedgeButton::layoutSubviews() {
  Button::layoutSubviews();
  // The dot sits at the title's top right corner, at its natural size.
  os::Rect title = titleLabel() ? titleLabel()->frame() : Rect{};
  os::Size size = bedge_->image() ? bedge_->image()->size() : os::Size{5, 5};
  bedge_->setFrame(makeRect(title.maxX(), title.minY(), size.width, size.height));
  bringSubviewToFront(bedge_);
}
