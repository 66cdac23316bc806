#pragma once
// PXDanmakuAnimate — one danmaku lane of the room (the room has three): the sender's
// avatar with its level icon, the name in a shadowed label and the line on a bubble.
// A line flies from the lane's resting place beyond the right edge until the whole
// content has left the screen on the left, in 8, 9 or 10 s; then the lane rests again
// and tells its delegate. Main thread only.
//
// PXShadowLabel — a label whose text casts a small black shadow.

#include <memory>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXLiveMessage;
class PXDanmakuAnimate;

class PXDanmakuAnimateDelegate {
 public:
  virtual ~PXDanmakuAnimateDelegate() = default;
  virtual void danmakuAnimateCompleted(PXDanmakuAnimate& lane) {}
};

class PXShadowLabel : public os::ui::Label {
  OS_CLASS(PXShadowLabel, os::ui::Label)
 public:
  explicit PXShadowLabel(const os::Rect& frame = {});
};

class PXDanmakuAnimate : public os::ui::View {
  OS_CLASS(PXDanmakuAnimate, os::ui::View)
 public:
  static constexpr double kShortestFlight = 8;

  explicit PXDanmakuAnimate(const os::Rect& frame = {});

  // Shows the line and starts its flight (a lane given no message stays at rest).
  void setLiveMessage(const std::shared_ptr<PXLiveMessage>& message);
  const std::shared_ptr<PXLiveMessage>& liveMessage() const { return liveMessage_; }
  bool isAnimating() const { return animating_; }
  void setDelegate(const std::shared_ptr<PXDanmakuAnimateDelegate>& delegate) { delegate_ = delegate; }
  // Starts the flight when the lane is resting.
  void animate();

  void layoutSubviews() override;

  std::shared_ptr<os::ui::ImageView> headView, levelIcon, bgimageView;
  std::shared_ptr<PXShadowLabel> nameLabel;
  std::shared_ptr<os::ui::Button> bodyLabel;

 private:
  void landed();
  std::shared_ptr<PXLiveMessage> liveMessage_;
  std::weak_ptr<PXDanmakuAnimateDelegate> delegate_;
  bool animating_ = false;
};
