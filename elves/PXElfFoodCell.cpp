/*
 * Builds the picture, mark and level line once per cell, then refills them whenever the picker
 * assigns an elf record, so a reused cell takes on the new elf's values.
 */
#include "elves/PXElfFoodCell.h"

#include "elves/PXElfCell.h"

using namespace os::ui;

OS_REGISTER(PXElfFoodCell) {}

void PXElfFoodCell::initWithFrame(const os::Rect& frame) {
  CollectionViewCell::initWithFrame(frame);
  double w = frame.width();
  // In the picker's 141-point-wide cells this gives a 121-point square, 10 in from the left, right
  // and top.
  elfImage = std::make_shared<ImageView>(makeRect(10, 10, w - 20, w - 20));
  elfImage->setBackgroundColor(Color::rgb255(240, 240, 240));
  // The carried elf's mark, the one its card in the elf list wears.
  selectElfBtn = std::make_shared<ImageView>(makeRect(w - 24, 6, 18, 18));
  selectElfBtn->setImage(os::gfx::Image::named("icon_elf_carry"));
  levelLabel = std::make_shared<Label>(makeRect(0, w, w, 20));
  levelLabel->setTextAlignment(TextAlignment::Center);
  for (auto v : std::vector<ViewRef>{elfImage, selectElfBtn, levelLabel}) contentView()->addSubview(v);
}

void PXElfFoodCell::setElfFoodModel(const PXMyElfInfoModelRef& m) {
  elfFoodModel = m;
  if (!m) return;
  PXElfCell::loadPicture(elfImage, m->ico);
  levelLabel->setText("Lv." + std::to_string(m->currLevel) + " " + m->nick);
  selectElfBtn->setHidden(!m->isShow);
}
