/*
 * Builds a panel of up to three rows and slides it in and out of the key window on a cover made
 * anew for each show. The factory constructs the panel and then wires its back control; setting a
 * model hides or shows the manage rows, packs them and fixes the height. While shown, the window
 * owns the cover and the cover owns the panel, which points back at the cover weakly. Every show
 * takes a new presentation number, which the end of a slide-out compares so that it does not
 * remove a panel shown again meanwhile.
 */
#include "room/overlay/PXUserManagerView.h"

#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/Window.h"

OS_REGISTER(ManagerViewModel) {
  c.property("isAnchor", &ManagerViewModel::isAnchor);
  c.property("userIsManager", &ManagerViewModel::userIsManager);
}

OS_REGISTER(PXUserManagerView) {}

using namespace os::ui;

namespace {

// Rows are all made at y 0 and placed later by setManagerViewModel. The hairline comes back
// through `line` so that it can be hidden when its row is on top.
std::shared_ptr<Button> makeRow(const char* title, const os::gfx::Color& color, std::shared_ptr<View>& line) {
  auto b = std::make_shared<Button>(makeRect(0, 0, PXUserManagerView::kWidth, PXUserManagerView::kRowHeight));
  b->setTitle_forState(title, ControlStateNormal);
  b->setTitleColor_forState(color, ControlStateNormal);
  b->titleLabel()->setFont(Font::systemFont(16));
  // A hairline over the row parts it from the row above.
  line = std::make_shared<View>(makeRect(0, 0, PXUserManagerView::kWidth, 0.5));
  line->setBackgroundColor(Color::rgb255(0xe5, 0xe5, 0xe5));
  line->setUserInteractionEnabled(false);
  b->addSubview(line);
  return b;
}

}  // namespace

std::shared_ptr<PXUserManagerView> PXUserManagerView::userManagerView() {
  OS_ASSERT_MAIN_THREAD();
  auto v = std::make_shared<PXUserManagerView>();
  // Wiring waits until a shared_ptr owns the panel, as the weak reference it needs cannot be had
  // in the constructor. A panel made by the constructor alone has a back control without an
  // action.
  v->wire();
  return v;
}

PXUserManagerView::PXUserManagerView() : View(makeRect(0, 0, kWidth, 3 * kRowHeight)) {
  OS_ASSERT_MAIN_THREAD();
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  layer().setCornerRadius(8);
  addAdminButton = makeRow(kAppointTitle, Color::rgb255(0x33, 0x33, 0x33), lines_[0]);
  adminListButton = makeRow(kAdminListTitle, Color::rgb255(0x33, 0x33, 0x33), lines_[1]);
  backButton = makeRow(kBackTitle, Color::rgb255(0x99, 0x99, 0x99), lines_[2]);
  addSubview(addAdminButton);
  addSubview(adminListButton);
  addSubview(backButton);
  // The height of three rows is a starting value: a null model counts as a viewer who is not the
  // anchor, so this leaves the back row alone, 44 high.
  setManagerViewModel(nullptr);
}

void PXUserManagerView::wire() {
  std::weak_ptr<PXUserManagerView> weak = weakSelf<PXUserManagerView>();
  backButton->addAction_forControlEvents(
      os::bindWeak(weak, [](PXUserManagerView& self, Control& sender, Event*) {
        self.backButtonClick(sender);
      }),
      ControlEventTouchUpInside);
}

void PXUserManagerView::setManagerViewModel(const std::shared_ptr<ManagerViewModel>& model) {
  OS_ASSERT_MAIN_THREAD();
  model_ = model;
  bool anchor = model && model->isAnchor;
  addAdminButton->setTitle_forState(model && model->userIsManager ? kRemoveTitle : kAppointTitle, ControlStateNormal);
  addAdminButton->setHidden(!anchor);
  adminListButton->setHidden(!anchor);
  // The panel is as high as the rows it shows, the back control last.
  double y = 0;
  // The order must match lines_, as both are read with the same index.
  std::shared_ptr<Button> rows[] = {addAdminButton, adminListButton, backButton};
  for (int i = 0; i < 3; ++i) {
    if (rows[i]->isHidden()) continue;
    rows[i]->setY(y);
    // The topmost visible row has nothing above it to be parted from. For the anchor the rows sit
    // at 0, 44 and 88 and the panel is 132 high; otherwise the back row sits at 0 without its
    // line.
    lines_[i]->setHidden(y == 0);
    y += kRowHeight;
  }
  setHeight(y);
}

// A touch on a row or on the panel's own surface has another view than the cover and is refused,
// so it does not dismiss. Once dismissal has begun there is no cover and every touch is refused.
bool PXUserManagerView::gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, Touch& touch) {
  auto cover = backCoverView();
  return cover && touch.view() == cover;
}

void PXUserManagerView::show() {
  OS_ASSERT_MAIN_THREAD();
  auto window = Window::keyWindow();
  if (!window) return;
  // Raised before anything moves, so a slide-out still running from an earlier dismiss no longer
  // matches when it ends.
  ++presentation_;
  if (auto old = backCoverView()) old->removeFromSuperview();
  auto cover = std::make_shared<View>(window->bounds());
  cover->setBackgroundColor(Color::clear());
  auto tap = std::make_shared<TapGestureRecognizer>();
  std::weak_ptr<PXUserManagerView> weak = weakSelf<PXUserManagerView>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXUserManagerView& self, GestureRecognizer&) {
    self.dismiss();
  }), "dismiss");
  tap->setCancelsTouchesInView(false);
  tap->setDelegate(std::static_pointer_cast<PXUserManagerView>(shared_from_this()));
  cover->addGestureRecognizer(tap);
  removeFromSuperview();
  backCoverView_ = cover;

  double windowHeight = window->bounds().height();
  setX((window->bounds().width() - width()) / 2);
  // Starts just below the window's edge. In a window of 375 by 667 the panel begins at x 52.5, y
  // 667, and its centre rises to 333.5.
  setY(windowHeight);
  window->addSubview(cover);
  cover->addSubview(selfRef());
  double centreY = windowHeight / 2;
  View::animateWithDuration(kAnimationDuration, [weak, centreY] {
    if (auto self = weak.lock()) self->setCenter({self->center().x, centreY});
  });
}

void PXUserManagerView::dismiss() {
  OS_ASSERT_MAIN_THREAD();
  auto cover = backCoverView();
  if (!cover) return;
  // Let go before the animation, so isShown is false at once and a second dismiss during the slide
  // returns early.
  backCoverView_.reset();
  std::weak_ptr<PXUserManagerView> weak = weakSelf<PXUserManagerView>();
  std::weak_ptr<View> leaving = cover;
  // If show made this 1 and another show makes it 2 during the slide, the completion compares 1
  // with 2 and leaves the panel in its new cover; the old cover is removed either way.
  std::uint64_t presentation = presentation_;
  double bottom = cover->height();
  View::animateWithDuration(
      kAnimationDuration,
      [weak, bottom] {
        if (auto self = weak.lock()) self->setY(bottom);
      },
      [weak, leaving, presentation](bool) {
        if (auto cover = leaving.lock()) cover->removeFromSuperview();
        auto self = weak.lock();
        // Shown again while sliding out: that presentation has its own cover.
        if (self && presentation == self->presentation_) self->removeFromSuperview();
      });
}

void PXUserManagerView::backButtonClick(Control&) { dismiss(); }
