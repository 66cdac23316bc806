/*
 * Lays out a shop card and fills it from a props model. setPropsModel writes name, price and stock
 * tag, then hands the pictures and colours to dressItem, which is static so that the purchase
 * result card can apply the same look to its own views. Because cells are reused, the code sets or
 * hides the optional parts for each new item instead of relying on their initial state.
 */
#include "elves/PXMallCell.h"

#include "app/utils/PXAppUtils.h"
#include "elves/PXElfCell.h"
#include "elves/PXElfVocabulary.h"

using namespace os::ui;

OS_REGISTER(PXMallCell) {}

void PXMallCell::initWithFrame(const os::Rect& frame) {
  CollectionViewCell::initWithFrame(frame);
  // Everything follows from the width: a square card of side w, the name strip directly below it
  // and the price 2 points under that. At w = 110 the icon is 90 by 90, inset by 10.
  double w = frame.width();
  iconLevelView = std::make_shared<ImageView>(makeRect(0, 0, w, w));
  iconView = std::make_shared<ImageView>(makeRect(10, 10, w - 20, w - 20));
  fragmentView = std::make_shared<ImageView>(makeRect(w - 34, w - 34, 28, 28));
  attBGView = std::make_shared<ImageView>(makeRect(2, 2, 22, 22));
  attrImageView = std::make_shared<ImageView>(makeRect(4, 4, 18, 18));
  numberBGView = std::make_shared<ImageView>(makeRect(w - 50, 2, 48, 16));
  stockLabel = std::make_shared<Label>(makeRect(w - 50, 2, 48, 16));
  stockLabel->setTextAlignment(TextAlignment::Center);
  nameImageView = std::make_shared<ImageView>(makeRect(0, w, w, 20));
  nameLabel = std::make_shared<Label>(makeRect(0, w, w, 20));
  nameLabel->setTextAlignment(TextAlignment::Center);
  priceLabel = std::make_shared<Label>(makeRect(0, w + 22, w, 18));
  priceLabel->setTextAlignment(TextAlignment::Center);
  // Added from back to front, so the icon lies on its card, the fragment and attribute badge on
  // the icon, and the labels on their backgrounds.
  for (auto v : std::vector<ViewRef>{iconLevelView, iconView, fragmentView, attBGView, attrImageView, numberBGView,
                                      stockLabel, nameImageView, nameLabel, priceLabel})
    contentView()->addSubview(v);
}

void PXMallCell::dressItem(const PXPropsModel& m, ImageView* card, ImageView* nameBg, Label* name, ImageView* attr,
                           ImageView* attrBg, const std::shared_ptr<ImageView>& fragment,
                           const std::shared_ptr<ImageView>& icon) {
  // An item with an attached pet is drawn as that pet: rarity, attribute and main picture come
  // from applyPet, and the item's own picture moves to the small fragment overlay.
  if (m.hasApplyPet()) {
    std::int64_t rare = m.applyPet.get("rareId").toInt();
    attr->setHidden(false);
    attrBg->setHidden(false);
    fragment->setHidden(false);
    attr->setImage(PXAppUtils::fetchElfAttrImageWithAttr(m.applyPet.get("attr").toInt()));
    std::string cardName = PXElfVocabulary::shopCardBgImageWithRare(rare);
    std::string nameBgName = PXElfVocabulary::shopNameBgImageWithRare(rare);
    // A rarity outside 1 to 3 has no picture name; setting null clears the card instead of keeping
    // the previous item's picture.
    card->setImage(cardName.empty() ? nullptr : os::gfx::Image::named(cardName));
    nameBg->setImage(nameBgName.empty() ? nullptr : os::gfx::Image::named(nameBgName));
    name->setTextColor(PXElfVocabulary::shopNameColorWithRare(rare).value_or(Color::black()));
    PXElfCell::loadPicture(icon, m.applyPet.get("ico").str());
    PXElfCell::loadPicture(fragment, m.ico);
  } else {
    // An item without a pet has no attribute or fragment, and takes the rarity 1 card, name plate
    // and colour.
    attr->setHidden(true);
    attrBg->setHidden(true);
    fragment->setHidden(true);
    card->setImage(os::gfx::Image::named("bg_card_lv1"));
    nameBg->setImage(os::gfx::Image::named("bg_name_lv1"));
    // Dereferencing without a check relies on the vocabulary having a colour for rarity 1;
    // removing that entry would break this line.
    name->setTextColor(*PXElfVocabulary::shopNameColorWithRare(1));
    PXElfCell::loadPicture(icon, m.ico);
  }
}

void PXMallCell::setPropsModel(const std::shared_ptr<PXPropsModel>& m) {
  propsModel = m;
  // A null model is stored, but the views keep showing the previous item.
  if (!m) return;
  nameLabel->setText(m->name);
  priceLabel->setText(std::to_string(m->price));
  // openStock decides whether a tag is shown at all; stock then picks the grey sold-out tag at 0
  // or below, or the remaining count above it.
  bool tag = m->openStock != 0;
  stockLabel->setHidden(!tag);
  numberBGView->setHidden(!tag);
  if (tag) {
    if (m->stock <= 0) {
      stockLabel->setText("已抢光");
      numberBGView->setImage(os::gfx::Image::named("bg_tag_number_gray"));
      numberBGView->setBackgroundColor(Color::rgb255(180, 180, 180));
    } else {
      stockLabel->setText("剩余" + std::to_string(m->stock));
      // Four digits or more get the smaller font to fit the 48-point tag: 999 is drawn at size 12,
      // 1000 at size 10.
      stockLabel->setFont(os::gfx::Font::systemFont(m->stock < 1000 ? 12 : 10));
      numberBGView->setImage(os::gfx::Image::named("bg_tag_number"));
      numberBGView->setBackgroundColor(Color::rgb255(255, 160, 40));
    }
  }
  dressItem(*m, iconLevelView.get(), nameImageView.get(), nameLabel.get(), attrImageView.get(), attBGView.get(),
            fragmentView, iconView);
}
