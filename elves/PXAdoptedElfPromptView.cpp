/*
 * Builds and fills the prompt that tells the user which elf was just obtained. awakeFromNib
 * creates the subviews with fixed frames on a 296 by 340 card, and displayAdoptedElf then writes
 * one model into them, so the views must exist before a model is shown. The confirm button closes
 * the prompt and hands over to the delegate.
 */
#include "elves/public/PXAdoptedElfPromptView.h"

#include "app/utils/PXExtensions.h"
#include "elves/PXElfCell.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXAdoptedElfPromptView) {}

void PXAdoptedElfPromptView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 340));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  label1 = std::make_shared<Label>(makeRect(0, 20, 296, 24));
  label1->setTextAlignment(TextAlignment::Center);
  headBgImage = std::make_shared<ImageView>(makeRect(88, 60, 120, 120));
  headImageView = std::make_shared<ImageView>(makeRect(98, 70, 100, 100));
  attrImage = std::make_shared<ImageView>(makeRect(90, 62, 18, 18));
  nameBgImage = std::make_shared<ImageView>(makeRect(88, 186, 120, 22));
  nameLabel = std::make_shared<Label>(makeRect(0, 186, 296, 22));
  nameLabel->setTextAlignment(TextAlignment::Center);
  levelLabel = std::make_shared<Label>(makeRect(0, 214, 296, 18));
  levelLabel->setTextAlignment(TextAlignment::Center);
  levelProgressBgImage = std::make_shared<ImageView>(makeRect(103.5, 238, 89, 5));
  levelProgressBgImage->setImage(UIImageSlicing::slicingImageNamed("bg_rate"));
  levelProgressBgImage->setBackgroundColor(Color::rgb255(230, 230, 230));
  // The fill starts with zero width on top of the 89 point track; displayAdoptedElf widens it.
  levelProgressImage = std::make_shared<ImageView>(makeRect(103.5, 238, 0, 5));
  levelProgressImage->setBackgroundColor(Color::rgb255(14, 170, 34));
  confirmBtn = std::make_shared<Button>(makeRect(48, 280, 200, 40));
  confirmBtn->setTitle_forState("确定", ControlStateNormal);
  confirmBtn->setBackgroundColor(Color::rgb255(14, 170, 34));
  // The view holds the button and the button holds this action, so a strong reference to the view
  // here would keep both alive for good.
  confirmBtn->addAction_forControlEvents(os::bindWeak(this,
                                                      [](PXAdoptedElfPromptView& s, Control&, Event*) {
                                                        s.confirmBtnClick();
                                                      }),
                                         ControlEventTouchUpInside);
  // Later subviews are drawn over earlier ones, so each background comes before the picture, name
  // or bar that lies on it.
  for (auto v : std::vector<ViewRef>{label1, headBgImage, headImageView, attrImage, nameBgImage, nameLabel, levelLabel,
                                      levelProgressBgImage, levelProgressImage, confirmBtn})
    addSubview(v);
}

// A null model changes nothing, shownModel included.
void PXAdoptedElfPromptView::displayAdoptedElf(const PXMyElfInfoModelRef& m) {
  if (!m) return;
  shownModel = m;
  label1->setText("恭喜你获得：" + m->nick);
  PXElfCell::loadPicture(headImageView, m->ico);
  PXElfCell::dress(headBgImage.get(), nameLabel.get(), nameBgImage.get(), attrImage.get(), m->rareId, m->attr);
  nameLabel->setText(m->nick);
  // A negative rate leaves the bar as it was. Otherwise the rate is a percentage of the 89 point
  // track: 0 gives no fill and 100 gives the full 89.
  if (m->rate >= 0) {
    if (auto img = UIImageSlicing::slicingImageNamed("rate")) levelProgressImage->setImage(img);
    levelProgressImage->setWidth(m->rate / 100 * 89);
  }
  // Waiting time wins over level: with at least one hour left the label shows the hours, even when
  // a rate is present. The level appears just for rates from 0 up to but not including 100; in the
  // remaining cases the label keeps its text and colour.
  if (m->remainHatchHours >= 1) {
    levelLabel->setText(PXElfVocabulary::hoursToHatchText(m->remainHatchHours));
    levelLabel->setTextColor(Color::rgb255(185, 99, 0));
  } else if (m->rate >= 0 && m->rate < 100) {
    levelLabel->setText("Lv." + std::to_string(m->currLevel));
    levelLabel->setTextColor(Color::rgb255(24, 115, 5));
  }
}

void PXAdoptedElfPromptView::confirmBtnClick() {
  dismissViewFromWindow();
  if (auto d = delegate.lock()) d->ConfirmBtnClickAndGoGuide();
}
