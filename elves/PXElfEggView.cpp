/*
 * Builds the egg pop-up in code and fills it from a model, turning its two buttons and its
 * countdown into callbacks set by the owner. awakeFromNib() creates the subviews and must run
 * before setElfModel(), which switches between two looks: an egg not yet hatching shows the hours
 * it needs, a hatching one shows a running count and a diamond price. The pop-up sends no requests
 * itself; what a button does depends on the block wired at the time of the tap.
 */
#include "elves/PXElfEggView.h"

#include "elves/PXElfCell.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXElfEggView) {}

void PXElfEggView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 254));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  headBgImage = std::make_shared<ImageView>(makeRect(98, 20, 100, 100));
  headImageView = std::make_shared<ImageView>(makeRect(108, 30, 80, 80));
  attrImage = std::make_shared<ImageView>(makeRect(100, 22, 18, 18));
  nameBgImage = std::make_shared<ImageView>(makeRect(98, 124, 100, 22));
  nameLabel = std::make_shared<Label>(makeRect(0, 124, 296, 22));
  nameLabel->setTextAlignment(TextAlignment::Center);
  timeLabel = std::make_shared<Label>(makeRect(0, 154, 296, 20));
  timeLabel->setTextAlignment(TextAlignment::Center);
  timeLabel->setTextColor(Color::rgb255(185, 99, 0));
  CountDownTimerView = std::make_shared<PXCountDownTimerView>();
  CountDownTimerView->setFrame(makeRect(102, 154, 92, 14));
  jewelIcoImageView = std::make_shared<ImageView>(makeRect(120, 176, 14, 14));
  jewelIcoImageView->setImage(os::gfx::Image::named("icon_diamond_small"));
  jewelCountLabel = std::make_shared<Label>(makeRect(138, 174, 80, 18));
  jewelIcoImageView->setHidden(true);
  jewelCountLabel->setHidden(true);
  leftBtn = std::make_shared<Button>(makeRect(0, 210, 148, 44));
  rightBtn = std::make_shared<Button>(makeRect(148, 210, 148, 44));
  for (auto& b : {leftBtn, rightBtn}) b->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
  auto line1 = std::make_shared<View>(makeRect(0, 209.5, 296, 0.5));
  auto line2 = std::make_shared<View>(makeRect(147.75, 210, 0.5, 44));
  line1->setBackgroundColor(Color::rgb255(219, 219, 219));
  line2->setBackgroundColor(Color::rgb255(219, 219, 219));
  // The buttons and the timer are owned by this view, so their handlers refer back to it weakly to
  // avoid a cycle.
  std::weak_ptr<PXElfEggView> weak = std::static_pointer_cast<PXElfEggView>(shared_from_this());
  leftBtn->addAction_forControlEvents(os::bindWeak(weak, [](PXElfEggView& s, Control&, Event*) { s.leftBtnClick(); }),
                                             ControlEventTouchUpInside);
  rightBtn->addAction_forControlEvents(os::bindWeak(weak, [](PXElfEggView& s, Control&, Event*) { s.rightBtnClick(); }),
                                              ControlEventTouchUpInside);
  // Looks up countDownToZeroBlock when the count ends, not now, so the owner can set or replace it
  // while the timer is running.
  CountDownTimerView->timeToZeroBlock = os::bindWeak(weak, [](PXElfEggView& s) {
    if (s.countDownToZeroBlock) s.countDownToZeroBlock();
  });
  // Later subviews lie on top, so each background comes before what it carries: nameBgImage before
  // nameLabel, headBgImage before headImageView.
  for (auto v : std::vector<ViewRef>{headBgImage, headImageView, attrImage, nameBgImage, nameLabel, timeLabel,
                                      CountDownTimerView, jewelIcoImageView, jewelCountLabel, line1, line2, leftBtn, rightBtn})
    addSubview(v);
}

void PXElfEggView::setElfModel(const PXMyElfInfoModelRef& m) {
  if (!m) return;
  // The kept pop-up counts for one hatching egg at a time, and its zero action
  // announces the egg it was last wired for: a different hatching egg restarts the
  // count, while a plain egg (its count hidden) neither stops a running count nor
  // starts one that would announce the hatching egg at the plain egg's time.
  bool otherEgg = ElfModel && ElfModel != m && ElfModel->ElfId != m->ElfId;
  // Eggs are told apart by ElfId because a refresh creates new model objects. Egg 7 reloaded as a
  // new object is still the same egg and its count is not stopped; going from egg 7 to hatching
  // egg 8 stops it.
  if (otherEgg && m->status == 1) CountDownTimerView->stop();
  ElfModel = m;
  CountDownTimerView->setHidden(m->status == 0);
  timeLabel->setHidden(m->status != 0);
  jewelIcoImageView->setHidden(m->status == 0);
  jewelCountLabel->setHidden(m->status == 0);
  PXElfCell::loadPicture(headImageView, m->ico);
  nameLabel->setText(m->nick);
  timeLabel->setText(PXElfVocabulary::hoursToHatchText(m->remainHatchHours));
  // Has to follow the stop() above, which would otherwise end the count just configured. A model
  // with status 0 skips this line, so its length never reaches the timer.
  if (m->status != 0) CountDownTimerView->configCountDownWithSeconds(m->remainHatchLength);
  PXElfCell::dress(headBgImage.get(), nameLabel.get(), nameBgImage.get(), attrImage.get(), m->rareId, m->attr);
  // Statuses other than 0 and 1 keep the previous titles and price text.
  if (m->status == 1) {
    jewelCountLabel->setText(std::to_string(m->needJewel));
    leftBtn->setTitle_forState("取消孵化", ControlStateNormal);
    rightBtn->setTitle_forState("立即孵化", ControlStateNormal);
  } else if (m->status == 0) {
    leftBtn->setTitle_forState("赠送", ControlStateNormal);
    rightBtn->setTitle_forState("孵化", ControlStateNormal);
  }
}

void PXElfEggView::leftBtnClick() {
  // Hands over the model last given to setElfModel(), which is null if none was set; an unwired
  // button does nothing.
  if (leftBtnCallBackBlock) leftBtnCallBackBlock(ElfModel);
}

void PXElfEggView::rightBtnClick() {
  if (rightBtnCallBackBlock) rightBtnCallBackBlock(ElfModel);
}
