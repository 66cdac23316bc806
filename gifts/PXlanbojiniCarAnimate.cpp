/*
 * Drives a sports car made of named pictures across the room. After setGiftMessage marks the stage
 * busy, lanbojiniAnimation sizes and lays out the picture views and queues four position
 * animations end to end on animateView, 8 s in all. As each leg starts, its callback chooses the
 * visible pictures through play; the end of the fourth frees the stage and tells the delegate. The
 * callbacks recognise a leg by looking up its key on the layer, so the legs have to stay there
 * until the run is over.
 */
#include "gifts/public/PXlanbojiniCarAnimate.h"

#include "app/base/PXCommonButton.h"
#include "framework/screen/SysPrefences.h"
#include "gifts/public/PXGiftMessage.h"
#include "gifts/public/PXGiftMessage.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/ui/Layer.h"

OS_REGISTER(PXlanbojiniCarAnimate) {}

namespace {

// Through the named pictures' cache: the first sports car decodes its frames (about
// 11 MB, the three 750x1000 light frames most of it) and every later one reuses them.
std::vector<os::gfx::ImageRef> framesNamed(std::initializer_list<const char*> names) {
  std::vector<os::gfx::ImageRef> frames;
  // A name that yields no picture is left out, and the others keep their order.
  for (const char* n : names)
    if (auto image = os::gfx::Image::named(n)) frames.push_back(image);
  return frames;
}

}  // namespace

void PXlanbojiniCarAnimate::setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) {
  if (!message || animating_) return;
  animating_ = true;
  giftMessage_ = message;
  lanbojiniAnimation();
}

os::gfx::ImageRef PXlanbojiniCarAnimate::createImageWithColor(const os::gfx::Color& color) {
  return os::gfx::Image::filled(color, {1, 1}, 2);
}

void PXlanbojiniCarAnimate::lanbojiniAnimation() {
  setNameTagWithMaxCharacters(kNameCharacters);
  // Set before the group's height and the layout, which both build on the tag's height.
  userNameView->setHeight(14);

  animatedImageView->setAnimationImages(framesNamed({"gif_labojini_small1", "gif_labojini_small2"}));
  animatedImageView->setSize({171, 100});
  animatedImageView2->setAnimationImages(framesNamed({"gif_labojini_big1", "gif_labojini_big2"}));
  animatedImageView2->setSize({256, 150});
  animatedImageView2_1->setAnimationImages(framesNamed({"gif_labojini_big1"}));
  animatedImageView2_1->setSize({256, 150});
  animatedImageView3->setAnimationImages(framesNamed({"w1", "w2", "w3"}));
  animatedImageView3->setSize({SysPrefences::screenWidth(), 500});
  auto lights = framesNamed({"gif_light_small", "gif_light_big"});
  // The clear frame after the small and the big light leaves a dark moment in each cycle, so the
  // lights blink.
  lights.push_back(createImageWithColor(os::gfx::Color::clear()));
  animatedImageView4_1->setAnimationImages(lights);
  animatedImageView4_1->setSize({85, 85});
  animatedImageView4_2->setAnimationImages(lights);
  animatedImageView4_2->setSize({85, 85});
  animateView->setHeight(userNameView->height() + 100);
  setNeedsLayout();
  layoutIfNeeded();

  double w = width(), h = height();
  double cx = w / 2, cy = h / 2;
  // Parked one large car's width beyond the right edge, where the first leg begins; coming after
  // the layout pass, this replaces whatever place that pass gave.
  animateView->setCenter({w + 256, 0});

  std::weak_ptr<PXlanbojiniCarAnimate> weak = std::static_pointer_cast<PXlanbojiniCarAnimate>(selfRefStage());
  // One clock reading serves all the legs, so they join without gaps: 0 to 2, 2 to 3, 3 to 7 and 7
  // to 8 s.
  double now = os::Clock::now();
  struct Step {
    const char* key;
    double begin, duration;
    os::Point from, to;
  };
  // On a 400x600 stage the car goes from (656, 0) to (-256, 150), comes back from (-128, 100) to
  // (200, 250), rests there for 4 s and leaves for (656, 500).
  const Step steps[] = {
      {kAnimate1Key, 0, 2.0, {w + 256, 0}, {-256, h / 4}},
      {kAnimate2Key, 2.0, 1.0, {-128, h / 6}, {cx, cy - 50}},
      {kAnimate3Key, 3.0, 4.0, {cx, cy - 50}, {cx, cy - 50}},
      {kAnimate4Key, 7.0, 1.0, {cx, cy - 50}, {w + 256, h - h / 6}},
  };
  for (const Step& s : steps) {
    auto a = os::ui::BasicAnimation::withKeyPath("position");
    a->fromValue = s.from;
    a->toValue = s.to;
    a->beginTime = now + s.begin;
    a->duration = s.duration;
    a->timingFunction = os::ui::TimingFunction::linear();
    // A finished leg stays on the layer and holds its end point. Otherwise the group would fall
    // back to its parked place, and the callbacks could not find the leg by its key.
    a->removedOnCompletion = false;
    a->fillMode = os::ui::FillMode::Forwards;
    a->onStart = os::bindWeak(weak, &PXlanbojiniCarAnimate::animationDidStart);
    a->onStop = os::bindWeak(weak, &PXlanbojiniCarAnimate::animationDidStop_finished);
    animateView->layer().addAnimation(a, s.key);
  }
}

void PXlanbojiniCarAnimate::play(std::initializer_list<os::ui::ImageView*> playing) {
  os::ui::ImageView* all[] = {animatedImageView.get(),    animatedImageView2.get(),   animatedImageView2_1.get(),
                              animatedImageView3.get(),   animatedImageView4_1.get(), animatedImageView4_2.get()};
  // Views not named in the call are stopped and hidden, so each call states the complete picture
  // for its leg.
  for (auto* view : all) {
    bool plays = std::find(playing.begin(), playing.end(), view) != playing.end();
    if (plays) {
      view->setHidden(false);
      view->startAnimating();
    } else {
      view->stopAnimating();
      view->setHidden(true);
    }
  }
}

void PXlanbojiniCarAnimate::animationDidStart(os::ui::Animation& anim) {
  auto& layer = animateView->layer();
  // Compares object identity, so an animation that is no longer the one under its key matches
  // nothing.
  auto is = [&](const char* key) { return layer.animationForKey(key).get() == &anim; };
  if (is(kAnimate1Key)) {
    play({animatedImageView.get()});
  } else if (is(kAnimate2Key) || is(kAnimate4Key)) {
    play({animatedImageView2.get(), animatedImageView3.get()});
  } else if (is(kAnimate3Key)) {
    // The resting car has a single frame, with the two blinking lights over it.
    play({animatedImageView2_1.get(), animatedImageView4_1.get(), animatedImageView4_2.get()});
  }
}

void PXlanbojiniCarAnimate::animationDidStop_finished(os::ui::Animation& anim, bool finished) {
  // Ignores stops that come once the stage is free, including one that clearing the layer below
  // may cause.
  if (!animating_) return;
  if (animateView->layer().animationForKey(kAnimate4Key).get() != &anim) return;
  animating_ = false;
  // The legs do not remove themselves, so they are cleared here, before the delegate can start
  // another gift on this stage.
  animateView->layer().removeAllAnimations();
  removeFromSuperview();
  animateFinshed(finished);
}

void PXlanbojiniCarAnimate::clearAnimations() { animateView->layer().removeAllAnimations(); }

void PXlanbojiniCarAnimate::layoutSubviews() {
  PXExpensiveGiftAnimate::layoutSubviews();
  double aw = animateView->width();
  double top = userNameView->bottom() + 5;
  animatedImageView->setOrigin({(aw - animatedImageView->width()) / 2, top});
  animatedImageView2->setOrigin({(aw - animatedImageView2->width()) / 2, top});
  // Uses the large car's width, which is the same 256, so the resting frame lies exactly where the
  // moving car was.
  animatedImageView2_1->setOrigin({(aw - animatedImageView2->width()) / 2, top});
  animatedImageView3->setX(0);
  animatedImageView3->setCenter({animatedImageView3->center().x, animatedImageView2->center().y});
  double carX = (aw - animatedImageView2->width()) / 2;
  // The lights are placed from the car's top left corner: 105 across and 60 down, then 200 across
  // and 25 down, as the car's top is 5 below the name tag.
  animatedImageView4_1->setOrigin({carX + 105, userNameView->bottom() + 65});
  animatedImageView4_2->setOrigin({carX + 200, userNameView->bottom() + 30});
}
