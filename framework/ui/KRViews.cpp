/*
 * Forwards drawing and layout to optional callbacks, where an unset one means nothing is done, and
 * gives image views one content mode whichever constructor makes them.
 */
#include "framework/ui/KRViews.h"

OS_REGISTER(KRView) {}
OS_REGISTER(KRDrawView) {}
OS_REGISTER(KRImageView) {}

void KRDrawView::drawRect(os::gfx::GraphicsContext& ctx, const os::Rect& rect) {
  if (drawBlock_) drawBlock_(ctx, rect);
}

void KRDrawView::layoutSubviews() {
  if (layoutBlock_) layoutBlock_(*this);
}

KRImageView::KRImageView() { setContentMode(os::ui::ContentMode::ScaleAspectFit); }
KRImageView::KRImageView(const os::Rect& frame) : os::ui::ImageView(frame) {
  setContentMode(os::ui::ContentMode::ScaleAspectFit);
}
KRImageView::KRImageView(os::gfx::ImageRef image, os::gfx::ImageRef highlightedImage)
    : os::ui::ImageView(std::move(image), std::move(highlightedImage)) {
  setContentMode(os::ui::ContentMode::ScaleAspectFit);
}
void KRImageView::awakeFromNib() {
  os::ui::ImageView::awakeFromNib();
  // Set after the base class's own work, so that this mode is the one that stands for a view
  // loaded from a nib.
  setContentMode(os::ui::ContentMode::ScaleAspectFit);
}
