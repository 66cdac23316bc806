#pragma once
// PXDispatchRedPocketView — the panel through which a viewer puts a red pocket into
// the room: a dimmed backdrop, and on it a card with the room's minimum ("根据目前的
// 人气, 金额不少于%zd钻"), yesterday's largest red pocket and its sender, the amount
// field (`diamondTF`), the amount shown large (`diamondCountLabel`), the send button
// and the close button. The panel only shows and reports: its owner (the room
// overlay) does the editing rules and the sending.
//
// Made with initWithFrame (the frame is not applied: the panel has its design size
// until its owner sets the frame). Main thread only.

#include <memory>

#include "gifts/public/PXRedPocketModels.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/ui/View.h"

class PXDispatchRedPocketViewDelegate {
 public:
  virtual ~PXDispatchRedPocketViewDelegate() = default;
  virtual void didClickSendRedPocketBtn() {}
  virtual void didClickCloseBtn() {}
};

// The amount field: a text field without behaviour of its own.
class PXTextField : public os::ui::TextField {
  OS_CLASS(PXTextField, os::ui::TextField)
 public:
  using TextField::TextField;
};

class PXDispatchRedPocketView : public os::ui::View {
  OS_CLASS(PXDispatchRedPocketView, os::ui::View)
 public:
  static constexpr double kCardWidth = 290;
  static constexpr double kCardHeight = 330;

  static std::shared_ptr<PXDispatchRedPocketView> initWithFrame(const os::Rect& frame);
  PXDispatchRedPocketView();
  void awakeFromNib() override;

  std::shared_ptr<os::ui::View> maskView;
  std::shared_ptr<os::ui::View> pocketView;
  std::shared_ptr<os::ui::Button> sendRedpocketBtn;
  std::shared_ptr<PXTextField> diamondTF;
  std::shared_ptr<os::ui::Label> diamondCountLabel;
  std::shared_ptr<os::ui::Label> minHiltLabel;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::Label> yesterdayDiamondCountLabel;
  std::weak_ptr<PXDispatchRedPocketViewDelegate> delegate;

  std::shared_ptr<PXLiveRedPocketModel> model() const { return model_; }
  // Stores the terms and shows the minimum, yesterday's sender and amount.
  void setModel(const std::shared_ptr<PXLiveRedPocketModel>& model);
  // The amount field and label both show the minimum (the model is not stored).
  void initialDispatchView(const std::shared_ptr<PXLiveRedPocketModel>& model);

  void sendRedPocketBtnClick();
  void closeBtnClick();
  // The desktop's Escape key closes the view as its ✕ does.
  bool handleEscape() override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<PXLiveRedPocketModel> model_;
};
