/*
 * Announces a user entering the room with a title strip followed by an animated vehicle chosen by
 * level. setLiveMessage fills the strip, parks the view just beyond the left edge and starts a
 * chain: appear() slides it in, disappear() holds and fades it, finished() resets it and tells the
 * host. Each step starts the next from its animation's stop callback, and does so if the animation
 * ran to its end. animating stays true throughout the chain.
 */
#include "room/overlay/PXEnterAnimate.h"

#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/runloop/ThreadCheck.h"
#include "room/overlay/PXLiveMessage.h"

OS_REGISTER(PXEnterAnimate) {}

using namespace os::ui;

namespace {

// Both ends of the range are included, so 1 to 7 asks for 7 images. The format must take exactly
// one int. Images that can't be loaded are left out.
std::vector<os::gfx::ImageRef> framesNamed(const char* format, int from, int to) {
  std::vector<os::gfx::ImageRef> out;
  char name[64];
  for (int i = from; i <= to; ++i) {
    std::snprintf(name, sizeof name, format, i);
    if (auto image = os::gfx::Image::named(name)) out.push_back(image);
  }
  return out;
}

}  // namespace

// Just the origin of the given frame is used; the size is fixed at 244 by 40, the 164 of the title
// plus the 80 of the vehicle.
PXEnterAnimate::PXEnterAnimate(const os::Rect& frame)
    : View(makeRect(frame.origin.x, frame.origin.y, 244, 40)) {
  OS_ASSERT_MAIN_THREAD();
  identityView = std::make_shared<Button>(makeRect(0, 5, 164, 30));
  identityView->setTitleColor_forState(Color::white(), ControlStateNormal);
  identityView->titleLabel()->setFont(Font::systemFont(16));
  identityView->setContentEdgeInsets({0, 16, 0, 8});
  identityView->setUserInteractionEnabled(false);
  animateView = std::make_shared<ImageView>(makeRect(identityView->right(), 0, 80, 40));
  addSubview(identityView);
  addSubview(animateView);
}

void PXEnterAnimate::layoutSubviews() {
  View::layoutSubviews();
  animateView->setX(identityView->right());
}

// This and the next three load their frames on first use and keep them for the life of the view.
// built_ is a separate flag so that a set that came out empty isn't looked up again for each
// message.
const std::vector<os::gfx::ImageRef>& PXEnterAnimate::level_3_Animate() {
  if (!built_[0]) frames_[0] = framesNamed("enterAnimate_3_%d", 1, 7), built_[0] = true;
  return frames_[0];
}
const std::vector<os::gfx::ImageRef>& PXEnterAnimate::level_4_Animate() {
  if (!built_[1]) frames_[1] = framesNamed("enterAnimate_4_car%02d", 0, 47), built_[1] = true;
  return frames_[1];
}
const std::vector<os::gfx::ImageRef>& PXEnterAnimate::level_5_Animate() {
  if (!built_[2]) frames_[2] = framesNamed("enterAnimate_5plane%02d", 1, 45), built_[2] = true;
  return frames_[2];
}
const std::vector<os::gfx::ImageRef>& PXEnterAnimate::level_6_Animate() {
  if (!built_[3]) frames_[3] = framesNamed("enterAnimate_6_rocket%02d", 1, 44), built_[3] = true;
  return frames_[3];
}

void PXEnterAnimate::setLiveMessage(const std::shared_ptr<PXLiveMessage>& message) {
  OS_ASSERT_MAIN_THREAD();
  liveMessage_ = message;
  animating = true;
  if (!message) return;
  std::string name = message->nameText();
  std::string cut = PXCutToUtf16Units(name, kNameUnits);
  // The short name is written back into the message because the title below reads nameText()
  // again. Other holders of the same message see the shortened name too. The dots come on top of
  // the kNameUnits limit.
  if (cut != name) message->name = cut + "...";

  os::gfx::AttributedString title;
  os::gfx::TextAttachment badge;
  badge.image = PXAppUtils::NewMethodFetchLevelImage(message->level);
  badge.bounds = os::gfx::makeRect(0, -1, 32, 14);
  title.append(os::gfx::AttributedString::withAttachment(badge));
  title.appendString(" " + message->nameText() + " " + message->bodyText(),
                     os::gfx::TextAttributes::withFontAndColor(Font::systemFont(16), Color::white()));
  identityView->setAttributedTitle_forState(title, ControlStateNormal);
  char background[32];
  std::snprintf(background, sizeof background, "bg_mv_level%lld",
                static_cast<long long>(PXAppUtils::genreOfLevel(message->level)));
  identityView->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed(background), ControlStateNormal);
  identityView->sizeToFit();
  identityView->setY(5);

  // Points at the cached set. Any group other than 3 to 6 leaves it null, and the strip then
  // appears without a vehicle.
  const std::vector<os::gfx::ImageRef>* frames = nullptr;
  switch (PXAppUtils::genreOfLevel3(message->level)) {
    case 3: frames = &level_3_Animate(); break;
    case 4: frames = &level_4_Animate(); break;
    case 5: frames = &level_5_Animate(); break;
    case 6: frames = &level_6_Animate(); break;
    default: break;
  }
  animateView->stopAnimating();
  animateView->setAnimationImages(frames ? *frames : std::vector<os::gfx::ImageRef>{});
  // The platform's default rate: 30 frames a second, looping.
  animateView->setAnimationDuration(frames ? frames->size() / 30.0 : 0);
  animateView->setAnimationRepeatCount(0);
  if (frames && !frames->empty()) animateView->startAnimating();

  // The title's new width is known by now, so the vehicle is moved behind it before the total
  // width is taken.
  animateView->setX(identityView->right());
  double width = identityView->width() + animateView->width();
  setWidth(width);
  // Must come before appear(), which takes the layer's position as its starting point. A 300 wide
  // strip is placed at x -300.
  setX(-width);
  appear();
}

// Moves the centre from beyond the edge to half the width: for a 300 wide strip from -150 to 150,
// so its left edge stops at 0.
void PXEnterAnimate::appear() {
  auto slide = BasicAnimation::withKeyPath("position.x");
  slide->fromValue = layer().position().x;
  slide->toValue = width() / 2;
  slide->duration = kAppearSeconds;
  slide->timingFunction = TimingFunction::linear();
  // The view's real position stays beyond the left edge. Keeping the finished slide in force is
  // what holds the strip on screen during the pause and the fade.
  slide->removedOnCompletion = false;
  slide->fillMode = FillMode::Forwards;
  slide->onStop = os::bindWeak(this, [](PXEnterAnimate& self, Animation&, bool finished) {
    if (finished) self.disappear();
  });
  layer().addAnimation(slide, kAppearKey);
}

void PXEnterAnimate::disappear() {
  auto fade = BasicAnimation::withKeyPath("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.0;
  fade->duration = kFadeSeconds;
  // An absolute time on the animation clock, not a delay. Until it comes the forward fill has no
  // effect, so the strip stays fully opaque for kHoldSeconds.
  fade->beginTime = os::Clock::now() + kHoldSeconds;
  fade->timingFunction = TimingFunction::linear();
  // Keeps the strip invisible between the end of the fade and the cleanup in finished().
  fade->removedOnCompletion = false;
  fade->fillMode = FillMode::Forwards;
  fade->onStop = os::bindWeak(this, [](PXEnterAnimate& self, Animation&, bool finished) {
    if (finished) self.finished();
  });
  layer().addAnimation(fade, kDisappearKey);
}

void PXEnterAnimate::finished() {
  // Back beyond the left edge, out of sight; the vehicle stops with it.
  layer().removeAllAnimations();
  animateView->stopAnimating();
  animating = false;
  // Comes last, with the layer reset and animating false, so the host can set the next message
  // from inside the callback.
  if (enterAnimateFinished_) enterAnimateFinished_(*this);
}
