#pragma once
// PXReplayCell — the replay row of the follow feed: the anchor's head, name and
// level, the private tag, the watch count, how long ago the live started and its
// title, over a hairline split line.

#include <functional>
#include <memory>
#include <string>

#include "models/PXLiveModel.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class PXReplayCell : public os::ui::TableViewCell {
  OS_CLASS(PXReplayCell, os::ui::TableViewCell)
 public:
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;
  // The height the row needs for its entry (title lines included).
  double fittingHeight();

  void setHomePageModel(const std::shared_ptr<PXLiveModel>& model);
  std::shared_ptr<PXLiveModel> homePageModel() const { return homePageModel_; }
  // Runs with the entry's uid when the head picture is tapped.
  std::function<void(const std::string& uid)> jumpToUserVC;
  void jumpToUserViewContronll();

  std::shared_ptr<os::ui::ImageView> userHeadImageView, lockTagImageView, levelIcoImageView;
  std::shared_ptr<os::ui::Label> watchCountLabel, timeLabel, userNameLabel, contentLabel;
  std::shared_ptr<os::ui::View> splitLine;
  double lineHeight = 0.5;

 private:
  std::shared_ptr<PXLiveModel> homePageModel_;
};
