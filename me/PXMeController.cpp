/*
 * Runs the signed-in user's own page: a stretching header with pictures and counters above a table
 * of rows that open other screens. Stored user data fills the header first, then a "user.info"
 * reply replaces it in both the header model and PXUserInfoManager, from which the rows are built.
 * The rows are cached, so code that changes a balance calls updateOperationArray to have it shown.
 * Some opened screens report back through weakly held callbacks that update the stored user, the
 * header or the rows. A new head picture goes from action sheet to picker to upload, and is shown
 * once the upload succeeds.
 */
#include "me/PXMeController.h"

#include <algorithm>

#include "app/session/PXAppState.h"
#include "elves/public/PXElfNotifications.h"
#include "app/base/PXBaseCell.h"
#include "app/net/Api.h"
#include "app/net/PXUploadFileManager.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "me/PXMyJewelController.h"
#include "me/PXSettingController.h"
#include "me/wallet/PXMyCashController.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "os/runloop/Bind.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationController.h"
#include "accounts/public/AccountsRoutes.h"
#include "elves/public/ElvesRoutes.h"
#include "gifts/public/GiftsRoutes.h"
#include "me/public/MeRoutes.h"

using namespace os::ui;

// Makes the reload callable by name with no arguments. The call returns an empty value at once,
// since the reply arrives later through the handler inside getPersonalInfo.
OS_REGISTER(PXMeController) {
  c.method("getPersonalInfo", 0, [](PXMeController& s, const os::Args&) {
    s.getPersonalInfo();
    return os::Value();
  });
}

namespace {

// Turns a loosely typed server field into display text. A missing or null field gives an empty
// string, so callers need only test for empty; a value that is not a string, such as a number,
// goes through its description.
std::string meText(const os::Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}

os::gfx::AttributedString plainRowText(const std::string& text) { return os::gfx::AttributedString(text); }

}  // namespace

// The state code is tested before the name, so 11 and 12 give their fixed texts even if a nickname
// is stored. State 0 with a nickname gives that nickname; state 0 without one, or a code not
// listed here, gives a single space rather than an empty string.
std::string PXMeController::elfDetailText(std::int64_t result, const std::string& petNick) {
  if (result == 11) return "未携带";
  if (result == 12) return "未获得";
  if (result == 0 && !petNick.empty()) return petNick;
  return " ";
}

// Created on first request and then kept, so the header, the reload and the reward row work on one
// and the same model. Callers change its fields in place and need no null check.
std::shared_ptr<PXOtherHomePageHeadModel> PXMeController::otherHomePageHeadModel() {
  if (!headModel_) headModel_ = std::make_shared<PXOtherHomePageHeadModel>();
  return headModel_;
}

// ---------------------------------------------------------------------------------
// Rows

const std::vector<std::vector<std::shared_ptr<PXSimpleModel>>>& PXMeController::operationArray() {
  // The returned reference points at the cached member, and updateOperationArray empties that
  // member. A caller must not go on using the reference after something that may rebuild the rows.
  if (rowsBuilt_) return operationArray_;
  rowsBuilt_ = true;
  operationArray_.clear();
  auto user = PXUserInfoManager::instance();
  auto app = PXAppState::shared();
  bool hide = app && app->isiOSHide;
  // The rows are owned by this controller, so their blocks hold it weakly. A strong pointer here
  // would form a cycle, and the controller would never be freed.
  std::weak_ptr<PXMeController> weak = weakSelf<PXMeController>();
  // Makes one row whose tap runs `open` on the controller if it still exists. The block copies
  // `weak` and `open`, because it outlives this method; the detail text starts unset and is filled
  // in by the caller.
  auto row = [&](const std::string& title, std::function<void(PXMeController&)> open) {
    auto m = PXSimpleModel::simpleModelWithTitle_detailText(title, std::nullopt);
    m->simpleblock = [weak, open](const os::ObjectRef&, const std::shared_ptr<PXSimpleModel>&) {
      if (auto self = weak.lock()) open(*self);
    };
    return m;
  };
  // With no stored user or account the numbers fall back to 0, so the table can be built before
  // the first reply. It then shows those zeros until updateOperationArray discards the rows.
  std::int64_t score = user && user->userAccount ? user->userAccount->score : 0;
  std::int64_t jewel = user && user->userAccount ? user->userAccount->jewel : 0;
  std::int64_t level = user && user->userInfo ? user->userInfo->level : 0;

  std::vector<std::shared_ptr<PXSimpleModel>> wallet;
  // The hide flag drops the income row here and the reward row further down. The first section
  // thus has five rows normally and three when the flag is set, so code must not rely on fixed row
  // numbers.
  if (!hide) {
    auto income = row("我的收益", [](PXMeController& self) {
      auto cash = std::make_shared<PXMyCashController>();
      std::weak_ptr<PXMeController> me = self.weakSelf<PXMeController>();
      cash->setUpdateCashCount([me](std::int64_t remain) {
        auto s = me.lock();
        auto u = PXUserInfoManager::instance();
        // The new balance goes into the stored account before the rows are rebuilt, because the
        // rebuild reads it from there. It is written even when this controller is gone, so a
        // controller made later starts from the new figure.
        if (u && u->userAccount) u->userAccount->score = remain;
        if (s) s->updateOperationArray();
      });
      self.push(cash);
    });
    income->detailText = plainRowText(std::to_string(score) + "Kernix");
    wallet.push_back(income);
  }

  auto diamonds = row("我的钻石(充值)", [](PXMeController& self) {
    auto screen = std::make_shared<PXMyJewelController>();
    std::weak_ptr<PXMeController> me = self.weakSelf<PXMeController>();
    // Works like the income callback, but for the diamond balance: the purchase screen calls it
    // with its total whenever it is about to disappear, and the row then picks the figure up from
    // the stored account.
    screen->updateJewelCount = [me](std::int64_t balance) {
      auto u = PXUserInfoManager::instance();
      if (u && u->userAccount) u->userAccount->jewel = balance;
      if (auto s = me.lock()) s->updateOperationArray();
    };
    self.push(screen);
  });
  {
    os::gfx::TextAttachment icon;
    icon.image = os::gfx::Image::named("icon_diamond_line_14");
    icon.bounds = makeRect(0, -1, 13, 13);
    auto text = os::gfx::AttributedString::withAttachment(icon);
    text.appendString(" " + std::to_string(jewel),
                      os::gfx::TextAttributes::withFontAndColor(os::gfx::Font::systemFont(14),
                                                                PXAppUtils::colorWithHexString("#0eaa22")));
    diamonds->detailText = text;
  }
  wallet.push_back(diamonds);

  auto levelRow = row("我的等级", [](PXMeController& self) {
    self.push(me::routes::myLevel());
  });
  {
    os::gfx::TextAttachment picture;
    picture.image = PXAppUtils::NewMethodFetchLevelImage(level);
    picture.bounds = makeRect(0, -4, 32, 14);
    levelRow->detailText = os::gfx::AttributedString::withAttachment(picture);
  }
  wallet.push_back(levelRow);

  auto elf = row("我的精灵", [](PXMeController& self) {
    self.push(elves::routes::myElf());
  });
  // Without a stored user this passes state 0 and an empty name, for which elfDetailText returns
  // the single space.
  elf->detailText = plainRowText(elfDetailText(user ? user->result : 0, user ? user->petNick : std::string()));
  wallet.push_back(elf);

  if (!hide) {
    auto reward = row("钻石奖励", [](PXMeController& self) {
      self.push(me::routes::myReward());
    });
    // The text comes from the header model, not from the stored user. It stays empty until
    // getPersonalInfo has put a reply's inviteDes into that model.
    reward->detailText = plainRowText(meText(otherHomePageHeadModel()->inviteDes));
    wallet.push_back(reward);
  }
  operationArray_.push_back(wallet);
  // The settings row forms a section of its own, so it gets its own header gap and counts as the
  // last row of its section when the bottom lines are drawn.
  operationArray_.push_back({row("设置", [](PXMeController& self) { self.push(std::make_shared<PXSettingController>()); })});
  return operationArray_;
}

// Only marks the rows as stale; the next call of operationArray builds them again. The test of
// viewIfLoaded keeps a callback from another screen from touching the table of a controller whose
// view was never loaded.
void PXMeController::updateOperationArray() {
  rowsBuilt_ = false;
  operationArray_.clear();
  if (viewIfLoaded()) tableView()->reloadData();
}

// ---------------------------------------------------------------------------------
// Loading

void PXMeController::setUI() {
  PXBaseTableViewController::setUI();
  navigationItem()->setHidesBackButton(true);
  // The header runs under the status bar; an inset for it would leave the table pulled
  // down at rest, and the stretching header taller than it is.
  setAutomaticallyAdjustsScrollViewInsets(false);
  auto table = tableView();
  // The standard refresh header is removed because this screen has its own pull to reload, made of
  // scrollViewDidScroll and scrollViewDidEndDragging_willDecelerate.
  table->setRefreshHeader(nullptr);
  table->setLoadMoreFooter(nullptr);
  table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table->setShowsVerticalScrollIndicator(false);
  table->setContentInset(os::EdgeInsets{0, 0, 100, 0});
  // The identifier must stay the same as the one used in tableView_cellForRowAtIndexPath, which
  // returns no cell when the lookup gives nothing of this type.
  table->registerClass_forCellReuseIdentifier<PXSimpleCell>("PXSimpleCell");
}

// Builds the header, wires its buttons and fills it from the stored user. isShowBackButton has to
// be set before the view loads, because the choice between the back button and the message and
// search buttons is made here and not repeated when the flag changes.
void PXMeController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  double w = Screen::main().bounds().width();
  // Two nested views are needed for the stretching. The outer one is the table's header and keeps
  // its height of 430, while scrollViewDidScroll moves and enlarges the inner one without changing
  // the table's layout.
  headerViews = std::make_shared<View>(makeRect(0, 0, w, kHeaderHeight));
  headerView = PXHomePageHeaderView::createView();
  headerView->setFrame(headerViews->frame());
  headerViews->addSubview(headerView);
  tableView()->setTableHeaderView(headerViews);

  headerView->liveButton->removeFromSuperview();
  headerView->levelImageView->setHidden(true);
  headerView->backButton->setHidden(!isShowBackButton);
  headerView->messageButton->setHidden(isShowBackButton);
  headerView->messageCountButton->setHidden(isShowBackButton);
  headerView->searchBtn->setHidden(isShowBackButton);
  if (!headerView->messageCountButton->isHidden()) {
    headerView->messageCountButton->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("icon_reddot_white_12"),
                                                                ControlStateNormal);
    // A fresh controller still has an unread count of 0 here, so this hides the badge. The real
    // number is read from the database in viewWillAppear.
    updateMessageUnreadCount();
  }

  std::weak_ptr<PXMeController> weak = weakSelf<PXMeController>();
  // Ties a button's tap to a member method. The handler holds the controller weakly, because the
  // controller owns the header and so its buttons; a button that is null is passed over.
  auto connect = [&](const std::shared_ptr<Button>& button, void (PXMeController::*m)()) {
    if (!button) return;
    button->addAction_forControlEvents([weak, m](Control&, Event*) {
      if (auto self = weak.lock()) ((*self).*m)();
    }, ControlEventTouchUpInside);
  };
  connect(headerView->editButton, &PXMeController::editPersonalInfo);
  connect(headerView->attentionCountButton, &PXMeController::getAttentionList);
  connect(headerView->followerCountButton, &PXMeController::getFollowList);
  connect(headerView->KernixList, &PXMeController::getKernixList);
  connect(headerView->liveCountButton, &PXMeController::liveCountButtonClick);
  connect(headerView->messageButton, &PXMeController::enterMessageList);
  connect(headerView->messageCountButton, &PXMeController::enterMessageList);
  connect(headerView->searchBtn, &PXMeController::searchClick);
  connect(headerView->backButton, &PXMeController::backButtonClick);
  auto headTap = std::make_shared<TapGestureRecognizer>();
  headTap->addAction(os::bindWeak(weak, [](PXMeController& self, GestureRecognizer&) {
    self.setHeadImage();
  }));
  // Interaction is switched on explicitly because image views commonly ignore touches by default,
  // in which case the tap recognizer added next would not fire.
  headerView->userHeaderImageView->setUserInteractionEnabled(true);
  headerView->userHeaderImageView->addGestureRecognizer(headTap);

  auto& center = os::NotificationCenter::defaultCenter();
  center.addObserver(shared_from_this(), "attentionCountDidChangeNotification",
                     os::bindWeak(weak, [](PXMeController& self, const os::Notification& n) {
                       self.attentionCountDidChange(n.object());
                     }));
  // An adopted elf changes the elf row, whose text comes from the stored user. Asking the server
  // again refreshes that state and then rebuilds the rows.
  center.addObserver(shared_from_this(), PXElfNotifications::kAdopted,
                     os::bindWeak(weak, [](PXMeController& self, const os::Notification&) {
                       self.getPersonalInfo();
                     }));
  setPersonalInfoFromSanBox();
  expendEditArea();
}

// Fills the header from the stored user, so that something is shown before the server answers. The
// head picture is also loaded into userImage, because editPersonalInfo hands that picture to the
// edit screen; with no address or a failed load, userImage keeps its former value.
void PXMeController::setPersonalInfoFromSanBox() {
  auto user = PXUserInfoManager::instance();
  if (!user) return;
  auto model = otherHomePageHeadModel();
  model->userInfo = user->userInfo;
  model->userValue = user->userValue;
  model->userAccount = user->userAccount;
  headerView->setOtherHomePageModel(model);
  attentionCount = user->userValue ? user->userValue->followNum : 0;
  std::string head = user->userInfo ? meText(user->userInfo->head) : std::string();
  if (head.empty()) return;
  ImageLoader::shared().loadImageWithURL(
      head, os::bindWeak(this, [](PXMeController& self, os::gfx::ImageRef image, ImageCacheType) {
        if (image) self.userImage = image;
      }));
}

// Lets a tap on the nickname or the sex icon open the edit screen, as the edit button does. Each
// view gets a recognizer of its own, since a recognizer belongs to one view at a time.
void PXMeController::expendEditArea() {
  for (ViewRef v : std::vector<ViewRef>{headerView->nickNameLabel, headerView->sexImageView}) {
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction(os::bindWeak(this, [](PXMeController& self, GestureRecognizer&) {
      self.editPersonalInfo();
    }));
    v->setUserInteractionEnabled(true);
    v->addGestureRecognizer(tap);
  }
}

void PXMeController::viewWillAppear(bool animated) {
  PXBaseTableViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(true, true);
  // enterMessageList switches both buttons off when it is tapped. They are switched on again here,
  // when the user comes back to this page.
  headerView->messageButton->setEnabled(true);
  headerView->messageCountButton->setEnabled(true);
  getPersonalInfo();
  layoutMessageCountButtonFrame();
  auto& center = os::NotificationCenter::defaultCenter();
  // This method runs at every appearance, so the old observer is removed before a new one is
  // added. Otherwise, after three appearances one change of the count would run the handler three
  // times.
  center.removeObserver_name_object(this, PXXMPPManager::kNotificationMessageUnreadCountChange);
  center.addObserver(shared_from_this(), PXXMPPManager::kNotificationMessageUnreadCountChange,
                     os::bindWeak(this, [](PXMeController& self, const os::Notification&) {
                       self.layoutMessageCountButtonFrame();
                     }));
}

// The navigation bar is hidden for this page alone, so it is brought back for the screen that
// comes next.
void PXMeController::viewWillDisappear(bool animated) {
  PXBaseTableViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(false, true);
}

void PXMeController::getPersonalInfo() {
  // Lets one request run at a time. An appearance, a pull and an elf notification may ask close
  // together; the later ones are dropped while the first is still waiting.
  if (isRefreshing) return;
  isRefreshing = true;
  std::string uid = PXUserInfoManager::currentUid();
  // The user asks for his own page, so the same id is sent as both uid and tid. The handler gets
  // the controller through a weak pointer, so a waiting request does not keep the screen alive.
  api::post("user.info", os::Dictionary{{"uid", uid}, {"tid", uid}}, weakSelf<PXMeController>(),
            [](const std::shared_ptr<PXMeController>& self, const api::Reply& r) {
              // Cleared before the early returns below. If a failed reply left it set, no later
              // call could load the user again.
              self->isRefreshing = false;
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              auto model = self->otherHomePageHeadModel();
              model->userInfo = KRModel::modelWithDictionary<PXUserInfo>(r.dict.get("user"));
              self->editInfoModel = KRModel::modelWithDictionary<PXEditInfo>(r.dict.get("userInfo"));
              model->userValue = KRModel::modelWithDictionary<PXUserValue>(r.dict.get("userValue"));
              model->userAccount = KRModel::modelWithDictionary<PXUserAccount>(r.dict.get("account"));
              self->attentionCount = model->userValue->followNum;
              if (auto user = PXUserInfoManager::instance()) {
                // The same parts of the reply are parsed again for the stored user. This has to
                // happen before updateOperationArray, since the rows take the balances, the level
                // and the elf state from there.
                user->userValue = KRModel::modelWithDictionary<PXUserValue>(r.dict.get("userValue"));
                user->userInfo = KRModel::modelWithDictionary<PXUserInfo>(r.dict.get("user"));
                user->userAccount = KRModel::modelWithDictionary<PXUserAccount>(r.dict.get("account"));
                os::Value pet = r.dict.get("showPet");
                // A reply without a showPet dictionary resets the state to 0 and the name to
                // empty, so the elf row shows a blank and not the elf of an earlier reply.
                user->result = pet.isDictionary() ? pet.dict().get("result").toInt() : 0;
                user->petNick = pet.isDictionary() ? meText(pet.dict().get("petNick")) : std::string();
              }
              self->headerView->setOtherHomePageModel(model);
              // Set before the rows are rebuilt, because the reward row reads it from this model.
              model->inviteDes = r.dict.get("inviteDes");
              self->updateOperationArray();
              os::Value top = r.dict.get("giftTop");
              // A missing or empty list leaves the former givers and their pictures in place; only
              // a list with entries replaces them.
              if (top.isArray() && !top.array().empty()) {
                self->giftTopModelArray.clear();
                for (auto& e : top.array())
                  self->giftTopModelArray.push_back(KRModel::modelWithDictionary<PXGiftTopModel>(e));
                self->configKernixList(self->giftTopModelArray);
              }
              // Done last, so that a picture uploaded from this screen stays in the header after a
              // reload, whatever the header model has just put there.
              if (self->useHeaderImage) self->headerView->userHeaderImageView->setImage(self->useHeaderImage);
            });
}

// Pairs the givers, in the order of the list, with the three picture and crown places. Further
// entries are ignored, and with fewer the remaining places are left untouched: two givers fill the
// first two places and the third keeps what it had.
void PXMeController::configKernixList(const std::vector<std::shared_ptr<PXGiftTopModel>>& top) {
  std::pair<std::shared_ptr<ImageView>, std::shared_ptr<ImageView>> places[] = {
      {headerView->firstUserImage, headerView->crownOneImageView},
      {headerView->secondUserImage, headerView->crownTwoImageView},
      {headerView->thirdUserImage, headerView->crownThreeImageView}};
  for (std::size_t i = 0; i < top.size() && i < 3; ++i) {
    UIImageViewPXExtension::sd_circleImage_placeholder(places[i].first, meText(top[i]->head),
                                                        os::gfx::Image::named("logo_default_1"));
    places[i].second->setImage(PXAppUtils::fetchLevelIco_isBigIco(top[i]->level, false));
  }
}

// ---------------------------------------------------------------------------------
// Counters and badge

void PXMeController::attentionCountDidChange(const os::Value& object) {
  std::int64_t change = object.isDictionary() ? object.dict().get("attentionCountDidChangeKey").toInt() : 0;
  attentionCount = std::max<std::int64_t>(0, attentionCount + change);
  headerView->attentionCountButton->setTitle_forState(PXHomePageHeaderView::countText(attentionCount),
                                                      ControlStateNormal);
}

// Lowers the stored count as well as the button's text, so both agree until the next reload. The
// result is held at 0 or above: 3 lives less 5 deleted gives 0. Without stored values nothing is
// changed.
void PXMeController::updateMyLiveCount(std::int64_t deleted) {
  auto user = PXUserInfoManager::instance();
  if (!user || !user->userValue) return;
  user->userValue->liveNum = std::max<std::int64_t>(0, user->userValue->liveNum - deleted);
  headerView->liveCountButton->setTitle_forState(PXHomePageHeaderView::countText(user->userValue->liveNum),
                                                 ControlStateNormal);
}

// Reads the number from the message database at each call instead of counting notifications, so a
// missed notification is made good by the next call. With no database the count is 0 and the badge
// is hidden.
void PXMeController::layoutMessageCountButtonFrame() {
  auto db = DatabaseManager::instance();
  unreadCount = db ? db->queryUnreadMessageCount() : 0;
  updateMessageUnreadCount();
}

// Sizes the badge by the length of its text: 7 gets 14 by 14, 42 gets 18 by 14, and 250 is shown
// as "99+" in 20 by 16. A count of 0 or less hides it, and a page with a back button shows none.
void PXMeController::updateMessageUnreadCount() {
  if (isShowBackButton || !headerView) return;
  auto badge = headerView->messageCountButton;
  if (unreadCount <= 0) {
    badge->setHidden(true);
    return;
  }
  badge->setHidden(false);
  if (unreadCount < 10) {
    badge->setTitle_forState(std::to_string(unreadCount), ControlStateNormal);
    headerView->messageCountButtonWidthConstraint = 14;
    headerView->messageCountButtonHeightConstraint = 14;
  } else if (unreadCount < 99) {
    badge->setTitle_forState(std::to_string(unreadCount), ControlStateNormal);
    headerView->messageCountButtonWidthConstraint = 18;
    headerView->messageCountButtonHeightConstraint = 14;
  } else {
    badge->setTitle_forState("99+", ControlStateNormal);
    headerView->messageCountButtonWidthConstraint = 20;
    headerView->messageCountButtonHeightConstraint = 16;
  }
  // Marking the layout as outdated and then forcing it applies the new size at once, together with
  // the new text, rather than at a later layout pass.
  headerView->setNeedsLayout();
  headerView->layoutIfNeeded();
}

// ---------------------------------------------------------------------------------
// Header actions

void PXMeController::push(const ViewControllerRef& screen) {
  if (!screen) return;
  if (auto nav = navigationController()) nav->pushViewController_animated(screen, true);
}

// Collects what the edit screen starts with. Name and sign come from the labels, so changes
// already applied by updateUserInfo are included; infoModel is whatever the last successful reply
// gave and is unset before the first one.
void PXMeController::editPersonalInfo() {
  PXPersonalInfo info;
  auto user = PXUserInfoManager::instance();
  info.sex = user && user->userInfo && user->userInfo->gender == 1 ? "男" : "女";
  info.name = headerView->nickNameLabel->text();
  info.image = userImage;
  info.infoModel = editInfoModel;
  std::string sign = headerView->signLabel->text();
  // The label shows a fixed phrase when there is no sign. It is turned back into an empty string
  // here, so that the edit screen does not take it for the user's own words; updateUserInfo makes
  // the opposite change.
  info.sign = sign == "暂无签名" ? std::string() : sign;
  info.updated = os::bindWeak(this, &PXMeController::updateUserInfo);
  push(accounts::routes::editPersonalInfo(info));
}

void PXMeController::updateUserInfo(const std::string& name, const std::string& sex, const std::string& sign,
                                    const os::gfx::ImageRef& image) {
  // The comparison is between references. The edit screen was given userImage, so getting the same
  // one back means the picture was not changed and the header can keep its round version.
  if (image && image != userImage) {
    headerView->userHeaderImageView->setImage(UIImageSlicing::circleImage(*image));
    userImage = image;
  }
  headerView->nickNameLabel->setText(name);
  headerView->signLabel->setText(sign.empty() ? "暂无签名" : sign);
  headerView->sexImageView->setImage(os::gfx::Image::named(sex == "女" ? "icon_female_solid" : "icon_male_solid"));
}

void PXMeController::getAttentionList() {
  push(accounts::routes::attention(PXUserInfoManager::currentUid()));
}

void PXMeController::getFollowList() {
  push(accounts::routes::follow(PXUserInfoManager::currentUid()));
}

void PXMeController::getKernixList() {
  // The contribution ranking belongs to the gifts area.
  push(gifts::routes::kernixList(PXUserInfoManager::currentUid(), 0, false));
}

void PXMeController::liveCountButtonClick() {
  // The user's recorded lives belong to the broadcasting area.
  push(me::routes::myLive(PXUserInfoManager::currentUid(), os::bindWeak(this, &PXMeController::updateMyLiveCount)));
}

void PXMeController::enterMessageList() {
  // Both buttons lead here, so both are switched off to keep a quick second tap from opening the
  // list again while the first push is still running.
  headerView->messageButton->setEnabled(false);
  headerView->messageCountButton->setEnabled(false);
  if (auto app = PXAppState::shared())
    app->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
  auto xmpp = PXXMPPManager::instance();
  auto list = xmpp ? std::dynamic_pointer_cast<ViewController>(xmpp->messageManager()) : nullptr;
  if (!list) return;
  // The one conversation list: taken from wherever it was shown before.
  if (auto nav = navigationController()) {
    // The list is a single shared screen. If it is already in this navigation stack, pushing it
    // again would put the same controller there twice.
    if (list->navigationController() == nav) return;
    nav->pushViewController_animated(list, true);
  }
}

void PXMeController::searchClick() {
  push(me::routes::userSearch(nullptr));
}

void PXMeController::backButtonClick() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// The order of the titles matters: actionSheet_clickedButtonAtIndex takes index 0 as the photo
// library and index 1 as the camera.
void PXMeController::setHeadImage() {
  auto sheet = std::make_shared<ActionSheet>("", weakSelf<PXMeController>(), "取消", "",
                                             std::vector<std::string>{"从手机相册选择", "拍照"});
  sheet->showInView(view());
}

void PXMeController::actionSheet_clickedButtonAtIndex(ActionSheet&, long index) {
  ImagePickerControllerSourceType type;
  if (index == 0) {
    type = ImagePickerControllerSourceType::PhotoLibrary;
  } else if (index == 1) {
    // The camera can be missing or unavailable, so it is checked before a picker is made for it.
    // The photo library path has no such check.
    if (!ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera)) {
      auto alert = std::make_shared<AlertView>("", "当前相机不可用", std::weak_ptr<AlertViewDelegate>(), "确定",
                                               std::vector<std::string>{});
      alert->show();
      return;
    }
    type = ImagePickerControllerSourceType::Camera;
  } else {
    return;
  }
  auto picker = std::make_shared<ImagePickerController>();
  picker->setSourceType(type);
  // Editing must stay on, because the handler for the finished pick reads the edited picture only
  // and does nothing when there is none.
  picker->setAllowsEditing(true);
  picker->setDelegate(weakSelf<PXMeController>());
  presentViewController_animated_completion(picker, true);
}

void PXMeController::imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                       const os::Dictionary& info) {
  picker.dismissViewControllerAnimated_completion(true);
  auto edited = std::dynamic_pointer_cast<os::gfx::Image>(info.get(ImagePickerController::kEditedImage).object());
  if (edited) updateHead(edited);
}

void PXMeController::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissViewControllerAnimated_completion(true);
}

// Shrinks the picture and uploads it as JPEG. Header, user picture and stored user change only
// after the server has accepted it, so a failed upload leaves the old picture everywhere.
void PXMeController::updateHead(const os::gfx::ImageRef& image) {
  if (!image) return;
  auto scaled = PXAppUtils::imageCompressSize(image);
  UIViewControllerToast::showMessageManualHide("正在上传");
  std::weak_ptr<PXMeController> weak = weakSelf<PXMeController>();
  auto upload = std::make_shared<PXUploadFileManager>();
  upload->UploadFileType_andData_andUserInfo_progress_completion_failed(
      "30", scaled->jpegData(0.6), os::Value(), nullptr,
      [weak, scaled](const os::Dictionary& reply) {
        // The progress message is not part of this screen, so it is taken down before the check
        // whether the controller still exists. In the opposite order it would stay up after the
        // user had left.
        UIViewControllerToast::hideHUD();
        auto self = weak.lock();
        if (!self) return;
        if (!reply.get("state").toBool()) return UIViewControllerToast::showMessage("上传失败，请重试");
        std::string url = meText(reply.get("url"));
        if (auto db = DatabaseManager::instance()) db->updateHead_uid(url, PXUserInfoManager::currentUid());
        self->headerView->userHeaderImageView->setImage(UIImageSlicing::circleImage(*scaled));
        self->userImage = scaled;
        // Kept apart from userImage, which is also set by the ordinary picture load. This field
        // marks a picture uploaded here, and getPersonalInfo puts it back after a reload.
        self->useHeaderImage = scaled;
        if (auto user = PXUserInfoManager::instance()) user->headPictureUploaded(url);
      },
      [weak](const os::ErrorRef& error) {
        UIViewControllerToast::hideHUD();
        if (!weak.lock()) return;
        // An error without a domain text gets the general failure message; otherwise the domain
        // itself is shown to the user.
        bool refused = !error || error->domain.empty();
        UIViewControllerToast::showMessage(refused ? "上传失败，请重试" : error->domain);
      });
}

// ---------------------------------------------------------------------------------
// Table and scrolling

std::size_t PXMeController::numberOfSectionsInTableView(TableView&) { return operationArray().size(); }

std::size_t PXMeController::tableView_numberOfRowsInSection(TableView&, std::size_t section) {
  const auto& rows = operationArray();
  return section < rows.size() ? rows[section].size() : 0;
}

TableViewCellRef PXMeController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXSimpleCell>(table.dequeueReusableCellWithIdentifier("PXSimpleCell"));
  if (!cell) return nullptr;
  const auto& rows = operationArray()[indexPath.section];
  cell->setModel(rows[indexPath.row]);
  // The line under a cell is hidden on the last row of its section. The value is set for both
  // cases, because a reused cell may come from another position.
  cell->bottomline->setHidden(indexPath.row + 1 == rows.size());
  return cell;
}

void PXMeController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath_animated(indexPath, true);
  const auto& sections = operationArray();
  if (indexPath.section >= sections.size() || indexPath.row >= sections[indexPath.section].size()) return;
  // The model is copied as a shared pointer, so it stays alive while its block runs, even if the
  // block causes the cached rows to be cleared.
  auto model = sections[indexPath.section][indexPath.row];
  if (!model->otherControl && model->simpleblock) model->simpleblock(nullptr, model);
}

// Stretches the header while the table is pulled down and stops the pull at kPullLimit. If setting
// the offset calls this method again, y equals the limit by then and is not set a second time.
void PXMeController::scrollViewDidScroll(ScrollView& scrollView) {
  double y = scrollView.contentOffset().y;
  if (y >= 0 || !headerView || !headerViews) return;
  if (y < kPullLimit) {
    scrollView.setContentOffset({scrollView.contentOffset().x, kPullLimit});
    y = kPullLimit;
  }
  auto frame = headerViews->frame();
  // The top follows the pull while the bottom stays in place. With a height of 430 and y at -60,
  // the inner view starts at -60 and is 490 high, so it still ends at 430; at the limit of -100 it
  // is 530 high.
  headerView->setFrame(makeRect(frame.minX(), y, frame.width(), frame.height() - y));
}

void PXMeController::scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool) {
  // The exact comparison works because scrollViewDidScroll sets the offset to this very constant
  // when the pull goes further. A shorter pull, say to -80, does not reload.
  if (scrollView.contentOffset().y != kPullLimit) return;
  getPersonalInfo();
  tableView()->reloadData();
  scrollView.setContentOffset({scrollView.contentOffset().x, kPullLimit});
}
