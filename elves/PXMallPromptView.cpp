/*
 * Builds the pop-up's controls in code and keeps three things in step: the item, its allowance
 * record and the count. Item and allowance are set separately and may arrive in either order, so
 * the counter trusts an allowance only after matching it to the item by id. Each button tap goes
 * through a weak reference to a method here, and changes of count end in showCount, which redraws
 * quantity and cost. Buying and going over the limit are passed to the delegate; dismissing puts
 * the count back to 1 for the next opening.
 */
#include "elves/PXMallPromptView.h"

#include "os/gfx/Image.h"
#include "os/ui/ImageLoader.h"

#include "elves/PXElfCell.h"

using namespace os::ui;

OS_REGISTER(PXMallPromptView) {}

void PXMallPromptView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 300));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  iconView = std::make_shared<ImageView>(makeRect(20, 20, 80, 80));
  iconView->setBackgroundColor(Color::rgb255(240, 240, 240));
  nameLabel = std::make_shared<Label>(makeRect(110, 24, 170, 22));
  canBuyNumLabel = std::make_shared<Label>(makeRect(110, 50, 170, 18));
  canBuyNumLabel->setTextColor(Color::rgb255(185, 99, 0));
  describeLabel = std::make_shared<Label>(makeRect(110, 72, 170, 36));
  describeLabel->setNumberOfLines(0);
  minusBtn = std::make_shared<Button>(makeRect(70, 130, 40, 36));
  minusBtn->setTitle_forState("-", ControlStateNormal);
  countLabel = std::make_shared<Label>(makeRect(110, 130, 76, 36));
  countLabel->setTextAlignment(TextAlignment::Center);
  countLabel->setText("1");
  plusBtn = std::make_shared<Button>(makeRect(186, 130, 40, 36));
  plusBtn->setTitle_forState("+", ControlStateNormal);
  costLabel = std::make_shared<Label>(makeRect(0, 180, 296, 22));
  costDiamondView = std::make_shared<ImageView>(makeRect(0, 183, 16, 16));
  costDiamondView->setImage(os::gfx::Image::named("icon_diamond_16"));
  cancelBtn = std::make_shared<Button>(makeRect(0, 256, 148, 44));
  cancelBtn->setTitle_forState("取消", ControlStateNormal);
  buyBtn = std::make_shared<Button>(makeRect(148, 256, 148, 44));
  buyBtn->setTitle_forState("购买", ControlStateNormal);
  for (auto& b : {minusBtn, plusBtn, cancelBtn, buyBtn}) b->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
  // The view owns the buttons and the buttons own their actions, so a strong capture would form a
  // cycle and the pop-up would never be freed. shared_from_this also requires that a shared_ptr
  // already owns the view at this point.
  std::weak_ptr<PXMallPromptView> weak = std::static_pointer_cast<PXMallPromptView>(shared_from_this());
  auto on = [weak](void (PXMallPromptView::*fn)()) {
    return [weak, fn](Control&, Event*) { if (auto s = weak.lock()) ((*s).*fn)(); };
  };
  plusBtn->addAction_forControlEvents(on(&PXMallPromptView::plusBtnClick), ControlEventTouchUpInside);
  minusBtn->addAction_forControlEvents(on(&PXMallPromptView::minusBtnClick), ControlEventTouchUpInside);
  buyBtn->addAction_forControlEvents(on(&PXMallPromptView::BuyBtnClick), ControlEventTouchUpInside);
  cancelBtn->addAction_forControlEvents(on(&PXMallPromptView::cancelBtnClick), ControlEventTouchUpInside);
  for (auto v : std::vector<ViewRef>{iconView, nameLabel, canBuyNumLabel, describeLabel, minusBtn, countLabel, plusBtn,
                                      costDiamondView, costLabel, cancelBtn, buyBtn})
    addSubview(v);
}

std::shared_ptr<PXMallModel> PXMallPromptView::allowance() const {
  if (!mallModel || !propsModel || mallModel->propId != propsModel->ElfId) return nullptr;
  return mallModel;
}

// Must run after any change of count or item, since the cost is price times count. The row is
// measured anew because its width follows the digits: a cost 40 wide in a 296 wide pop-up gives
// left = (296 - 60) / 2 = 118, so the diamond sits at 118 and the text at 138.
void PXMallPromptView::showCount() {
  countLabel->setText(std::to_string(count));
  costLabel->setText(std::to_string(propsModel ? propsModel->price * count : 0));
  // The diamond and the cost, side by side, centred in the pop-up.
  double w = costLabel->intrinsicContentSize().width, left = (frame().width() - (16 + 4 + w)) / 2;
  costDiamondView->setFrame(makeRect(left, 183, 16, 16));
  costLabel->setFrame(makeRect(left + 20, 180, w + 2, 22));
}

void PXMallPromptView::setPropsModel(const std::shared_ptr<PXPropsModel>& m) {
  // Stored before allowance() is asked below, which compares the record with this new item. A null
  // item is stored too, but the labels keep their old content.
  propsModel = m;
  if (!m) return;
  os::ui::ImageLoader::shared().setImageWithURL(iconView, m->ico, os::gfx::Image::named("logo_default_1"));
  nameLabel->setText(m->name);
  describeLabel->setText(m->remark);
  canBuyNumLabel->setHidden(m->openUserStock == 0);
  // The allowance text of another item is not this one's.
  if (!allowance()) canBuyNumLabel->setText("");
  showCount();
}

// Does not touch the count: if it already exceeds the new allowance, the next plus tap brings it
// down.
void PXMallPromptView::setMallModel(const std::shared_ptr<PXMallModel>& m) {
  mallModel = m;
  if (m) canBuyNumLabel->setText("今日可购买" + std::to_string(m->canBuyNum) + "个");
}

void PXMallPromptView::plusBtnClick() {
  count += 1;
  auto limit = allowance();
  // The limit holds only for an item with a non-zero openUserStock and a matching allowance;
  // otherwise the count rises freely. With canBuyNum 3, a tap at 3 gives 4, tells the delegate and
  // falls back to 3.
  if (propsModel && propsModel->openUserStock != 0 && limit && count > limit->canBuyNum) {
    if (auto d = delegate.lock()) d->plusBtnDidClickWithModel(limit);
    count = limit->canBuyNum;
  }
  showCount();
}

void PXMallPromptView::minusBtnClick() {
  count -= 1;
  if (count <= 0) {
    auto limit = allowance();
    // The floor is 1 while a matching allowance is non-zero, so a tap at 1 goes to 0 and back to
    // 1. With an allowance of 0, or no matching record, the floor is 0.
    count = limit && limit->canBuyNum != 0 ? 1 : 0;
  }
  showCount();
}

void PXMallPromptView::BuyBtnClick() {
  if (auto d = delegate.lock()) d->buyBtnDidClickWithModel(propsModel);
}

void PXMallPromptView::cancelBtnClick() { dismissViewFromWindow(); }

void PXMallPromptView::dismissViewFromWindow() {
  PXBasePromptView::dismissViewFromWindow();
  // The item and allowance stay in place. The cost is not redrawn here; the next setPropsModel
  // does that through showCount, using this count of 1.
  count = 1;
  countLabel->setText("1");
}
