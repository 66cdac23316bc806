/*
 * Builds a 296 by 340 result panel once in awakeFromNib, then fills it from an elf model through
 * one of two entry points chosen by elfUpgradePath. setElfInfoModel fills paths 0 and 1 and shows
 * the single ability button, while configElfSublimationWithModel_abilityModel fills path 2 and
 * shows the row of bonus buttons. Texts and picture names come from PXElfVocabulary, pictures and
 * rarity look from PXElfCell. Both entry points write straight into the subviews, so awakeFromNib
 * has to run first, and both finish by resizing the level bar.
 */
#include "elves/PXElfUpgraedPromptView.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "elves/PXElfCell.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXElfUpgraedPromptView) {}

void PXElfUpgraedPromptView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 340));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  label1 = std::make_shared<Label>(makeRect(0, 16, 296, 22));
  label1->setTextAlignment(TextAlignment::Center);
  label2 = std::make_shared<Label>(makeRect(0, 40, 296, 18));
  label2->setTextAlignment(TextAlignment::Center);
  label2->setTextColor(Color::rgb255(153, 153, 153));
  headBgImage = std::make_shared<ImageView>(makeRect(98, 64, 100, 100));
  headImageView = std::make_shared<ImageView>(makeRect(108, 74, 80, 80));
  attrImage = std::make_shared<ImageView>(makeRect(100, 66, 18, 18));
  nameBgImage = std::make_shared<ImageView>(makeRect(98, 168, 100, 22));
  nameLabel = std::make_shared<Label>(makeRect(0, 168, 296, 22));
  nameLabel->setTextAlignment(TextAlignment::Center);
  levelLabel = std::make_shared<Label>(makeRect(0, 194, 296, 16));
  levelLabel->setTextAlignment(TextAlignment::Center);
  levelLabel->setTextColor(Color::rgb255(24, 115, 5));
  // The track width follows the screen while the panel stays 296 wide. On a 375-point screen it is
  // 95, so the bar starts at x = (296 - 95) / 2 = 100.5.
  double barW = Screen::main().bounds().width() * 0.25333333333333335;
  levelProgressBgImage = std::make_shared<ImageView>(makeRect((296 - barW) / 2, 214, barW, 5));
  levelProgressBgImage->setImage(UIImageSlicing::slicingImageNamed("bg_rate"));
  levelProgressBgImage->setBackgroundColor(Color::rgb255(230, 230, 230));
  // The fill starts at width 0 on the track's own origin; setLevelBar widens it later with the
  // same screen factor, so the two factors have to stay equal for 100 percent to cover the track.
  levelProgressImage = std::make_shared<ImageView>(makeRect((296 - barW) / 2, 214, 0, 5));
  levelProgressImage->setBackgroundColor(Color::rgb255(14, 170, 34));
  elfAbilityBtn = std::make_shared<Button>(makeRect(98, 228, 100, 36));
  // elfAbilityBtn and abilityBgView occupy the same strip at y = 228. Both start hidden, and the
  // entry point that runs reveals one and hides the other.
  elfAbilityBtn->setHidden(true);
  abilityBgView = std::make_shared<View>(makeRect(0, 228, 296, 36));
  abilityBgView->setHidden(true);
  abilityBtn1 = std::make_shared<Button>();
  abilityBtn2 = std::make_shared<Button>();
  abilityBtn3 = std::make_shared<Button>();
  for (auto& b : {abilityBtn1, abilityBtn2, abilityBtn3}) {
    b->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_skill_lv3"), ControlStateNormal);
    b->setBackgroundColor(Color::rgb255(240, 240, 240));
    abilityBgView->addSubview(b);
  }
  placeAbilityButtons();
  confirmBtn = std::make_shared<Button>(makeRect(48, 284, 200, 40));
  confirmBtn->setTitle_forState("确定", ControlStateNormal);
  confirmBtn->setBackgroundColor(Color::rgb255(14, 170, 34));
  // The button belongs to this view, so the handler holds the view weakly; a strong reference
  // would make the view keep itself alive through its own button.
  confirmBtn->addAction_forControlEvents(os::bindWeak(this,
                                                      [](PXElfUpgraedPromptView& s, Control&, Event*) {
                                                        s.confirmBtnClick();
                                                      }),
                                         ControlEventTouchUpInside);
  // Order matters where frames overlap: later subviews are drawn on top, so the head picture
  // covers its background, the attribute badge covers both, and the name covers its plate.
  for (auto v : std::vector<ViewRef>{label1, label2, headBgImage, headImageView, attrImage, nameBgImage, nameLabel,
                                      levelLabel, levelProgressBgImage, levelProgressImage, elfAbilityBtn,
                                      abilityBgView, confirmBtn})
    addSubview(v);
}

// The three bonus buttons sit in a row ending abilityBtn3Trailing from the right.
void PXElfUpgraedPromptView::placeAbilityButtons() {
  // With the default trailing distance of 20, right is 276 and the buttons start at x = 196, 108
  // and 20. The middle one then spans 108 to 188, centred in the 296-wide panel.
  double w = 80, gap = 8, right = 296 - abilityBtn3Trailing;
  abilityBtn3->setFrame(makeRect(right - w, 0, w, 36));
  abilityBtn2->setFrame(makeRect(right - 2 * w - gap, 0, w, 36));
  abilityBtn1->setFrame(makeRect(right - 3 * w - 2 * gap, 0, w, 36));
}

// Gives nullopt when the privilege is outside 1 to 5; setElfInfoModel turns that into an empty
// line, so a heading from an earlier model does not linger.
std::optional<std::string> PXElfUpgraedPromptView::label2Text(const PXMyElfInfoModel& m) {
  auto t = PXElfVocabulary::privilegeTexts(m.privilege, m.plus);
  return t ? std::optional<std::string>(t->heading) : std::nullopt;
}

std::optional<std::string> PXElfUpgraedPromptView::btnText(const PXMyElfInfoModel& m) {
  auto t = PXElfVocabulary::privilegeTexts(m.privilege, m.plus);
  return t ? std::optional<std::string>(t->ability) : std::nullopt;
}

// Despite its name this sets nothing: it looks up the background picture for the privilege and
// returns it, or null when the privilege has no entry.
os::gfx::ImageRef PXElfUpgraedPromptView::setBtnImage(const PXMyElfInfoModel& m) {
  auto t = PXElfVocabulary::privilegeTexts(m.privilege, m.plus);
  return t ? UIImageSlicing::slicingImageNamed(t->image) : nullptr;
}

// A negative rate means there is nothing to show and leaves the bar as it was. Otherwise rate is a
// percentage of the track: 40 on a 375-point screen gives 95 x 40 / 100 = 38 points.
void PXElfUpgraedPromptView::setLevelBar(const PXMyElfInfoModel& m) {
  if (m.rate < 0) return;
  // If the picture cannot be found, the green background colour set in awakeFromNib still draws
  // the fill.
  if (auto img = UIImageSlicing::slicingImageNamed("rate")) levelProgressImage->setImage(img);
  levelProgressImage->setWidth(Screen::main().bounds().width() * 0.25333333333333335 * m.rate / 100);
}

// The model is stored before the null check, so passing null clears elfInfoModel but leaves the
// panel's contents untouched. For path 2 this stores the model and updates the bar; the remaining
// texts and pictures are left to configElfSublimationWithModel_abilityModel.
void PXElfUpgraedPromptView::setElfInfoModel(const PXMyElfInfoModelRef& m) {
  elfInfoModel = m;
  if (!m) return;
  if (m->elfUpgradePath == 1 || m->elfUpgradePath == 0) {
    elfAbilityBtn->setHidden(false);
    abilityBgView->setHidden(true);
    attrImage->setImage(PXAppUtils::fetchElfAttrImageWithAttr(m->attr));
    levelLabel->setText("Lv." + std::to_string(m->currLevel));
  }
  if (m->elfUpgradePath == 1) {
    label1->setText("恭喜你获得");
    label2->setText("拥有进阶能力");
    elfAbilityBtn->setTitle_forState("精灵座驾", ControlStateNormal);
    elfAbilityBtn->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_skill_lv2"), ControlStateNormal);
    PXElfCell::loadPicture(headImageView, m->upTwoIco);
    // An advance is dressed with the fixed rarity 2 and shows the upTwo name and picture, whereas
    // path 0 uses the model's own rareId, nick and ico. The attribute slot is null because
    // attrImage already got its picture above.
    PXElfCell::dress(headBgImage.get(), nameLabel.get(), nameBgImage.get(), nullptr, 2, 0);
    nameLabel->setText(m->upTwoNick);
  } else if (m->elfUpgradePath == 0) {
    // For nick "A" at level 10 this reads "恭喜你！A达到10级".
    label1->setText("恭喜你！" + m->nick + "达到" + std::to_string(m->currLevel) + "级");
    label2->setText(label2Text(*m).value_or(""));
    elfAbilityBtn->setTitle_forState(btnText(*m).value_or(""), ControlStateNormal);
    elfAbilityBtn->setBackgroundImage_forState(setBtnImage(*m), ControlStateNormal);
    PXElfCell::loadPicture(headImageView, m->ico);
    PXElfCell::dress(headBgImage.get(), nameLabel.get(), nameBgImage.get(), nullptr, m->rareId, 0);
    nameLabel->setText(m->nick);
  }
  setLevelBar(*m);
}

void PXElfUpgraedPromptView::configElfSublimationWithModel_abilityModel(
    const PXMyElfInfoModelRef& m, const std::shared_ptr<PXElfInfoAndAbilityModel>& ability) {
  // Any other path returns before the model is stored, so a call with the wrong kind of model
  // changes nothing.
  if (!m || m->elfUpgradePath != 2) return;
  elfInfoModel = m;
  // Bonus titles vary in length with their numbers, and each button is just 80 points wide, so the
  // text shrinks to fit.
  for (auto& b : {abilityBtn1, abilityBtn2, abilityBtn3}) b->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  abilityBgView->setHidden(false);
  elfAbilityBtn->setHidden(true);
  label1->setText("恭喜你：" + m->upTwoNick + "已升华");
  label2->setText("获得专属能力");
  PXElfCell::loadPicture(headImageView, m->upTwoIco);
  PXElfCell::dress(headBgImage.get(), nameLabel.get(), nameBgImage.get(), attrImage.get(), m->rareId, m->attr);
  nameLabel->setText(m->nick);
  levelLabel->setText("Lv." + std::to_string(m->currLevel));
  // A missing ability object is treated like one without usable bonuses: texts is empty and the
  // three buttons keep their earlier titles and visibility, though the row itself is already
  // shown.
  auto texts = ability ? PXElfVocabulary::bonusTexts(ability->expIncrease, ability->profitIncrease, ability->buyIncrease)
                       : std::nullopt;
  if (texts) {
    // A lone bonus goes to the middle button, because that is the one centred in the panel under
    // the default trailing distance; using the first would leave it at the left edge.
    if (texts->size() == 1) {
      abilityBtn1->setHidden(true);
      abilityBtn2->setHidden(false);
      abilityBtn2->setTitle_forState((*texts)[0], ControlStateNormal);
      abilityBtn3->setHidden(true);
    } else {
      std::shared_ptr<Button> buttons[] = {abilityBtn1, abilityBtn2, abilityBtn3};
      for (std::size_t i = 0; i < 3; ++i) {
        // Buttons beyond the number of texts are hidden and the others shown again, which undoes
        // whatever an earlier model left. With two texts, the first two are visible and the third
        // is hidden.
        buttons[i]->setHidden(i >= texts->size());
        if (i < texts->size()) buttons[i]->setTitle_forState((*texts)[i], ControlStateNormal);
      }
      if (texts->size() == 2) {
        abilityBtn3Trailing -= kPairShift;
        // Frames are computed from abilityBtn3Trailing only inside placeAbilityButtons, so a
        // change to the field has no visible effect until it runs again.
        placeAbilityButtons();
      }
    }
  }
  setLevelBar(*m);
}

// Hands the tap to the owner's block and does nothing else, so closing the panel is up to that
// block; without a block the tap has no effect.
void PXElfUpgraedPromptView::confirmBtnClick() {
  if (confimBtnBlock) confimBtnBlock();
}
