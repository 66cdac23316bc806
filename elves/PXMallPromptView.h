#pragma once
// PXMallPromptView — the shop's purchase pop-up: the item, today's allowance, and a
// quantity counter checked against that allowance.

#include <cstdint>
#include <memory>

#include "app/base/PXBasePromptView.h"
#include "elves/PXMallModel.h"
#include "elves/PXPropsModel.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXMallPromptViewDelegate {
 public:
  virtual ~PXMallPromptViewDelegate() = default;
  virtual void buyBtnDidClickWithModel(const std::shared_ptr<PXPropsModel>&) {}
  virtual void plusBtnDidClickWithModel(const std::shared_ptr<PXMallModel>&) {}
};

class PXMallPromptView : public PXBasePromptView {
  OS_CLASS(PXMallPromptView, PXBasePromptView)
 public:
  std::shared_ptr<os::ui::ImageView> iconView;
  std::shared_ptr<os::ui::Label> nameLabel, canBuyNumLabel, describeLabel, countLabel, costLabel;
  // The diamond before the cost: the cost is in diamonds.
  std::shared_ptr<os::ui::ImageView> costDiamondView;
  std::shared_ptr<os::ui::Button> plusBtn, minusBtn, buyBtn, cancelBtn;
  std::int64_t count = 1;
  std::shared_ptr<PXPropsModel> propsModel;
  std::shared_ptr<PXMallModel> mallModel;
  std::weak_ptr<PXMallPromptViewDelegate> delegate;

  void awakeFromNib() override;
  void setPropsModel(const std::shared_ptr<PXPropsModel>& m);
  void setMallModel(const std::shared_ptr<PXMallModel>& m);
  void BuyBtnClick();
  void plusBtnClick();
  void minusBtnClick();
  void cancelBtnClick();
  void dismissViewFromWindow() override;

 private:
  // The allowance of the item shown (a record asked for another item does not count).
  std::shared_ptr<PXMallModel> allowance() const;
  void showCount();
};
