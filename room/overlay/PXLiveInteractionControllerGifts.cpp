// The overlay's gifts.

#include "gifts/PXCarAnimate.h"
#include "gifts/PXExpensiveGiftAnimate.h"
#include "gifts/PXGiftAnimate.h"
#include "gifts/PXGiftMessage.h"
#include "gifts/PXNormalGifAnimate.h"
#include "gifts/PXlanbojiniCarAnimate.h"
#include "room/overlay/PXLiveInteractionController.h"
#include "room/overlay/PXLiveMessage.h"

#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "os/runloop/RunLoop.h"

// ---------------------------------------------------------------- gift events

namespace {

// Forwards a stage's end to the overlay, which it holds weakly.
class GiftStageDelegate : public PXExpensiveGiftAnimateDelegate {
 public:
  explicit GiftStageDelegate(std::weak_ptr<PXLiveInteractionController> overlay) : overlay_(std::move(overlay)) {}
  void giftAnimate_finshed(PXExpensiveGiftAnimate& animate, bool finished) override {
    if (auto overlay = overlay_.lock()) overlay->giftAnimate_finshed(animate, finished);
  }

 private:
  std::weak_ptr<PXLiveInteractionController> overlay_;
};

std::string giftLineText(std::int64_t count, const PXGiftMessage& event, bool trailingSpace) {
  std::string text = "赠送了" + std::to_string(count) + PXGiftMessage::text(event.unit) + PXGiftMessage::text(event.name);
  if (trailingSpace) text += " ";
  return text;
}

// Whether the event continues the run waiting at the head of a queue.
bool matchesHead(const std::deque<std::shared_ptr<PXGiftMessage>>& queue, const PXGiftMessage& event) {
  if (queue.empty()) return false;
  const PXGiftMessage& head = *queue.front();
  if (!event.fromUid.isString() || !head.fromUid.isString()) return false;
  return head.fromUid.str() == event.fromUid.str() && head.giftCode == event.giftCode;
}

}  // namespace

void PXLiveInteractionController::setUpGiftAnimates() {
  auto weak = std::weak_ptr<PXLiveInteractionController>(
      std::static_pointer_cast<PXLiveInteractionController>(shared_from_this()));
  if (!giftStageDelegate_) giftStageDelegate_ = std::make_shared<GiftStageDelegate>(weak);

  os::ui::View* tracksHost = mainView ? mainView.get() : view().get();
  double pageHeight = richView ? richView->height() : view()->height();
  double y2 = pageHeight - kGiftBannerHeight - 254;
  double y1 = y2 - kGiftBannerHeight - 28;
  if (!giftAnimate02) giftAnimate02 = std::make_shared<PXGiftAnimate>(os::Rect{{-kGiftBannerWidth, y2}, {kGiftBannerWidth, kGiftBannerHeight}});
  if (!giftAnimate01) giftAnimate01 = std::make_shared<PXGiftAnimate>(os::Rect{{-kGiftBannerWidth, y1}, {kGiftBannerWidth, kGiftBannerHeight}});
  tracksHost->addSubview(giftAnimate02);
  tracksHost->addSubview(giftAnimate01);

  os::Rect whole = view()->bounds();
  if (!normalGifAnimate) normalGifAnimate = std::make_shared<PXNormalGifAnimate>(whole);
  if (!carAnimate) carAnimate = std::make_shared<PXCarAnimate>(whole);
  if (!lanbojinicarAnimate) lanbojinicarAnimate = std::make_shared<PXlanbojiniCarAnimate>(whole);
  normalGifAnimate->setDelegate(giftStageDelegate_);
  carAnimate->setDelegate(giftStageDelegate_);
  lanbojinicarAnimate->setDelegate(giftStageDelegate_);

  if (auto old = giftLink_.lock()) old->invalidate();
  // Common modes: the banners keep moving while the chat list is dragged.
  giftLink_ = os::RunLoop::main().scheduleTimer(
      kGiftFeederInterval, true,
      [weak](os::Timer&) {
        if (auto me = weak.lock()) me->giftTimerAction();
      },
      os::RunLoopMode::Common);
}

void PXLiveInteractionController::stopGiftLink() {
  if (auto link = giftLink_.lock()) link->invalidate();
  giftLink_.reset();
}

void PXLiveInteractionController::clearGiftAnimations() {
  if (giftAnimate01) giftAnimate01->clearAnimations();
  if (giftAnimate02) giftAnimate02->clearAnimations();
  if (normalGifAnimate) normalGifAnimate->clearAnimations();
  if (carAnimate) carAnimate->clearAnimations();
  if (lanbojinicarAnimate) lanbojinicarAnimate->clearAnimations();
}

void PXLiveInteractionController::receivedGiftMessage(const std::shared_ptr<PXLiveMessage>& message) {
  if (!message) return;
  message->bodyColor = PXAppUtils::colorWithHexString(kGiftLineColor);
  auto event = PXGiftMessage::giftMessageWithBody_head_level(message->bodyText(), message->head, message->level);
  // A body that is not a JSON object is no gift: nothing shows, the counter stays.
  if (!event) return;

  std::vector<std::shared_ptr<PXGiftMessage>> banners;
  std::shared_ptr<PXGiftMessage> single, expensive;
  if (event->giftNum < 2) {
    bool banner = event->giftType == PXGiftMessage::kTypeBanner;
    message->body = giftLineText(event->giftNum, *event, !banner);
    (banner ? single : expensive) = event;
  } else {
    std::int32_t count = event->giftNum;
    if (auto background = PXGiftMessage::backgroundForQuantity(count)) event->bgColorStr = *background;
    event->giftNum = count <= 10 ? count : 0;
    banners = lianfagiftTimer(message, event, 0, count);
    message->body = giftLineText(count, *event, false);
  }
  message->url = event->icon;
  auto line = message->mutableCopy();

  auto weak = std::weak_ptr<PXLiveInteractionController>(
      std::static_pointer_cast<PXLiveInteractionController>(shared_from_this()));
  // One hand-over per event keeps the room's order on the main thread.
  auto onMain = [weak, banners = std::move(banners), single, expensive, line] {
    auto me = weak.lock();
    if (!me) return;
    if (single) me->giftAnimateWithLiveMessge(single);
    for (const auto& copy : banners) me->giftAnimateWithLiveMessge(copy);
    if (expensive) me->giftBigAnimateWithLiveMessge(expensive);
    me->bufferMessageArray.push_back(line);
  };
  if (os::RunLoop::isMainThread()) onMain();
  else os::RunLoop::main().post(std::move(onMain));
}

std::vector<std::shared_ptr<PXGiftMessage>> PXLiveInteractionController::lianfagiftTimer(
    const std::shared_ptr<PXLiveMessage>& message, const std::shared_ptr<PXGiftMessage>& event, std::int32_t,
    std::int32_t total) {
  std::vector<std::shared_ptr<PXGiftMessage>> copies;
  if (!message || !event) return copies;
  std::int64_t n = event->giftNum;
  const std::int64_t goal = total;
  // The run counts in tens while ten or more remain, then in ones: tens = (goal - n) / 10
  // steps and ones = (goal - n) % 10 steps. Past the cap, the first tens are skipped.
  if (goal > n) {
    std::int64_t tens = (goal - n) / 10, ones = (goal - n) % 10;
    if (tens + ones > kMaxComboBanners) n += (tens + ones - kMaxComboBanners) * 10;
  }
  while (n < goal) {
    n += goal - n >= 10 ? 10 : 1;
    event->giftNum = static_cast<std::int32_t>(n);
    message->bodyColor = PXAppUtils::colorWithHexString(kGiftLineColor);
    event->fromHead = message->head.isString() ? message->head : os::Value();
    event->level = message->level;
    if (!event->unit.isString()) event->unit = os::Value(PXGiftMessage::kDefaultUnit);
    message->url = event->icon;
    copies.push_back(event->mutableCopy());
  }
  return copies;
}

void PXLiveInteractionController::giftAnimateWithLiveMessge(const std::shared_ptr<PXGiftMessage>& event) {
  if (!event) return;
  auto& q1 = giftMessageArray01;
  auto& q2 = giftMessageArray02;
  std::deque<std::shared_ptr<PXGiftMessage>>* chosen;
  if (q1.empty() && q2.empty()) {
    chosen = &q1;
  } else if (!q1.empty() && !q2.empty()) {
    if (matchesHead(q2, *event)) chosen = &q2;
    else if (matchesHead(q1, *event)) chosen = &q1;
    else chosen = q2.size() < q1.size() ? &q2 : &q1;
  } else {
    auto& busy = q1.empty() ? q2 : q1;
    auto& idle = q1.empty() ? q1 : q2;
    chosen = matchesHead(busy, *event) ? &busy : &idle;
  }
  chosen->push_back(event);
}

void PXLiveInteractionController::giftTimerAction() {
  if (giftMessageArray01.empty() && giftMessageArray02.empty()) return;
  if (!giftMessageArray01.empty()) {
    auto next = giftMessageArray01.front();
    giftMessageArray01.pop_front();
    if (giftAnimate01) giftAnimate01->setGiftMessage(next);
  }
  if (!giftMessageArray02.empty()) {
    auto next = giftMessageArray02.front();
    giftMessageArray02.pop_front();
    if (giftAnimate02) giftAnimate02->setGiftMessage(next);
  }
}

void PXLiveInteractionController::giftBigAnimateWithLiveMessge(const std::shared_ptr<PXGiftMessage>& event) {
  if (!event) return;
  if (!os::RunLoop::isMainThread()) {
    auto weak = std::weak_ptr<PXLiveInteractionController>(
        std::static_pointer_cast<PXLiveInteractionController>(shared_from_this()));
    os::RunLoop::main().post([weak, event] {
      if (auto me = weak.lock()) me->giftBigAnimateWithLiveMessge(event);
    });
    return;
  }
  std::int32_t type = event->giftType;
  if (type != PXGiftMessage::kTypeGif && type != PXGiftMessage::kTypeCar && type != PXGiftMessage::kTypeSportsCar)
    return;
  bool busy = (normalGifAnimate && normalGifAnimate->isAnimating()) || (carAnimate && carAnimate->isAnimating()) ||
              (lanbojinicarAnimate && lanbojinicarAnimate->isAnimating());
  if (busy) {
    expensiveGiftArray.push_back(event);
    return;
  }
  std::shared_ptr<PXExpensiveGiftAnimate> stage;
  if (type == PXGiftMessage::kTypeCar) stage = carAnimate;
  else if (type == PXGiftMessage::kTypeGif) stage = normalGifAnimate;
  else stage = lanbojinicarAnimate;
  if (!stage) return;
  // On the page first: a stage that fails at once can take itself off again.
  (richView ? richView : view())->addSubview(stage);
  stage->setGiftMessage(event);
}

void PXLiveInteractionController::giftAnimate_finshed(PXExpensiveGiftAnimate&, bool) {
  if (expensiveGiftArray.empty()) return;
  auto event = expensiveGiftArray.front();
  bool gifFree = normalGifAnimate && !normalGifAnimate->isAnimating();
  bool carsFree = carAnimate && lanbojinicarAnimate && !carAnimate->isAnimating() && !lanbojinicarAnimate->isAnimating();
  std::shared_ptr<PXExpensiveGiftAnimate> stage;
  if (event->giftType == PXGiftMessage::kTypeGif && gifFree) stage = normalGifAnimate;
  else if (event->giftType == PXGiftMessage::kTypeCar && carsFree) stage = carAnimate;
  else if (event->giftType == PXGiftMessage::kTypeSportsCar && carsFree) stage = lanbojinicarAnimate;
  if (!stage) return;
  expensiveGiftArray.pop_front();
  (richView ? richView : view())->addSubview(stage);
  stage->setGiftMessage(event);
}
