/*
 * Draws one watcher as a round avatar with a level badge and, for a top giver, a crown.
 * initWithFrame creates the views, setLiveMessage fills them and layoutSubviews places them.
 */
#include "room/overlay/PXWatcherCell.h"

#include "app/utils/PXAppUtils.h"
#include "os/ui/ImageLoader.h"
#include "room/overlay/PXLiveMessage.h"

OS_REGISTER(PXWatcherCell) {}

using namespace os::ui;

void PXWatcherCell::initWithFrame(const os::Rect& frame) {
  CollectionViewCell::initWithFrame(frame);
  headView = std::make_shared<ImageView>();
  levelIcon = std::make_shared<ImageView>();
  crownImage = std::make_shared<ImageView>();
  crownImage->setHidden(true);
  setBackgroundColor(Color::clear());
  contentView()->addSubview(headView);
  contentView()->addSubview(levelIcon);
  contentView()->addSubview(crownImage);
}

void PXWatcherCell::setLiveMessage(const std::shared_ptr<PXLiveMessage>& watcher) {
  if (!watcher) return;
  liveMessage_ = watcher;
  // A head that is not a string becomes an empty address beside the default picture.
  ImageLoader::shared().setImageWithURL(headView, watcher->head.isString() ? watcher->head.str() : "",
                                        os::gfx::Image::named("logo_default_1"));
  levelIcon->setImage(PXAppUtils::fetchLevelIco_isBigIco(watcher->level, false));
  const char* crown = nullptr;
  // Later checks win: with several flags set, isTop3 decides the crown.
  if (watcher->isTop1) crown = "icon_top1";
  if (watcher->isTop2) crown = "icon_top2";
  if (watcher->isTop3) crown = "icon_top3";
  // Set in both cases, so a reused cell drops the previous watcher's crown.
  crownImage->setHidden(crown == nullptr);
  crownImage->setImage(crown ? os::gfx::Image::named(crown) : nullptr);
}

void PXWatcherCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  headView->setFrame(makeRect(0, 6, 32, 32));
  // Half of the 32-point side, which makes the avatar a circle.
  headView->layer().setCornerRadius(16);
  headView->setClipsToBounds(true);
  headView->layer().setBorderWidth(0.5);
  headView->layer().setBorderColor(Color::white().withAlpha(0.75));
  levelIcon->setFrame(makeRect(headView->right() - 12, headView->bottom() - 12, 12, 12));
  // Starts 6 points left of the avatar and covers its top 9.
  crownImage->setFrame(makeRect(headView->x() - 6, 0, 19, 15));
}
