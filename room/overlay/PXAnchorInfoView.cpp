/*
 * Shows an anchor and the watcher count in a bar that is as wide as its content. setAnchorInfo and
 * updateWatchCount each fit their label, cap its width and call resize(), which takes the wider of
 * the two; layoutSubviews then places the parts from the widths left in them. Taps and the follow
 * button end in blocks given by the host. Both setters call wire() first, so the controls respond
 * once either has run.
 */
#include "room/overlay/PXAnchorInfoView.h"

#include <algorithm>
#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"
#include "os/ui/GestureRecognizer.h"
#include "models/PXAnchor.h"

OS_REGISTER(PXAnchorInfoView) {}

using namespace os::ui;

PXAnchorInfoView::PXAnchorInfoView(const os::Rect& frame) : View(frame) {
  backgroundView = std::make_shared<ImageView>();
  backgroundView->setImage(UIImageSlicing::slicingImageNamed("bg_zhibo_people"));
  headView = std::make_shared<ImageView>();
  levelIcon = std::make_shared<ImageView>();
  nameLabel = std::make_shared<Label>();
  nameLabel->setTextColor(Color::white());
  nameLabel->setFont(Font::systemFont(12));
  watchCountLabel = std::make_shared<Label>();
  watchCountLabel->setTextColor(Color::white());
  watchCountLabel->setFont(Font::systemFont(10));
  focusButton = std::make_shared<Button>(makeRect(0, 0, 43, 24));
  focusButton->setTitle_forState("关注", ControlStateNormal);
  focusButton->setTitleColor_forState(Color::white(), ControlStateNormal);
  focusButton->titleLabel()->setFont(Font::systemFont(14));
  focusButton->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("btn_bg_zhibo_follow_normal"),
                                           ControlStateNormal);
  focusButton->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("btn_bg_zhibo_follow_press"),
                                           ControlStateHighlighted);
  // Stays hidden until setAnchorInfo knows whether the viewer follows the anchor.
  focusButton->setHidden(true);
  for (auto& v : std::initializer_list<ViewRef>{backgroundView, headView, nameLabel, watchCountLabel, focusButton,
                                                levelIcon})
    addSubview(v);
}

// Kept out of the constructor because weakSelf and shared_from_this need a shared_ptr that already
// owns the object. The flag stops later calls from adding the handlers a second time.
void PXAnchorInfoView::wire() {
  if (wired_) return;
  wired_ = true;
  std::weak_ptr<PXAnchorInfoView> weak = weakSelf<PXAnchorInfoView>();
  focusButton->addAction_forControlEvents(
      os::bindWeak(weak, [](PXAnchorInfoView& self, Control&, Event*) {
        self.focusButtonAction();
      }),
      ControlEventTouchUpInside);
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXAnchorInfoView& self, GestureRecognizer& g) {
    self.tapAt(g.locationInView(&self));
  }), "tapAction");
  addGestureRecognizer(tap);
}

// Label and button widths are read back, not computed, so they must be set beforehand. At height
// 34 the avatar is 30 wide and ends at 32, the badge starts at 20 and the texts at 37.
void PXAnchorInfoView::layoutSubviews() {
  View::layoutSubviews();
  double h = height(), w = width();
  backgroundView->setFrame(bounds());
  headView->setFrame(makeRect(2, 2, h - 4, h - 4));
  levelIcon->setFrame(makeRect(headView->frame().maxX() - 12, h - 2 - 12, 12, 12));
  nameLabel->setFrame(makeRect(headView->frame().maxX() + 5, 4, nameLabel->width(), 14));
  watchCountLabel->setFrame(makeRect(nameLabel->x(), h - 12 - 4, watchCountLabel->width(), 12));
  focusButton->setFrame(makeRect(w - focusButton->width() - 10, (h - focusButton->height()) / 2,
                                 focusButton->width(), focusButton->height()));
}

// The 18 is made of 3 before the text beyond the bar's height, 5 between text and button, and 10
// after the button. At height 34, with a 64 wide name and a 43 wide button, the bar is 159 wide:
// the text ends at 101 and the button starts at 106.
void PXAnchorInfoView::resize() {
  double text = std::max(nameLabel->width(), watchCountLabel->width());
  setWidth(text + focusButton->width() + height() + 18);
  setNeedsLayout();
}

// A null anchor gives the placeholder avatar, level 0 and an empty name, and counts as not
// followed, so the button is shown.
void PXAnchorInfoView::setAnchorInfo(const std::shared_ptr<PXAnchor>& anchor) {
  wire();
  anchorInfo_ = anchor;
  UIImageViewPXExtension::sd_circleImage_placeholder(headView, anchor ? anchor->head.str() : std::string(),
                                                      os::gfx::Image::named("logo_default_1"));
  levelIcon->setImage(PXAppUtils::fetchLevelIco_isBigIco(anchor ? anchor->level : 0, false));
  nameLabel->setText(anchor ? anchor->name.str() : std::string());
  bool following = anchor && anchor->focus;
  focusButton->setHidden(following);
  // Hiding alone would still leave the button's width in the sum made by resize().
  focusButton->setWidth(following ? 0 : 43);
  nameLabel->sizeToFit();
  if (nameLabel->width() > 64) nameLabel->setWidth(64);
  resize();
  // The background stretches to the new width while the follow button grows back.
  double buttonWidth = focusButton->width();
  // Set to 0 after resize() has counted the full width; earlier, the bar would come out too narrow
  // for the button.
  focusButton->setWidth(0);
  std::weak_ptr<PXAnchorInfoView> weak = weakSelf<PXAnchorInfoView>();
  View::animateWithDuration(kResizeDuration, [weak, buttonWidth] {
    auto self = weak.lock();
    if (!self) return;
    self->backgroundView->setWidth(self->width());
    self->focusButton->setWidth(buttonWidth);
  });
}

// 99999 gives "99999人" and 123456 gives "12.35万人". The label is capped at 60, so a longer text
// can't push the button further out.
void PXAnchorInfoView::updateWatchCount(std::int64_t count) {
  wire();
  char buf[48];
  if (count < 100000) std::snprintf(buf, sizeof buf, "%lld人", static_cast<long long>(count));
  else std::snprintf(buf, sizeof buf, "%.2lf万人", double(count) / 10000.0);
  watchCountLabel->setText(buf);
  watchCountLabel->sizeToFit();
  if (watchCountLabel->width() > 60) watchCountLabel->setWidth(60);
  resize();
}

void PXAnchorInfoView::focusButtonAction() {
  if (focusClick_) focusClick_();
}

// The point must be in the bar's own coordinates, as the avatar's frame is; the tap handler in
// wire() converts it so.
void PXAnchorInfoView::tapAt(os::Point point) {
  if (headView->frame().contains(point) && userRevealShouldShow_) userRevealShouldShow_();
}
