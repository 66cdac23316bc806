/*
 * Builds the cell's one button and keeps it as large as the content view. Colours and backgrounds
 * are bound to button states, so the owner changes the look with setSelected alone.
 */
#include "accounts/profile/PXEditPersonalCollectionViewCell.h"

#include "app/utils/PXAppUtils.h"

using namespace os::ui;

OS_REGISTER(PXEditPersonalCollectionViewCell) {}

void PXEditPersonalCollectionViewCell::initWithFrame(const os::Rect& frame) {
  CollectionViewCell::initWithFrame(frame);
  // A repeated call must not stack a second button over the first.
  if (detailBtn) return;
  detailBtn = std::make_shared<Button>(makeRect(0, 0, frame.width(), frame.height()));
  detailBtn->titleLabel()->setFont(Font::systemFont(13));
  detailBtn->setTitleColor_forState(Color::white(0.6, 1), ControlStateNormal);
  detailBtn->setTitleColor_forState(Color::white(), ControlStateSelected);
  detailBtn->setBackgroundImage_forState(PXAppUtils::createImageWithColor_withSize(Color::rgb255(228, 228, 228), {4, 4}),
                                         ControlStateNormal);
  detailBtn->setBackgroundImage_forState(
      PXAppUtils::createImageWithColor_withSize(PXAppUtils::colorWithHexString("#19CE30"), {4, 4}), ControlStateSelected);
  detailBtn->layer().setCornerRadius(4);
  // Without clipping, the square background image would show past the rounded corners.
  detailBtn->setClipsToBounds(true);
  contentView()->addSubview(detailBtn);
}

void PXEditPersonalCollectionViewCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  // Layout can come before the button exists.
  if (detailBtn) detailBtn->setFrame(contentView()->bounds());
}
