#pragma once
// PXFollowCell — a row of the fans list: round head, name (more than six characters
// end in "..."), signature, sex and level icons, level badge and live tag.

#include <memory>

#include "accounts/relations/PXFollowModel.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class PXFollowCell : public os::ui::TableViewCell {
  OS_CLASS(PXFollowCell, os::ui::TableViewCell)
 public:
  std::shared_ptr<os::ui::ImageView> headImageView;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::Label> signLabel;
  std::shared_ptr<os::ui::ImageView> liveImageView;
  std::shared_ptr<os::ui::ImageView> sexImageView;
  std::shared_ptr<os::ui::ImageView> levelIcoImageView;
  std::shared_ptr<os::ui::ImageView> levelImageView;
  std::shared_ptr<os::ui::View> splitLine;
  std::shared_ptr<os::ui::View> bottomLine;
  double lineHeight = 0.5;
  std::shared_ptr<PXFollowModel> followModel;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;
  void setFollowModel(const std::shared_ptr<PXFollowModel>& model);

  // The name as the row shows it.
  static std::string shownName(const std::string& name);
};
