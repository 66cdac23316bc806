/*
 * Builds the tile's subviews once in the constructor, refills them whenever a gift is set and
 * places them on layout. The full-size background button takes the touch and passes it to
 * giftViewTap, which flips the selection and then notifies listeners, so a listener reading
 * isGiftSelected already sees the new value. Calling setGiftSelected directly changes the look
 * without sending an event.
 */
#include "gifts/PXGiftView.h"

#include "app/utils/PXAppUtils.h"
#include "os/gfx/Image.h"
#include "os/ui/ImageLoader.h"

using namespace os::ui;

OS_REGISTER(PXGiftView) {}

PXGiftView::PXGiftView() {
  backgroundView = std::make_shared<Button>();
  // This picture is set for the selected state alone, so setGiftSelected shows it by switching the
  // button's own selected flag.
  backgroundView->setBackgroundImage_forState(os::gfx::Image::named("bg_gift_window"), ControlStateSelected);
  addSubview(backgroundView);
  lianView = std::make_shared<Button>(makeRect(0, 0, 12, 12));
  lianView->setImage_forState(os::gfx::Image::named("icon_lian_normal"), ControlStateNormal);
  lianView->setImage_forState(os::gfx::Image::named("icon_lian_hover"), ControlStateSelected);
  // The badge lies above the button; with interaction on, it would take touches meant for the
  // selection.
  lianView->setUserInteractionEnabled(false);
  lianView->setHidden(true);
  addSubview(lianView);
  iconView = std::make_shared<ImageView>(makeRect(0, 0, 60, 60));
  iconView->setContentMode(ContentMode::ScaleAspectFit);
  iconView->setUserInteractionEnabled(false);
  addSubview(iconView);
  priceLabel = std::make_shared<Label>();
  priceLabel->setTextAlignment(TextAlignment::Center);
  priceLabel->setFont(Font::systemFont(14));
  priceLabel->setTextColor(PXAppUtils::colorWithHexString("#0EAA22"));
  addSubview(priceLabel);
  nameLabel = std::make_shared<Label>();
  nameLabel->setTextAlignment(TextAlignment::Center);
  nameLabel->setFont(Font::systemFont(10));
  nameLabel->setTextColor(PXAppUtils::colorWithHexString("#666666"));
  addSubview(nameLabel);
  // The tile's own button takes the touch; the handler finds the tile through its
  // superview (the tile owns the button, so it cannot hold the tile strongly).
  backgroundView->addAction_forControlEvents(
      [](Control& sender, Event*) {
        if (auto tile = std::dynamic_pointer_cast<PXGiftView>(sender.superview())) tile->giftViewTap();
      },
      ControlEventTouchUpInside);
}

// A null gift is stored, but the views keep what they showed before.
void PXGiftView::setGift(const std::shared_ptr<PXGiftModel>& gift) {
  gift_ = gift;
  if (!gift) return;
  lianView->setHidden(!gift->isMore);
  if (!gift->giftIconText().empty()) ImageLoader::shared().setImageWithURL(iconView, gift->giftIconText());
  nameLabel->setText("+" + std::to_string(gift->exp) + "经验值");
  nameLabel->setTextColor(PXAppUtils::colorWithHexString("#666666"));
  // The red pocket test comes before the price test, so a red pocket priced 0 shows its name and
  // not the free text. It also overwrites the experience line set just above.
  if (gift->isRedPocket()) {
    // A tile that showed a priced gift before still holds a styled text, which is dropped before
    // the plain one is set.
    priceLabel->setAttributedText(std::nullopt);
    priceLabel->setText(gift->giftNameText());
    nameLabel->setText(kRedPocketLine);
  } else if (gift->price < 1) {
    priceLabel->setAttributedText(std::nullopt);
    priceLabel->setText(kFreeText);
  } else {
    // The diamond picture (lowered by 2) followed by the price.
    os::gfx::TextAttachment diamond{os::gfx::Image::named("icon_diamond_16"), makeRect(0, -2, 14, 12)};
    auto text = os::gfx::AttributedString::withAttachment(diamond);
    text.appendString(std::to_string(gift->price),
                      os::gfx::TextAttributes::withFontAndColor(Font::systemFont(14), PXAppUtils::colorWithHexString("#0EAA22")));
    os::gfx::ParagraphStyle centred;
    centred.alignment = TextAlignment::Center;
    os::gfx::TextAttributes paragraph;
    paragraph.paragraphStyle = centred;
    text.addAttributes(paragraph, {0, text.length()});
    priceLabel->setAttributedText(text);
  }
  setNeedsLayout();
}

void PXGiftView::setGiftSelected(bool selected) {
  giftSelected_ = selected;
  backgroundView->setSelected(selected);
  lianView->setSelected(selected);
}

void PXGiftView::giftViewTap() {
  setGiftSelected(!giftSelected_);
  sendActionsForControlEvents(ControlEventValueChanged);
}

void PXGiftView::layoutSubviews() {
  Control::layoutSubviews();
  double w = width();
  backgroundView->setFrame(bounds());
  // The three frames build on each other, so their order matters. The picture ends at 3 + 60 = 63,
  // the price runs from 63 to 79 and the name from 80 to 96. On a tile 80 wide the picture starts
  // at x = 10.
  iconView->setFrame(makeRect((w - 60) / 2, 3, 60, 60));
  priceLabel->setFrame(makeRect(0, iconView->bottom(), w, 16));
  nameLabel->setFrame(makeRect(0, priceLabel->bottom() + 1, w, 16));
  lianView->setFrame(makeRect(w - 3.8 - 12, 3.8, 12, 12));
}
