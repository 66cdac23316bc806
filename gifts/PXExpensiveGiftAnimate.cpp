/*
 * Builds the common stage for large gift animations: a group of picture layers with a name tag on
 * top, which subclasses fill and move. A subclass stores a message, has the tag written from it,
 * runs its own animations and ends with animateFinshed(), which passes the result to the delegate.
 * The stage and the tag take no touches. Layout here covers the group's width and the tag's place;
 * the group's height and the pictures' frames are left to the subclass.
 */
#include "gifts/public/PXExpensiveGiftAnimate.h"

#include "app/base/PXCommonButton.h"
#include "app/utils/PXAppUtils.h"
#include "gifts/public/PXGiftMessage.h"
#include "os/core/Text.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/Layer.h"

OS_REGISTER(PXExpensiveGiftAnimate) {}

using os::gfx::Color;
using os::gfx::Font;
using os::gfx::TextAttributes;

PXExpensiveGiftAnimate::PXExpensiveGiftAnimate(const os::Rect& frame) : View(frame) {
  OS_ASSERT_MAIN_THREAD();
  setUserInteractionEnabled(false);
  animateView = std::make_shared<os::ui::View>();
  animatedImageView = std::make_shared<os::ui::ImageView>();
  animatedImageView2 = std::make_shared<os::ui::ImageView>();
  animatedImageView2_1 = std::make_shared<os::ui::ImageView>();
  animatedImageView3 = std::make_shared<os::ui::ImageView>();
  animatedImageView3->setAnimationDuration(0.3);
  animatedImageView4_1 = std::make_shared<os::ui::ImageView>();
  animatedImageView4_1->setAnimationDuration(1.5);
  animatedImageView4_2 = std::make_shared<os::ui::ImageView>();
  animatedImageView4_2->setAnimationDuration(1.5);

  userNameView = std::make_shared<UserButton>();
  userNameView->setImage_forState(os::gfx::Image::named("pic_zhibo_gift_dot"), os::ui::ControlStateNormal);
  userNameView->setUserInteractionEnabled(false);
  userNameView->titleLabel()->setFont(Font::systemFont(17));
  userNameView->setTitleColor_forState(PXAppUtils::colorWithHexString("#fdf2bf"), os::ui::ControlStateNormal);
  os::EdgeInsets insets = userNameView->contentEdgeInsets();
  insets.left = 6;
  insets.right = 2;
  userNameView->setContentEdgeInsets(insets);
  userNameView->layer().setShadowColor(PXAppUtils::colorWithHexString("#6d3d00"));
  userNameView->layer().setShadowOffset({0, 1});
  userNameView->layer().setShadowOpacity(1.0);
  userNameView->layer().setShadowRadius(1);

  // Back to front; the group is the stage's only child.
  animateView->addSubview(animatedImageView);
  animateView->addSubview(animatedImageView2);
  animateView->addSubview(animatedImageView2_1);
  animateView->addSubview(animatedImageView3);
  animateView->addSubview(animatedImageView4_1);
  animateView->addSubview(animatedImageView4_2);
  animateView->addSubview(userNameView);
  addSubview(animateView);
}

void PXExpensiveGiftAnimate::setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) { giftMessage_ = message; }

void PXExpensiveGiftAnimate::animateFinshed(bool finished) {
  OS_ASSERT_MAIN_THREAD();
  if (auto d = delegate()) d->giftAnimate_finshed(*this, finished);
}

// The tag is centred in the group, so the group's width has to be set first. A subclass that
// places pictures relative to either calls this before its own layout.
void PXExpensiveGiftAnimate::layoutSubviews() {
  View::layoutSubviews();
  animateView->setWidth(width());
  userNameView->setX((animateView->width() - userNameView->width()) / 2);
  userNameView->setY(0);
}

// With a limit of 8, a name of 8 characters comes back unchanged and one of 10 becomes its first 8
// followed by three dots, so the result can be longer than the limit. The limit must be at least
// 1, because the cut reads the character at maxCharacters - 1.
std::string PXExpensiveGiftAnimate::shortenedName(const std::string& name, std::size_t maxCharacters) {
  // Counted in whole characters, so a cut never splits one.
  auto characters = os::text::composedCharacters(name);
  if (characters.size() <= maxCharacters) return name;
  // The limit counts composed characters but the cut is made in UTF-16 units: an emoji of two
  // units is one character and moves the end by two.
  std::size_t end16 = characters[maxCharacters - 1].end();
  return os::text::substringUtf16(name, {0, end16}) + "...";
}

// Reads giftMessage_, so the message has to be stored first; without one the tag stays as it was.
void PXExpensiveGiftAnimate::setNameTagWithMaxCharacters(std::size_t maxCharacters) {
  if (!giftMessage_) return;
  Font font = Font::systemFont(17);
  os::gfx::AttributedString title(shortenedName(PXGiftMessage::text(giftMessage_->fromName), maxCharacters),
                                  TextAttributes::withFontAndColor(font, PXAppUtils::colorWithHexString("#fdf2bf")));
  title.appendString("\t送" + PXGiftMessage::text(giftMessage_->name),
                     TextAttributes::withFontAndColor(font, PXAppUtils::colorWithHexString("#fcb04c")));
  userNameView->setAttributedTitle_forState(title, os::ui::ControlStateNormal);
  // The new text changes the tag's width, and the centring in layoutSubviews depends on it, hence
  // the layout request that follows.
  userNameView->sizeToFit();
  setNeedsLayout();
}
