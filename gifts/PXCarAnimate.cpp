/*
 * Plays a large gift animation from two pictures that alternate as frames while their group
 * crosses the stage. A message starts two downloads, one after the other; the second picture's
 * arrival makes run() lay out the group and put three timed animations on its layer. Only the last
 * of them reports its end, which takes the stage off its parent and tells the delegate through the
 * base class. animating_ is set from the accepted message until that end or a failed download, and
 * a message that comes meanwhile is dropped.
 */
#include "gifts/public/PXCarAnimate.h"

#include "app/base/PXCommonButton.h"
#include "framework/screen/SysPrefences.h"
#include "gifts/public/PXGiftMessage.h"
#include "gifts/public/PXGiftMessage.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/Layer.h"

OS_REGISTER(PXCarAnimate) {}

namespace {

std::shared_ptr<os::ui::BasicAnimation> carMove(os::Point from, os::Point to) {
  auto a = os::ui::BasicAnimation::withKeyPath("position");
  a->fromValue = from;
  a->toValue = to;
  return a;
}

std::shared_ptr<os::ui::BasicAnimation> carScale(double from, double to) {
  auto a = os::ui::BasicAnimation::withKeyPath("transform.scale");
  a->fromValue = from;
  a->toValue = to;
  return a;
}

// The group's own position stays outside the stage, so an animation removed at its end would let
// the group jump back there; the forward fill holds the end value until the next animation takes
// over.
void holdAtEnd(os::ui::Animation& a, double begin, double duration) {
  a.beginTime = begin;
  a.duration = duration;
  a.timingFunction = os::ui::TimingFunction::linear();
  a.removedOnCompletion = false;
  a.fillMode = os::ui::FillMode::Forwards;
}

}  // namespace

void PXCarAnimate::setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) {
  if (animating_ || !message) return;
  animating_ = true;
  giftMessage_ = message;
  images_.clear();
  // The second picture is asked for when the first has arrived, so images_ keeps the order png1,
  // png2 and run() can take the last one as the second.
  download(PXGiftMessage::text(message->png1Url), true);
}

void PXCarAnimate::download(const std::string& url, bool first) {
  std::weak_ptr<PXCarAnimate> weak = std::static_pointer_cast<PXCarAnimate>(selfRefStage());
  auto done = [weak, first](os::gfx::ImageRef image) {
    auto me = weak.lock();
    if (!me || !me->animating_) return;
    if (!image) {
      me->failed();
      return;
    }
    me->addImage(image);
    if (first && me->animating_) me->download(PXGiftMessage::text(me->giftMessage_->png2Url), false);
  };
  if (url.empty()) {
    // As a failed download, answered later like one.
    os::RunLoop::main().post([done] { done(nullptr); });
    return;
  }
  os::ui::ImageLoader::shared().loadImageWithURL(url, [done](os::gfx::ImageRef image, os::ui::ImageCacheType) {
    done(image);
  });
}

// The state is cleared before the delegate hears of it, so the delegate can hand over the next
// message from within its callback.
void PXCarAnimate::failed() {
  images_.clear();
  removeFromSuperview();
  animating_ = false;
  animateFinshed(false);
}

void PXCarAnimate::addImage(const os::gfx::ImageRef& image) {
  if (!image) return;
  images_.push_back(image);
  if (images_.size() == 2) run();
}

void PXCarAnimate::run() {
  setNameTagWithMaxCharacters(kNameCharacters);
  userNameView->setHeight(14);
  animatedImageView->setAnimationImages(images_);
  animatedImageView->startAnimating();
  os::gfx::ImageRef second = images_.back();
  images_.clear();

  double w = width(), h = height();
  double pw = SysPrefences::screenWidth() * 2 / 3;
  // On a 360-point screen pw is 240, so a 480 by 300 picture is shown 240 by 150. A picture of
  // zero width gets height 0 instead of a division by zero.
  double ph = second->width() > 0 ? pw * second->height() / second->width() : 0;
  animatedImageView->setSize({pw, ph});
  animateView->setHeight(userNameView->height() + ph);
  setNeedsLayout();
  // The layout has to run now: the base class sets the group's width in it, and the start and end
  // points below are computed from that width.
  layoutIfNeeded();
  double aw = animateView->width(), ah = animateView->height();
  double cx = w / 2, cy = h / 2;
  os::Point start{w + aw / 2, -ah / 2};
  animateView->setCenter(start);

  // One clock reading times all three: the drop runs from 0 to 1 s, the glide from 1 to 4 s, the
  // leave from 4.5 to 5.5 s. In the gap the glide's fill holds the group at the centre.
  double now = os::Clock::now();
  auto& layer = animateView->layer();
  auto drop = os::ui::AnimationGroup::make();
  drop->animations = {carMove(start, {cx + 20, cy - 20}), carScale(0.6, 1.0)};
  for (auto& m : drop->animations) m->duration = 1.0;
  holdAtEnd(*drop, now, 1.0);
  layer.addAnimation(drop, kAnimate1Key);

  auto glide = carMove({cx + 20, cy - 20}, {cx, cy});
  holdAtEnd(*glide, now + 1.0, 3.0);
  layer.addAnimation(glide, kAnimate2Key);

  auto leave = os::ui::AnimationGroup::make();
  leave->animations = {carMove({cx, cy}, {-aw / 2, h + ah / 2}), carScale(1.0, 0.6)};
  for (auto& m : leave->animations) m->duration = 1.0;
  holdAtEnd(*leave, now + 4.5, 1.0);
  std::weak_ptr<PXCarAnimate> weak = std::static_pointer_cast<PXCarAnimate>(selfRefStage());
  leave->onStart = os::bindWeak(weak, &PXCarAnimate::animationDidStart);
  leave->onStop = os::bindWeak(weak, &PXCarAnimate::animationDidStop_finished);
  layer.addAnimation(leave, kAnimate3Key);
}

void PXCarAnimate::animationDidStop_finished(os::ui::Animation&, bool finished) {
  // Only the last animation reports here; a stage already freed (its animations
  // cleared) has nothing left to end.
  if (!animating_) return;
  animating_ = false;
  animateView->layer().removeAllAnimations();
  removeFromSuperview();
  animateFinshed(finished);
}

void PXCarAnimate::clearAnimations() { animateView->layer().removeAllAnimations(); }

void PXCarAnimate::layoutSubviews() {
  PXExpensiveGiftAnimate::layoutSubviews();
  animatedImageView->setX((animateView->width() - animatedImageView->width()) / 2);
  animatedImageView->setY(userNameView->bottom() + 5);
}
