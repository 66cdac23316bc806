#pragma once
// PXAttentionCell — the followable user row of the follow list, the user search and
// the follow feed (so it sits in the app's base views, which both areas reach):
// round head, name, signature, sex and level icons, level badge, the live tag, and
// either the follow button or the arrow. The follow button shows while the row is a
// recommended anchor (result 1) or not yet counted (value 0); pressing it hands the
// row's model to callBack.

#include <functional>
#include <memory>

#include "app/session/PXAttentionModel.h"
#include "app/base/PXBaseCell.h"
#include "app/base/PXUserRow.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXAttentionCell : public PXBaseCell, public PXUserRow {
  OS_CLASS(PXAttentionCell, PXBaseCell)
 public:
  std::shared_ptr<os::ui::Button> followButton;
  std::shared_ptr<os::ui::ImageView> nextImageView;
  std::shared_ptr<PXAttentionModel> attentionModel;
  std::function<void(const std::shared_ptr<PXAttentionModel>& model)> callBack;

  void setCellUI() override;
  void layoutSubviews() override;
  void setAttentionModel(const std::shared_ptr<PXAttentionModel>& model);
  void followButtonClick();
};
