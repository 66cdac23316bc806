#pragma once
// PXBlackListCell — a row of the blacklist: round head, name, signature, sex icon and
// level icon. It keeps its model and index path.

#include <memory>

#include "app/session/PXAttentionModel.h"
#include "app/base/PXBaseCell.h"
#include "app/base/PXUserRow.h"
#include "os/ui/ImageView.h"
#include "os/ui/IndexPath.h"
#include "os/ui/Label.h"

class PXBlackListCell : public PXBaseCell, public PXUserRow {
  OS_CLASS(PXBlackListCell, PXBaseCell)
 public:
  std::shared_ptr<PXAttentionModel> attentionModel;
  os::ui::IndexPath cellIndexPath;

  void setCellUI() override;
  void layoutSubviews() override;
  void setAttentionModel(const std::shared_ptr<PXAttentionModel>& model);
};
