#pragma once
// PXHomePageCell — the live card of the hot and follow feeds: the anchor's head, name,
// city and level over the full-width cover, the live/replay tag, the watch count and
// the title, then a 12-point split view.

#include <functional>
#include <memory>
#include <string>

#include "models/PXLiveModel.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class PXHomePageCell : public os::ui::TableViewCell {
  OS_CLASS(PXHomePageCell, os::ui::TableViewCell)
 public:
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;

  // The watch count as both cards show it: "%.1f万" above 99999, else the plain number.
  static std::string watchCountText(std::int64_t watchCount);

  void setHomePageModel(const std::shared_ptr<PXLiveModel>& model);
  std::shared_ptr<PXLiveModel> homePageModel() const { return homePageModel_; }
  // Runs with the entry's uid when the head picture is tapped.
  std::function<void(const std::string& uid)> jumpToUserVC;
  void jumpToUserViewContronll();

  std::shared_ptr<os::ui::ImageView> userHeadImgeView, bgImageView, userLiveImageView, levelIco, lockImageView;
  std::shared_ptr<os::ui::Label> userNameLabel, userLiveTitleLabel, locationLabel, userLiveCountLabel,
      watchingORwatchedLabel;
  std::shared_ptr<os::ui::View> splitView;
  double splitViewHeightConstraint = 12;

 private:
  std::shared_ptr<PXLiveModel> homePageModel_;
};
