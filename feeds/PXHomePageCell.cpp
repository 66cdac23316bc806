/*
 * Builds, fills and lays out one feed card. Subviews are created once in
 * initWithStyle_reuseIdentifier, and setHomePageModel then pours an entry into them each time the
 * cell is used. It ends by asking for layout, because layoutSubviews reads the stored model to
 * show or hide the title and splitViewHeightConstraint to size the bottom strip. The second cover
 * arrives later through a callback.
 */
#include "feeds/PXHomePageCell.h"

#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "feeds/FeedsSupport.h"
#include "app/utils/PXExtensions.h"
#include "os/ui/ImageLoader.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXHomePageCell) {}

// Counts up to 99999 are printed in full; larger ones are divided by 10000 and given one decimal,
// so 100000 gives "10.0万" and 123456 gives "12.3万".
std::string PXHomePageCell::watchCountText(std::int64_t n) {
  char buf[64];
  if (n > 99999) std::snprintf(buf, sizeof buf, "%.1f万", static_cast<double>(n) / 10000.0);
  else std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  return buf;
}

void PXHomePageCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  auto content = contentView();
  content->setBackgroundColor(Color::white(1, 1));
  // Creates a label and also adds it to the content view, so the order of these calls is part of
  // the stacking order.
  auto label = [&](double size, Color colour) {
    auto l = Label::make(size, colour);
    content->addSubview(l);
    return l;
  };
  userHeadImgeView = std::make_shared<ImageView>();
  content->addSubview(userHeadImgeView);
  userNameLabel = label(14, Color::rgb255(51, 51, 51));
  locationLabel = label(12, Color::rgb255(153, 153, 153));
  levelIco = std::make_shared<ImageView>();
  content->addSubview(levelIco);
  userLiveCountLabel = label(14, Color::rgb255(14, 170, 34));
  userLiveCountLabel->setTextAlignment(TextAlignment::Right);
  watchingORwatchedLabel = label(12, Color::rgb255(153, 153, 153));
  bgImageView = std::make_shared<ImageView>();
  // Aspect fill lets a picture that is not square spill over the frame, so the view has to clip.
  bgImageView->setClipsToBounds(true);
  bgImageView->setContentMode(ContentMode::ScaleAspectFill);
  content->addSubview(bgImageView);
  // Added after the cover, as is the lock tag, because both are laid out on top of it.
  userLiveImageView = std::make_shared<ImageView>();
  content->addSubview(userLiveImageView);
  lockImageView = std::make_shared<ImageView>();
  content->addSubview(lockImageView);
  userLiveTitleLabel = label(14, Color::rgb255(51, 51, 51));
  splitView = std::make_shared<View>();
  splitView->setBackgroundColor(Color::rgb255(240, 240, 240));
  content->addSubview(splitView);
}

void PXHomePageCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double W = contentView()->w();
  userHeadImgeView->setFrame(makeRect(12, 7, 40, 40));
  userNameLabel->setFrame(makeRect(60, 9, W - 180, 18));
  // The level icon is round: square, as drawn.
  levelIco->setFrame(makeRect(60, 29, 14, 14));
  // Starts 4 points right of the level icon (60 + 14 + 4) and ends at W - 120, where the watch
  // count begins.
  locationLabel->setFrame(makeRect(78, 29, W - 198, 14));
  userLiveCountLabel->setFrame(makeRect(W - 120, 9, 80, 18));
  watchingORwatchedLabel->setFrame(makeRect(W - 36, 9, 30, 18));
  bgImageView->setFrame(makeRect(0, 54, W, W));
  userLiveImageView->setFrame(makeRect(12, 66, 60, 22));
  lockImageView->setFrame(makeRect(W - 52, 69, 40, 16));  // the tag's own size
  bool titled = homePageModel_ && feeds::hasTitle(*homePageModel_);
  userLiveTitleLabel->setHidden(!titled);
  userLiveTitleLabel->setFrame(makeRect(12, 54 + W + 9, W - 24, 18));
  // Pinned to the bottom edge of the content, whatever the row height; a constraint of 0 collapses
  // it.
  splitView->setFrame(makeRect(0, contentView()->h() - splitViewHeightConstraint, W, splitViewHeightConstraint));
}

// A null model is stored, but the subviews keep what they last showed.
void PXHomePageCell::setHomePageModel(const std::shared_ptr<PXLiveModel>& m) {
  homePageModel_ = m;
  if (!m) return;
  UIImageViewPXExtension::sd_circleImage_placeholder(userHeadImgeView, m->head.str(), Image::named("logo_default_1"));
  feeds::openUserOnHeadTap(*userHeadImgeView, std::static_pointer_cast<PXHomePageCell>(shared_from_this()));
  userNameLabel->setText(m->name.str());
  ImageLoader::shared().setImageWithURL(bgImageView, m->cover.str(), Image::named("bg_index_pic_normal"));
  // The second cover, fetched anew on every fill off the main thread; it replaces
  // what the view shows only when it decodes.
  if (m->cover1.isString() && !m->cover1.str().empty()) {
    // The callback holds the cell, so the image view still exists when the picture arrives.
    auto self = std::static_pointer_cast<PXHomePageCell>(shared_from_this());
    feeds::fetchPictureUncached(m->cover1.str(), m, [self](ImageRef picture) {
      if (picture) self->bgImageView->setImage(picture);
    });
  }
  bool on = m->status != 0;
  userLiveImageView->setImage(Image::named(on ? "pic_直播中" : "pic_精彩回放"));
  watchingORwatchedLabel->setText(on ? "在看" : "看过");
  userLiveTitleLabel->setText(m->title.str());
  std::string city = m->city.str();
  locationLabel->setText(city.empty() ? "难道在火星？" : city);
  levelIco->setImage(PXAppUtils::fetchLevelIco_isBigIco(m->level, false));
  userLiveCountLabel->setText(watchCountText(m->watchCount));
  if (m->type == 2) {
    lockImageView->setHidden(false);
    lockImageView->setImage(Image::named(m->status != 0 ? "tag_simibo_on" : "tag_simibo_off"));
  } else {
    // Cells are reused, so the tag must be hidden explicitly after an entry of type 2.
    lockImageView->setHidden(true);
  }
  // A reused cell may keep its size, yet the title's visibility and the split height change only
  // in layoutSubviews.
  setNeedsLayout();
}

void PXHomePageCell::jumpToUserViewContronll() {
  if (jumpToUserVC && homePageModel_) jumpToUserVC(homePageModel_->uid.str());
}
