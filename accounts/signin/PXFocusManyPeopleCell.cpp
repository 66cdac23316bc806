/*
 * Builds, lays out and fills the row of a recommended user, and turns a tap on the tick button
 * into a model change and a callback. setCellUI makes the views once, setAttentionModel fills
 * them, and layoutSubviews places what depends on the name's width. The tick state lives in the
 * model's isAttention, so showing the same model again brings the tick back.
 */
#include "accounts/signin/PXFocusManyPeopleCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"

using namespace os::ui;

// The button finds its action by this name, so it must match the string given to addTarget in
// setCellUI.
OS_REGISTER(PXFocusManyPeopleCell) {
  c.method("addFollow", 0, [](PXFocusManyPeopleCell& s, const os::Args&) {
    s.addFollow();
    return os::Value();
  });
}

// The base call comes first because bottomline is used right after it. The cell must already be
// owned by a shared_ptr, since the button's target is shared_from_this().
void PXFocusManyPeopleCell::setCellUI() {
  PXBaseCell::setCellUI();
  bottomline->setHidden(true);
  auto content = contentView();
  headImageVIew = std::make_shared<ImageView>(makeRect(12, 10, 48, 48));
  levelIcoImageView = std::make_shared<ImageView>(makeRect(46, 44, 14, 14));
  userNameLabel = std::make_shared<Label>();
  userNameLabel->setFont(Font::systemFont(15));
  userNameLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  followNum = std::make_shared<Label>();
  followNum->setFont(Font::systemFont(12));
  followNum->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  sexImageView = std::make_shared<ImageView>();
  levelImageView = std::make_shared<ImageView>();
  followButton = std::make_shared<Button>();
  followButton->setImage_forState(os::gfx::Image::named("btn_untick"), ControlStateNormal);
  followButton->setImage_forState(os::gfx::Image::named("btn_ticked"), ControlStateSelected);
  splitLine = std::make_shared<View>();
  splitLine->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  // The order is the stacking order: the small level icon comes after the head picture because it
  // covers that picture's lower right corner.
  for (ViewRef v : std::vector<ViewRef>{headImageVIew, levelIcoImageView, userNameLabel, followNum, sexImageView,
                                        levelImageView, followButton, splitLine})
    content->addSubview(v);
  lineHeight = 0.5;
  followButton->addTarget_action_forControlEvents(shared_from_this(), "addFollow", ControlEventTouchUpInside);
}

void PXFocusManyPeopleCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double w = width(), h = height();
  // The cap leaves room for the icons and the button. At a width of 375 a long name gets 175, so
  // the badge runs from 269 to 309 and the button starts at 323.
  double nameWidth = std::min(w - 200, userNameLabel->sizeThatFits({w, 20}).width);
  userNameLabel->setFrame(makeRect(70, 14, nameWidth, 20));
  sexImageView->setFrame(makeRect(74 + nameWidth, 16, 16, 16));
  levelImageView->setFrame(makeRect(94 + nameWidth, 16, 40, 16));
  followNum->setFrame(makeRect(70, 38, w - 140, 16));
  followButton->setFrame(makeRect(w - 52, (h - 40) / 2, 40, 40));
  splitLine->setFrame(makeRect(12, h - lineHeight, w - 12, lineHeight));
}

void PXFocusManyPeopleCell::setAttentionModel(const std::shared_ptr<PXAttentionModel>& model) {
  attentionModel = model;
  // A null model is stored, but the views keep what they showed before.
  if (!model) return;
  UIImageViewPXExtension::sd_circleImage_placeholder(headImageVIew, model->head.isString() ? model->head.str() : "",
                                                      os::gfx::Image::named("logo_default_1"));
  userNameLabel->setText(model->name.isString() ? model->name.str() : std::string());
  followNum->setText(std::to_string(model->value));
  sexImageView->setImage(os::gfx::Image::named(model->gender == 1 ? "icon_male" : "icon_female"));
  levelIcoImageView->setImage(PXAppUtils::fetchLevelIco_isBigIco(model->level, false));
  levelImageView->setImage(PXAppUtils::NewMethodFetchLevelImage(model->level));
  followButton->setSelected(model->isAttention);
  // The sex icon and the badge stand behind the name, so a new name has to move them.
  setNeedsLayout();
}

void PXFocusManyPeopleCell::addFollow() {
  followButton->setSelected(!followButton->isSelected());
  if (!callBack) return;
  // The model is written before the call, so the receiver finds isAttention equal to the state it
  // is passed.
  if (attentionModel) attentionModel->isAttention = followButton->isSelected();
  callBack(attentionModel, followButton->isSelected());
}
