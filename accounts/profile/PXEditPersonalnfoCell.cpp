/*
 * Builds one row of the profile editor from three views created once in setCellUI and placed anew
 * at each layout. Title, value and picture share the row, and this code neither fills nor hides
 * them.
 */
#include "accounts/profile/PXEditPersonalnfoCell.h"

#include "app/utils/PXAppUtils.h"

using namespace os::ui;

OS_REGISTER(PXEditPersonalnfoCell) {}

void PXEditPersonalnfoCell::setCellUI() {
  PXBaseCell::setCellUI();
  nameLabel = std::make_shared<Label>();
  nameLabel->setFont(Font::systemFont(15));
  nameLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  contentLabel = std::make_shared<Label>();
  contentLabel->setFont(Font::systemFont(14));
  contentLabel->setTextAlignment(TextAlignment::Right);
  userImageView = std::make_shared<ImageView>();
  contentView()->addSubview(nameLabel);
  contentView()->addSubview(contentLabel);
  contentView()->addSubview(userImageView);
}

void PXEditPersonalnfoCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double w = contentView()->width(), h = contentView()->height();
  nameLabel->setFrame(makeRect(15, 0, 90, h));
  // Ends 4 points before the right edge, the same edge the 44-point picture below ends on.
  contentLabel->setFrame(makeRect(105, 0, w - 105 - 4, h));
  userImageView->setFrame(makeRect(w - 48, (h - 44) / 2, 44, 44));
}
