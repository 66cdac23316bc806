#pragma once
// PXLiveCell — one row of the anchor's list of lives: head picture, time, the live's
// tag (private on or off, live on), watch count, title and level icon.

#include <memory>

#include "app/base/PXBaseCell.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "models/PXLiveModel.h"

class PXLiveCell : public PXBaseCell {
  OS_CLASS(PXLiveCell, PXBaseCell)
 public:
  static constexpr const char* kReuseIdentifier = "cell";

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;

  void setLiveModel(const std::shared_ptr<PXLiveModel>& model);
  std::shared_ptr<PXLiveModel> liveModel;
  // The height the row needs for its model.
  double fittingHeight() const;
  os::Size sizeThatFits(os::Size size) const override;

  // "%.1f万" above 99999, the plain number otherwise.
  static std::string watchCountText(std::int64_t count);
  // The tag picture's name for a live's type and status; empty: no tag.
  static std::string tagImageName(std::int64_t type, std::int64_t status);

  std::shared_ptr<os::ui::ImageView> userHeadImageView, liveTagImageView, levelIcoImgeView;
  std::shared_ptr<os::ui::Label> timeLabel, watchCountLabel, contentLabel;
  std::shared_ptr<os::ui::View> splitLine;
  double lineHeight = 0.5;
};
