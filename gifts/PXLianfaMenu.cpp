/*
 * Builds the round buttons once, then moves those same buttons out along an arc on show and back
 * on hide. Showing stores the start frame that hiding later folds into, and sets the shared open
 * flag, which the end of the folding reads to decide whether a button still has to leave its
 * container.
 */
#include "gifts/PXLianfaMenu.h"

#include <cmath>
#include <numbers>

#include "os/gfx/Image.h"

using namespace os::ui;

PXLianfaMenu::PXLianfaMenu(std::vector<std::string> titles) {
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto item = std::make_shared<Button>(makeRect(0, 0, kItemSize, kItemSize));
    item->setTitle_forState(titles[i], ControlStateNormal);
    item->setTitleColor_forState(Color::white(), ControlStateNormal);
    item->titleLabel()->setFont(Font::systemFont(13));
    item->setBackgroundImage_forState(os::gfx::Image::named("btn_lianfa_s"), ControlStateNormal);
    item->setBackgroundColor(Color::rgb255(255, 150, 60, 0.9));
    item->layer().setCornerRadius(kItemSize / 2);
    // Tags start at 1, so the third title reports 3.
    item->setTag(static_cast<long>(i + 1));
    item->addAction_forControlEvents(
        [state = std::weak_ptr<State>(state_)](Control& sender, Event*) {
          // A button that outlives the menu finds no state here and ignores the tap.
          auto s = state.lock();
          if (s && s->onItem) s->onItem(sender.tag());
        },
        ControlEventTouchUpInside);
    items_.push_back(item);
  }
}

void PXLianfaMenu::showInView_fromFrame(const std::shared_ptr<View>& container, const os::Rect& start) {
  start_ = start;
  state_->open = true;
  os::Point centre{start.origin.x + start.size.width / 2, start.origin.y + start.size.height / 2};
  std::size_t n = items_.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto& item = items_[i];
    // Place and alpha are set outside the animation block, so the spread starts from the centre,
    // invisible.
    item->setCenter(centre);
    item->setAlpha(0);
    container->addSubview(item);
    // From straight up (90°) to straight left (180°), evenly.
    double deg = 90 + (n > 1 ? kArcSize * static_cast<double>(i) / static_cast<double>(n - 1) : 0);
    double rad = deg * std::numbers::pi / 180;
    // Screen y grows downwards, so the sine is subtracted. Three items get 90, 135 and 180
    // degrees, which puts them at (0, -88), about (-62, -62) and (-88, 0) from the centre.
    os::Point to{centre.x + kArcRadius * std::cos(rad), centre.y - kArcRadius * std::sin(rad)};
    std::weak_ptr<Button> weak = item;
    View::animateWithDuration(kDuration, [weak, to] {
      if (auto i = weak.lock()) {
        i->setCenter(to);
        i->setAlpha(1);
      }
    });
  }
}

void PXLianfaMenu::hide() {
  if (!state_->open) return;
  state_->open = false;
  os::Point centre{start_.origin.x + start_.size.width / 2, start_.origin.y + start_.size.height / 2};
  for (auto& item : items_) {
    // The item's layer keeps the animation: its blocks hold the item weakly.
    std::weak_ptr<Button> weak = item;
    View::animateWithDuration(
        kDuration,
        [weak, centre] {
          if (auto i = weak.lock()) {
            i->setCenter(centre);
            i->setAlpha(0);
          }
        },
        [weak, state = std::weak_ptr<State>(state_)](bool) {
          auto i = weak.lock();
          auto s = state.lock();
          // A menu shown again during the 0.3 s of folding has set open once more, and its buttons
          // must stay.
          if (i && s && !s->open) i->removeFromSuperview();
        });
  }
}
