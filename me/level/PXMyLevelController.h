#pragma once
// PXMyLevelController — "我的等级": the signed-in user's level, the share of users
// passed, the experience still missing to the next level, today's and this week's
// experience, a background picture by level band and a ring for the way to the next
// level, all from one "user.level" (type 1). "如何升级" shows the server's rules.
//
// PXCycleView — the white progress ring (radius 62, line width 6, from the top,
// clockwise). PXPromptView — a card with a title and a text over the whole screen,
// closed by a tap anywhere.

#include <cstdint>
#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "me/PXClearNavigationBar.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Layer.h"

class PXCycleView : public os::ui::View {
  OS_CLASS(PXCycleView, os::ui::View)
 public:
  using os::ui::View::View;
  double progress() const { return progress_; }
  // The ring drawn last (null before the first drawing).
  const os::ui::LayerRef& progressLayer() const { return progressLayer_; }
  std::shared_ptr<os::ui::Label> label;

  // Keeps the share (0 to 1; 1 or more is a full circle), hides the current ring and
  // asks for a new one at the next drawing.
  void drawProgress(double progress);
  void drawRect(os::gfx::GraphicsContext& ctx, const os::Rect& rect) override;
  void drawCycleProgress();

 private:
  double progress_ = 0;
  bool pendingRing_ = false;
  os::ui::LayerRef progressLayer_;
};

class PXPromptView : public os::ui::View {
  OS_CLASS(PXPromptView, os::ui::View)
 public:
  std::shared_ptr<os::ui::View> containerView;
  std::shared_ptr<os::ui::Label> titleLabel;
  std::shared_ptr<os::ui::Label> contentLabel;

  // A new prompt as large as the screen, closed by a tap anywhere.
  static std::shared_ptr<PXPromptView> promptView();
  void dismissView();
  // The tap that closes it.
  const std::shared_ptr<os::ui::TapGestureRecognizer>& tapRecognizer() const { return tap_; }

 private:
  std::shared_ptr<os::ui::TapGestureRecognizer> tap_;
};

class PXMyLevelController : public PXBaseViewController {
  OS_CLASS(PXMyLevelController, PXBaseViewController)
 public:
  std::shared_ptr<os::ui::ImageView> levelBgImageVIEW;
  std::shared_ptr<os::ui::Label> levelLabel;
  std::shared_ptr<os::ui::Label> defeatRateLabel;
  std::shared_ptr<os::ui::Label> upgradeLockLabel;
  std::shared_ptr<os::ui::Label> todayExperienceLabel;
  std::shared_ptr<os::ui::Label> weekExperienceLabel;
  std::shared_ptr<PXCycleView> cycleView;
  // The last reply of "user.level", kept for the rules.
  os::Dictionary resultDic;

  void viewDidLoad() override;
  void setUI() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void refresh();
  void configUI(const os::Dictionary& reply);
  // The background picture's name for a level.
  static std::string configLevelBG(std::int64_t level);
  // Shows the rules over the navigation controller's view.
  void upgradeRule();

 private:
  PXClearNavigationBar clearBar_;
};
