/*
 * Shows the withdrawal history as a paged table under a picture header. The pull-down header,
 * started once by viewDidLoad, leads to refresh and the footer to loadMore; both set the page in
 * pages and then call request, which fetches that page. A first page replaces modelArray and may
 * rebuild the header with the total, while later pages are appended. The cells read modelArray by
 * row, so the table is reloaded after the array has changed.
 */
#include "me/wallet/PXWithDrawRecordController.h"

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"

using namespace os::ui;

OS_REGISTER(PXWithDrawrRecordModel) {
  c.property("amt", &PXWithDrawrRecordModel::amt);
  c.property("id", &PXWithDrawrRecordModel::id, "NSString");
  c.property("time", &PXWithDrawrRecordModel::time, "NSString");
  c.property("uid", &PXWithDrawrRecordModel::uid, "NSString");
}
OS_REGISTER(PXWithDrawRecordCell) {}
OS_REGISTER(PXWithDrawRecordController) {}

namespace {
// Nil and both kinds of null give an empty text, a string is used as it is, and other values go
// through description(), so a field may arrive as text or as a number.
std::string withdrawText(const os::Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}
}  // namespace

void PXWithDrawRecordCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  // Taken before the base call so that a repeated initialization stops here; otherwise a second
  // pair of labels would be added over the first.
  bool fresh = !isInitialized();
  PXBaseCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  if (!fresh) return;
  timeLabel = std::make_shared<Label>();
  timeLabel->setFont(os::gfx::Font::systemFont(14));
  timeLabel->setTextColor(PXAppUtils::colorWithHexString("#666666"));
  moneyLabel = std::make_shared<Label>();
  moneyLabel->setFont(os::gfx::Font::systemFont(16));
  moneyLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  moneyLabel->setTextAlignment(TextAlignment::Right);
  contentView()->addSubview(timeLabel);
  contentView()->addSubview(moneyLabel);
}

void PXWithDrawRecordCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  timeLabel->setFrame(makeRect(12, 0, width() / 2, height()));
  // The right-aligned amount ends 12 points from the edge: in a row 320 wide it spans 160 to 308.
  moneyLabel->setFrame(makeRect(width() / 2, 0, width() / 2 - 12, height()));
}

void PXWithDrawRecordCell::setWithDrawRecordModel(const std::shared_ptr<PXWithDrawrRecordModel>& model) {
  withDrawRecordModel = model;
  // A null model is remembered but leaves the labels with their former texts.
  if (!model) return;
  timeLabel->setText(withdrawText(model->time));
  moneyLabel->setText("￥" + std::to_string(model->amt));
}

void PXWithDrawRecordController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("提现记录");
  // The header picture runs under the see-through bar: the table starts at the top.
  setAutomaticallyAdjustsScrollViewInsets(false);
  auto table = tableView();
  table->setRowHeight(50);
  table->registerClass_forCellReuseIdentifier<PXWithDrawRecordCell>("cell");
  // The screen starts with the "no records" header; request replaces it once a first page brings
  // rows, so an empty history keeps this one.
  table->setTableHeaderView(tableViewHeaderView_hasWithDrawRecord("", false));
}

void PXWithDrawRecordController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  // Begun after the base class's viewDidLoad, and used in place of a direct request so that the
  // first load shows the same spinner as a pull.
  tableView()->refreshHeader()->beginRefreshing();
}

ViewRef PXWithDrawRecordController::tableViewHeaderView_hasWithDrawRecord(const std::string& total, bool hasRecord) {
  double w = tableView()->w();
  auto header = std::make_shared<ImageView>(os::gfx::Image::named("bg_shouyi"));
  header->setFrame(makeRect(0, 0, w, 204));
  header->setBackgroundColor(PXAppUtils::colorWithHexString("#0eaa22"));
  // Without records the total is ignored and a single centred line is shown.
  if (!hasRecord) {
    auto label = std::make_shared<Label>(makeRect((w - 120) / 2, 112, 120, 14));
    label->setFont(os::gfx::Font::systemFont(16));
    label->setTextColor(Color::white());
    label->setTextAlignment(TextAlignment::Center);
    label->setText("暂无提现记录");
    header->addSubview(label);
    return header;
  }
  auto caption = std::make_shared<Label>(makeRect(90, 128, 70, 14));
  caption->setFont(os::gfx::Font::systemFont(14));
  caption->setTextColor(Color::white());
  caption->setText("累计提现：");
  // Starts where the caption ends, at 90 + 70 = 160, so widening the caption moves the amount
  // along.
  auto amount = std::make_shared<Label>(makeRect(caption->frame().maxX(), 124, 100, 20));
  amount->setFont(os::gfx::Font::systemFont(20));
  amount->setTextColor(Color::white());
  amount->setText("￥ " + total);
  header->addSubview(caption);
  header->addSubview(amount);
  return header;
}

void PXWithDrawRecordController::refresh() {
  // The footer may have been ended by the last page of an earlier run, so it is reset before
  // counting starts again from the first page.
  pages.resetFooter(*tableView());
  pages.first();
  request(true);
}

void PXWithDrawRecordController::loadMore() {
  pages.next();
  request(false);
}

// The page number is read from pages when the request is made, so refresh and loadMore must move
// it first. firstPage travels with the reply and decides whether the rows replace the list or
// extend it.
void PXWithDrawRecordController::request(bool firstPage) {
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"loginKey", user ? user->loginKey : std::string()},
                        {"pageIndex", static_cast<long long>(pages.page())}};
  api::post("score.getWithdrawRecord", params, weakSelf<PXWithDrawRecordController>(),
            [firstPage](const std::shared_ptr<PXWithDrawRecordController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // The spinner is stopped before the reply is judged, so a failed request does not
              // leave it turning.
              if (firstPage) self->pages.endHeader(*table);
              else self->pages.endFooter(*table);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              os::Value result = r.dict.get("result");
              bool rows = result.isArray() && !result.array().empty();
              if (firstPage) {
                if (r.state) {
                  // Cleared after the server has accepted the request; a refusal or a failed
                  // connection keeps the rows already shown.
                  self->modelArray.clear();
                  if (rows) {
                    for (auto& e : result.array())
                      self->modelArray.push_back(KRModel::modelWithDictionary<PXWithDrawrRecordModel>(e));
                    table->setTableHeaderView(
                        self->tableViewHeaderView_hasWithDrawRecord(withdrawText(r.dict.get("totalAmt")), true));
                  }
                } else {
                  UIViewControllerToast::showMessage(r.msg);
                }
                table->reloadData();
                return;
              }
              // A later page without rows means the history is exhausted: the footer is ended and
              // the table needs no reload.
              if (!rows) return self->pages.endAtLast(*table);
              for (auto& e : result.array())
                self->modelArray.push_back(KRModel::modelWithDictionary<PXWithDrawrRecordModel>(e));
              table->reloadData();
            });
}

TableViewCellRef PXWithDrawRecordController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                           const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXWithDrawRecordCell>(table.dequeueReusableCellWithIdentifier("cell"));
  // The class registered under "cell" in setUI is what makes this cast succeed.
  if (!cell) return nullptr;
  cell->setWithDrawRecordModel(modelArray[indexPath.row]);
  return cell;
}

void PXWithDrawRecordController::viewWillAppear(bool animated) {
  PXBaseTableViewController::viewWillAppear(animated);
  // Paired with end() in viewWillDisappear, so the next screen does not inherit the see-through
  // bar.
  clearBar_.begin(navigationController());
}

void PXWithDrawRecordController::viewWillDisappear(bool animated) {
  PXBaseTableViewController::viewWillDisappear(animated);
  clearBar_.end();
}
