/*
 * Shows one line of small grey text saying that at most 3 items can be chosen.
 */
#include "accounts/profile/EditPersonalHeaderView.h"

#include "app/utils/PXAppUtils.h"

using namespace os::ui;

OS_REGISTER(EditPersonalHeaderView) {}

void EditPersonalHeaderView::initWithFrame(const os::Rect& frame) {
  CollectionReusableView::initWithFrame(frame);
  // Keeps a single label if the view is initialised again; that label keeps its first size.
  if (titleLabel) return;
  titleLabel = std::make_shared<Label>(makeRect(26, 0, frame.width() - 52, frame.height()));
  titleLabel->setText("最多可选3项");
  titleLabel->setFont(Font::systemFont(12));
  titleLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  addSubview(titleLabel);
}
