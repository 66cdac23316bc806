/*
 * Lays out five ability tiles with a level strip on each and fills them from two models. One model
 * says which abilities are owned and at which levels they open, the other gives the rarity and the
 * advance state. Filling goes from general to specific: rarity decides how many exclusive tiles
 * show, then owned bonuses may override that. Taps on the button at the bottom go to the owner's
 * block.
 */
#include "elves/PXElfAbilityView.h"

#include "app/utils/PXExtensions.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXElfAbilityView) {}

std::shared_ptr<PXElfAbilityView> PXElfAbilityView::createView() {
  auto v = std::make_shared<PXElfAbilityView>();
  // Constructing the view does not build its subviews, so this call is needed; without it the
  // tiles and the button would be null when the card is filled.
  v->awakeFromNib();
  return v;
}

void PXElfAbilityView::awakeFromNib() {
  View::awakeFromNib();
  setFrame(makeRect(0, 44, 296, 326));
  setBackgroundColor(Color::white());
  static const char* const kTitles[] = {"自定义标语", "精灵座驾", "专属能力", "专属能力", "专属能力"};
  for (int i = 0; i < 5; ++i) {
    // Three tiles to a row, 88 points apart, with rows 96 points apart. Tile i = 4 is in column 1
    // of row 1: x = 18 + 88 = 106, y = 20 + 96 = 116.
    double x = 18 + (i % 3) * 88, y = 20 + (i / 3) * 96;
    abilityBtn[i] = std::make_shared<Button>(makeRect(x, y, 84, 84));
    abilityBtn[i]->setTitle_forState(kTitles[i], ControlStateNormal);
    abilityBtn[i]->setTitleColor_forState(Color::rgb255(102, 102, 102), ControlStateNormal);
    // The title keeps off the tile's edges.
    abilityBtn[i]->titleLabel()->setFont(os::gfx::Font::systemFont(14));
    abilityBtn[i]->setContentEdgeInsets({0, 6, 0, 6});
    abilityBtn[i]->setBackgroundColor(Color::rgb255(240, 240, 240));
    // The strip covers the bottom 24 points of the 84-point tile. It is a sibling of the tile, not
    // a child, so the two have to be hidden separately.
    abilityLevelBgView[i] = std::make_shared<View>(makeRect(x, y + 60, 84, 24));
    abilityLevelBgView[i]->setBackgroundColor(Color::rgb255(0, 0, 0, 0.5));
    abilityLabel[i] = std::make_shared<Label>(makeRect(0, 0, 84, 24));
    abilityLabel[i]->setTextAlignment(TextAlignment::Center);
    abilityLabel[i]->setTextColor(Color::white());
    abilityLevelBgView[i]->addSubview(abilityLabel[i]);
    addSubview(abilityBtn[i]);
    addSubview(abilityLevelBgView[i]);
  }
  // The exclusive slots appear with the elf's rarity.
  for (int i = 2; i < 5; ++i) {
    // Hidden until configElfAbilityWithAbilityModel_infoModel knows better; the first two tiles
    // show from the start.
    abilityBtn[i]->setHidden(true);
    abilityLevelBgView[i]->setHidden(true);
  }
  confirBtn = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(48, 262, 200, 44));
  confirBtn->addAction_forControlEvents(os::bindWeak(this,
                                                     [](PXElfAbilityView& s, Control&, Event*) {
                                                       s.confirmBtnClick();
                                                     }),
                                        ControlEventTouchUpInside);
  addSubview(confirBtn);
}

void PXElfAbilityView::configElfAbilityWithAbilityModel_infoModel(
    const std::shared_ptr<PXElfInfoAndAbilityModel>& ability, const std::shared_ptr<PXElfInfoAndAbilityModel>& info) {
  // Both models are needed; if either is missing the card stays as it was.
  if (!ability || !info) return;
  // 1. Rarity: how many exclusive slots the elf has.
  int shown = info->rareId >= 1 && info->rareId <= 3 ? static_cast<int>(info->rareId) : -1;
  // A rarity outside 1 to 3 gives -1 and leaves the exclusive tiles as they are.
  if (shown > 0)
    for (int i = 2; i < 5; ++i) {
      // The first exclusive tile has index 2, so i - 2 counts from zero. Rarity 2 shows tiles 2
      // and 3 and hides tile 4.
      abilityBtn[i]->setHidden(i - 2 >= shown);
      abilityLevelBgView[i]->setHidden(i - 2 >= shown);
    }
  // 2. The slogan and mount abilities once owned.
  // An owned ability's tile is coloured: its title is white on it (grey would not read).
  auto owned = [](Button& tile, const char* picture) {
    tile.setBackgroundImage_forState(UIImageSlicing::slicingImageNamed(picture), ControlStateNormal);
    tile.setTitleColor_forState(Color::white(), ControlStateNormal);
  };
  if (ability->hasSlogan) {
    // An owned ability no longer needs the strip with its opening level.
    abilityLevelBgView[0]->setHidden(true);
    owned(*abilityBtn[0], "bg_skill_lv1");
  }
  if (ability->hasMount) {
    abilityLevelBgView[1]->setHidden(true);
    owned(*abilityBtn[1], "bg_skill_lv2");
  }
  // 3. Bonus texts shrink to the button.
  for (int i = 2; i < 5; ++i) abilityBtn[i]->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  // 4. The exclusive bonuses owned.
  if (auto texts = PXElfVocabulary::bonusTexts(ability->expIncrease, ability->profitIncrease, ability->buyIncrease)) {
    // When there are bonus texts they replace the outcome of the rarity step: two texts fill tiles
    // 2 and 3 and hide tile 4, even at rarity 3. When there are none this block is skipped and the
    // rarity step stands.
    for (int i = 2; i < 5; ++i) {
      abilityLevelBgView[i]->setHidden(true);
      std::size_t k = static_cast<std::size_t>(i - 2);
      if (k < texts->size()) {
        abilityBtn[i]->setHidden(false);
        abilityBtn[i]->setTitle_forState((*texts)[k], ControlStateNormal);
        owned(*abilityBtn[i], "bg_skill_lv3");
      } else {
        abilityBtn[i]->setHidden(true);
      }
    }
  }
  // 5. The advance button.
  if (auto b = PXElfVocabulary::advanceButton(info->canUp, ability->upLevel, ability->ascendLevel)) {
    // Without a button description both title and enabled state keep their previous values.
    confirBtn->setTitle_forState(b->title, ControlStateNormal);
    confirBtn->setEnabled(b->enabled);
  }
  // 6. The levels the locked abilities open at.
  const std::int64_t levels[] = {ability->diySloganLevel, ability->upLevel, ability->expIncreaseLevel,
                                 ability->profitIncreaseLevel, ability->buyIncreaseLevel};
  // Written for all five tiles, whether or not their strip is showing.
  for (int i = 0; i < 5; ++i) abilityLabel[i]->setText("Lv." + std::to_string(levels[i]));
}

void PXElfAbilityView::confirmBtnClick() {
  // The block is optional; the view itself does nothing further on a tap.
  if (confirmBtnBlock) confirmBtnBlock();
}
