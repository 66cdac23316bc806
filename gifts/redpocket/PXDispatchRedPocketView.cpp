/*
 * Builds and drives the card on which a user enters a number of diamonds and sends a red pocket.
 * initWithFrame creates the view and awakeFromNib assembles its dimmed backdrop, card, labels,
 * entry field and buttons, so the setters, which write into those parts, must come after it.
 * setModel fills the hint and the line on yesterday's top sender, while initialDispatchView puts
 * the starting amount in the entry field. Taps are passed on to a weakly held delegate; the view
 * sends nothing itself.
 */
#include "gifts/public/PXDispatchRedPocketView.h"

#include "app/utils/PXAppUtils.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"

using namespace os::ui;

OS_REGISTER(PXTextField) {}
OS_REGISTER(PXDispatchRedPocketView) {}

namespace dispatch_view {
std::shared_ptr<Label> label(double size, const os::gfx::Color& colour, TextAlignment align = TextAlignment::Center) {
  return Label::make(size, colour, align);
}
}  // namespace dispatch_view

// The frame argument is ignored, since the constructor takes the screen's bounds. awakeFromNib
// runs only after make_shared has finished because it calls shared_from_this, which needs an
// owning shared_ptr and would fail inside the constructor.
std::shared_ptr<PXDispatchRedPocketView> PXDispatchRedPocketView::initWithFrame(const os::Rect&) {
  OS_ASSERT_MAIN_THREAD();
  auto v = std::make_shared<PXDispatchRedPocketView>();
  v->awakeFromNib();
  return v;
}

PXDispatchRedPocketView::PXDispatchRedPocketView() : View(Screen::main().bounds()) {}

void PXDispatchRedPocketView::awakeFromNib() {
  View::awakeFromNib();
  using dispatch_view::label;
  const auto gold = PXAppUtils::colorWithHexString("#FFDC8C");
  maskView = std::make_shared<View>(bounds());
  maskView->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
  addSubview(maskView);

  pocketView = std::make_shared<View>(makeRect(0, 0, kCardWidth, kCardHeight));
  pocketView->setBackgroundColor(PXAppUtils::colorWithHexString("#E0483E"));
  pocketView->layer().setCornerRadius(10);
  pocketView->setClipsToBounds(true);
  addSubview(pocketView);

  auto close = std::make_shared<Button>(makeRect(kCardWidth - 40, 6, 34, 34));
  close->setTitle_forState("×", ControlStateNormal);
  close->setTitleColor_forState(gold, ControlStateNormal);
  close->titleLabel()->setFont(Font::systemFont(26));
  // The buttons belong to this view through pocketView, so their actions hold it weakly; a strong
  // pointer here would form a cycle and the view would not be freed.
  std::weak_ptr<PXDispatchRedPocketView> weak = std::static_pointer_cast<PXDispatchRedPocketView>(shared_from_this());
  close->addAction_forControlEvents(
      os::bindWeak(weak, [](PXDispatchRedPocketView& v, Control&, Event*) {
        v.closeBtnClick();
      }),
      ControlEventTouchUpInside);
  pocketView->addSubview(close);

  auto title = label(18, gold);
  title->setFrame(makeRect(0, 18, kCardWidth, 24));
  title->setText("发红包");
  pocketView->addSubview(title);

  minHiltLabel = label(13, Color::white());
  minHiltLabel->setFrame(makeRect(10, 54, kCardWidth - 20, 18));
  pocketView->addSubview(minHiltLabel);

  auto field = std::make_shared<View>(makeRect(20, 82, kCardWidth - 40, 44));
  field->setBackgroundColor(Color::white());
  field->layer().setCornerRadius(4);
  pocketView->addSubview(field);
  auto caption = label(15, PXAppUtils::colorWithHexString("#333333"), TextAlignment::Left);
  caption->setFrame(makeRect(10, 0, 70, 44));
  caption->setText("钻石数量");
  field->addSubview(caption);
  diamondTF = std::make_shared<PXTextField>(makeRect(80, 0, field->bounds().width() - 80, 44));
  diamondTF->setTextAlignment(TextAlignment::Right);
  diamondTF->setFont(Font::systemFont(15));
  diamondTF->setKeyboardType(KeyboardType::NumberPad);
  field->addSubview(diamondTF);
  auto unit = label(15, PXAppUtils::colorWithHexString("#333333"));
  unit->setFrame(makeRect(field->bounds().width() - 30, 0, 24, 44));
  unit->setText("钻");
  field->addSubview(unit);

  diamondCountLabel = label(40, gold);
  diamondCountLabel->setFont(Font::boldSystemFont(40));
  diamondCountLabel->setFrame(makeRect(0, 140, kCardWidth, 50));
  pocketView->addSubview(diamondCountLabel);

  auto top = label(12, Color::white(1, 0.8), TextAlignment::Right);
  top->setFrame(makeRect(10, 200, 90, 18));
  top->setText("昨日最高:");
  pocketView->addSubview(top);
  nameLabel = label(12, Color::white(), TextAlignment::Center);
  nameLabel->setFrame(makeRect(100, 200, 90, 18));
  pocketView->addSubview(nameLabel);
  yesterdayDiamondCountLabel = label(12, gold, TextAlignment::Left);
  yesterdayDiamondCountLabel->setFrame(makeRect(190, 200, 90, 18));
  pocketView->addSubview(yesterdayDiamondCountLabel);

  sendRedpocketBtn = std::make_shared<Button>(makeRect(30, 250, kCardWidth - 60, 46));
  sendRedpocketBtn->setBackgroundColor(gold);
  // Half of the 46-point height, which gives the button fully rounded ends.
  sendRedpocketBtn->layer().setCornerRadius(23);
  sendRedpocketBtn->setTitle_forState("塞钱进红包", ControlStateNormal);
  sendRedpocketBtn->setTitleColor_forState(PXAppUtils::colorWithHexString("#C8342A"), ControlStateNormal);
  sendRedpocketBtn->setTitleColor_forState(PXAppUtils::colorWithHexString("#B0A080"), ControlStateDisabled);
  sendRedpocketBtn->addAction_forControlEvents(
      os::bindWeak(weak, [](PXDispatchRedPocketView& v, Control&, Event*) {
        v.sendRedPocketBtnClick();
      }),
      ControlEventTouchUpInside);
  pocketView->addSubview(sendRedpocketBtn);
}

// Keeps the backdrop over the whole view and the card in the middle when the bounds change; bounds
// of 375 by 667 put the centre at (187.5, 333.5).
void PXDispatchRedPocketView::layoutSubviews() {
  View::layoutSubviews();
  maskView->setFrame(bounds());
  pocketView->setCenter({bounds().width() / 2, bounds().height() / 2});
}

// A null model is stored, but the labels keep their last text. The entry field is not touched
// here, so a refresh of the model does not overwrite what the user has typed.
void PXDispatchRedPocketView::setModel(const std::shared_ptr<PXLiveRedPocketModel>& model) {
  OS_ASSERT_MAIN_THREAD();
  model_ = model;
  if (!model) return;
  minHiltLabel->setText("根据目前的人气, 金额不少于" + std::to_string(model->minHilt) + "钻");
  nameLabel->setText(model->userName.str());
  yesterdayDiamondCountLabel->setText("(" + std::to_string(model->yesTop) + "钻石)");
}

// Writes the minimum into both the entry field and the large figure: a minHilt of 100 shows 100 in
// each, a null model 0. It neither stores the model nor updates the hint, which is setModel's
// work.
void PXDispatchRedPocketView::initialDispatchView(const std::shared_ptr<PXLiveRedPocketModel>& model) {
  std::string minimum = std::to_string(model ? model->minHilt : 0);
  diamondTF->setText(minimum);
  diamondCountLabel->setText(minimum);
}

// The amount is not passed along; the delegate gets only the event. Once the delegate is gone,
// lock returns null and the tap does nothing.
void PXDispatchRedPocketView::sendRedPocketBtnClick() {
  if (auto d = delegate.lock()) d->didClickSendRedPocketBtn();
}

void PXDispatchRedPocketView::closeBtnClick() {
  if (auto d = delegate.lock()) d->didClickCloseBtn();
}

bool PXDispatchRedPocketView::handleEscape() {
  closeBtnClick();
  return true;
}
