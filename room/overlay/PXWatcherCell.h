#pragma once
// PXWatcherCell — one watcher of the room's watcher strip: a round avatar with the
// level badge at its bottom right, and a crown for the room's three top givers.

#include <memory>

#include "os/ui/CollectionViewCell.h"
#include "os/ui/ImageView.h"

class PXLiveMessage;

class PXWatcherCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXWatcherCell, os::ui::CollectionViewCell)
 public:
  static constexpr const char* kReuseIdentifier = "PXWatcherCellReuseId";

  void initWithFrame(const os::Rect& frame) override;
  // Shows the watcher (a missing one changes nothing).
  void setLiveMessage(const std::shared_ptr<PXLiveMessage>& watcher);
  std::shared_ptr<PXLiveMessage> liveMessage() const { return liveMessage_; }
  void layoutSubviews() override;

  std::shared_ptr<os::ui::ImageView> headView, levelIcon, crownImage;

 private:
  std::shared_ptr<PXLiveMessage> liveMessage_;
};
