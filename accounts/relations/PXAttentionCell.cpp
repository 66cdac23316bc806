/*
 * Draws one user of a relation list, with either a follow button or an arrow at the right.
 * setCellUI builds the views, setAttentionModel fills them and asks for a new layout, and
 * layoutSubviews places the icons after the measured name. The cell sends no request itself: a tap
 * on the button hands the current model to callBack.
 */
#include "accounts/public/PXAttentionCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"

using namespace os::ui;

// The button finds its action by this name, so it must stay equal to the string given to addTarget
// in setCellUI.
OS_REGISTER(PXAttentionCell) {
  c.method("followButtonClick", 0, [](PXAttentionCell& s, const os::Args&) {
    s.followButtonClick();
    return os::Value();
  });
}

void PXAttentionCell::setCellUI() {
  PXBaseCell::setCellUI();
  // The base's line is hidden because this row draws its own splitLine, inset 12 from the left.
  bottomline->setHidden(true);
  headImageView = std::make_shared<ImageView>(makeRect(12, 10, 48, 48));
  levelIcoImageView = std::make_shared<ImageView>(makeRect(46, 44, 14, 14));
  nameLabel = std::make_shared<Label>();
  nameLabel->setFont(Font::systemFont(15));
  nameLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  signLabel = std::make_shared<Label>();
  signLabel->setFont(Font::systemFont(12));
  signLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  sexImageView = std::make_shared<ImageView>();
  levelImageView = std::make_shared<ImageView>();
  liveImageView = std::make_shared<ImageView>();
  nextImageView = std::make_shared<ImageView>(os::gfx::Image::named("icon_arrow_right_gray"));
  followButton = std::make_shared<Button>();
  followButton->setTitle_forState("+ 关注", ControlStateNormal);
  followButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#0eaa22"), ControlStateNormal);
  followButton->titleLabel()->setFont(Font::systemFont(13));
  followButton->layer().setCornerRadius(4);
  followButton->layer().setBorderWidth(0.5);
  followButton->layer().setBorderColor(PXAppUtils::colorWithHexString("#0eaa22"));
  // shared_from_this needs a shared_ptr that already owns the cell, so this setup cannot run from
  // a constructor.
  followButton->addTarget_action_forControlEvents(shared_from_this(), "followButtonClick", ControlEventTouchUpInside);
  splitLine = std::make_shared<View>();
  splitLine->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  for (ViewRef v : std::vector<ViewRef>{headImageView, levelIcoImageView, nameLabel, signLabel, sexImageView,
                                        levelImageView, liveImageView, nextImageView, followButton, splitLine})
    contentView()->addSubview(v);
}

void PXAttentionCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double w = width(), h = height();
  // The name gets its natural width up to w - 230, and the outer max keeps a narrow row from
  // giving a negative one. At w = 375 a name measuring 200 is cut to 145, which puts the sex icon
  // at 219 and the level image at 239.
  double nameWidth = std::max(0.0, std::min(w - 230, nameLabel->sizeThatFits({w, 20}).width));
  nameLabel->setFrame(makeRect(70, 14, nameWidth, 20));
  sexImageView->setFrame(makeRect(74 + nameWidth, 16, 16, 16));
  levelImageView->setFrame(makeRect(94 + nameWidth, 16, 40, 16));
  liveImageView->setFrame(makeRect(138 + nameWidth, 16, 40, 16));
  // Ends at w - 80, 8 short of the follow button's left edge at w - 72.
  signLabel->setFrame(makeRect(70, 38, w - 150, 16));
  followButton->setFrame(makeRect(w - 72, (h - 28) / 2, 60, 28));
  nextImageView->setFrame(makeRect(w - 20, (h - 14) / 2, 8, 14));
  splitLine->setFrame(makeRect(12, h - lineHeight, w - 12, lineHeight));
}

void PXAttentionCell::setAttentionModel(const std::shared_ptr<PXAttentionModel>& model) {
  attentionModel = model;
  // A null model is stored, but the views keep what they showed.
  if (!model) return;
  UIImageViewPXExtension::loadCircleImage_placeholder(headImageView, model->head.isString() ? model->head.str() : "",
                                                      os::gfx::Image::named("logo_default_1"));
  // A value that is not a string clears the label, so a reused row does not keep the previous
  // user's name.
  nameLabel->setText(model->name.isString() ? model->name.str() : std::string());
  signLabel->setText(model->about.isString() ? model->about.str() : std::string());
  sexImageView->setImage(os::gfx::Image::named(model->gender == 1 ? "icon_male" : "icon_female"));
  levelIcoImageView->setImage(PXAppUtils::fetchLevelIco_isBigIco(model->level, false));
  levelImageView->setImage(PXAppUtils::NewMethodFetchLevelImage(model->level));
  liveImageView->setHidden(model->live == 0);
  // Live 1 gets the first tag and any other nonzero value the second; 0 has hidden the view above.
  if (model->live != 0) liveImageView->setImage(os::gfx::Image::named(model->live == 1 ? "tag_zhiboing" : "tag_simibo_on"));
  // Exactly one of button and arrow is visible: result 1 or value 0 gives the button, everything
  // else the arrow.
  bool showsFollow = model->result == 1 || model->value == 0;
  followButton->setHidden(!showsFollow);
  nextImageView->setHidden(showsFollow);
  // The icon positions depend on the name's width, which may just have changed.
  setNeedsLayout();
}

void PXAttentionCell::followButtonClick() {
  // Passes the model last set, which may be null; without a callBack the tap does nothing.
  if (callBack) callBack(attentionModel);
}
