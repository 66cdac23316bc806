/*
 * Fills the accounts routes with the functions that build their screens, so that callers can open
 * a screen through its route without including its controller. Each function makes a new
 * controller, copies or moves the caller's arguments into it and returns it; showing it is left to
 * the caller. The arguments are set before the return because the screens may read them as soon as
 * their views load. The functions capture nothing, so no screen outlives its callers through them.
 */
#include "accounts/public/AccountsRoutes.h"

#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/PXLoginRegController.h"
#include "accounts/PXVenderNameSetController.h"
#include "accounts/profile/PXEditPersonalInfoController.h"
#include "accounts/profile/PXOtherHomePageController.h"
#include "accounts/relations/PXAttentionController.h"
#include "accounts/relations/PXBlackListController.h"
#include "accounts/relations/PXFollowController.h"
#include "accounts/signin/PXResetPwdController.h"
#include "app/session/PXUserInfoManager.h"

void registerAccountsRoutes() {
  using namespace accounts::routes;
  // The head model is optional: a null one is not passed on, and the page is left with its tid
  // alone.
  otherHomePage.serve([](const std::string& tid, std::shared_ptr<PXOtherHomePageHeadModel> headModel) {
    auto home = std::make_shared<PXOtherHomePageController>();
    if (headModel) home->setOtherHomePageHeadModel(std::move(headModel));
    home->tid = tid;
    return home;
  });
  // The same page as otherHomePage, with the live button hidden and a callback for the caller in
  // place of a head model.
  otherHomePageInRoom.serve([](const std::string& tid, std::function<void(bool, const std::string&)> active) {
    auto home = std::make_shared<PXOtherHomePageController>();
    home->tid = tid;
    home->setIsHiddenLiveButton(true);
    home->setActive(std::move(active));
    return home;
  });
  attention.serve([](const std::string& uid) {
    auto list = std::make_shared<PXAttentionController>();
    list->setSearchUid(uid);
    return list;
  });
  follow.serve([](const std::string& uid) {
    auto list = std::make_shared<PXFollowController>();
    list->setSearchUids(uid);
    return list;
  });
  // The editor gets its starting values field by field, along with the block stored as
  // updateUserInfoBlock. A field added to PXPersonalInfo must be copied here too, or the editor
  // will not receive it.
  editPersonalInfo.serve([](const PXPersonalInfo& info) {
    auto editor = std::make_shared<PXEditPersonalInfoController>();
    editor->userSex = info.sex;
    editor->userName = info.name;
    editor->userImage = info.image;
    editor->infoModel = info.infoModel;
    editor->userSign = info.sign;
    editor->updateUserInfoBlock = info.updated;
    return editor;
  });
  blackList.serve([] { return std::make_shared<PXBlackListController>(); });
  resetPwd.serve([] { return std::make_shared<PXResetPwdController>(); });
  loginRegister.serve([] { return std::make_shared<PXLoginRegController>(); });
  // The users must be in place before the page loads, since its viewDidLoad() builds the rows from
  // them once.
  focusManyPeople.serve([](const os::Array& recommended) {
    auto focus = std::make_shared<PXFocusManyPeopleController>();
    focus->setRecommandUserArr(recommended);
    return focus;
  });
  // The dictionary is the sign-in request itself: the page adds the name to it and sends it again,
  // so it has to arrive complete.
  venderNameSet.serve([](const os::Dictionary& info) {
    auto nameSet = std::make_shared<PXVenderNameSetController>();
    nameSet->setDictM(info);
    return nameSet;
  });

  // Reuses the attention list in its egg-giving mode. The list is searched for the signed-in
  // user's uid and not for one from the caller; with no user object the search uid is left unset.
  eggGiftAttention.serve([](const std::shared_ptr<PXMyElfInfoModel>& egg, std::function<void()> given) {
    auto list = std::make_shared<PXAttentionController>();
    list->setIsEnterFromElfController(true);
    list->setElfInfoModel(egg);
    if (auto user = PXUserInfoManager::instance()) list->setSearchUid(user->uid());
    list->setGiftElfEggSuccessBlock(std::move(given));
    return list;
  });
}
