/*
 * Draws a bubble picture with a wrapping text label on top of it, and measures how wide such a
 * bubble must be for a given text. Measuring and layout share kFontSize and kPadding, so a frame
 * made at the measured width leaves the label its full text width.
 */
#include "elves/public/PXElfChatBubbleView.h"

#include "app/utils/PXExtensions.h"
#include "os/gfx/TextLayout.h"
#include "os/runloop/ThreadCheck.h"

#include <algorithm>
#include <cmath>

OS_REGISTER(PXElfChatBubbleView) {}

using namespace os::ui;

PXElfChatBubbleView::PXElfChatBubbleView(const os::Rect& frame) : View(frame) {
  OS_ASSERT_MAIN_THREAD();
  bubbleImageView = std::make_shared<ImageView>(bounds());
  bubbleImageView->setImage(UIImageSlicing::slicingImageNamed("bg_elf_bubble"));
  textLabel = std::make_shared<Label>();
  textLabel->setFont(Font::systemFont(kFontSize));
  textLabel->setTextColor(Color::rgb255(0x33, 0x33, 0x33));
  textLabel->setNumberOfLines(0);
  addSubview(bubbleImageView);
  addSubview(textLabel);
}

void PXElfChatBubbleView::setTextStr(const std::string& text) {
  OS_ASSERT_MAIN_THREAD();
  textStr_ = text;
  textLabel->setText(text);
  setNeedsLayout();
}

double PXElfChatBubbleView::widthForBubbleWithObject(const std::string& text) {
  os::gfx::AttributedString s(text, os::gfx::TextAttributes::withFont(Font::systemFont(kFontSize)));
  auto r = os::gfx::boundingRectWithSize(s, {kMaxTextWidth, 10000});
  // Rounding up keeps a fractional width from clipping the text: 50.2 becomes 51 before the
  // padding is added on both sides.
  return std::ceil(r.width()) + 2 * kPadding;
}

void PXElfChatBubbleView::layoutSubviews() {
  View::layoutSubviews();
  bubbleImageView->setFrame(bounds());
  // A view narrower than two paddings gives the label width 0 instead of a negative one.
  textLabel->setFrame(makeRect(kPadding, 0, std::max(0.0, width() - 2 * kPadding), height()));
}
