/*
 * Builds the followable user row, fills it from a model and passes the follow press on.
 * setCellUI() makes the views once, setAttentionModel() chooses between the button and the arrow,
 * and layoutSubviews() places both whichever is visible. The row does no following itself: the
 * press only hands the current model to callBack.
 */
#include "app/base/PXAttentionCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"

using namespace os::ui;

OS_REGISTER(PXAttentionCell) {
  c.method("followButtonClick", 0, [](PXAttentionCell& s, const os::Args&) {
    s.followButtonClick();
    return os::Value();
  });
}

void PXAttentionCell::setCellUI() {
  PXBaseCell::setCellUI();
  bottomline->setHidden(true);
  buildRow(true);
  nextImageView = std::make_shared<ImageView>(os::gfx::Image::named("icon_arrow_right_gray"));
  followButton = std::make_shared<Button>();
  followButton->setTitle_forState("+ 关注", ControlStateNormal);
  followButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#0eaa22"), ControlStateNormal);
  followButton->titleLabel()->setFont(Font::systemFont(13));
  followButton->layer().setCornerRadius(4);
  followButton->layer().setBorderWidth(0.5);
  followButton->layer().setBorderColor(PXAppUtils::colorWithHexString("#0eaa22"));
  followButton->addTarget_action_forControlEvents(shared_from_this(), "followButtonClick", ControlEventTouchUpInside);
  for (const ViewRef& v : rowViews()) contentView()->addSubview(v);
  contentView()->addSubview(nextImageView);
  contentView()->addSubview(followButton);
}

void PXAttentionCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double w = width(), h = height();
  layoutRow(w, h, 230, 150);
  // The button and the arrow both end 12 points from the right edge (w - 72 + 60 and w - 20 + 8).
  // They may overlap because just one is shown.
  followButton->setFrame(makeRect(w - 72, (h - 28) / 2, 60, 28));
  nextImageView->setFrame(makeRect(w - 20, (h - 14) / 2, 8, 14));
}

void PXAttentionCell::setAttentionModel(const std::shared_ptr<PXAttentionModel>& model) {
  attentionModel = model;
  // A null model is stored but leaves the row drawn as it was.
  if (!model) return;
  fillRow(model->head, model->name.isString() ? model->name.str() : std::string(), model->about, model->gender,
       model->level, model->live);
  // Either condition is enough: result 1 with value 3 shows the button, result 0 with value 3 the
  // arrow.
  bool showsFollow = model->result == 1 || model->value == 0;
  followButton->setHidden(!showsFollow);
  nextImageView->setHidden(showsFollow);
  setNeedsLayout();
}

void PXAttentionCell::followButtonClick() {
  if (callBack) callBack(attentionModel);
}
