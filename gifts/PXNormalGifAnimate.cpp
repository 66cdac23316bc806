/*
 * Takes one gift picture through the stage: setGiftMessage marks it busy and starts the load,
 * pictureLoaded plays, sizes and places the picture, and two chained delays first take the stage
 * off the screen and then free it. A missing url or picture ends in failed instead. The animating_
 * flag spans the whole run, and both endings clear it before they tell the delegate.
 */
#include "gifts/public/PXNormalGifAnimate.h"

#include <cmath>

#include "app/base/PXCommonButton.h"
#include "framework/screen/SysPrefences.h"
#include "gifts/public/PXGiftMessage.h"
#include "gifts/public/PXGiftMessage.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/Animation.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/Layer.h"

OS_REGISTER(PXNormalGifAnimate) {}

namespace {
constexpr const char* kGifFramesKey = "PXNormalGifAnimate.frames";
}  // namespace

double PXNormalGifAnimate::clampedGifTimeMs(double gifTime) {
  // The isfinite test rejects infinity too, so positive infinity is picked out to give the cap:
  // 2500 stays 2500, 45000 gives 30000.
  if (!std::isfinite(gifTime) || gifTime < 0) return std::isinf(gifTime) && gifTime > 0 ? kMaxGifTimeMs : 0;
  return std::min(gifTime, kMaxGifTimeMs);
}

void PXNormalGifAnimate::playOnce(os::ui::ImageView& view, const os::gfx::ImageRef& image) {
  // An earlier pass goes first, or its frames would still cover a still picture set below.
  view.layer().removeAnimationForKey(kGifFramesKey);
  if (!image || !image->isAnimated()) {
    view.setImage(image);
    return;
  }
  const auto& frames = image->frames();
  const auto& durations = image->frameDurations();
  double total = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) total += i < durations.size() ? durations[i] : 0;
  // The view keeps the last frame once the single pass is over.
  view.setImage(frames.back());
  auto kf = os::ui::KeyframeAnimation::withKeyPath("contents");
  kf->calculationMode = os::ui::CalculationMode::Discrete;
  double at = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    kf->values.push_back(frames[i]);
    // Each key time is the frame's start as a share of the total: durations 0.1, 0.3 and 0.1 give
    // 0, 0.2 and 0.8. With no durations the frames are spaced evenly.
    kf->keyTimes.push_back(total > 0 ? at / total : double(i) / frames.size());
    at += i < durations.size() ? durations[i] : 0;
  }
  // Without durations the pass runs at 30 frames a second, so 15 frames take 0.5 s.
  kf->duration = total > 0 ? total : frames.size() / 30.0;
  view.layer().addAnimation(kf, kGifFramesKey);
}

void PXNormalGifAnimate::setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) {
  if (animating_ || !message) return;
  animating_ = true;
  giftMessage_ = message;
  std::weak_ptr<PXNormalGifAnimate> weak = std::static_pointer_cast<PXNormalGifAnimate>(selfRefStage());
  std::string url = PXGiftMessage::text(message->gifUrl);
  if (url.empty()) {
    // As a failed download, and like one it answers later, never inside this call.
    os::RunLoop::main().post(os::bindWeak(weak, &PXNormalGifAnimate::failed));
    return;
  }
  os::ui::ImageLoader::shared().setImageWithURL(
      animatedImageView, url, nullptr,
      os::bindWeak(weak, [](PXNormalGifAnimate& me, os::gfx::ImageRef image, os::ui::ImageCacheType) {
        me.pictureLoaded(image);
      }));
}

void PXNormalGifAnimate::failed() {
  // The flag is cleared before the delegate hears of it, because setGiftMessage ignores a gift
  // while it is set.
  removeFromSuperview();
  animating_ = false;
  animateFinshed(false);
}

void PXNormalGifAnimate::pictureLoaded(const os::gfx::ImageRef& image) {
  if (!animating_) return;
  if (!image) {
    failed();
    return;
  }
  playOnce(*animatedImageView, image);
  // The loader's fade-in as the picture is set.
  auto fadeIn = os::ui::BasicAnimation::withKeyPath("opacity");
  fadeIn->fromValue = 0.0;
  fadeIn->toValue = 1.0;
  fadeIn->duration = kFadeInSeconds;
  animatedImageView->layer().addAnimation(fadeIn, "PXNormalGifAnimate.fadeIn");
  setNameTagWithMaxCharacters(kNameCharacters);
  double w = SysPrefences::screenWidth() / 2;
  // The picture takes half the screen width and keeps its proportions: on a screen 400 wide, a
  // 300x150 picture becomes 200x100. A zero width gives height 0 instead of a division by zero.
  double h = image->width() > 0 ? w * image->height() / image->width() : 0;
  animatedImageView->setSize({w, h});
  animateView->setHeight(h + userNameView->height());
  setNeedsLayout();
  layoutIfNeeded();

  // The time counts from the loaded picture, not from the gift's arrival. A gifTime of 5000 keeps
  // the stage on screen for 5 s and busy for 6.
  double onScreen = clampedGifTimeMs(giftMessage_ ? giftMessage_->gifTime : 0) / 1000.0;
  auto stage = std::static_pointer_cast<PXNormalGifAnimate>(selfRefStage());
  os::RunLoop::main().after(onScreen, os::bindWeak(stage, [](const std::shared_ptr<PXNormalGifAnimate>& me) {
    me->removeFromSuperview();
    os::RunLoop::main().after(kRestSeconds, os::bindWeak(me, [](PXNormalGifAnimate& again) {
      again.animating_ = false;
      again.animateFinshed(true);
    }), os::RunLoopMode::Common);
  }), os::RunLoopMode::Common);
}

void PXNormalGifAnimate::layoutSubviews() {
  PXExpensiveGiftAnimate::layoutSubviews();
  animateView->setCenter({width() / 2, height() / 2});
  animatedImageView->setX((animateView->width() - animatedImageView->width()) / 2);
  animatedImageView->setY(userNameView->bottom() + 5);
}
