/*
 * Keeps a page count and a current page, turns the end of a touch into a step of one page, and
 * paints the dots centred in the bounds. Both setters ask for a redraw and send no event;
 * value-changed goes out only for a touch that really moves the page.
 */
#include "os/ui/PageControl.h"

#include <algorithm>

namespace os::ui {

OS_REGISTER(PageControl) {}

PageControl::PageControl() { setOpaque(false); }
PageControl::PageControl(const Rect& frame) : Control(frame) { setOpaque(false); }

void PageControl::setNumberOfPages(long n) {
  pages_ = std::max(0L, n);
  // Shrinking from 5 pages to 3 while on page 4 moves the current page to 2.
  current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

void PageControl::setCurrentPage(long p) {
  current_ = std::clamp(p, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(long pages) {
  if (pages <= 0) return {0, 37};
  // Gaps lie only between dots: 3 pages give 3 * 7 + 2 * 9 = 39 wide.
  return {pages * kDotSize + (pages - 1) * kDotSpacing, 37};
}

void PageControl::endTrackingWithTouch_withEvent(Touch* touch, Event* event) {
  if (!touch || !isTouchInside() || pages_ <= 1) return;
  double x = touch->locationInView(this).x;
  long next = x < bounds().width() / 2 ? current_ - 1 : current_ + 1;
  next = std::clamp(next, 0L, pages_ - 1);
  // A tap beyond the first or last page changes nothing, so it sends nothing.
  if (next == current_) return;
  setCurrentPage(next);
  sendActionsForControlEvents(ControlEventValueChanged, event);
}

void PageControl::drawRect(GraphicsContext& ctx, const Rect&) {
  if (pages_ <= 0 || (hidesForSinglePage_ && pages_ == 1)) return;
  Size s = sizeForNumberOfPages(pages_);
  Rect b = bounds();
  double x = b.minX() + (b.width() - s.width) / 2;
  double y = b.minY() + (b.height() - kDotSize) / 2;
  for (long i = 0; i < pages_; ++i) {
    ctx.setFillColor(i == current_ ? currentTint_.value_or(Color::white()) : dotTint_.value_or(Color::white(1, 0.2)));
    ctx.fillEllipse(makeRect(x + i * (kDotSize + kDotSpacing), y, kDotSize, kDotSize));
  }
}

}  // namespace os::ui
