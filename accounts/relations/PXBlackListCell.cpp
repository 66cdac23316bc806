/*
 * Feeds a blocked user's model into the row views shared through `PXUserRow`: they are built once
 * in `setCellUI`, filled by `setAttentionModel` and placed in `layoutSubviews`.
 */
#include "accounts/relations/PXBlackListCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"

using namespace os::ui;

OS_REGISTER(PXBlackListCell) {}

void PXBlackListCell::setCellUI() {
  PXBaseCell::setCellUI();
  bottomline->setHidden(true);
  buildRow(false);
  for (const ViewRef& v : rowViews()) contentView()->addSubview(v);
}

void PXBlackListCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  layoutRow(contentView()->width(), height(), 120, 90);
}

void PXBlackListCell::setAttentionModel(const std::shared_ptr<PXAttentionModel>& model) {
  attentionModel = model;
  // A null model is stored, but the views keep their previous content.
  if (!model) return;
  fillRow(model->head, model->name.isString() ? model->name.str() : std::string(), model->about, model->gender,
       model->level, model->live);
  setNeedsLayout();
}
