#pragma once
// PXElfEggView — the egg pop-up: an egg offers "赠送" and "孵化"; a hatching egg shows
// its countdown and the diamond price with "取消孵化" and "立即孵化".

#include <functional>
#include <memory>

#include "app/base/PXBasePromptView.h"
#include "elves/PXCountDownTimerView.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXElfEggView : public PXBasePromptView {
  OS_CLASS(PXElfEggView, PXBasePromptView)
 public:
  std::shared_ptr<os::ui::ImageView> headImageView, headBgImage, attrImage, nameBgImage, jewelIcoImageView;
  std::shared_ptr<os::ui::Label> nameLabel, timeLabel, jewelCountLabel;
  std::shared_ptr<PXCountDownTimerView> CountDownTimerView;
  std::shared_ptr<os::ui::Button> leftBtn, rightBtn;
  PXMyElfInfoModelRef ElfModel;
  std::function<void(const PXMyElfInfoModelRef&)> leftBtnCallBackBlock, rightBtnCallBackBlock;
  std::function<void()> countDownToZeroBlock;

  void awakeFromNib() override;
  void setElfModel(const PXMyElfInfoModelRef& m);
  void leftBtnClick();
  void rightBtnClick();
};
