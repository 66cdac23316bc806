#include "app/base/PXUserRow.h"

#include <algorithm>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"

using namespace os::ui;

void PXUserRow::buildRow(bool badges) {
  headImageView = std::make_shared<ImageView>(makeRect(12, 10, 48, 48));
  levelIcoImageView = std::make_shared<ImageView>(makeRect(46, 44, 14, 14));
  nameLabel = std::make_shared<Label>();
  nameLabel->setFont(Font::systemFont(15));
  nameLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  signLabel = std::make_shared<Label>();
  signLabel->setFont(Font::systemFont(12));
  signLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  sexImageView = std::make_shared<ImageView>();
  if (badges) {
    levelImageView = std::make_shared<ImageView>();
    liveImageView = std::make_shared<ImageView>();
  }
  splitLine = std::make_shared<View>();
  splitLine->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
}

std::vector<ViewRef> PXUserRow::rowViews() const {
  std::vector<ViewRef> out{headImageView, levelIcoImageView, nameLabel, signLabel, sexImageView};
  if (levelImageView) out.push_back(levelImageView);
  if (liveImageView) out.push_back(liveImageView);
  out.push_back(splitLine);
  return out;
}

void PXUserRow::layoutRow(double w, double h, double nameReserve, double signReserve) {
  double nameWidth = std::max(0.0, std::min(w - nameReserve, nameLabel->sizeThatFits({w, 20}).width));
  nameLabel->setFrame(makeRect(70, 14, nameWidth, 20));
  sexImageView->setFrame(makeRect(74 + nameWidth, 16, 16, 16));
  if (levelImageView) levelImageView->setFrame(makeRect(94 + nameWidth, 16, 40, 16));
  if (liveImageView) liveImageView->setFrame(makeRect(138 + nameWidth, 16, 40, 16));
  signLabel->setFrame(makeRect(70, 38, w - signReserve, 16));
  splitLine->setFrame(makeRect(12, h - lineHeight, w - 12, lineHeight));
}

void PXUserRow::fillRow(const os::Value& head, const std::string& name, const os::Value& about, std::int64_t gender,
                     std::int64_t level, std::int64_t live) {
  UIImageViewPXExtension::sd_circleImage_placeholder(headImageView, head.isString() ? head.str() : "",
                                                      os::gfx::Image::named("logo_default_1"));
  nameLabel->setText(name);
  signLabel->setText(about.isString() ? about.str() : std::string());
  sexImageView->setImage(os::gfx::Image::named(gender == 1 ? "icon_male" : "icon_female"));
  levelIcoImageView->setImage(PXAppUtils::fetchLevelIco_isBigIco(level, false));
  if (levelImageView) levelImageView->setImage(PXAppUtils::NewMethodFetchLevelImage(level));
  if (liveImageView) {
    liveImageView->setHidden(live == 0);
    if (live != 0) liveImageView->setImage(os::gfx::Image::named(live == 1 ? "tag_zhiboing" : "tag_simibo_on"));
  }
}
