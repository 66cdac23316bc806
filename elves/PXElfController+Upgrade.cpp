// Advancing (进阶) and sublimation (升华) of a grown elf, started from the detail
// card's advance button: the conditions, the confirmation, the offer and the result.
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "elves/PXElfController.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"

using namespace os::ui;

namespace {
os::Dictionary upgradeParams(const char* action, std::int64_t userPetId) {
  return os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", action}, {"userPetId", userPetId}};
}
}  // namespace

// First step of an advance: petUpInfo fetches the costs and the condition pop-up shows them. The
// advance itself is ordered later, in UpgradeElf, once the pop-up's button has led through
// confirmUpgradeElf.
void PXElfController::manualElfUpgradeWithElfId(std::int64_t userPetId) {
  api::post("live.petup", upgradeParams("petUpInfo", userPetId),
            std::static_pointer_cast<PXElfController>(shared_from_this()),
            [](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              if (!r.state) return;
              auto m = PXMyElfInfoModel::modelWithValue(r.dict);
              if (!m) return;
              // Copied out of the reply because the button block runs after the reply handler has
              // returned. Zero leads on to the confirmation; any other value leads to the shortage
              // alert.
              std::int64_t result = r.dict.get("result").toInt();
              if (self->elfInfoAndAbilityPromptView) self->elfInfoAndAbilityPromptView->dismissViewFromWindow();
              auto v = PXBasePromptView::createView<PXUpgradeConditionView>();
              self->UpgradeConditionView = v;
              self->elfUPgradeConditionModel = m;
              v->setElfInfoModel(m);
              v->showViewOnWindow();
              // The controller keeps the pop-up in UpgradeConditionView and the pop-up keeps the
              // block, so strong captures here would form a cycle that is never freed.
              std::weak_ptr<PXElfController> weak = self;
              std::weak_ptr<PXUpgradeConditionView> weakView = v;
              v->callBackBlock = [weak, weakView, result](const PXMyElfInfoModelRef& model) {
                if (auto view = weakView.lock()) view->dismissViewFromWindow();
                auto s = weak.lock();
                if (!s || !model) return;
                if (result != 0) {
                  s->showAlert("合成失败", upgradeShortageText(*model), "取消",
                               "购买碎片", os::bindWeak(weak, [](PXElfController& s2, long index) {
                                 // Index 1 is the second button, "购买碎片"; the cancel button does
                                 // nothing beyond closing the alert.
                                 if (index == 1 && s2.sectionView) s2.sectionView->setSectionSelect(2);
                               }));
                  return;
                }
                s->confirmUpgradeElf(model);
              };
            });
}

void PXElfController::confirmUpgradeElf(const PXMyElfInfoModelRef& m) {
  if (!m) return;
  // No universal pieces would be used up, so the order goes out without asking. With needProp 1,
  // petPatchNum 20 and patchNum 0 it is sent at once; with 1, 15 and 5 the alert asks first.
  if (m->needProp >= 1 && m->petPatchNum >= 1 && m->patchNum == 0) return UpgradeElf(m);
  std::weak_ptr<PXElfController> weak = std::static_pointer_cast<PXElfController>(shared_from_this());
  showAlert("提示", configElfUpgradeConditionStr(*m).value_or(""), "取消", "确定", [weak, m](long index) {
    auto s = weak.lock();
    if (index == 1 && s) s->UpgradeElf(m);
  });
}

// Builds the text from the amounts the advance will use. Counts of 2, 15 and 5 give
// "需要2个…，15个…，5个万能碎片"; with petPatchNum 0 the middle part drops out and the text ends in "进阶".
// Other combinations yield nullopt, which the caller replaces with an empty string.
std::optional<std::string> PXElfController::configElfUpgradeConditionStr(const PXMyElfInfoModel& m) {
  if (m.needProp >= 1 && m.petPatchNum >= 1 && m.patchNum >= 1)
    return "需要" + std::to_string(m.needProp) + "个" + m.propName + "，" + std::to_string(m.petPatchNum) + "个" +
           m.pieceName + "，" + std::to_string(m.patchNum) + "个万能碎片";
  if (m.needProp >= 1 && m.patchNum >= 1 && m.petPatchNum == 0)
    return "需要" + std::to_string(m.needProp) + "个" + m.propName + "，" + std::to_string(m.patchNum) + "个万能碎片进阶";
  return std::nullopt;
}

// The figures named are the full amounts needed, not what is missing. Holding 1 of 3 items and 10
// + 5 of 20 pieces gives "…不足3，…不足20". Holding 3 of 3 items and 25 of 20 pieces still names the
// pieces, because the text would otherwise be empty.
std::string PXElfController::upgradeShortageText(const PXMyElfInfoModel& m) {
  std::string text;
  if (m.currPropNum < m.needProp) text = m.propName + "不足" + std::to_string(m.needProp);
  // Named when short even with the universal pieces, and whenever the item is not the
  // reason (the server's refusal is then about the pieces).
  if (m.currPetPatchNum + m.currPatchNum < m.totalNeedPatch || text.empty())
    text += (text.empty() ? "" : "，") + m.pieceName + "不足" + std::to_string(m.totalNeedPatch);
  return text;
}

void PXElfController::UpgradeElf(const PXMyElfInfoModelRef& m) {
  if (!m) return;
  api::post("live.petup", upgradeParams("doPetUp", m->userPetId),
            std::static_pointer_cast<PXElfController>(shared_from_this()),
            [](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              if (!r.state) return self->toast(r.msg);
              // Runs before the reply is read as a model, so the grid reloads after an accepted
              // advance even when there is no result to show.
              self->refresh();
              auto m = PXMyElfInfoModel::modelWithValue(r.dict);
              if (!m) return;
              // Tells the result pop-up which road led to it: 1 for an advance, 2 for a
              // sublimation, 0 for the privilege notice raised by refresh().
              m->elfUpgradePath = 1;
              auto v = PXBasePromptView::createView<PXElfUpgraedPromptView>();
              v->setElfInfoModel(m);
              v->confimBtnBlock = os::bindWeak(v, &PXElfUpgraedPromptView::dismissViewFromWindow);
              self->elfUpgraedPromptView = v;
              // The strong capture keeps the pop-up alive through the delay, even if
              // elfUpgraedPromptView is pointed at another one meanwhile.
              os::RunLoop::main().after(0.1, [v] { v->showViewOnWindow(); });
            });
}

void PXElfController::manualElfSublimationWithElfId(std::int64_t userPetId) {
  api::post("live.petup", upgradeParams("petAscendInfo", userPetId),
            std::static_pointer_cast<PXElfController>(shared_from_this()),
            [userPetId](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              std::weak_ptr<PXElfController> weak = self;
              // Unlike the advance, a refused state here is answered with the recharge alert, and
              // r.msg is not shown. Only a failed request ends in a toast.
              if (!r.state) {
                self->showAlert("提示", "钻石不足，请充值", "取消", "前往充值",
                                os::bindWeak(weak, [](PXElfController& s, long index) {
                                  if (index == 1 && s.openJewelHandler) s.openJewelHandler();
                                }));
                return;
              }
              auto offer = PXElfInfoAndAbilityModel::modelWithValue(r.dict);
              auto v = PXBasePromptView::createView<PXElfSublimationView>();
              v->setInfoAndAbilityModel(offer);
              std::weak_ptr<PXElfSublimationView> weakView = v;
              // The offer handed to the block is ignored; the order uses the id the offer was
              // requested with.
              v->confirmBtnClickBlock = [weak, weakView, userPetId](const std::shared_ptr<PXElfInfoAndAbilityModel>&) {
                if (auto view = weakView.lock()) view->dismissViewFromWindow();
                auto s = weak.lock();
                if (!s) return;
                // The detail card stays open under the offer until the user confirms, whereas the
                // advance closes it as soon as its conditions arrive.
                if (s->elfInfoAndAbilityPromptView) s->elfInfoAndAbilityPromptView->dismissViewFromWindow();
                s->confirmSublimationElfWithElfId(userPetId);
              };
              self->elfSublimationView = v;
              v->showViewOnWindow();
            });
}

void PXElfController::confirmSublimationElfWithElfId(std::int64_t userPetId) {
  api::post("live.petup", upgradeParams("doPetAscend", userPetId),
            std::static_pointer_cast<PXElfController>(shared_from_this()),
            [](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              if (!r.state) return;
              self->refresh();
              auto m = PXMyElfInfoModel::modelWithValue(r.dict);
              if (!m) return;
              // One reply feeds two models: the elf is read from the top level and its ability
              // from the nested "privilege" entry.
              auto ability = PXElfInfoAndAbilityModel::modelWithValue(r.dict.get("privilege"));
              m->elfUpgradePath = 2;
              auto v = PXBasePromptView::createView<PXElfUpgraedPromptView>();
              v->configElfSublimationWithModel_abilityModel(m, ability);
              // The pop-up owns this block, so binding it strongly to itself would keep it from
              // ever being freed.
              v->confimBtnBlock = os::bindWeak(v, &PXElfUpgraedPromptView::dismissViewFromWindow);
              self->elfUpgraedPromptView = v;
              v->showViewOnWindow();
            });
}
