/*
 * Builds a bubble with an arrow, sizes it to its title and places it over another view until a
 * timer removes it; setTip comes first because placement uses the current size.
 */
#include "broadcast/screens/ShareTip.h"

#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/ui/Label.h"

using namespace os::ui;

OS_REGISTER(ShareTip) {}

ShareTip::ShareTip() {
  setBackgroundColor(Color::black().withAlpha(0.75));
  layer().setCornerRadius(6);
  titleLabel()->setFont(Font::systemFont(14));
  titleLabel()->setTextAlignment(TextAlignment::Center);
  setTitleColor_forState(Color::white(), ControlStateNormal);
  setUserInteractionEnabled(false);
  arrow = std::make_shared<ImageView>(os::gfx::Image::named("bg_tips_arrow_down"));
  // Without the image the arrow still gets a size, which showAboveView needs.
  if (!arrow->image()) arrow->setFrame(makeRect(0, 0, 12, 6));
  else arrow->sizeToFit();
  addSubview(arrow);
}

void ShareTip::setTip(const std::string& tip) {
  setTitle_forState(tip, ControlStateNormal);
  sizeToFit();
  auto f = frame();
  f.size.height = 32;
  f.size.width += 18;
  setFrame(f);
}

void ShareTip::showAboveView(const ViewRef& view) {
  if (!view) return;
  auto f = frame();
  f.origin.x = view->frame().minX() + view->frame().width() / 2 - f.size.width / 2;
  // With the view's top at 200 and a 6-high arrow, a 32-high bubble starts at 160 and the arrow
  // ends at 198.
  f.origin.y = view->frame().minY() - f.size.height - 2 - arrow->frame().size.height;
  setFrame(f);
  if (auto parent = view->superview()) parent->addSubview(selfRef());
  // An earlier showing's timer would otherwise hide this one too soon.
  if (timer) timer->invalidate();
  timer = os::RunLoop::main().scheduleTimer(
      kShowTime, false,
      os::bindWeak(this, [](ShareTip& self, os::Timer&) {
        self.hide();
      }),
      os::RunLoopMode::Common);
}

void ShareTip::hide() {
  if (timer) timer->invalidate();
  removeFromSuperview();
  timer.reset();
}

void ShareTip::layoutSubviews() {
  Button::layoutSubviews();
  auto b = bounds();
  titleLabel()->setFrame(b);
  auto a = arrow->frame();
  a.origin.x = (b.size.width - a.size.width) / 2;
  // The arrow hangs below the bubble's own bounds, so its height is not part of the frame.
  a.origin.y = titleLabel()->frame().maxY();
  arrow->setFrame(a);
}
