#pragma once
// PXAnchorInfoView — the anchor bar at the top left of the room overlay and of the
// replay player: the anchor's avatar with a level badge, the name, the watcher count
// and a follow button present only while the viewer does not follow the anchor. A
// tap on the avatar runs userRevealShouldShow (the host opens the anchor's card);
// the follow button runs focusClick.

#include <functional>
#include <memory>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXAnchor;

class PXAnchorInfoView : public os::ui::View {
  OS_CLASS(PXAnchorInfoView, os::ui::View)
 public:
  static constexpr double kResizeDuration = 0.2;
  static constexpr double kNameMaxWidth = 64;
  static constexpr double kCountMaxWidth = 60;

  explicit PXAnchorInfoView(const os::Rect& frame = {});

  std::shared_ptr<PXAnchor> anchorInfo() const { return anchorInfo_; }
  // Shows the anchor (avatar, level, name; the follow button only while `focus` is
  // false) and sizes the bar.
  void setAnchorInfo(const std::shared_ptr<PXAnchor>& anchor);
  // "%zd人" below 100000, else "%.2lf万人"; sizes the bar.
  void updateWatchCount(std::int64_t count);
  void setFocusClick(std::function<void()> block) { focusClick_ = std::move(block); }
  void setUserRevealShouldShow(std::function<void()> block) { userRevealShouldShow_ = std::move(block); }
  void focusButtonAction();
  // A tap at a point of the bar: opens the card when it fell on the avatar.
  void tapAt(os::Point point);

  std::shared_ptr<os::ui::ImageView> backgroundView, headView, levelIcon;
  std::shared_ptr<os::ui::Label> nameLabel, watchCountLabel;
  std::shared_ptr<os::ui::Button> focusButton;

  void layoutSubviews() override;

 private:
  void wire();
  void resize();
  std::shared_ptr<PXAnchor> anchorInfo_;
  std::function<void()> focusClick_, userRevealShouldShow_;
  bool wired_ = false;
};
