/*
 * Shows another user's profile as a stretching header over a table of personal details, with a bar
 * of follow, message and block buttons along the bottom. Loading is split in two: refresh fetches
 * the lives once the view has loaded, and getPersonalInfo runs at each appearance to fill the
 * header, the rows, the button titles and the ban state. The titles on the follow and block
 * buttons double as state, since taps read them back to decide what to send. Follow and block
 * changes go through relationCommand, which touches the page only after the server accepts. A
 * banned user's page is locked by closeForbidUserInteraction, which has to run again whenever
 * those titles change.
 */
#include "accounts/profile/PXOtherHomePageController.h"

#include <algorithm>

#include "messaging/public/SimpleUserInfo.h"
#include "accounts/PXAccountsReply.h"
#include "app/net/Api.h"
#include "accounts/profile/PXZhiboController.h"
#include "accounts/relations/PXAttentionController.h"
#include "accounts/relations/PXFollowController.h"
#include "accounts/relations/PXRelationCommand.h"
#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/base/PXAutoNormalRefreshFooter.h"
#include "app/base/PXBaseCell.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/services/PhotoAlbum.h"
#include "os/system/Reachability.h"
#include "os/system/UserDefaults.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/StatusBar.h"
#include "os/ui/Window.h"
#include "models/PXAnchor.h"
#include "os/runloop/Bind.h"
#include "gifts/public/GiftsRoutes.h"
#include "messaging/public/MessagingRoutes.h"

using namespace os::ui;

OS_REGISTER(PXOtherHomePageController) {
  // The refresh footer created in setUI finds its action by the string "loadMore", so this name
  // and that one must stay the same.
  c.method("loadMore", 0, [](PXOtherHomePageController& s, const os::Args&) {
    s.loadMore();
    return os::Value();
  });
}

namespace {

// A value that is not a string counts as blank, and so does an empty one. Only spaces, line feeds
// and carriage returns are skipped, so a tab makes the text non-blank.
bool isBlankText(const os::Value& v) {
  if (!v.isString()) return true;
  for (char c : v.str())
    if (c != ' ' && c != '\n' && c != '\r') return false;
  return true;
}

// Wires a control's touch to an operation of the page, holding the page weakly.
void onTap(const std::shared_ptr<Control>& control, const std::weak_ptr<PXOtherHomePageController>& page,
           void (PXOtherHomePageController::*op)()) {
  // The page owns these controls through its view tree, so a strong reference in the action would
  // form a cycle and keep the page alive after it is popped.
  control->addAction_forControlEvents(
      os::bindWeak(page, [op](PXOtherHomePageController& p, Control&, Event*) { (p.*op)(); }), ControlEventTouchUpInside);
}

}  // namespace

// ---------------------------------------------------------------- building

void PXOtherHomePageController::setUI() {
  PXBaseViewController::setUI();
  auto v = view();
  double w = v->width(), h = v->height();
  std::weak_ptr<PXOtherHomePageController> weak = weakSelf<PXOtherHomePageController>();

  tableView = std::make_shared<TableView>(makeRect(0, 0, w, h));
  tableView->setBackgroundColor(Color::clear());
  tableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  // The dequeue in tableView_cellForRowAtIndexPath depends on this registration under "cell"; the
  // identifiers must match.
  tableView->registerCellFactory_forCellReuseIdentifier(
      [](const std::string& id) -> TableViewCellRef { return TableViewCell::make<PXSimpleCell>(TableViewCellStyle::Value1, id); },
      "cell");
  auto self = this->self<PXOtherHomePageController>();
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  auto footer = PXAutoNormalRefreshFooter::footerWithRefreshingTarget_refreshingAction(shared_from_this(), "loadMore");
  footer->setAutomaticallyHidden(true);
  footer->setRefreshingTitleHidden(true);
  tableView->setLoadMoreFooter(footer);
  // With automatic insets off, the header starts at offset 0 beneath the navigation bar.
  // scrollViewDidScroll counts on that zero point for both the stretch and the fade.
  setAutomaticallyAdjustsScrollViewInsets(false);
  v->addSubview(tableView);

  headerView = PXHomePageHeaderView::createView();
  // The table is given this fixed-height container and not the header itself. scrollViewDidScroll
  // can then move and stretch headerView inside it while the space the table reserves stays the
  // same.
  tableHeaderContainer_ = std::make_shared<View>(makeRect(0, 0, w, PXHomePageHeaderView::kDesignHeight));
  headerView->setFrame(makeRect(0, 0, w, PXHomePageHeaderView::kDesignHeight));
  tableHeaderContainer_->addSubview(headerView);
  tableView->setTableHeaderView(tableHeaderContainer_);
  // Another user's page: no editing, messages or search in the header.
  headerView->levelImageView->setHidden(false);
  headerView->editButton->setHidden(true);
  headerView->splitLineView2->setHidden(true);
  headerView->messageButton->removeFromSuperview();
  headerView->messageCountButton->removeFromSuperview();
  headerView->searchBtn->removeFromSuperview();
  headerView->splitLine2LeadingTOfollowButtonTrailingConstraint -= 65;

  onTap(headerView->attentionCountButton, weak, &PXOtherHomePageController::getAttentionList);
  onTap(headerView->followerCountButton, weak, &PXOtherHomePageController::getFollowList);
  onTap(headerView->liveCountButton, weak, &PXOtherHomePageController::getZhiboList);
  onTap(headerView->KernixList, weak, &PXOtherHomePageController::getKernixList);
  onTap(headerView->backButton, weak, &PXOtherHomePageController::backButtonClick);
  onTap(headerView->liveButton, weak, &PXOtherHomePageController::liveButtonClick);
  headerView->userHeaderImageView->setUserInteractionEnabled(true);
  auto avatarTap = std::make_shared<TapGestureRecognizer>();
  avatarTap->addTarget_action(shared_from_this(),
                              os::bindWeak(weak, [](PXOtherHomePageController& s, GestureRecognizer&) {
                                s.clickIconView();
                              }));
  headerView->userHeaderImageView->addGestureRecognizer(avatarTap);

  // Filled at once with what the opener knew (or with nothing at all).
  headerView->setOtherHomePageModel(otherHomePageHeadModel);
  // On one's own page the bar is never built here, so buttomView and its three buttons stay null.
  // Code reachable on that page must test buttomView before it uses them.
  if (tid != PXUserInfoManager::currentUid()) v->addSubview(bottomView());
}

// Builds the bar on the first call and returns the same view afterwards.
std::shared_ptr<View> PXOtherHomePageController::bottomView() {
  if (buttomView) return buttomView;
  auto v = view();
  double w = v->width();
  buttomView = std::make_shared<View>(makeRect(0, v->height() - 49, w, 49));
  buttomView->setBackgroundColor(PXAppUtils::colorWithHexString("#F5F5F5"));
  buttomView->setTag(100);
  // The 40 is two outer margins of 12 and two gaps of 8. With a width of 375 each button is about
  // 111.7 wide, they start at 12, 131.7 and 251.3, and the last one ends at 363, 12 short of the
  // edge.
  double bw = (w - 40) / 3;
  auto make = [&](double x, const std::string& title, const char* image, const char* pressed) {
    auto b = std::make_shared<Button>(makeRect(x, 0, bw, 49));
    b->setTitle_forState(title, ControlStateNormal);
    b->titleLabel()->setFont(Font::systemFont(16));
    b->setTitleColor_forState(PXAppUtils::colorWithHexString("#666666"), ControlStateNormal);
    // The follow button passes null for both pictures; pressed is read only when image is set, so
    // the two have to be given together.
    if (image) {
      b->setImage_forState(os::gfx::Image::named(image), ControlStateNormal);
      b->setImage_forState(os::gfx::Image::named(pressed), ControlStateHighlighted);
    }
    buttomView->addSubview(b);
    return b;
  };
  // This title stays until getPersonalInfo's reply replaces it. Until then setFollowState matches
  // neither of the titles it acts on, and a tap sends nothing.
  followButton = make(12, kFollowTitleWaiting, nullptr, nullptr);
  messageButton = make(12 + bw + 8, kMessageTitle, "btn_sms_gray_13_normal", "btn_sms_gray_13_press");
  blackListButton = make(12 + 2 * (bw + 8), kBlockTitle, "btn_stop_gray_13_normal", "btn_stop_gray_13_press");
  std::weak_ptr<PXOtherHomePageController> weak = weakSelf<PXOtherHomePageController>();
  onTap(followButton, weak, &PXOtherHomePageController::setFollowState);
  onTap(messageButton, weak, &PXOtherHomePageController::messageButtonClick);
  onTap(blackListButton, weak, &PXOtherHomePageController::blackListButtonClick);
  return buttomView;
}

void PXOtherHomePageController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  // Only the lives are requested here. The personal details are left to viewWillAppear, which also
  // runs on the first showing, so asking here too would send that request twice.
  refresh();
  if (auto nav = navigationController()) nav->navigationBar()->setAlpha(0);
}

void PXOtherHomePageController::viewWillAppear(bool animated) {
  PXBaseViewController::viewWillAppear(animated);
  // Back from a page that showed the bar whole: the bar fades with the header's
  // scroll again, clear over the header at the top.
  if (tableView && headerView) scrollViewDidScroll(*tableView);
  getPersonalInfo();
  // Undoes the slide in viewWillDisappear. With a view 667 high the bar travels from 667 back to
  // 618; on the first appearance it already stands at 618, so nothing moves.
  if (buttomView && buttomView->superview()) {
    auto bar = buttomView;
    double bottom = view()->height();
    View::animateWithDuration(0.5, [bar, bottom] { bar->setY(bottom - bar->height()); });
  }
  statusBarStyle_ = StatusBarStyle::Default;
  setNeedsStatusBarAppearanceUpdate();
}

void PXOtherHomePageController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  // The navigation bar belongs to the navigation controller and is shared by its pages. Left at
  // the faded alpha, it would be see-through on the next page as well.
  if (auto nav = navigationController()) nav->navigationBar()->setAlpha(1);
  if (buttomView && buttomView->superview()) {
    auto bar = buttomView;
    double bottom = view()->height();
    // The bar and the target are captured by value, so the animation block does not depend on the
    // page.
    View::animateWithDuration(0.5, [bar, bottom] { bar->setY(bottom); });
  }
  statusBarStyle_ = StatusBarStyle::LightContent;
  setNeedsStatusBarAppearanceUpdate();
}

// ---------------------------------------------------------------- loading

void PXOtherHomePageController::getPersonalInfo() {
  pages.resetFooter(*tableView);
  api::post("user.info", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"tid", tid}},
            weakSelf<PXOtherHomePageController>(),
            [](const std::shared_ptr<PXOtherHomePageController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              // Read before the state check, so even a reply the server turns down updates the
              // value that setFollowState tests. A request that failed outright leaves the old
              // value in place.
              self->relationBlack = r.dict.get("relationBlack").toInt();
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // A fresh model is filled and swapped in only after the checks above, so after a
              // failed or refused request the header and the page keep the previous one.
              auto head = std::make_shared<PXOtherHomePageHeadModel>();
              head->userInfo = KRModel::modelWithDictionary<PXUserInfo>(r.dict.get("user"));
              head->userValue = KRModel::modelWithDictionary<PXUserValue>(r.dict.get("userValue"));
              self->editInfoModel = KRModel::modelWithDictionary<PXEditInfo>(r.dict.get("userInfo"));
              // The rows are rebuilt before the reload because the cells are filled by indexing
              // editInfoModelArr.
              self->setEditInfoModelArr();
              self->tableView->reloadData();
              self->setTitle(px_accounts::textOf(head->userInfo->name));
              head->liveType = r.dict.get("liveType").toInt();
              os::Value pull = r.dict.get("pullRtmp");
              // Brings the play address to a string whatever the reply held: text is kept, nil
              // becomes an empty string and another type becomes its description. liveButtonClick
              // later passes it on as plain text.
              head->pullRtmp = pull.isString() ? pull : os::Value(pull.isNil() ? std::string() : pull.description());
              self->otherHomePageHeadModel = head;
              self->headerView->setOtherHomePageModel(head);
              os::Value top = r.dict.get("giftTop");
              // A missing or empty ranking leaves the earlier entries and their pictures as they
              // were.
              if (top.isArray() && !top.array().empty()) {
                self->giftTopModelArray.clear();
                for (const auto& e : top.array())
                  self->giftTopModelArray.push_back(KRModel::modelWithDictionary<PXGiftTopModel>(e));
                self->configKernixList(self->giftTopModelArray);
              }
              if (self->isHiddenLiveButton) self->headerView->liveButton->setHidden(true);
              // Without a bar the follow and block buttons are null, so both titles are set under
              // this one test.
              if (self->buttomView) {
                self->followButton->setTitle_forState(r.dict.get("relation").toBool() ? kFollowedTitle : kFollowTitle,
                                                      ControlStateNormal);
                // 1 and 3 mean the viewer has blocked this user, while setFollowState treats 2 and
                // 3 as being blocked by them. With 3 both hold: the block button offers to
                // unblock, and a try at following is refused.
                bool blocked = self->relationBlack == 1 || self->relationBlack == 3;
                self->blackListButton->setTitle_forState(blocked ? kUnblockTitle : kBlockTitle, ControlStateNormal);
              }
              // Any non-zero valid marks the user as banned. The lock has to follow the titles set
              // above, because it reads them to choose which buttons stay enabled.
              self->isForbiden = head->userInfo->valid != 0;
              if (self->isForbiden) self->closeForbidUserInteraction();
            });
}

// Puts the top givers into the header's fixed places, the avatar in the first view of a pair and
// the giver's level icon in the second. Entries past the third are ignored, and with only two
// entries the third place is left untouched.
void PXOtherHomePageController::configKernixList(const std::vector<std::shared_ptr<PXGiftTopModel>>& top) {
  std::pair<std::shared_ptr<ImageView>, std::shared_ptr<ImageView>> slots[] = {
      {headerView->firstUserImage, headerView->crownOneImageView},
      {headerView->secondUserImage, headerView->crownTwoImageView},
      {headerView->thirdUserImage, headerView->crownThreeImageView}};
  for (std::size_t i = 0; i < top.size() && i < 3; ++i) {
    UIImageViewPXExtension::sd_circleImage_placeholder(slots[i].first, px_accounts::textOf(top[i]->head),
                                                        os::gfx::Image::named("logo_default_1"));
    slots[i].second->setImage(PXAppUtils::fetchLevelIco_isBigIco(top[i]->level, false));
  }
}

std::string PXOtherHomePageController::birthdayDetail(const PXEditInfo& info) {
  // The star sign also carries the privacy choice: 0 shows a teasing "guess", -1 shows "secret",
  // and only other values are formatted with the birthday. If the formatter returns nothing, the
  // row's detail is empty.
  if (info.starSign == 0) return "你猜";
  if (info.starSign == -1) return "保密";
  return PXEditInfo::birWithBirday_withStarSign(px_accounts::textOf(info.birday), info.starSign).value_or("");
}

void PXOtherHomePageController::setEditInfoModelArr() {
  // Clearing comes first, so a missing model leaves no rows from an earlier reply. Otherwise the
  // birthday and job rows are always added and the three between them only when they have text,
  // giving two to five rows.
  editInfoModelArr.clear();
  if (!editInfoModel) return;
  const PXEditInfo& e = *editInfoModel;
  editInfoModelArr.push_back(std::make_shared<PXEdModel>("生日", birthdayDetail(e)));
  if (!px_accounts::textOf(e.emotionState).empty()) editInfoModelArr.push_back(std::make_shared<PXEdModel>("情感状态", px_accounts::textOf(e.emotionState)));
  if (!px_accounts::textOf(e.mateSelection).empty())
    editInfoModelArr.push_back(std::make_shared<PXEdModel>("择偶标准", px_accounts::textOf(e.mateSelection)));
  if (!px_accounts::textOf(e.hometown).empty()) editInfoModelArr.push_back(std::make_shared<PXEdModel>("家乡", px_accounts::textOf(e.hometown)));
  // The job uses the blank test and falls back to a default, so a job of " \n" shows "主播". The
  // optional rows above test only for emptiness, so a single space there still gets a row.
  editInfoModelArr.push_back(std::make_shared<PXEdModel>("职业", isBlankText(e.job) ? "主播" : px_accounts::textOf(e.job)));
}

void PXOtherHomePageController::refresh() {
  // Asks for the first page of this user's lives. The stored list is cleared only once a good
  // reply is in, so a failed request leaves the current entries standing; a good reply without an
  // array empties the list.
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"tid", tid}, {"type", 2}, {"page", pages.first()}};
  api::post("user.infoFree", params, weakSelf<PXOtherHomePageController>(),
            [](const std::shared_ptr<PXOtherHomePageController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // The same list object: the lives screen opened from here sees it.
              self->liveModelArray.clear();
              if (r.result.isArray())
                for (const auto& e : r.result.array()) self->liveModelArray.push_back(e);
              self->tableView->reloadData();
            });
}

void PXOtherHomePageController::loadMore() {
  // Asks for the page after the last one and appends to the list refresh filled, so earlier
  // entries keep their positions.
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"tid", tid}, {"type", 2}, {"page", pages.next()}};
  api::post("user.infoFree", params, weakSelf<PXOtherHomePageController>(),
            [](const std::shared_ptr<PXOtherHomePageController>& self, const api::Reply& r) {
              // Ends the footer's loading state before looking at the reply; otherwise the early
              // return on a failed request would leave it loading.
              self->pages.endFooter(*self->tableView);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              // An empty page, or a result that is not an array, is taken as the end of the list,
              // and the footer is told so.
              if (!r.result.isArray() || r.result.array().empty()) return self->pages.endAtLast(*self->tableView);
              for (const auto& e : r.result.array()) self->liveModelArray.push_back(e);
              self->tableView->reloadData();
            });
}

// ---------------------------------------------------------------- table

TableViewCellRef PXOtherHomePageController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXSimpleCell>(table.dequeueReusableCellWithIdentifier("cell"));
  // A row past the end of the array gets its cell back unfilled, so the array is not indexed out
  // of range.
  if (!cell || indexPath.row >= editInfoModelArr.size()) return cell;
  auto& row = editInfoModelArr[indexPath.row];
  cell->textLabel()->setText(row->title);
  cell->textLabel()->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  auto detail = cell->detailLabell();
  detail->setText(row->detaiTitle);
  detail->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  // Cells are reused, so visibility, accessory, selection style and extension view are set each
  // time; otherwise a recycled cell could carry over what its last use left behind.
  detail->setHidden(false);
  cell->setAccessoryType(TableViewCellAccessoryType::None);
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setExtensionView(nullptr);
  cell->bottomlineX = 92;
  if (cell->bottomline) cell->bottomline->setHidden(true);
  // The last row has no separator: with five rows, row 4 gives 4 + 1 == 5 and the line is hidden,
  // while rows 0 to 3 keep theirs.
  cell->bottomline2()->setHidden(indexPath.row + 1 == editInfoModelArr.size());
  return cell;
}

// ---------------------------------------------------------------- navigation

void PXOtherHomePageController::getAttentionList() {
  auto list = std::make_shared<PXAttentionController>();
  list->setSearchUid(tid);
  if (auto nav = navigationController()) nav->pushViewController_animated(list, true);
}

void PXOtherHomePageController::getFollowList() {
  auto list = std::make_shared<PXFollowController>();
  list->setSearchUids(tid);
  if (auto nav = navigationController()) nav->pushViewController_animated(list, true);
}

void PXOtherHomePageController::getZhiboList() {
  auto lives = std::make_shared<PXZhiboController>();
  // No request is made here; the lives screen is handed what refresh and loadMore have gathered.
  lives->setLiveModelArray(liveModelArray);
  if (auto nav = navigationController()) nav->pushViewController_animated(lives, true);
}

void PXOtherHomePageController::getKernixList() {
  // The gifts area's ranking screen, opened through its road.
  auto ranking = gifts::routes::kernixList(tid, 0, false);
  // When the route yields no screen, the tap does nothing.
  if (!ranking) return;
  if (auto nav = navigationController()) nav->pushViewController_animated(ranking, true);
}

void PXOtherHomePageController::backButtonClick() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PXOtherHomePageController::liveButtonClick() {
  auto head = otherHomePageHeadModel;
  // Until the details have arrived there may be no model or no user in it; the tap is then
  // ignored, since the room needs both.
  if (!head || !head->userInfo) return;
  const auto& user = *head->userInfo;
  auto anchor = std::make_shared<PXAnchor>();
  anchor->head = user.head;
  anchor->name = user.name;
  anchor->uid = os::Value(std::to_string(user.uid));
  anchor->headHD = user.headHD;
  anchor->level = user.level;
  // A private live (liveType 2) goes the private way; a public one straight to its
  // play address.
  PXAppRoutes::liveRoom(PXLiveEntry{user.live, self<PXOtherHomePageController>(), 1, true, head->liveType == 2,
                                    head->pullRtmp.plainText(), anchor});
}

void PXOtherHomePageController::messageButtonClick() {
  auto nav = navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  // When this page was opened from a chat, that chat lies directly beneath it, and going back
  // avoids stacking a second one on top. With three screens the one examined is at index 1; with
  // only two, the root beneath is not considered.
  if (stack.size() >= 3) {
    auto below = stack[stack.size() - 2];
    // Compared by class name, so the chat screen's header is not needed here.
    if (below && below->className() == std::string("PXChatController")) {
      nav->popViewControllerAnimated(true);
      return;
    }
  }
  auto app = PXAppState::shared();
  if (!app) return;
  app->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
  // The messaging area's chat screen, opened through its road.
  auto partner = std::make_shared<SimpleUserInfo>();
  auto head = otherHomePageHeadModel;
  auto info = head ? head->userInfo : nullptr;
  // The uid is always set, as text, and is "0" when no details are loaded. The remaining fields
  // are filled only when there is a user to read them from.
  partner->setValue_forKey(std::to_string(info ? info->uid : 0), "uid");
  if (info) {
    partner->setValue_forKey(info->name, "name");
    partner->setValue_forKey(info->head, "head");
    partner->setValue_forKey(info->headHD, "headHD");
    partner->setValue_forKey(info->level, "level");
    partner->setValue_forKey(info->gender, "gender");
  }
  if (auto chat = messaging::routes::chat(partner, nullptr, {})) nav->pushViewController_animated(chat, true);
}

// ---------------------------------------------------------------- relations

void PXOtherHomePageController::relationCommand(int type, std::function<void(PXOtherHomePageController&)> onSuccess) {
  // The shared path for follow, unfollow, block and unblock. onSuccess runs only when the request
  // went through and the server accepted it; otherwise a message is shown and titles and
  // notifications stay as they were, so the same tap can be repeated.
  auto params = PXRelationCommand::handleParams(type, tid);
  api::post(PXRelationCommand::kHandleCommand, params, weakSelf<PXOtherHomePageController>(),
            [onSuccess](const std::shared_ptr<PXOtherHomePageController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              onSuccess(*self);
            });
}

void PXOtherHomePageController::setFollowState() {
  // The title is the follow state here: "followed" leads to unfollowing, "follow" to following,
  // anything else to nothing. Changing the title elsewhere therefore changes what the next tap
  // does.
  std::string title = followButton->currentTitle();
  if (title == kFollowedTitle) return cancleAttention();
  if (title != kFollowTitle) return;  // no reply yet
  // Refused without a request when the other side has blocked the viewer. The value comes from the
  // last user.info reply, not from the button.
  if (relationBlack == 2 || relationBlack == 3) return UIViewControllerToast::showMessage("您已被对方拉黑，无法关注");
  addAttention();
}

void PXOtherHomePageController::cancleAttention() {
  relationCommand(PXRelationCommand::kUnfollow, [](PXOtherHomePageController& s) {
    // active is an optional callback that reports the new follow state together with the user's
    // id, so it is tested before use.
    if (s.active) s.active(false, s.tid);
    s.followButton->setTitle_forState(kFollowTitle, ControlStateNormal);
    PXRelationCommand::postAttentionCountChange(-1);
    PXRelationCommand::postRelationChange(false, s.tid);
    // The title has just turned back to "follow", which a banned user's page must not offer.
    // Running the lock again disables the button; without it, it would stay tappable.
    if (s.isForbiden) s.closeForbidUserInteraction();
  });
}

void PXOtherHomePageController::addAttention() {
  relationCommand(PXRelationCommand::kFollow, [](PXOtherHomePageController& s) {
    if (s.active) s.active(true, s.tid);
    s.followButton->setTitle_forState(kFollowedTitle, ControlStateNormal);
    PXRelationCommand::postAttentionCountChange(1);
    PXRelationCommand::postRelationChange(true, s.tid);
    // A successful follow also puts the block button back to its unblocked title, so the next tap
    // there offers blocking.
    s.blackListButton->setTitle_forState(kBlockTitle, ControlStateNormal);
  });
}

void PXOtherHomePageController::blackListButtonClick() {
  // Sends nothing yet: the title picks the question, and the alert's tag carries the choice to
  // alertView_clickedButtonAtIndex, 1 for blocking and 2 for unblocking. With any other title no
  // alert is shown.
  std::string title = blackListButton->currentTitle();
  auto delegate = std::static_pointer_cast<AlertViewDelegate>(self<PXOtherHomePageController>());
  std::shared_ptr<AlertView> alert;
  if (title == kBlockTitle) {
    alert = std::make_shared<AlertView>(
        "提示", "拉黑后你们将解除关注关系，对方不能再关注或私信你，也不能在你直播间发言、分享或送礼，请谨慎使用！",
        delegate, "取消", std::vector<std::string>{"拉黑"});
    alert->setTag(1);
  } else if (title == kUnblockTitle) {
    alert = std::make_shared<AlertView>("提示", "是否确定解除拉黑", delegate, "取消", std::vector<std::string>{"解除拉黑"});
    alert->setTag(2);
  }
  if (alert) alert->show();
}

void PXOtherHomePageController::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  // Cancel is ruled out first, since the tag alone says which question was asked and not how it
  // was answered.
  if (index == alert.cancelButtonIndex()) return;
  if (alert.tag() == 1) pullBlackList();
  else if (alert.tag() == 2) removeFromBlackList();
}

void PXOtherHomePageController::pullBlackList() {
  relationCommand(PXRelationCommand::kBlock, [](PXOtherHomePageController& s) {
    if (s.active) s.active(false, s.tid);
    s.blackListButton->setTitle_forState(kUnblockTitle, ControlStateNormal);
    // Blocking also ends the follow, as the alert warned, so the follow button returns to "follow"
    // and a relation change of false is posted.
    s.followButton->setTitle_forState(kFollowTitle, ControlStateNormal);
    PXRelationCommand::postRelationChange(false, s.tid);
  });
}

void PXOtherHomePageController::removeFromBlackList() {
  relationCommand(PXRelationCommand::kUnblock, [](PXOtherHomePageController& s) {
    UIViewControllerToast::showMessage("解除拉黑成功");
    s.blackListButton->setTitle_forState(kBlockTitle, ControlStateNormal);
    // The button now reads "block", an action closed on a banned user's page, so the lock is
    // applied again to disable it.
    if (s.isForbiden) s.closeForbidUserInteraction();
  });
}

// ---------------------------------------------------------------- banned user

void PXOtherHomePageController::judgeBottomButtonCanBeClick() {
  if (!buttomView) return;
  // On a banned user's page only undoing remains possible: the follow button works while it reads
  // "followed" and the block button while it reads "unblock". For a user who is followed but not
  // blocked, unfollowing is enabled and blocking is not; messages are off in both cases.
  followButton->setEnabled(followButton->currentTitle() == kFollowedTitle);
  blackListButton->setEnabled(blackListButton->currentTitle() == kUnblockTitle);
  messageButton->setEnabled(false);
}

void PXOtherHomePageController::closeForbidUserInteraction() {
  // Runs on each call, ahead of the early return below, because the titles may have changed since
  // the last one.
  judgeBottomButtonCanBeClick();
  // The back button is not in this list, so the page can still be left.
  for (ViewRef v : std::vector<ViewRef>{headerView->KernixList, headerView->attentionCountButton,
                                        headerView->followerCountButton, headerView->liveCountButton,
                                        headerView->userHeaderImageView})
    v->setUserInteractionEnabled(false);
  for (ViewRef v : std::vector<ViewRef>{headerView->sexImageView, headerView->pexoraId, headerView->locationLabel,
                                        headerView->jewelSendLabel, headerView->diamondImg, headerView->sendTextLabel,
                                        headerView->fengeLine, headerView->locationImage, headerView->signLabel,
                                        headerView->levelIco, headerView->levelImageView, headerView->nickNameLabel})
    v->setHidden(true);
  if (bannedTap_) return;  // installed once, however often this runs
  bannedTap_ = std::make_shared<TapGestureRecognizer>();
  // The recognizer covers the whole view. If it cancelled touches, the back button and the bar's
  // still enabled buttons would stop responding; this way they work and the banned message appears
  // as well.
  bannedTap_->setCancelsTouchesInView(false);
  bannedTap_->addTarget_action(shared_from_this(), [](GestureRecognizer&) { UIViewControllerToast::showMessage(kBannedText); });
  view()->addGestureRecognizer(bannedTap_);
}

// ---------------------------------------------------------------- scrolling

void PXOtherHomePageController::scrollViewDidScroll(ScrollView& scrollView) {
  // Also called from viewWillAppear, to bring the navigation bar's alpha back in line with the
  // current offset.
  double y = scrollView.contentOffset().y;
  auto nav = navigationController();
  double headerHeight = PXHomePageHeaderView::kDesignHeight;
  if (y < 0) {
    // Pins the pull at exactly -100, the value scrollViewDidEndDragging_willDecelerate compares
    // against. If setting the offset calls this method again, -100 is not below -100, so it does
    // not repeat. The local y is corrected too, as the frame below is built from it.
    if (y < -100) {
      scrollView.setContentOffset({scrollView.contentOffset().x, -100});
      y = -100;
    }
    // The top moves up by the pull and the height grows by the same amount, so the bottom edge
    // stays put: at y = -40 the frame starts at -40 and is headerHeight + 40 high, ending at
    // headerHeight.
    headerView->setFrame(makeRect(0, y, headerView->width(), headerHeight - y));
    if (nav) nav->navigationBar()->setAlpha(0);
  } else {
    headerView->setFrame(makeRect(0, 0, headerView->width(), headerHeight));
    // The bar fades in with the scroll: clear at 0, half visible at half of headerHeight - 64, and
    // full from that distance on, where min holds it at 1.
    if (nav) nav->navigationBar()->setAlpha(std::min(1.0, y / (headerHeight - 64)));
  }
}

void PXOtherHomePageController::scrollViewWillBeginDragging(ScrollView&) {
  // The fade is done through alpha, which has no visible effect while the bar is hidden, so it is
  // unhidden before the scroll begins.
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(false, false);
}

void PXOtherHomePageController::scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool) {
  // Pull to refresh. The exact comparison works because scrollViewDidScroll pins deeper pulls:
  // dragging to -130 ends at -100 and reloads, while letting go at -99 does nothing.
  if (scrollView.contentOffset().y != -100) return;
  getPersonalInfo();
  refresh();
  tableView->reloadData();
  scrollView.setContentOffset({scrollView.contentOffset().x, -100});
}

// ---------------------------------------------------------------- avatar preview

void PXOtherHomePageController::clickIconView() {
  auto window = Window::keyWindow();
  // backgroudView doubles as the sign that the preview is open, so a second tap on the avatar does
  // not stack another one. closePreview has to clear it before the preview can open again.
  if (!window || backgroudView) return;
  StatusBar::setHidden(true);
  double w = Screen::main().bounds().width(), h = Screen::main().bounds().height();
  backgroudView = std::make_shared<View>(makeRect(0, 0, w, h));
  backgroudView->setBackgroundColor(Color::white());
  preViewImage = std::make_shared<ImageView>(makeRect(0, 0, w, w));
  preViewImage->setUserInteractionEnabled(true);
  std::string hd = otherHomePageHeadModel && otherHomePageHeadModel->userInfo
                       ? px_accounts::textOf(otherHomePageHeadModel->userInfo->headHD)
                       : std::string();
  // Reset on each opening, so a picture loaded in an earlier preview does not count for this one.
  previewLoaded_ = false;
  std::weak_ptr<PXOtherHomePageController> weak = weakSelf<PXOtherHomePageController>();
  preViewImage->setImage(os::gfx::Image::named("logo_default_1"));
  if (!hd.empty()) {
    ImageLoader::shared().setImageWithURL(
        preViewImage, hd, os::gfx::Image::named("logo_default_1"),
        os::bindWeak(weak, [](PXOtherHomePageController& s, ImageRef image, ImageCacheType) {
          // Set only when a picture really arrived; the reachability observer below reads it to
          // decide whether saving may stay enabled.
          s.previewLoaded_ = image != nullptr;
        }));
  }
  auto imageTap = std::make_shared<TapGestureRecognizer>();
  imageTap->addTarget_action(shared_from_this(),
                             os::bindWeak(weak, [](PXOtherHomePageController& s, GestureRecognizer&) {
                               s.closePreview();
                             }));
  preViewImage->addGestureRecognizer(imageTap);
  auto bigButton = [&](const std::string& title, double y) {
    auto b = std::make_shared<Button>(makeRect((w - 310) / 2, y, 310, 60));
    b->setTitle_forState(title, ControlStateNormal);
    b->titleLabel()->setFont(Font::systemFont(18));
    b->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_big_green_normal"), ControlStateNormal);
    b->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_big_green_press"), ControlStateHighlighted);
    b->setTitleEdgeInsets(os::EdgeInsets{7, 0, 0, 0});
    return b;
  };
  // Both positions scale with the width while the height stays 60. At a width of 375 this button
  // starts at 471 and ends at 531, exactly where the close button begins; at 414 a gap of about 6
  // opens between them.
  saveBtn = bigButton("保存到相册", w * 1.256);
  auto close = bigButton("关闭", w * 1.416);
  onTap(saveBtn, weak, &PXOtherHomePageController::saveImageToPhone);
  onTap(close, weak, &PXOtherHomePageController::closePreview);
  backgroudView->addSubview(preViewImage);
  backgroudView->addSubview(saveBtn);
  backgroudView->addSubview(close);
  // Added to the window and not to the page's view, so it covers the navigation bar too. It is
  // therefore not removed along with the page's view; closePreview takes it down.
  window->addSubview(backgroudView);
  // Without the network the large picture cannot arrive: saving is then refused.
  reachabilityToken_ = os::Reachability::forInternetConnection().addObserver([weak](os::NetworkStatus status) {
    // The work is posted to the main loop because it changes a button. The page and saveBtn are
    // looked up only when it runs, as the preview may have been closed in between.
    os::RunLoop::main().post([weak, status] {
      auto s = weak.lock();
      if (s && s->saveBtn && status == os::NetworkStatus::NotReachable && !s->previewLoaded_) s->saveBtn->setEnabled(false);
    });
  });
}

void PXOtherHomePageController::closePreview() {
  // Takes back what clickIconView set up: the window's view, the hidden status bar and the network
  // observer. The members are cleared as well, which lets the preview open again and makes
  // saveImageToPhone return early.
  if (backgroudView) backgroudView->removeFromSuperview();
  backgroudView.reset();
  preViewImage.reset();
  saveBtn.reset();
  StatusBar::setHidden(false);
  // A token of -1 means no observer is registered, so only values from 0 up are removed.
  if (reachabilityToken_ >= 0) os::Reachability::forInternetConnection().removeObserver(reachabilityToken_);
  reachabilityToken_ = -1;
}

void PXOtherHomePageController::saveImageToPhone() {
  if (!preViewImage) return;
  std::string hd = otherHomePageHeadModel && otherHomePageHeadModel->userInfo
                       ? px_accounts::textOf(otherHomePageHeadModel->userInfo->headHD)
                       : std::string();
  // The record is kept per picture address, so a changed avatar has a new key and can be saved
  // even if the old one was.
  std::string key = "assetUrl " + hd;
  // The album's pictures are addressed "album://<n>" (their place in the album).
  std::string stored = os::UserDefaults::standard().stringForKey(key).value_or("");
  const std::string prefix = "album://";
  if (stored.rfind(prefix, 0) == 0) {
    std::size_t at = static_cast<std::size_t>(std::strtoull(stored.c_str() + prefix.size(), nullptr, 10));
    if (at < os::services::PhotoAlbum::savedImages().size()) return UIViewControllerToast::showMessage("图片已存在");
  }
  UIViewControllerToast::showMessageManualHide("正在保存");
  // Held separately because closing the preview during the delay clears preViewImage; the write
  // still has its picture.
  auto picture = preViewImage->image();
  os::RunLoop::main().after(1.5, [picture, key] {
    os::services::PhotoAlbum::writeImageToSavedPhotosAlbum(picture, [picture, key](const os::ErrorRef& error) {
      // The saving message was shown to stay until hidden by hand, so it is taken down here before
      // either outcome is shown.
      UIViewControllerToast::hideHUD();
      auto saved = os::services::PhotoAlbum::savedImages();
      // Looks up the picture just written to learn its place in the album. Not finding it counts
      // as a failed save and leaves no record, so a later attempt is not turned away.
      auto at = std::find(saved.begin(), saved.end(), picture);
      if (at == saved.end()) return UIViewControllerToast::showMessage("保存失败");
      os::UserDefaults::standard().setObject_forKey("album://" + std::to_string(at - saved.begin()), key);
      os::UserDefaults::standard().synchronize();
      UIViewControllerToast::showMessage(error ? "保存失败" : "保存成功");
    });
  });
}
