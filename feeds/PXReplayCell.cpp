#include "feeds/PXReplayCell.h"

#include <algorithm>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "feeds/FeedsSupport.h"
#include "feeds/PXHomePageCell.h"

using namespace os::ui;

OS_REGISTER(PXReplayCell) {}

void PXReplayCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  auto content = contentView();
  auto label = [&](double size, Color colour) {
    auto l = Label::make(size, colour);
    content->addSubview(l);
    return l;
  };
  userHeadImageView = std::make_shared<ImageView>();
  content->addSubview(userHeadImageView);
  userNameLabel = label(14, Color::rgb255(51, 51, 51));
  levelIcoImageView = std::make_shared<ImageView>();
  content->addSubview(levelIcoImageView);
  lockTagImageView = std::make_shared<ImageView>();
  content->addSubview(lockTagImageView);
  watchCountLabel = label(12, Color::rgb255(14, 170, 34));
  watchCountLabel->setTextAlignment(TextAlignment::Right);
  timeLabel = label(12, Color::rgb255(153, 153, 153));
  contentLabel = label(14, Color::rgb255(102, 102, 102));
  contentLabel->setNumberOfLines(0);
  splitLine = std::make_shared<View>();
  splitLine->setBackgroundColor(Color::rgb255(221, 221, 221));
  content->addSubview(splitLine);
}

double PXReplayCell::fittingHeight() {
  double W = Screen::main().bounds().width();
  double textHeight = 0;
  if (!contentLabel->text().empty()) textHeight = contentLabel->sizeThatFits({W - 72, 1e6}).height + 8;
  return 60 + textHeight;
}

void PXReplayCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double W = contentView()->w();
  userHeadImageView->setFrame(makeRect(12, 10, 40, 40));
  userNameLabel->setFrame(makeRect(60, 12, W - 200, 18));
  // The level icon is round: square, as drawn.
  levelIcoImageView->setFrame(makeRect(60, 32, 14, 14));
  timeLabel->setFrame(makeRect(78, 32, W - 184, 14));
  watchCountLabel->setFrame(makeRect(W - 132, 12, 120, 18));
  lockTagImageView->setFrame(makeRect(W - 52, 33, 40, 16));  // the tag's own size
  double textHeight = contentLabel->text().empty() ? 0 : contentLabel->sizeThatFits({W - 72, 1e6}).height;
  contentLabel->setFrame(makeRect(60, 56, W - 72, textHeight));
  splitLine->setFrame(makeRect(12, contentView()->h() - lineHeight, W - 12, lineHeight));
}

void PXReplayCell::setHomePageModel(const std::shared_ptr<PXLiveModel>& m) {
  homePageModel_ = m;
  if (!m) return;
  UIImageViewPXExtension::sd_circleImage_placeholder(userHeadImageView, m->head.str(), Image::named("logo_default_1"));
  feeds::openUserOnHeadTap(*userHeadImageView, std::static_pointer_cast<PXReplayCell>(shared_from_this()));
  if (m->type == 2) {
    lockTagImageView->setHidden(false);
    lockTagImageView->setImage(Image::named(m->status != 0 ? "tag_simibo_on" : "tag_simibo_off"));
  } else {
    lockTagImageView->setHidden(true);
  }
  watchCountLabel->setText(PXHomePageCell::watchCountText(m->watchCount));
  timeLabel->setText(PXAppUtils::transform_48Hours_Date(m->startTime.str()));
  userNameLabel->setText(m->name.str());
  contentLabel->setText(m->title.str());
  levelIcoImageView->setImage(PXAppUtils::fetchLevelIco_isBigIco(m->level, false));
  setNeedsLayout();
}

void PXReplayCell::jumpToUserViewContronll() {
  if (jumpToUserVC && homePageModel_) jumpToUserVC(homePageModel_->uid.str());
}
