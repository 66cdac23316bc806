/*
 * Builds the small chat card announcing a red pocket and reports taps on it. The factory creates
 * the view, has its subviews made, then fills in the shortened sender name; a tap goes through the
 * click handler to the delegate.
 */
#include "gifts/public/PXChatRedpocketView.h"

#include "app/utils/PXAppUtils.h"
#include "os/core/Text.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/GestureRecognizer.h"

using namespace os::ui;

OS_REGISTER(PXChatRedpocketView) {}

std::string PXChatRedpocketView::noticeText(const std::string& name) { return name + "发了一个红包"; }

// The limit of 6 is fixed, whatever `keep` is: with keep 3, "abcde" stays whole and "abcdef"
// becomes "abc...".
std::string PXChatRedpocketView::shortName(const std::string& name, std::size_t keep) {
  if (os::text::utf16Length(name) < 6) return name;
  return os::text::substringUtf16(name, {0, keep}) + "...";
}

std::shared_ptr<PXChatRedpocketView> PXChatRedpocketView::getPXChatRedPocketViewWithName(const std::string& name) {
  OS_ASSERT_MAIN_THREAD();
  auto v = std::make_shared<PXChatRedpocketView>();
  // Must come before the name is set, because the constructor leaves nameLabel null.
  v->awakeFromNib();
  v->setFrame(makeRect(4, 4, kWidth, kHeight));
  v->nameLabel->setText(noticeText(shortName(name, 3)));
  return v;
}

PXChatRedpocketView::PXChatRedpocketView() : View(makeRect(0, 0, kWidth, kHeight)) {}

void PXChatRedpocketView::awakeFromNib() {
  View::awakeFromNib();
  setBackgroundColor(PXAppUtils::colorWithHexString("#F2A13B"));
  layer().setCornerRadius(6);
  setClipsToBounds(true);
  iconView = std::make_shared<ImageView>(Image::named("icon_hongbao"));
  iconView->setFrame(makeRect(10, 10, 36, 50));
  addSubview(iconView);
  // 62 is the left offset of 56 plus a right margin of 6.
  nameLabel = std::make_shared<Label>(makeRect(56, 12, kWidth - 62, 22));
  nameLabel->setFont(Font::systemFont(14));
  nameLabel->setTextColor(Color::white());
  addSubview(nameLabel);
  auto hint = std::make_shared<Label>(makeRect(56, 38, kWidth - 62, 18));
  hint->setFont(Font::systemFont(12));
  hint->setTextColor(Color::white(1, 0.85));
  hint->setText("点击领取红包");
  addSubview(hint);

  auto tap = std::make_shared<TapGestureRecognizer>();
  // Bound weakly since the view holds the recognizer, which holds this action; a strong reference
  // would form a cycle.
  tap->addAction(os::bindWeak(this, [](PXChatRedpocketView& v, GestureRecognizer&) {
    v.clickImageView();
  }));
  addGestureRecognizer(tap);
  setUserInteractionEnabled(true);
}

void PXChatRedpocketView::clickImageView() {
  // Does nothing once the delegate is gone.
  if (auto d = delegate.lock()) d->didClickImageView(repocketID);
}
