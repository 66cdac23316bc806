/*
 * Draws a backpack item in one of two looks, chosen from its type. The choice and the dressing are
 * in the static dressItem, which works on views passed in, so other views can take on the same
 * look. The cell adds the name and the count on top of that and borrows its rarity colours and
 * picture loading from PXElfCell.
 */
#include "elves/PXElfBagCell.h"

#include "elves/PXElfCell.h"

using namespace os::ui;

OS_REGISTER(PXElfBagCell) {}

void PXElfBagCell::initWithFrame(const os::Rect& frame) {
  CollectionViewCell::initWithFrame(frame);
  double w = frame.width();
  headBgImage = std::make_shared<ImageView>(makeRect(0, 0, w, w));
  headImageView = std::make_shared<ImageView>(makeRect(10, 10, w - 20, w - 20));
  piecesImageView = std::make_shared<ImageView>(makeRect(w - 32, w - 32, 28, 28));
  attrBgImageView = std::make_shared<ImageView>(makeRect(2, 2, 22, 22));
  attrImage = std::make_shared<ImageView>(makeRect(4, 4, 18, 18));
  nameBgImage = std::make_shared<ImageView>(makeRect(0, w, w, 20));
  nameLabel = std::make_shared<Label>(makeRect(0, w, w, 20));
  nameLabel->setTextAlignment(TextAlignment::Center);
  countLabel = std::make_shared<Label>(makeRect(0, w + 22, w, 16));
  countLabel->setTextAlignment(TextAlignment::Center);
  // The badges stay hidden until a model shows which look applies.
  for (auto& v : {attrBgImageView, attrImage, piecesImageView}) v->setHidden(true);
  for (auto v : std::vector<ViewRef>{headBgImage, headImageView, piecesImageView, attrBgImageView, attrImage, nameBgImage,
                                      nameLabel, countLabel})
    contentView()->addSubview(v);
}

void PXElfBagCell::dressItem(const PXElfBackModel& m, ImageView* headBg, Label* name, ImageView* nameBg, ImageView* attr,
                             ImageView* attrBg, const std::shared_ptr<ImageView>& pieces,
                             const std::shared_ptr<ImageView>& head) {
  // Types 1, 3 and 4 are plain items; any other type, such as 2, gets the pieces look.
  bool itemLook = m.type == 1 || m.type == 3 || m.type == 4;
  // Set on each call, in both directions, because a reused cell may still carry the other look.
  attr->setHidden(itemLook);
  attrBg->setHidden(itemLook);
  pieces->setHidden(itemLook);
  if (itemLook) {
    // Plain items are dressed as rarity 1. The attribute icon is hidden here, so null is passed
    // and dress skips it.
    PXElfCell::dress(headBg, name, nameBg, nullptr, 1, 0);
    PXElfCell::loadPicture(head, m.ico);
    return;
  }
  // A missing elf counts as rarity 0 and attribute 0, and the empty picture address below then
  // just clears the main picture.
  std::int64_t rare = m.applyPet ? m.applyPet->rareId : 0;
  std::int64_t at = m.applyPet ? m.applyPet->attr : 0;
  PXElfCell::dress(headBg, name, nameBg, attr, rare, at);
  PXElfCell::loadPicture(head, m.applyPet ? m.applyPet->ico : std::string());
  // In this look the item's own picture moves to the corner badge, as the main picture belongs to
  // the elf.
  PXElfCell::loadPicture(pieces, m.ico);
}

void PXElfBagCell::setBackModel(const std::shared_ptr<PXElfBackModel>& m) {
  backModel = m;
  // A null model is stored but leaves the last look on screen.
  if (!m) return;
  nameLabel->setText(m->name);
  countLabel->setText("数量:" + std::to_string(m->num));
  dressItem(*m, headBgImage.get(), nameLabel.get(), nameBgImage.get(), attrImage.get(), attrBgImageView.get(),
            piecesImageView, headImageView);
}
