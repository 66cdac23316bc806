#pragma once
// PXEditPersonalnfoCell — a row of the profile editor: the title at the left, the
// value (or "请填写") at the right before the disclosure arrow, or the round head
// picture on the head row.

#include <memory>

#include "app/base/PXBaseCell.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXEditPersonalnfoCell : public PXBaseCell {
  OS_CLASS(PXEditPersonalnfoCell, PXBaseCell)
 public:
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::Label> contentLabel;
  std::shared_ptr<os::ui::ImageView> userImageView;

  void setCellUI() override;
  void layoutSubviews() override;
};
