/*
 * Holds the state the dots are drawn from. The setters for tints and single-page hiding ask for a
 * redraw themselves, and a tint left unset gets its default colour only at drawing time.
 */
#pragma once
// os::ui::PageControl — a row of dots for pages; a tap on the left or right half
// moves one page and sends value-changed.

#include "os/ui/Control.h"

namespace os::ui {

class PageControl : public Control {
  OS_CLASS(PageControl, Control)
 public:
  static constexpr double kDotSize = 7, kDotSpacing = 9;
  PageControl();
  explicit PageControl(const Rect& frame);

  long numberOfPages() const { return pages_; }
  void setNumberOfPages(long n);
  long currentPage() const { return current_; }
  void setCurrentPage(long p);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool h) { hidesForSinglePage_ = h; setNeedsDisplay(); }
  std::optional<Color> pageIndicatorTintColor() const { return dotTint_; }
  void setPageIndicatorTintColor(std::optional<Color> c) { dotTint_ = c; setNeedsDisplay(); }
  std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(std::optional<Color> c) { currentTint_ = c; setNeedsDisplay(); }

  static Size sizeForNumberOfPages(long pages);
  // The offered size is ignored, and a single page that is hidden still measures one dot, 7 by 37.
  Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
  void endTrackingWithTouch_withEvent(Touch* touch, Event* event) override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  // pages_ is never negative; current_ stays between 0 and pages_ - 1, or is 0 when there are no
  // pages.
  long pages_ = 0, current_ = 0;
  bool hidesForSinglePage_ = false;
  std::optional<Color> dotTint_, currentTint_;
};

}  // namespace os::ui
