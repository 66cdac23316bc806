/*
 * Switches between a small corner icon and a full-size elf that fades in and out. isShow_ is the
 * state shared by all paths: it flips at the start of letElfShow or letElfBack, and the animation
 * completions check it again so that a reversed request is not finished by a stale one. The
 * delegate hears of each change before and after its fade, and of taps while the elf is shown.
 */
#include "elves/public/PXLiveRoomElfView.h"

#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/GestureRecognizer.h"

OS_REGISTER(PXLiveRoomElfView) {}

using namespace os::ui;

PXLiveRoomElfView::PXLiveRoomElfView(const os::Rect& frame) : View(frame) {
  OS_ASSERT_MAIN_THREAD();
  smallElfView = std::make_shared<ImageView>(makeRect(frame.width() - 30, frame.height() - 30, 30, 30));
  smallElfView->setImage(os::gfx::Image::named("icon_elf_small"));
  elfView = std::make_shared<ImageView>(bounds());
  elfView->setImage(os::gfx::Image::named("icon_elf_live"));
  elfView->setHidden(true);
  elfView->setAlpha(0);
  elfView->setUserInteractionEnabled(true);
  addSubview(smallElfView);
  addSubview(elfView);
}

// Called from letElfShow rather than the constructor, where shared_from_this is not yet usable;
// wired_ keeps repeated shows from stacking recognizers.
void PXLiveRoomElfView::wire() {
  if (wired_) return;
  wired_ = true;
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(this, [](PXLiveRoomElfView& self, GestureRecognizer&) {
    self.tapElf();
  }), "tapElf");
  elfView->addGestureRecognizer(tap);
}

void PXLiveRoomElfView::letElfShow() {
  if (isShow_) return;
  wire();
  isShow_ = true;
  if (auto d = delegate()) d->elfWillShow();
  smallElfView->setHidden(true);
  // The view must be unhidden before the fade, since a hidden view stays invisible whatever its
  // alpha.
  elfView->setHidden(false);
  std::weak_ptr<PXLiveRoomElfView> weak = weakSelf<PXLiveRoomElfView>();
  View::animateWithDuration(
      kShowDuration,
      os::bindWeak(weak, [](PXLiveRoomElfView& self) {
        self.elfView->setAlpha(1);
      }),
      [weak](bool) {
        auto self = weak.lock();
        // letElfBack may have run during the fade; then neither the shake nor elfDidShow follows.
        if (!self || !self->isShow_) return;
        // The shake: a quick turn one way and back.
        auto cx = self->elfView->center();
        // The centre slides 4 points right over half of kShakeDuration, and the completion puts it
        // back at the saved position. elfDidShow is sent as this starts, not after it.
        View::animateWithDuration(
            kShakeDuration / 2, [weak, cx] {
              if (auto s = weak.lock()) s->elfView->setCenter({cx.x + 4, cx.y});
            },
            [weak, cx](bool) {
              if (auto s = weak.lock()) s->elfView->setCenter(cx);
            });
        if (auto d = self->delegate()) d->elfDidShow();
      });
}

void PXLiveRoomElfView::letElfBack() {
  if (!isShow_) return;
  isShow_ = false;
  if (auto d = delegate()) d->elfWillHide();
  std::weak_ptr<PXLiveRoomElfView> weak = weakSelf<PXLiveRoomElfView>();
  View::animateWithDuration(
      kShowDuration,
      os::bindWeak(weak, [](PXLiveRoomElfView& self) {
        self.elfView->setAlpha(0);
      }),
      os::bindWeak(weak, [](const std::shared_ptr<PXLiveRoomElfView>& self, bool) {
        // If the elf was called out again during the fade, hiding it now would undo the new show,
        // so the completion stops and elfDidHide is not sent.
        if (self->isShow_) return;
        self->elfView->setHidden(true);
        self->smallElfView->setHidden(false);
        if (auto d = self->delegate()) d->elfDidHide();
      }));
}

void PXLiveRoomElfView::tapElf() {
  if (!isShow_) return;
  if (auto d = delegate()) d->elfTap();
}
