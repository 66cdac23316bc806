/*
 * Loads a user's follow list through one list command and turns each reply into rows held in
 * `modelArray`, with `type` recording whether they are follows or recommendations. `refresh`
 * replaces the rows and picks the matching banner or placeholder, while `loadMore` appends to
 * them. The table callbacks read only those two fields, so a change to either shows up after
 * `reloadData`. A tap either opens a home page or, in egg mode, parks the chosen model in
 * `pendingGift_` until the alert is answered. `searchUid` and the egg fields are set from outside
 * and have to be in place before they are read.
 */
#include "accounts/relations/PXAttentionController.h"

#include "accounts/PXAccountsReply.h"
#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/base/PXAttentionCell.h"
#include "accounts/relations/PXRelationCommand.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Text.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/ImageView.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "os/runloop/Bind.h"
#include "accounts/public/AccountsRoutes.h"

using namespace os::ui;

// The bar button in `setUI` names its action by the string "addButtonClick", so this registered
// name and that string have to stay identical.
OS_REGISTER(PXAttentionController) {
  c.method("addButtonClick", 0, [](PXAttentionController& s, const os::Args&) {
    s.addButtonClick();
    return os::Value();
  });
}

// Cuts by composed characters, not bytes, so a character made of several code units is never
// split. The start of the fourth character serves as the length to keep: "abcd" gives
// `chars[3].location` 3 and becomes "abc...", while "abc" comes back whole.
std::string PXAttentionController::giftName(const std::string& name) {
  auto chars = os::text::composedCharacters(name);
  if (chars.size() < 4) return name;
  return os::text::substringUtf16(name, {0, chars[3].location}) + "...";
}

void PXAttentionController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  // Loading starts through the refresh header, not by a direct call to `refresh`, so the first
  // load shows the same spinner as a pull.
  tableView()->refreshHeader()->beginRefreshing();
}

void PXAttentionController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("关注");
  auto user = PXUserInfoManager::instance();
  // `searchUid` is text and the stored uid is not, hence the conversion. The button is decided
  // once here, so `searchUid` has to be set before `setUI` runs; with no user info there is no
  // button.
  if (user && searchUid == std::to_string(user->userInfo->uid)) {
    auto add = BarButtonItem::withTitle("添加");
    add->setTarget_action(shared_from_this(), "addButtonClick");
    add->setTitleTextAttributes_forState(TextAttributes::withFontAndColor(Font::systemFont(16), Color::white()),
                                         ControlStateNormal);
    navigationItem()->setRightBarButtonItem(add);
  }
  auto table = tableView();
  table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table->registerClass_forCellReuseIdentifier<PXAttentionCell>("cell");
  table->setRowHeight(68);
}

void PXAttentionController::addButtonClick() {
  // The user search belongs to the home feeds: opened through its road. Leaving it
  // after a follow refreshes this list.
  auto search = accounts::routes::userSearch(os::bindWeak(this, [](PXAttentionController& s) {
    s.tableView()->refreshHeader()->beginRefreshing();
  }));
  // Without a page from the route the tap does nothing.
  if (!search) return;
  if (auto nav = navigationController()) nav->pushViewController_animated(search, true);
}

// Two centred lines in a strip 100 high: the first ends at 50, the second runs from 54 to 72. The
// width is read from the table at call time, and each call builds a new view.
std::shared_ptr<View> PXAttentionController::noFollowBanner() {
  double w = tableView()->width();
  auto banner = std::make_shared<View>(makeRect(0, 0, w, 100));
  banner->setBackgroundColor(Color::white());
  auto first = std::make_shared<Label>(makeRect(0, 30, w, 20));
  first->setText("你还未关注任何主播");
  first->setFont(Font::systemFont(14));
  first->setTextAlignment(TextAlignment::Center);
  auto second = std::make_shared<Label>(makeRect(0, 54, w, 18));
  second->setText("马上关注，享受私密直播的乐趣");
  second->setFont(Font::systemFont(12));
  second->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  second->setTextAlignment(TextAlignment::Center);
  banner->addSubview(first);
  banner->addSubview(second);
  return banner;
}

// Turns reply entries into models, after emptying the list unless `append` is set. `result` marks
// the follow state of every row made in the call: 1 for recommended anchors, 2 for users already
// followed. These run opposite to `type`, where 2 means recommendations, so the two numbers must
// not be swapped.
void PXAttentionController::showRows(const os::Array& rows, std::int64_t result, bool append) {
  if (!append) modelArray.clear();
  for (const auto& entry : rows) {
    // The copy takes the two extra keys, which leaves the dictionary inside the reply as it came.
    os::Dictionary row = entry.dict().copy();
    row.set("value", "10");
    row.set("result", result);
    modelArray.push_back(KRModel::modelWithDictionary<PXAttentionModel>(row));
  }
}

// Asks for the first page and sorts the reply in a fixed order: transport failure, refusal by the
// server, recommendations, follows, nothing at all. Recommendations are tested before follows, so
// they win if a reply carries both.
void PXAttentionController::refresh() {
  auto params = PXRelationCommand::listParams(PXRelationCommand::kFollows, searchUid, pages.first());
  api::post(PXRelationCommand::kListCommand, params, weakSelf<PXAttentionController>(),
            [](const std::shared_ptr<PXAttentionController>& self, const api::Reply& r) {
              auto table = self->tableView();
              self->pages.endFirst(*table);
              // The placeholder comes off before the outcome is known; the failure and empty
              // branches put it back with their own text, so it cannot stay on top of fresh rows.
              self->errorView()->removeFromSuperview();
              if (r.failed()) {
                // A failed refresh keeps rows that are already on screen and only shows a toast;
                // the full placeholder is for an empty list.
                if (!self->modelArray.empty()) return UIViewControllerToast::showMessage(r.failureText());
                // The label and image are held weakly by the placeholder, so each is locked and
                // skipped if gone.
                if (auto label = self->errorView()->promptLabel.lock()) label->setText("网络不给力，请点击重试");
                if (auto image = self->errorView()->promptImageView.lock())
                  image->setImage(os::gfx::Image::named("pic_pexora_network"));
                table->addSubview(self->errorView());
                return;
              }
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              os::Value recommend = r.dict.get("recommendList");
              if (recommend.isArray() && !recommend.array().empty()) {
                self->type = 2;
                self->showRows(recommend.array(), 1, false);
                table->setTableHeaderView(self->noFollowBanner());
              } else if (r.result.isArray() && !r.result.array().empty()) {
                // Follows need no banner, so the header view left by an earlier recommendation
                // reply is cleared along with the switch of `type`.
                self->type = 1;
                self->showRows(r.result.array(), 2, false);
                table->setTableHeaderView(nullptr);
              } else {
                self->modelArray.clear();
                table->setBounces(false);
                if (auto label = self->errorView()->promptLabel.lock()) label->setText("还没有关注人哦");
                if (auto image = self->errorView()->promptImageView.lock())
                  image->setImage(os::gfx::Image::named("pic_pexora_follow"));
                table->addSubview(self->errorView());
              }
              table->reloadData();
            });
}

// Fetches the next page and passes `append` as true so that earlier pages stay. The footer is
// ended before the outcome is examined, so a failure also stops its spinner.
void PXAttentionController::loadMore() {
  auto params = PXRelationCommand::listParams(PXRelationCommand::kFollows, searchUid, pages.next());
  api::post(PXRelationCommand::kListCommand, params, weakSelf<PXAttentionController>(),
            [](const std::shared_ptr<PXAttentionController>& self, const api::Reply& r) {
              auto table = self->tableView();
              self->pages.endFooter(*table);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              os::Value recommend = r.dict.get("recommendList");
              if (recommend.isArray() && !recommend.array().empty()) {
                self->type = 2;
                self->showRows(recommend.array(), 1, true);
                table->reloadData();
              }
              if (!r.result.isArray() || r.result.array().empty()) return self->pages.endAtLast(*table);
              self->type = 1;
              self->showRows(r.result.array(), 2, true);
              table->reloadData();
            });
}

TableViewCellRef PXAttentionController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXAttentionCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) return nullptr;
  cell->setAttentionModel(modelArray[indexPath.row]);
  // The last row has no separator: with 3 rows, row 2 gives 2 + 1 == 3 and hides it. It is set for
  // every row because a reused cell keeps its former setting.
  cell->splitLine->setHidden(indexPath.row + 1 == modelArray.size());
  // The cell reports its follow button through this callback, bound weakly so that the cell does
  // not keep the controller that shows it alive.
  cell->callBack = os::bindWeak(this, &PXAttentionController::addFollow);
  return cell;
}

// The 37 has to match the height of the view built in `tableView_viewForHeaderInSection`, and both
// depend on `type` being 2.
double PXAttentionController::tableView_heightForHeaderInSection(TableView&, std::size_t) { return type == 2 ? 37 : 0; }

ViewRef PXAttentionController::tableView_viewForHeaderInSection(TableView& table, std::size_t) {
  if (type != 2) return nullptr;
  auto header = std::make_shared<View>(makeRect(0, 0, table.width(), 37));
  header->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  auto icon = std::make_shared<ImageView>(os::gfx::Image::named("icon_command_22"));
  // Centres the icon vertically: (37 - 22) / 2 = 7.5. The label starts at 40 and leaves 12 on the
  // right, so a table 375 wide gives it 323.
  icon->setFrame(makeRect(12, 7.5, 22, 22));
  auto label = std::make_shared<Label>(makeRect(40, 0, table.width() - 52, 37));
  label->setText("推荐主播");
  label->setFont(Font::systemFont(14));
  header->addSubview(icon);
  header->addSubview(label);
  return header;
}

// Follows one recommended anchor. The handler captures the model itself, not a row index, so the
// right object is updated even if the list has been reloaded before the reply arrives.
void PXAttentionController::addFollow(const std::shared_ptr<PXAttentionModel>& model) {
  if (!model) return;
  auto params = PXRelationCommand::handleParams(PXRelationCommand::kFollow, model->uidText());
  api::post(PXRelationCommand::kHandleCommand, params, weakSelf<PXAttentionController>(),
            [model](const std::shared_ptr<PXAttentionController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              model->value = 1;
              // 2 is the mark `showRows` gives to followed users. It is set only after the server
              // accepts, and the row stays where it is among the recommendations.
              model->result = 2;
              PXRelationCommand::postAttentionCountChange(1);
              self->tableView()->reloadData();
            });
}

void PXAttentionController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  if (indexPath.row >= modelArray.size()) return;
  auto model = modelArray[indexPath.row];
  // Egg mode leaves before the deselect and the home page, so a tap there leads only to the gift
  // question.
  if (isEnterFromElfController) return giveElfEggToFriendWithModel(model);
  table.deselectRowAtIndexPath_animated(indexPath, true);
  // The home page opens through its road: the page opens these lists in turn.
  auto page = accounts::routes::otherHomePage(
      model->uidText(), PXOtherHomePageHeadModel::withRow(model->uid, model->name, model->head, model->level,
                                                          model->gender));
  if (auto nav = navigationController(); nav && page) nav->pushViewController_animated(page, true);
}

void PXAttentionController::giveElfEggToFriendWithModel(const std::shared_ptr<PXAttentionModel>& model) {
  // The alert answers later through `alertView_clickedButtonAtIndex`, which receives just a button
  // index, so the chosen user is remembered here.
  pendingGift_ = model;
  // `name` is a loosely typed value; anything but a string is shown as an empty name.
  std::string name = giftName(model->name.isString() ? model->name.str() : std::string());
  // The question names the egg being given, by the name its elf list shows.
  std::string egg = elfInfoModel && !elfInfoModel->nick.empty() ? elfInfoModel->nick : "精灵蛋";
  auto alert = std::make_shared<AlertView>("赠送", "确定把" + egg + "赠送给" + name + "？",
                                           std::static_pointer_cast<AlertViewDelegate>(self<PXAttentionController>()),
                                           "取消", std::vector<std::string>{"确定"});
  alert->show();
}

// Index 0 is "取消" and 1 is "确定". The pending model is taken out before the index is checked, so
// cancelling also clears it and no later answer can reuse it.
void PXAttentionController::alertView_clickedButtonAtIndex(AlertView&, long index) {
  auto model = std::move(pendingGift_);
  pendingGift_.reset();
  if (index == 0 || !model) return;
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"action", "petSend"},
                        {"userPetId", elfInfoModel ? elfInfoModel->ElfId : 0},
                        {"targeId", model->uidText()}};
  api::post("live.pet", params, weakSelf<PXAttentionController>(),
            [](const std::shared_ptr<PXAttentionController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // The block is optional, and calling an empty `std::function` throws, hence the
              // test. It runs before the pop, so the opener has been told by the time its screen
              // returns.
              if (self->giftElfEggSuccessBlock) self->giftElfEggSuccessBlock();
              UIViewControllerToast::showMessage("赠送成功");
              if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
            });
}
