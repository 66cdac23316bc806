/*
 * Lists the fans of the user in `searchUids`, which has to be set before the first load since both
 * page requests send it. `refresh` replaces `modelArrays` and chooses between rows and a
 * placeholder; `loadMore` appends the next page. The cell and tap callbacks index straight into
 * that array, so the table is reloaded after each change to it.
 */
#include "accounts/relations/PXFollowController.h"

#include "accounts/PXAccountsReply.h"
#include "app/net/Api.h"
#include "accounts/relations/PXFollowCell.h"
#include "accounts/relations/PXRelationCommand.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "accounts/public/AccountsRoutes.h"

using namespace os::ui;

OS_REGISTER(PXFollowController) {}

namespace {

// Only appends; a caller that wants a fresh list clears `rows` first.
void fillFanRows(std::vector<std::shared_ptr<PXFollowModel>>& rows, const os::Array& entries) {
  for (const auto& e : entries) rows.push_back(KRModel::modelWithDictionary<PXFollowModel>(e));
}
}  // namespace

void PXFollowController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  // The first page is requested by way of the header, which gives it the same spinner as a pull.
  tableView()->refreshHeader()->beginRefreshing();
}

void PXFollowController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("粉丝");
  auto table = tableView();
  table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table->setRowHeight(68);
  table->registerClass_forCellReuseIdentifier<PXFollowCell>("cell");
}

// Loads the first page. The placeholder is taken down first and returns only on a failure with no
// rows or on an empty result; a refusal by the server shows its message and keeps the current
// rows.
void PXFollowController::refresh() {
  auto params = PXRelationCommand::listParams(PXRelationCommand::kFans, searchUids, pages.first());
  api::post(PXRelationCommand::kListCommand, params, weakSelf<PXFollowController>(),
            [](const std::shared_ptr<PXFollowController>& self, const api::Reply& r) {
              auto table = self->tableView();
              self->pages.endFirst(*table);
              auto placeholder = self->errorView();
              placeholder->removeFromSuperview();
              if (r.failed()) {
                // With rows on screen a failure is only a toast, so what was loaded stays
                // readable.
                if (!self->modelArrays.empty()) return UIViewControllerToast::showMessage(r.failureText());
                if (auto label = placeholder->promptLabel.lock()) label->setText("网络不给力，请点击重试");
                if (auto image = placeholder->promptImageView.lock())
                  image->setImage(os::gfx::Image::named("pic_pexora_network"));
                table->addSubview(placeholder);
                return;
              }
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              self->modelArrays.clear();
              if (r.result.isArray() && !r.result.array().empty()) {
                fillFanRows(self->modelArrays, r.result.array());
              } else {
                auto user = PXUserInfoManager::instance();
                // Decides the wording of the empty list: the owner gets a hint on gaining fans, a
                // visitor a plain notice. With no user info the list counts as someone else's.
                bool own = user && self->searchUids == user->uid();
                if (!own) table->setBounces(false);
                if (auto label = placeholder->promptLabel.lock())
                  label->setText(own ? "送礼或开直播是涨粉利器哦" : "还没有粉丝哦");
                if (auto image = placeholder->promptImageView.lock())
                  image->setImage(os::gfx::Image::named(own ? "pic_pexora_gift" : "pic_pexora_follow"));
                table->addSubview(placeholder);
              }
              // Also needed for an empty result, since the table would otherwise keep drawing the
              // rows just cleared.
              table->reloadData();
            });
}

// Requests the next page. A failure ends only the footer, while an answer passes `endNext` whether
// it held any rows; an empty page adds nothing and skips the reload.
void PXFollowController::loadMore() {
  auto params = PXRelationCommand::listParams(PXRelationCommand::kFans, searchUids, pages.next());
  api::post(PXRelationCommand::kListCommand, params, weakSelf<PXFollowController>(),
            [](const std::shared_ptr<PXFollowController>& self, const api::Reply& r) {
              auto table = self->tableView();
              if (r.failed()) {
                UIViewControllerToast::showMessage(r.failureText());
                return self->pages.endFooter(*table);
              }
              bool rows = r.result.isArray() && !r.result.array().empty();
              self->pages.endNext(*table, rows);
              if (!rows) return;
              fillFanRows(self->modelArrays, r.result.array());
              table->reloadData();
            });
}

TableViewCellRef PXFollowController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXFollowCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) return nullptr;
  cell->setFollowModel(modelArrays[indexPath.row]);
  // No separator under the last row. The reload after each added page moves this on: with 20 rows
  // it is row 19, and with 40 it is row 39.
  cell->splitLine->setHidden(indexPath.row + 1 == modelArrays.size());
  return cell;
}

void PXFollowController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // Deselects before the range test, so the highlight clears even when the row no longer exists.
  table.deselectRowAtIndexPath_animated(indexPath, true);
  if (indexPath.row >= modelArrays.size()) return;
  auto m = modelArrays[indexPath.row];
  // The home page opens through its road: the page opens these lists in turn.
  auto page = accounts::routes::otherHomePage(
      m->uidText(), PXOtherHomePageHeadModel::withRow(m->uid, m->name, m->head, m->level, m->gender));
  // Pushes only when there is both a navigation controller and a page from the route.
  if (auto nav = navigationController(); nav && page) nav->pushViewController_animated(page, true);
}
