#pragma once
// PXOpenPocketView — a red pocket that can be grabbed: on a dimmed backdrop a red
// card with the sender's round picture (`iconView`) and name, yesterday's largest red
// pocket ("昨日最高: %@ (%zd钻石)") and the open button. Taps go to the delegate.
//
// Made with initWithFrame (the frame is not applied; the owner sets it). Main thread
// only.

#include <cstdint>
#include <memory>
#include <string>

#include "gifts/public/PXRedPocketModels.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXOpenPocketViewDelegate {
 public:
  virtual ~PXOpenPocketViewDelegate() = default;
  virtual void didClickOpenRedPocketBtn(std::int32_t pocketId) {}
  virtual void didClickIconBtn() {}
  virtual void didClickCloseBtn() {}
};

// The sender's picture on a red-pocket card: the bundle's "logo_default_1" at once,
// the picture at `url` as the button's background when it arrives (unless the button
// shows another address by then).
struct PXPocketSenderPicture {
  static constexpr const char* kPlaceholder = "logo_default_1";
  static void load(const std::shared_ptr<os::ui::Button>& button, const std::string& url);
};

class PXOpenPocketView : public os::ui::View {
  OS_CLASS(PXOpenPocketView, os::ui::View)
 public:
  static constexpr double kCardWidth = 280;
  static constexpr double kCardHeight = 400;
  // A longer name of yesterday's sender is cut to its first 9 characters and "...".
  static constexpr std::size_t kLongestTopName = 10;

  static std::shared_ptr<PXOpenPocketView> initWithFrame(const os::Rect& frame);
  PXOpenPocketView();
  void awakeFromNib() override;

  std::shared_ptr<os::ui::View> maskView;
  std::shared_ptr<os::ui::View> pocketView;
  std::shared_ptr<os::ui::Button> iconView;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::Label> lastDayTopLabel;
  std::shared_ptr<os::ui::Button> openButton;
  std::weak_ptr<PXOpenPocketViewDelegate> delegate;

  std::shared_ptr<PXLiveRedPocketModel> model() const { return model_; }
  void setModel(const std::shared_ptr<PXLiveRedPocketModel>& model);
  std::shared_ptr<PXLivePocketModel> pocketModel() const { return pocketModel_; }
  void setPocketModel(const std::shared_ptr<PXLivePocketModel>& pocket);

  void openRedPocketBtnClick();
  void iconBtnClick();
  void closeBtnClick();
  // The desktop's Escape key closes the view as its ✕ does.
  bool handleEscape() override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<PXLiveRedPocketModel> model_;
  std::shared_ptr<PXLivePocketModel> pocketModel_;
};
