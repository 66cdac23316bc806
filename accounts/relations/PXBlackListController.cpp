/*
 * Shows the signed-in user's blacklist from `modelArray`, which `refresh` rebuilds and `loadMore`
 * extends. A confirmed swipe goes through the editing callback to `delteBlackList_AtIndexPath`,
 * which removes the row only after the server has accepted the unblock. Rows are matched by model
 * object, because the array can change while a request is under way.
 */
#include "accounts/relations/PXBlackListController.h"

#include <algorithm>

#include "accounts/PXAccountsReply.h"
#include "app/net/Api.h"
#include "accounts/relations/PXBlackListCell.h"
#include "accounts/relations/PXRelationCommand.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "accounts/public/AccountsRoutes.h"
#include "app/session/PXOtherHomePageHeadModel.h"

using namespace os::ui;

OS_REGISTER(PXBlackListController) {}

namespace {

// Appends without clearing, so `refresh` empties the array first and `loadMore` does not.
void fillBlacklistRows(std::vector<std::shared_ptr<PXAttentionModel>>& rows, const os::Array& entries) {
  for (const auto& e : entries) rows.push_back(KRModel::modelWithDictionary<PXAttentionModel>(e));
}
}  // namespace

void PXBlackListController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  // The header starts the first load, so opening the screen shows the same spinner as a pull.
  tableView()->refreshHeader()->beginRefreshing();
}

void PXBlackListController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("黑名单");
  auto table = tableView();
  table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table->setRowHeight(68);
  table->registerClass_forCellReuseIdentifier<PXBlackListCell>("cell");
}

// The notice takes the table's size at the first call and is reused afterwards, so `refresh` can
// remove and add the same view again.
std::shared_ptr<View> PXBlackListController::promptView() {
  if (!promptView_) {
    auto table = tableView();
    promptView_ = std::make_shared<View>(makeRect(0, 0, table->width(), table->height()));
    promptView_->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
    auto label = std::make_shared<Label>(makeRect(0, 0, table->width(), table->height()));
    label->setText("黑名单为空");
    label->setFont(Font::systemFont(16));
    label->setTextColor(Color::black());
    label->setTextAlignment(TextAlignment::Center);
    promptView_->addSubview(label);
  }
  return promptView_;
}

// Loads the first page for the current uid, read afresh on each call. Rows are replaced only once
// the reply has passed both checks, so a failure or refusal leaves the old ones in place.
void PXBlackListController::refresh() {
  std::string me = PXUserInfoManager::currentUid();
  auto params = PXRelationCommand::listParams(PXRelationCommand::kBlacklist, me, pages.first());
  api::post(PXRelationCommand::kListCommand, params, weakSelf<PXBlackListController>(),
            [](const std::shared_ptr<PXBlackListController>& self, const api::Reply& r) {
              auto table = self->tableView();
              if (r.failed()) {
                // A failed request ends just the header and returns before the notice is touched,
                // so an empty list still says it is empty.
                self->pages.endHeader(*table);
                return UIViewControllerToast::showMessage(r.failureText());
              }
              // Removed on every answered request and added back below only for an empty result,
              // so the notice never covers new rows.
              self->promptView()->removeFromSuperview();
              self->pages.endFirst(*table);
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              self->modelArray.clear();
              if (r.result.isArray() && !r.result.array().empty()) fillBlacklistRows(self->modelArray, r.result.array());
              else table->addSubview(self->promptView());
              table->reloadData();
            });
}

void PXBlackListController::loadMore() {
  auto params =
      PXRelationCommand::listParams(PXRelationCommand::kBlacklist, PXUserInfoManager::currentUid(), pages.next());
  api::post(PXRelationCommand::kListCommand, params, weakSelf<PXBlackListController>(),
            [](const std::shared_ptr<PXBlackListController>& self, const api::Reply& r) {
              auto table = self->tableView();
              self->pages.endFooter(*table);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // A page without rows marks the end of the list; the rows loaded so far stay.
              if (r.result.isArray() && !r.result.array().empty()) fillBlacklistRows(self->modelArray, r.result.array());
              else self->pages.endAtLast(*table);
              table->reloadData();
            });
}

TableViewCellRef PXBlackListController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXBlackListCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) return nullptr;
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setAttentionModel(modelArray[indexPath.row]);
  cell->cellIndexPath = indexPath;
  // Hides the separator under the last row: with 5 rows that is row 4, as 4 + 1 == 5.
  cell->splitLine->setHidden(indexPath.row + 1 == modelArray.size());
  return cell;
}

void PXBlackListController::tableView_commitEditingStyle_forRowAtIndexPath(TableView&, TableViewCellEditingStyle style,
                                                                         const IndexPath& indexPath) {
  // Reacts to the delete style alone, and the range test guards the array access on the next line.
  if (style != TableViewCellEditingStyle::Delete || indexPath.row >= modelArray.size()) return;
  delteBlackList_AtIndexPath(modelArray[indexPath.row], indexPath);
}

// The index path is unused on purpose: the handler captures the model and works out the row when
// the reply arrives. With rows A, B, C and both A and B being unblocked, B was swiped at 1 but
// sits at 0 once A has gone, and the search finds it there.
void PXBlackListController::delteBlackList_AtIndexPath(const std::shared_ptr<PXAttentionModel>& model,
                                                      const IndexPath&) {
  if (!model) return;
  auto params = PXRelationCommand::handleParams(PXRelationCommand::kUnblock, model->uidText());
  api::post(PXRelationCommand::kHandleCommand, params, weakSelf<PXBlackListController>(),
            [model](const std::shared_ptr<PXBlackListController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // The row is found again by its model: an earlier unblock may have moved
              // it since the swipe, so the index of that moment could name another row.
              auto at = std::find(self->modelArray.begin(), self->modelArray.end(), model);
              // The search compares pointers. A refresh in the meantime builds new models, so the
              // old one is not found and the table is left alone.
              if (at == self->modelArray.end()) return;
              // The position is worked out before `erase`, which invalidates the iterator.
              std::size_t row = static_cast<std::size_t>(at - self->modelArray.begin());
              // The array shrinks before the table is told, because the table's row count comes
              // from `modelArray.size()` and has to agree with the deletion.
              self->modelArray.erase(at);
              self->tableView()->deleteRowsAtIndexPaths_withRowAnimation({IndexPath{0, row}},
                                                                        TableViewRowAnimation::Left);
            });
}

// Opens the tapped user's home page, passing the row's own data for its head; nothing is pushed if
// the route gives no page or there is no navigation controller.
void PXBlackListController::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  if (indexPath.row >= modelArray.size()) return;
  auto m = modelArray[indexPath.row];
  auto page = accounts::routes::otherHomePage(
      m->uidText(), PXOtherHomePageHeadModel::withRow(m->uid, m->name, m->head, m->level, m->gender));
  if (auto nav = navigationController(); nav && page) nav->pushViewController_animated(page, true);
}
