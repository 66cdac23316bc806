#pragma once
// PXFollowCell — a row of the fans list: round head, name (more than six characters
// end in "..."), signature, sex and level icons, level badge and live tag.

#include <memory>

#include "accounts/relations/PXFollowModel.h"
#include "app/base/PXUserRow.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class PXFollowCell : public os::ui::TableViewCell, public PXUserRow {
  OS_CLASS(PXFollowCell, os::ui::TableViewCell)
 public:
  std::shared_ptr<os::ui::View> bottomLine;
  std::shared_ptr<PXFollowModel> followModel;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;
  void setFollowModel(const std::shared_ptr<PXFollowModel>& model);

  // The name as the row shows it.
  static std::string shownName(const std::string& name);
};
