/*
 * Runs the two-tab detail card. A tab choice starts a load and swaps the visible half at once, so
 * that half shows its earlier content until the reply arrives. The reply updates the stored
 * records and then configures whichever half is selected by that time. ElfId has to be set before
 * the card is shown, since the load sends it.
 */
#include "elves/PXElfInfoAndAbilityPromptView.h"

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXElfInfoAndAbilityPromptView) {}

std::shared_ptr<PXElfInfoAndAbilityPromptView> PXElfInfoAndAbilityPromptView::initWithFrame_viewAlpha_viewBgColor(
    const os::Rect& frame, double viewAlpha, const os::gfx::Color& viewBgColor) {
  auto v = std::make_shared<PXElfInfoAndAbilityPromptView>(frame, viewAlpha, viewBgColor);
  // build calls shared_from_this, which works only once a shared_ptr owns the object, so this step
  // cannot move into the constructor.
  v->build();
  return v;
}

void PXElfInfoAndAbilityPromptView::build() {
  auto self = std::static_pointer_cast<PXElfInfoAndAbilityPromptView>(shared_from_this());
  // The card owns both halves, so their button callbacks refer back to it weakly to avoid a cycle.
  std::weak_ptr<PXElfInfoAndAbilityPromptView> weak = self;
  sectionView = PXMyElfSectionView::initWithTitles({"信息", "能力"});
  sectionView->setBackgroundColor(Color::white());
  sectionView->setFrame(makeRect(0, 0, width(), 44));
  sectionView->delegate = std::static_pointer_cast<PXMyElfSectionViewDelegate>(self);
  elfAbilityView = PXElfAbilityView::createView();
  elfAbilityView->setFrame(makeRect(0, 44, width(), height() - 44));
  elfAbilityView->confirmBtnBlock = os::bindWeak(weak, &PXElfInfoAndAbilityPromptView::upgradeElfBtnClick);
  elfInfoView = PXElfInfoView::createView();
  elfInfoView->setFrame(makeRect(0, 44, width(), height() - 44));
  elfInfoView->confirmBtnBlock = os::bindWeak(weak, &PXElfInfoAndAbilityPromptView::showOrHiddenElfBtnClick);
  addSubview(sectionView);
  addSubview(elfAbilityView);
  // Added last, so it covers the ability half, which has the same frame; this matches
  // SectionType's initial 0.
  addSubview(elfInfoView);
}

void PXElfInfoAndAbilityPromptView::showViewOnWindow() {
  PXBasePromptView::showViewOnWindow();
  sectionView->setSelectedSection(0);
}

void PXElfInfoAndAbilityPromptView::sectionSelect(std::size_t index) {
  getElfInfoAndAbility();
  // Any index other than 0 counts as abilities. The reply handler reads this value when it runs,
  // not when the request was sent, so after a quick tab change both replies fill the half now
  // selected.
  SectionType = index != 0 ? 1 : 0;
  if (index != 0) {
    elfInfoView->removeFromSuperview();
    addSubview(elfAbilityView);
  } else {
    elfAbilityView->removeFromSuperview();
    addSubview(elfInfoView);
  }
}

void PXElfInfoAndAbilityPromptView::getElfInfoAndAbility() {
  api::post(
      "live.pet",
      os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "loadUserPetInfo"}, {"userPetId", ElfId}},
      std::static_pointer_cast<PXElfInfoAndAbilityPromptView>(shared_from_this()),
      [](const std::shared_ptr<PXElfInfoAndAbilityPromptView>& self, const api::Reply& r) {
        // A failed call or a false state only shows a message; the records and both halves stay as
        // they were.
        if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
        if (!r.state) return UIViewControllerToast::showMessage(r.msg);
        // A section that is not a dictionary keeps the earlier record, so a reply with one section
        // does not erase the other.
        if (auto info = PXElfInfoAndAbilityModel::modelWithValue(r.dict.get("userPetInfo"))) self->elfInfoModel = info;
        if (auto ability = PXElfInfoAndAbilityModel::modelWithValue(r.dict.get("petRarePrivilege")))
          self->elfAbilityModel = ability;
        if (self->SectionType != 0)
          self->elfAbilityView->configElfAbilityWithAbilityModel_infoModel(self->elfAbilityModel, self->elfInfoModel);
        else self->elfInfoView->setElfInfoModel(self->elfInfoModel);
      });
}

void PXElfInfoAndAbilityPromptView::showOrHiddenElfBtnClick() {
  // Without the elf's record there is nothing to carry: the button does nothing
  // rather than send an id of 0.
  if (!elfInfoModel) return;
  // The button's title doubles as the carry state: "携带" sends isShow 1, and any other title sends
  // 0.
  bool carry = elfInfoView->confirmBtn->titleForState(ControlStateNormal).value_or("") == "携带";
  api::post("live.pet",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "showPet"}, {"isShow", carry ? 1 : 0},
                           {"userPetId", elfInfoModel->ElfId}},
            std::static_pointer_cast<PXElfInfoAndAbilityPromptView>(shared_from_this()),
            [](const std::shared_ptr<PXElfInfoAndAbilityPromptView>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              if (self->showOrHiddedElfBlock) self->showOrHiddedElfBlock();
              auto button = self->elfInfoView->confirmBtn;
              // The title flips only after a successful reply, so a refused request leaves the
              // button as it was.
              bool wasCarry = button->titleForState(ControlStateNormal).value_or("") == "携带";
              button->setTitle_forState(wasCarry ? "放回" : "携带", ControlStateNormal);
            });
}

void PXElfInfoAndAbilityPromptView::upgradeElfBtnClick() {
  auto d = delegate.lock();
  if (!d || !elfAbilityModel) return;
  // The title selects the action, and a title other than these two does nothing. Changing the
  // button's wording therefore means changing these comparisons as well.
  std::string title = elfAbilityView->confirBtn->titleForState(ControlStateNormal).value_or("");
  if (title == "可进阶") d->manualElfUpgradeWithElfId(elfAbilityModel->userPetId);
  else if (title == "可升华") d->manualElfSublimationWithElfId(elfAbilityModel->userPetId);
}
