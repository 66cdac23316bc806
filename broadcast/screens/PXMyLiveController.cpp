/*
 * Shows the signed-in user's own lives as a paged table and lets the user delete or open them.
 * refresh and loadMore ask for the same list through pageParams, and the answers become models in
 * modelArray, from which the table methods read. A deletion the server accepts raises
 * hadDeletedLiveCount, which viewWillDisappear hands to the updateMyLiveCount block and clears.
 * Answers come after the list may have changed, so a deletion checks its row again before erasing
 * it.
 */
#include "broadcast/screens/PXMyLiveController.h"

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "broadcast/screens/PXLiveCell.h"
#include "os/gfx/Image.h"
#include "os/ui/RefreshHeader.h"
#include "models/PXAnchor.h"
#include "models/PXJSONModel.h"
#include "app/PXAppRoutes.h"

using namespace os::ui;

OS_REGISTER(PXMyLiveController) {
  c.property("tid", &PXMyLiveController::tid, "NSString");
  c.property("updateMyLiveCount", &PXMyLiveController::updateMyLiveCount, "", os::kCopy);
}

// An empty function is stored as an empty value, so the isBlock() test in viewWillDisappear skips
// it; wrapped as it is, it would throw std::bad_function_call when called. Otherwise the wrapper
// unpacks the first argument as the count, taking 0 when there is none.
void PXMyLiveController::setUpdateMyLiveCount(std::function<void(std::int64_t)> block) {
  if (!block) {
    updateMyLiveCount = os::Value();
    return;
  }
  updateMyLiveCount = os::Value::block([block](const std::vector<os::Value>& args) {
    block(args.empty() ? 0 : args[0].toInt());
    return os::Value();
  });
}

// Domain "NSURLErrorDomain" with code -1009 gives "The operation couldn’t be completed.
// (NSURLErrorDomain error -1009.)".
std::string PXMyLiveController::errorSentence(const os::Error& error) {
  return "The operation couldn’t be completed. (" + error.domain + " error " + std::to_string(error.code) + ".)";
}

void PXMyLiveController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("我的直播");
  tableView()->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView()->registerClass_forCellReuseIdentifier<PXLiveCell>(PXLiveCell::kReuseIdentifier);
}

void PXMyLiveController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  tableView()->refreshHeader()->beginRefreshing();
}

void PXMyLiveController::viewWillDisappear(bool animated) {
  PXBaseTableViewController::viewWillDisappear(animated);
  if (updateMyLiveCount.isBlock() && hadDeletedLiveCount != 0) {
    // The me tab subtracts what it is told; reporting the same deletions again on the
    // next disappearance (back from a replay opened here) would subtract them twice.
    const auto deleted = hadDeletedLiveCount;
    // Cleared before the block runs, which is why the count is first copied into a local.
    hadDeletedLiveCount = 0;
    updateMyLiveCount.call({os::Value(static_cast<long long>(deleted))});
  }
}

void PXMyLiveController::showPlaceholder(bool emptyReply) {
  auto error = errorView();
  // After a failed request the texts are left alone; the empty-list text and picture are set only
  // when the server answered without rows.
  if (emptyReply) {
    if (auto l = error->promptLabel.lock()) l->setText(kEmptyText);
    if (auto i = error->promptImageView.lock()) i->setImage(os::gfx::Image::named(kEmptyImage));
  }
  tableView()->addSubview(error);
}

namespace {
std::shared_ptr<PXLiveModel> liveOf(const os::Value& entry) { return PXJSONModel::modelWithJSON<PXLiveModel>(entry); }
}  // namespace

// refresh and loadMore both build their request here, so that the pages belong to one list and
// differ only in the page number.
os::Dictionary PXMyLiveController::pageParams(std::int64_t page) const {
  return os::Dictionary{{"uid", PXUserInfoManager::currentUid()},
                        {"tid", tid.plainText()},
                        {"type", 2LL},
                        {"page", static_cast<long long>(page)}};
}

void PXMyLiveController::refresh() {
  const auto page = pages.first();
  api::post("user.infoFree", pageParams(page), weakSelf<PXMyLiveController>(),
            [page](const std::shared_ptr<PXMyLiveController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // Comes before the branches, so the first-page load is ended for a failure and a
              // refusal as well as for a success.
              self->pages.endFirst(*table);
              if (r.failed()) {
                // With rows on screen a failure is only a passing message and the list stays
                // usable; with none, the placeholder fills the empty table.
                if (!self->modelArray.empty()) {
                  UIViewControllerToast::showMessage(r.failureText());
                } else {
                  self->showPlaceholder(false);
                }
                return;
              }
              // The server has answered, so a placeholder left by an earlier attempt goes, even if
              // this answer turns out to be a refusal. An empty list puts it back below.
              self->errorView()->removeFromSuperview();
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // An empty first page keeps the rows shown and puts the placeholder over them.
              if (r.result.isArray() && !r.result.array().empty()) {
                self->pages.take(self->modelArray, page, r.result.array(), liveOf);
                table->reloadData();
                return;
              }
              self->showPlaceholder(true);
            });
}

void PXMyLiveController::loadMore() {
  const auto page = pages.next();
  api::post("user.infoFree", pageParams(page), weakSelf<PXMyLiveController>(),
            [page](const std::shared_ptr<PXMyLiveController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // Without rows to add the load ends here, with modelArray and the table as they
              // were.
              auto rows = self->pages.nextRows(*table, r, "result");
              if (!rows) return;
              self->pages.take(self->modelArray, page, *rows, liveOf);
              table->reloadData();
            });
}

std::size_t PXMyLiveController::tableView_numberOfRowsInSection(TableView&, std::size_t) { return modelArray.size(); }

TableViewCellRef PXMyLiveController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXLiveCell>(table.dequeueReusableCellWithIdentifier(PXLiveCell::kReuseIdentifier));
  if (!cell) {
    cell = std::make_shared<PXLiveCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, PXLiveCell::kReuseIdentifier);
  }
  cell->setLiveModel(modelArray[indexPath.row]);
  // The last row has no line below it: of 3 rows, row 2 gives 2 + 1 == 3 and hides it.
  cell->splitLine->setHidden(indexPath.row + 1 == modelArray.size());
  return cell;
}

double PXMyLiveController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  // An index beyond the list gets -1 instead of a read past the end of modelArray.
  if (indexPath.row >= modelArray.size()) return -1;
  // Measured with a cell of the row's content (one per height asked: rows are few).
  auto cell = std::make_shared<PXLiveCell>();
  cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, PXLiveCell::kReuseIdentifier);
  // The model goes in before the measuring, since the height depends on the row's content.
  cell->setLiveModel(modelArray[indexPath.row]);
  return cell->fittingHeight();
}

void PXMyLiveController::tableView_commitEditingStyle_forRowAtIndexPath(TableView&, TableViewCellEditingStyle style,
                                                                       const IndexPath& indexPath) {
  if (style != TableViewCellEditingStyle::Delete || indexPath.row >= modelArray.size()) return;
  deleteLive_withIndexPath(modelArray[indexPath.row]->liveId, indexPath);
}

void PXMyLiveController::deleteLive_withIndexPath(std::int64_t liveId, const IndexPath& indexPath) {
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"lid", static_cast<long long>(liveId)}};
  api::post("live.deleteLive", params, weakSelf<PXMyLiveController>(),
            [indexPath, liveId](const std::shared_ptr<PXMyLiveController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.error ? errorSentence(*r.error) : std::string());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              ++self->hadDeletedLiveCount;
              // The row asked about, where it still shows that live.
              auto& rows = self->modelArray;
              // Rows can move while the request is under way. With lives 7, 8 and 9, if 7 is
              // removed before the answer for 8 (asked at row 1) arrives, row 1 holds 9, and
              // comparing the ids keeps 9 from being erased.
              if (indexPath.row < rows.size() && rows[indexPath.row]->liveId == liveId) {
                // The model shrinks before the table is told, because
                // tableView_numberOfRowsInSection answers from modelArray and has to give the new
                // count once the row is deleted.
                rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
                self->tableView()->deleteRowsAtIndexPaths_withRowAnimation({indexPath}, TableViewRowAnimation::Left);
              }
            });
}

void PXMyLiveController::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  if (indexPath.row >= modelArray.size()) return;
  const auto& m = modelArray[indexPath.row];
  // The room's anchor is put together from the row's own fields, with the live's cover as the
  // large picture, so no further request is needed before opening.
  auto anchor = std::make_shared<PXAnchor>();
  anchor->head = m->head;
  anchor->name = m->name;
  anchor->uid = m->uid;
  anchor->level = m->level;
  anchor->headHD = m->cover;
  // A status other than 0 opens as type 1, and 0 as type 2. Either a password flag or a fee makes
  // the entry secret: status 0, pwd 0 and enterFee 5 give type 2 and secret true.
  std::int32_t type = m->status != 0 ? 1 : 2;
  bool secret = m->pwd != 0 || m->enterFee > 0;
  PXAppRoutes::liveRoom(PXLiveEntry{m->liveId, self<ViewController>(), type, true, secret, m->url.plainText(), anchor});
}
