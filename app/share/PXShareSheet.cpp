/*
 * Builds and runs a panel that slides in over the bottom of the key window. Construction makes
 * only the divider and the cancel button; show() builds the channel buttons on first use, puts a
 * dimming cover and then the sheet into the window, and animates the frame upward. A channel tap
 * goes through buttonClick, which reports the button's shareType to the callback and then
 * dismisses; the cancel button and the cover go straight to sheetDismiss. A shared_ptr must own
 * the sheet before show(), since the actions are bound to a weak reference taken from it.
 */
#include "app/share/PXShareSheet.h"

#include "os/gfx/Color.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Window.h"

OS_REGISTER(ShareButton) { c.property("shareType", &ShareButton::shareType); }
OS_REGISTER(PXShareSheet) {}

namespace {

os::gfx::Color hex(const char* text) { return os::gfx::Color::fromHex(text).value_or(os::gfx::Color::clear()); }

// The picture is a base name: the pressed image is looked up under the same name with "_press"
// added, so a new row needs both images.
struct Channel {
  std::int32_t target;
  const char* title;
  const char* picture;
};

// The channels in display order. QQ and QZone are not offered here.
constexpr Channel kChannels[] = {
    {1, "微信", "btn_share_weixin"},
    {2, "朋友圈", "btn_share_pyq"},
    {4, "微博", "btn_share_weibo"},
    {32, "复制链接", "btn_share_link"},
};

}  // namespace

// ---------------------------------------------------------------------------

ShareButton::ShareButton() { setUp(); }
ShareButton::ShareButton(const os::Rect& frame) : os::ui::Button(frame) { setUp(); }

void ShareButton::setUp() {
  titleLabel()->setFont(os::gfx::Font::systemFont(12));
  titleLabel()->setTextAlignment(os::gfx::TextAlignment::Center);
  setTitleColor_forState(hex("#999999"), os::ui::ControlStateNormal);
}

void ShareButton::layoutSubviews() {
  os::ui::Button::layoutSubviews();
  // At width 54 the picture fills 0 to 54 and the title runs from 60 to 72, which is exactly
  // kButtonHeight, so these sizes have to change together.
  double w = bounds().width();
  imageView()->setFrame(os::gfx::makeRect(0, 0, w, w));
  titleLabel()->setFrame(os::gfx::makeRect(0, w + 6, w, 12));
}

// ---------------------------------------------------------------------------

PXShareSheet::PXShareSheet() { setUp(); }
PXShareSheet::PXShareSheet(const os::Rect& frame) : os::ui::View(frame) { setUp(); }

void PXShareSheet::setUp() {
  OS_ASSERT_MAIN_THREAD();
  setBackgroundColor(hex("#f0f0f0"));
  lineView = std::make_shared<os::ui::View>();
  lineView->setBackgroundColor(hex("#dbdbdb"));
  addSubview(lineView);
  cancelButton = std::make_shared<os::ui::Button>();
  cancelButton->setTitle_forState("取消", os::ui::ControlStateNormal);
  cancelButton->setTitleColor_forState(hex("#333333"), os::ui::ControlStateNormal);
  cancelButton->setTitleColor_forState(hex("#999999"), os::ui::ControlStateHighlighted);
  addSubview(cancelButton);
}

const std::vector<std::shared_ptr<ShareButton>>& PXShareSheet::subViewArray() {
  // An empty list means not built yet; later shows reuse the same buttons and add no second action
  // to them.
  if (buttons_.empty()) {
    auto self = std::static_pointer_cast<PXShareSheet>(shared_from_this());
    for (const Channel& ch : kChannels) {
      auto b = std::make_shared<ShareButton>(os::gfx::makeRect(0, 0, kButtonWidth, kButtonHeight));
      b->shareType = ch.target;
      b->setTitle_forState(ch.title, os::ui::ControlStateNormal);
      b->setImage_forState(os::gfx::Image::named(ch.picture), os::ui::ControlStateNormal);
      b->setImage_forState(os::gfx::Image::named(std::string(ch.picture) + "_press"), os::ui::ControlStateHighlighted);
      // The sheet owns the buttons and they own their actions, so a strong reference here would
      // form a cycle and keep the sheet alive.
      b->addAction_forControlEvents(
          os::bindWeak(self, [](PXShareSheet& sheet, os::ui::Control& sender, os::ui::Event*) {
            sheet.buttonClick(static_cast<ShareButton&>(sender));
          }),
          os::ui::ControlEventTouchUpInside);
      buttons_.push_back(b);
    }
  }
  return buttons_;
}

void PXShareSheet::setAccessoryView(std::shared_ptr<os::ui::View> view) {
  // Null just removes the old view. show() reads the new view's height to size the sheet, so set
  // it, with its final frame, before showing.
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void PXShareSheet::show() {
  OS_ASSERT_MAIN_THREAD();
  auto window = os::ui::Window::keyWindow();
  if (!window) return;
  // Callers may ask for more channels; the sheet has four.
  shareWayNum_ = 4;
  const auto& buttons = subViewArray();
  std::weak_ptr<PXShareSheet> weak = std::static_pointer_cast<PXShareSheet>(shared_from_this());
  // The flag keeps a second show() from adding a second dismiss action to the same button.
  if (!cancelWired_) {
    // Wired here rather than at construction: the action holds the sheet weakly,
    // which needs the sheet's shared owner.
    cancelButton->addAction_forControlEvents(
        os::bindWeak(weak, [](PXShareSheet& sheet, os::ui::Control&, os::ui::Event*) {
          sheet.sheetDismiss();
        }),
        os::ui::ControlEventTouchUpInside);
    cancelWired_ = true;
  }
  for (std::size_t i = 0; i < shareWayNum_ && i < buttons.size(); ++i) addSubview(buttons[i]);

  os::Rect wb = window->bounds();
  double height = (accessoryView_ ? accessoryView_->frame().height() : 0) + kBaseHeight;
  // Starts just below the window's bottom edge, and the animation lifts it by its own height: in a
  // window 667 high with no accessory view, y goes from 667 to 424.5.
  setFrame(os::gfx::makeRect(0, wb.height(), wb.width(), height));

  backCoverView = std::make_shared<os::ui::View>(wb);
  backCoverView->setBackgroundColor(os::gfx::Color::black());
  backCoverView->setAlpha(0.5);
  auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
  tap->addAction(os::bindWeak(weak, [](PXShareSheet& sheet, os::ui::GestureRecognizer&) {
    sheet.sheetDismiss();
  }));
  backCoverView->addGestureRecognizer(tap);
  // The cover goes in before the sheet so that it lies beneath it and takes only the taps outside
  // the sheet.
  window->addSubview(backCoverView);
  window->addSubview(selfRef());
  // Places the buttons before the animation starts, so that only the sheet's frame is animated.
  layoutIfNeeded();

  os::ui::View::animateWithDuration(kAnimationDuration, [weak, height] {
    if (auto sheet = weak.lock()) {
      os::Rect f = sheet->frame();
      f.origin.y -= height;
      sheet->setFrame(f);
    }
  });
}

void PXShareSheet::sheetDismiss() {
  OS_ASSERT_MAIN_THREAD();
  if (backCoverView) {
    backCoverView->removeFromSuperview();
    backCoverView.reset();
  }
  std::weak_ptr<PXShareSheet> weak = std::static_pointer_cast<PXShareSheet>(shared_from_this());
  double height = frame().height();
  os::ui::View::animateWithDuration(
      kAnimationDuration,
      [weak, height] {
        if (auto sheet = weak.lock()) {
          os::Rect f = sheet->frame();
          f.origin.y += height;
          sheet->setFrame(f);
        }
      },
      os::bindWeak(weak, [](PXShareSheet& sheet, bool) {
        sheet.removeFromSuperview();
      }));
}

void PXShareSheet::buttonClick(ShareButton& button) {
  if (callback) callback(button.shareType);
  sheetDismiss();
}

void PXShareSheet::layoutSubviews() {
  os::ui::View::layoutSubviews();
  double w = bounds().width();
  double h = bounds().height();
  double top = accessoryView_ ? accessoryView_->frame().maxY() : 0;
  // Three columns leave four equal gaps. At width 375 the gap is (375 - 162) * 0.25 = 53.25 and
  // the columns start at 53.25, 160.5 and 267.75; the fourth button (i = 3) wraps to column 0, 88
  // lower.
  double gap = (w - 3 * kButtonWidth) * 0.25;
  std::size_t i = 0;
  for (const auto& b : buttons_) {
    // Buttons that were made but not added take no slot, so i counts only the ones on the sheet.
    if (b->superview().get() != this) continue;
    std::size_t column = i % 3, row = i / 3;
    b->setFrame(os::gfx::makeRect(gap + column * (gap + kButtonWidth), top + row * (kButtonHeight + 16) + 16,
                                  kButtonWidth, kButtonHeight));
    ++i;
  }
  cancelButton->setFrame(os::gfx::makeRect(0, h - 44, w, 44));
  lineView->setFrame(os::gfx::makeRect(0, h - 44 - 0.5, w, 0.5));
}
