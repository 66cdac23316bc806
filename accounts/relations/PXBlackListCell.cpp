#include "accounts/relations/PXBlackListCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"

using namespace os::ui;

OS_REGISTER(PXBlackListCell) {}

void PXBlackListCell::setCellUI() {
  PXBaseCell::setCellUI();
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
  splitLine = std::make_shared<View>();
  splitLine->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  for (ViewRef v : std::vector<ViewRef>{headImageView, levelIcoImageView, nameLabel, signLabel, sexImageView, splitLine})
    contentView()->addSubview(v);
}

void PXBlackListCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double w = contentView()->width(), h = height();
  double nameWidth = std::max(0.0, std::min(w - 120, nameLabel->sizeThatFits({w, 20}).width));
  nameLabel->setFrame(makeRect(70, 14, nameWidth, 20));
  sexImageView->setFrame(makeRect(74 + nameWidth, 16, 16, 16));
  signLabel->setFrame(makeRect(70, 38, w - 90, 16));
  splitLine->setFrame(makeRect(12, h - lineHeight, w - 12, lineHeight));
}

void PXBlackListCell::setAttentionModel(const std::shared_ptr<PXAttentionModel>& model) {
  attentionModel = model;
  if (!model) return;
  UIImageViewPXExtension::loadCircleImage_placeholder(headImageView, model->head.isString() ? model->head.str() : "",
                                                      os::gfx::Image::named("logo_default_1"));
  nameLabel->setText(model->name.isString() ? model->name.str() : std::string());
  signLabel->setText(model->about.isString() ? model->about.str() : std::string());
  sexImageView->setImage(os::gfx::Image::named(model->gender == 1 ? "icon_male" : "icon_female"));
  levelIcoImageView->setImage(PXAppUtils::fetchLevelIco_isBigIco(model->level, false));
  setNeedsLayout();
}
