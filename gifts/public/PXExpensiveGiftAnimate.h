#pragma once
// PXExpensiveGiftAnimate — the common base of the stages that show an expensive gift
// over the whole live room: a group view (`animateView`) with up to six picture views
// and a name tag (the sender's name, then "送" and the gift name). A stage runs one gift
// at a time; when it is done it has left the screen and become free, and then tells its
// delegate (the room overlay), which starts the next waiting gift.
//
// PXNormalGifAnimate (GIF gifts), PXCarAnimate (car gifts) and PXlanbojiniCarAnimate
// (the sports car) are its kinds. Main thread only.

#include <memory>
#include <string>

#include "app/base/PXCommonButton.h"
#include "os/ui/ImageView.h"
#include "os/ui/View.h"

class PXGiftMessage;
class PXExpensiveGiftAnimate;

class PXExpensiveGiftAnimateDelegate {
 public:
  virtual ~PXExpensiveGiftAnimateDelegate() = default;
  // The stage is done: YES after a full run, NO after a failed download or a
  // cancelled animation. The stage is already free and off the screen.
  virtual void giftAnimate_finshed(PXExpensiveGiftAnimate& animate, bool finished) = 0;
};

class PXExpensiveGiftAnimate : public os::ui::View {
  OS_CLASS(PXExpensiveGiftAnimate, os::ui::View)
 public:
  PXExpensiveGiftAnimate() : PXExpensiveGiftAnimate(os::Rect{}) {}
  explicit PXExpensiveGiftAnimate(const os::Rect& frame);

  std::shared_ptr<os::ui::View> animateView;
  std::shared_ptr<os::ui::ImageView> animatedImageView;
  std::shared_ptr<os::ui::ImageView> animatedImageView2;
  std::shared_ptr<os::ui::ImageView> animatedImageView2_1;
  std::shared_ptr<os::ui::ImageView> animatedImageView3;
  std::shared_ptr<os::ui::ImageView> animatedImageView4_1;
  std::shared_ptr<os::ui::ImageView> animatedImageView4_2;
  std::shared_ptr<UserButton> userNameView;

  bool isAnimating() const { return animating_; }
  std::shared_ptr<PXGiftMessage> giftMessage() const { return giftMessage_; }
  // Starts the stage on a gift; the base only keeps it. A busy stage ignores it.
  virtual void setGiftMessage(const std::shared_ptr<PXGiftMessage>& message);

  std::shared_ptr<PXExpensiveGiftAnimateDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<PXExpensiveGiftAnimateDelegate>& d) { delegate_ = d; }
  // Tells the delegate that the stage is done.
  void animateFinshed(bool finished);
  // Stops whatever the stage runs (nothing on the base).
  virtual void clearAnimations() {}

  void layoutSubviews() override;

  // The name tag's text: the sender's name cut to `maxCharacters` characters (then
  // "...") and "\t送<gift name>".
  void setNameTagWithMaxCharacters(std::size_t maxCharacters);
  static std::string shortenedName(const std::string& name, std::size_t maxCharacters);

 protected:
  std::shared_ptr<PXExpensiveGiftAnimate> selfRefStage() {
    return std::static_pointer_cast<PXExpensiveGiftAnimate>(shared_from_this());
  }
  bool animating_ = false;
  std::shared_ptr<PXGiftMessage> giftMessage_;

 private:
  std::weak_ptr<PXExpensiveGiftAnimateDelegate> delegate_;
};
