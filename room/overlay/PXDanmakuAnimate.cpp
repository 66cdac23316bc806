/*
 * Shows one message at a time and moves the whole lane across the screen with a single position
 * animation. setLiveMessage fills and measures the views, then animate() starts the flight; its
 * end goes through landed() to the delegate, which can supply the next message. animating_ marks
 * the lane as busy from start to landing.
 */
#include "room/overlay/PXDanmakuAnimate.h"

#include <algorithm>
#include <random>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/ImageLoader.h"
#include "room/overlay/PXLiveMessage.h"

OS_REGISTER(PXShadowLabel) {}
OS_REGISTER(PXDanmakuAnimate) {}

using namespace os::ui;

PXShadowLabel::PXShadowLabel(const os::Rect& frame) : Label(frame) {
  layer().setShadowColor(Color::black());
  layer().setShadowOffset({0, 1});
  layer().setShadowOpacity(1);
  layer().setShadowRadius(1);
}

PXDanmakuAnimate::PXDanmakuAnimate(const os::Rect& frame) : View(frame) {
  OS_ASSERT_MAIN_THREAD();
  // The name and bubble are sized to their text and may reach past the lane's frame; clipping
  // would cut them off.
  setClipsToBounds(false);
  bgimageView = std::make_shared<ImageView>();
  bgimageView->setImage(os::gfx::Image::named("bg_64avatar_yellow"));
  headView = std::make_shared<ImageView>();
  levelIcon = std::make_shared<ImageView>();
  nameLabel = std::make_shared<PXShadowLabel>();
  nameLabel->setFont(Font::systemFont(14));
  nameLabel->setTextColor(PXAppUtils::colorWithHexString("#ffe023"));
  bodyLabel = std::make_shared<Button>();
  bodyLabel->titleLabel()->setFont(Font::systemFont(14));
  bodyLabel->setTitleColor_forState(Color::white(), ControlStateNormal);
  bodyLabel->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_zhibo_danmu"), ControlStateNormal);
  // The bubble starts at x 8, beneath the avatar, so the left inset of 34 puts its text at 42.
  bodyLabel->setContentEdgeInsets({0, 34, 0, 12});
  setUserInteractionEnabled(true);
  // The order sets the stacking: the bubble comes first so that the avatar and level icon lie over
  // it.
  for (auto& v : std::initializer_list<ViewRef>{bodyLabel, nameLabel, bgimageView, headView, levelIcon}) addSubview(v);
}

void PXDanmakuAnimate::layoutSubviews() {
  View::layoutSubviews();
  double h = height();
  bgimageView->setFrame(makeRect(0, 0, h, h));
  headView->setFrame(makeRect(0, 0, h - 3, h - 3));
  headView->setCenter(bgimageView->center());
  headView->layer().setCornerRadius((h - 3) / 2);
  headView->setClipsToBounds(true);
  headView->layer().setBorderWidth(0.5);
  headView->layer().setBorderColor(Color::white(1, 0.75));
  levelIcon->setFrame(makeRect(headView->right() - 12, h - 2 - 12, 12, 12));
  nameLabel->setX(bgimageView->right() + 6);
  nameLabel->setY(0);
  bodyLabel->setX(8);
  bodyLabel->setY(h - bodyLabel->height());
}

void PXDanmakuAnimate::setLiveMessage(const std::shared_ptr<PXLiveMessage>& message) {
  OS_ASSERT_MAIN_THREAD();
  liveMessage_ = message;
  if (!message) return;
  ImageLoader::shared().setImageWithURL(headView, message->head.isString() ? message->head.str() : std::string(),
                                        os::gfx::Image::named("logo_default_1"));
  levelIcon->setImage(PXAppUtils::fetchLevelIco_isBigIco(message->level, false));
  nameLabel->setText(message->nameText());
  nameLabel->sizeToFit();
  nameLabel->setHeight(15);
  bodyLabel->setTitle_forState(message->bodyText(), ControlStateNormal);
  bodyLabel->sizeToFit();
  bodyLabel->setHeight(20);
  // Called directly, not left for the next layout pass, because animate() reads the right edges of
  // the labels at once.
  layoutSubviews();
  animate();
}

// A call during a flight returns here, so a message set meanwhile changes the content but not the
// speed or the end point.
void PXDanmakuAnimate::animate() {
  if (animating_) return;
  layer().removeAllAnimations();
  animating_ = true;
  static std::mt19937 random{std::random_device{}()};
  double duration = kShortestFlight + std::uniform_int_distribution<int>(0, 2)(random);
  double farthest = std::max(nameLabel->right(), bodyLabel->right());
  auto flight = BasicAnimation::withKeyPath("position.x");
  flight->fromValue = layer().position().x;
  // position.x is the lane's centre under the default anchor. If the content reaches to 300, the
  // centre ends at -240 and the content's right edge at 60 minus half the lane's width, whatever
  // the text length. A lane at least 120 wide thus brings it to the left edge or beyond.
  flight->toValue = 60 - farthest;
  flight->duration = duration;
  flight->onStop = os::bindWeak(this, [](PXDanmakuAnimate& self, Animation&, bool) {
    self.landed();
  });
  // No key, removed when it ends: the lane is back at its resting place.
  layer().addAnimation(flight);
}

// The busy flag is cleared before the delegate is told, so the delegate can hand over the next
// message from inside the callback and have it fly.
void PXDanmakuAnimate::landed() {
  layer().removeAllAnimations();
  animating_ = false;
  if (auto delegate = delegate_.lock()) delegate->danmakuAnimateCompleted(*this);
}
