#include "room/overlay/PXUserReveal.h"

#include "app/session/PXUserInfo.h"
#include "app/session/PXUserValue.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Window.h"

OS_REGISTER(PXUserRevealModel) {
  c.property("user", &PXUserRevealModel::user, "PXUserInfo");
  c.property("userValue", &PXUserRevealModel::userValue, "PXUserValue");
  c.property("relationBlack", &PXUserRevealModel::relationBlack);
  c.property("relationAdmin", &PXUserRevealModel::relationAdmin);
  c.property("forbid", &PXUserRevealModel::forbid);
  c.property("relation", &PXUserRevealModel::relation);
}

OS_REGISTER(PXUserReveal) {}

using namespace os::ui;

std::shared_ptr<PXUserReveal> PXUserReveal::userReveal() { return std::make_shared<PXUserReveal>(); }

PXUserReveal::PXUserReveal() : View(makeRect(0, 0, Screen::main().bounds().width(), 271)) {
  setBackgroundColor(Color::white());
  nameLabel = std::make_shared<Label>(makeRect(0, 60, width(), 20));
  nameLabel->setTextAlignment(TextAlignment::Center);
  addSubview(nameLabel);
  const char* titles[] = {"关注", "私信", "主页", "举报"};
  std::shared_ptr<Button>* slots[] = {&focusButton, &chatButton, &indexButton, &reportButton};
  double w = width() / 4;
  for (int i = 0; i < 4; ++i) {
    auto b = std::make_shared<Button>(makeRect(w * i, height() - 44, w, 44));
    b->setTitle_forState(titles[i], ControlStateNormal);
    b->setTitleColor_forState(Color::rgb255(0x33, 0x33, 0x33), ControlStateNormal);
    addSubview(b);
    *slots[i] = b;
  }
}

void PXUserReveal::setUserRevealModel(const std::shared_ptr<PXUserRevealModel>& model) {
  model_ = model;
  nameLabel->setText(model && model->user ? model->user->name.str() : std::string());
  focusButton->setTitle_forState(model && model->relation ? "已关注" : "关注", ControlStateNormal);
}

void PXUserReveal::show() {
  auto window = Window::keyWindow();
  if (!window) return;
  if (backCoverView) backCoverView->removeFromSuperview();
  backCoverView = std::make_shared<View>(window->bounds());
  auto tap = std::make_shared<TapGestureRecognizer>();
  std::weak_ptr<PXUserReveal> weak = weakSelf<PXUserReveal>();
  tap->addTarget_action(shared_from_this(), [weak](GestureRecognizer& g) {
    auto self = weak.lock();
    // Taps on the card itself keep it open.
    if (self && !self->frame().contains(g.locationInView(self->backCoverView.get()))) self->dismiss();
  }, "dismiss");
  tap->setCancelsTouchesInView(false);
  backCoverView->addGestureRecognizer(tap);
  window->addSubview(backCoverView);
  setY(window->bounds().height());
  setAlpha(0);
  backCoverView->addSubview(selfRef());
  dismissed_ = false;
  double top = window->bounds().height() - height() + 10;
  View::animateWithDuration(kAnimationDuration, [weak, top] {
    if (auto self = weak.lock()) {
      self->setY(top);
      self->setAlpha(1);
    }
  });
}

void PXUserReveal::dismiss() {
  if (dismissed_) return;
  dismissed_ = true;
  std::weak_ptr<PXUserReveal> weak = weakSelf<PXUserReveal>();
  double bottom = backCoverView ? backCoverView->height() : y() + height();
  View::animateWithDuration(
      kAnimationDuration,
      [weak, bottom] {
        if (auto self = weak.lock()) {
          self->setY(bottom);
          self->setAlpha(0);
        }
      },
      [weak](bool) {
        auto self = weak.lock();
        if (!self || !self->dismissed_) return;
        if (self->backCoverView) self->backCoverView->removeFromSuperview();
        self->removeFromSuperview();
        self->backCoverView.reset();
      });
}
