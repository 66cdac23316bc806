/*
 * Declares the pop-up whose owner sets an item with setBackModel and learns of the button tap
 * through confirmBlock.
 */
#pragma once
// PXPropsPromptView — a backpack item's pop-up: picture, count, description, and
// "确认" / "合成" / "确定".

#include <functional>
#include <memory>

#include "app/base/PXBasePromptView.h"
#include "elves/PXElfBackModel.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXPropsPromptView : public PXBasePromptView {
  OS_CLASS(PXPropsPromptView, PXBasePromptView)
 public:
  std::shared_ptr<os::ui::ImageView> headImageView, headBgImage, attrImage, attrBgImageView, nameBgImage, piecesImageView;
  std::shared_ptr<os::ui::Label> nameLabel, countLabel, remarkLabel, patchNum;
  std::shared_ptr<os::ui::Button> confirmBtn;
  std::shared_ptr<PXElfBackModel> backModel;
  // May stay empty, in which case a tap does nothing.
  std::function<void()> confirmBlock;

  void awakeFromNib() override;
  void setBackModel(const std::shared_ptr<PXElfBackModel>& m);
  // Does not close the pop-up itself, so closing it is up to the block.
  void confirmBtnClick() {
    if (confirmBlock) confirmBlock();
  }
};
