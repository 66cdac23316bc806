#pragma once
// PXShareSheet — the panel that slides up from the bottom of the window with one
// button per share channel (WeChat, moments, Weibo, copy link) and a cancel button,
// and tells its owner the target number of the tapped channel.
//
//   auto sheet = std::make_shared<PXShareSheet>();
//   sheet->setCallback([](std::int32_t target) { ... });
//   sheet->show();
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/View.h"

// A channel button: its picture above its title; `shareType` is the target.
class ShareButton : public os::ui::Button {
  OS_CLASS(ShareButton, os::ui::Button)
 public:
  ShareButton();
  explicit ShareButton(const os::Rect& frame);
  std::int32_t shareType = 0;
  void layoutSubviews() override;

 private:
  void setUp();
};

class PXShareSheet : public os::ui::View {
  OS_CLASS(PXShareSheet, os::ui::View)
 public:
  static constexpr double kButtonWidth = 54;
  static constexpr double kButtonHeight = 72;
  static constexpr double kBaseHeight = 242.5;
  static constexpr double kAnimationDuration = 0.3;

  PXShareSheet();
  explicit PXShareSheet(const os::Rect& frame);

  std::size_t shareWayNum() const { return shareWayNum_; }
  // Keeps at most 6.
  void setShareWayNum(std::size_t n) { shareWayNum_ = n > 6 ? 6 : n; }
  const std::shared_ptr<os::ui::View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<os::ui::View> view);
  std::function<void(std::int32_t)> callback;
  void setCallback(std::function<void(std::int32_t)> cb) { callback = std::move(cb); }

  // The channel buttons in display order, made on first use.
  const std::vector<std::shared_ptr<ShareButton>>& subViewArray();
  std::shared_ptr<os::ui::View> lineView;
  std::shared_ptr<os::ui::Button> cancelButton;
  std::shared_ptr<os::ui::View> backCoverView;

  void show();
  void sheetDismiss();
  void buttonClick(ShareButton& button);
  void layoutSubviews() override;

 private:
  void setUp();
  std::size_t shareWayNum_ = 5;
  std::shared_ptr<os::ui::View> accessoryView_;
  std::vector<std::shared_ptr<ShareButton>> buttons_;
  bool cancelWired_ = false;
};
