/*
 * Shows the exchange history as a paged table. A refresh or a load-more first moves the page in
 * pages and then calls exchangeGetRecords, whose reply updates dataArr, the total in the header
 * and, when there is nothing to list, a placeholder over the table. The navigation bar's look
 * depends on both the view's appearing and the replies: it is given back when the placeholder goes
 * up and cleared again by the next answered request.
 */
#include "me/wallet/PXExchangeRecordViewController.h"

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"

using namespace os::ui;

// remark and time are registered as strings but stored as loose values, which exchangeText turns
// into text for the row.
OS_REGISTER(PXExchangeRecordModel) {
  c.property("remark", &PXExchangeRecordModel::remark, "NSString");
  c.property("cost", &PXExchangeRecordModel::cost);
  c.property("time", &PXExchangeRecordModel::time, "NSString");
}
OS_REGISTER(PXExchangeRecordTableViewCell) {}
OS_REGISTER(PXExchangeRecordViewController) {}

namespace {
// Gives a label something to show for whatever the server sent: nil and both kinds of null become
// an empty text, a string is used unchanged, and another value, such as a number, goes through
// description().
std::string exchangeText(const os::Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}
}  // namespace

void PXExchangeRecordTableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                                  const std::string& reuseIdentifier) {
  // Taken before the base call, as in PXExchangeDiamondCell, so that only the first initialisation
  // adds the labels.
  bool fresh = !isInitialized();
  PXBaseCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  if (!fresh) return;
  consumeLabel = std::make_shared<Label>();
  consumeLabel->setFont(os::gfx::Font::systemFont(14));
  consumeLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  timeLabel = std::make_shared<Label>();
  timeLabel->setFont(os::gfx::Font::systemFont(12));
  timeLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  diamondNum = std::make_shared<Label>();
  diamondNum->setFont(os::gfx::Font::systemFont(16));
  diamondNum->setTextColor(PXAppUtils::colorWithHexString("#0eaa22"));
  diamondNum->setTextAlignment(TextAlignment::Right);
  contentView()->addSubview(consumeLabel);
  contentView()->addSubview(timeLabel);
  contentView()->addSubview(diamondNum);
}

void PXExchangeRecordTableViewCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  // The two text lines take 8 to 28 and 30 to 46 of the 56-point row set in setUI, so a lower row
  // would cut into the second one.
  consumeLabel->setFrame(makeRect(12, 8, width() - 112, 20));
  timeLabel->setFrame(makeRect(12, 30, width() - 112, 16));
  diamondNum->setFrame(makeRect(width() - 112, 0, 100, height()));
}

void PXExchangeRecordTableViewCell::setModel(const std::shared_ptr<PXExchangeRecordModel>& m) {
  model = m;
  if (!m) return;
  consumeLabel->setText(exchangeText(m->remark));
  diamondNum->setText(std::to_string(m->cost));
  timeLabel->setText(exchangeText(m->time));
}

void PXExchangeRecordViewController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("兑换记录");
  // The header picture runs under the see-through bar: the table starts at the top.
  setAutomaticallyAdjustsScrollViewInsets(false);
  auto table = tableView();
  table->setRowHeight(56);
  table->registerClass_forCellReuseIdentifier<PXExchangeRecordTableViewCell>("cell");
  exchangeDiamondLabel = PXExchangeHeaderView::create();
  exchangeDiamondLabel->titleLabel->setText("兑换钻石总数");
  exchangeDiamondLabel->numLabel->setText("0");
  // The diamond picture stays visible here, unlike on the exchange screen. It takes 26 points to
  // the left of the number, so moving both 10 points to the right brings the pair closer to the
  // middle.
  exchangeDiamondLabel->numCenterX = 10;
  table->setTableHeaderView(exchangeDiamondLabel);
}

void PXExchangeRecordViewController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  // The first page is requested through the table's refresh header instead of by a direct call, so
  // this screen must keep the header that the exchange screen removes.
  tableView()->refreshHeader()->beginRefreshing();
}

void PXExchangeRecordViewController::refresh() {
  // The page must be set before the call, because exchangeGetRecords reads it while building its
  // parameters. The same holds for loadMore.
  pages.first();
  exchangeGetRecords();
}

void PXExchangeRecordViewController::loadMore() {
  pages.next();
  exchangeGetRecords();
}

void PXExchangeRecordViewController::exchangeGetRecords() {
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"loginKey", user ? user->loginKey : std::string()},
                        {"page", static_cast<long long>(pages.page())}};
  // The screen is passed weakly, so a pending page does not keep it alive. The handler uses self
  // without a null check and relies on being called only while the screen exists.
  api::post("exchange.getRecords", params, weakSelf<PXExchangeRecordViewController>(),
            [](const std::shared_ptr<PXExchangeRecordViewController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // The reply may answer either a refresh or a load-more, so both indicators are
              // ended, and before the early return for a failure.
              self->pages.endFooter(*table);
              self->pages.endHeader(*table);
              auto placeholder = self->errorView();
              if (r.failed()) {
                UIViewControllerToast::showMessage(r.failureText());
                // With rows already loaded a failure shows only the message; the placeholder would
                // cover them.
                if (self->dataArr.empty()) {
                  if (auto label = placeholder->promptLabel.lock()) label->setText("网络不给力, 请点击重试");
                  if (auto image = placeholder->promptImageView.lock())
                    image->setImage(os::gfx::Image::named("pic_pexora_network"));
                  table->addSubview(placeholder);
                  self->clearBar_.end();  // the placeholder shows under the bar's own background
                }
                return;
              }
              // An answered request takes down an earlier placeholder, even if its state is false.
              // An empty first page puts it back below.
              placeholder->removeFromSuperview();
              // The reply can arrive while another screen is on top, and clearing the shared bar
              // then would change that screen's look.
              if (auto nav = self->navigationController(); nav && nav->topViewController() == self)
                self->clearBar_.begin(nav);
              if (r.state) {
                // The first page starts the list anew and resets the footer, which an earlier last
                // page may have ended. With 3 rows held, a first page of 2 leaves 2 rows, while a
                // later page of 2 makes 5.
                if (self->pages.onFirst()) {
                  self->dataArr.clear();
                  self->pages.resetFooter(*table);
                }
                // The total is the server's figure, since the rows loaded so far may cover only
                // part of the history.
                self->exchangeDiamondLabel->numLabel->setText(std::to_string(r.dict.get("totalAmt").toInt()));
                self->exchangeDiamondLabel->setNeedsLayout();
                os::Value result = r.dict.get("result");
                if (result.isArray() && !result.array().empty()) {
                  for (auto& e : result.array())
                    self->dataArr.push_back(KRModel::modelWithDictionary<PXExchangeRecordModel>(e));
                } else {
                  // A missing or empty result means there are no further pages. On the first page
                  // it also means an empty history, hence the placeholder.
                  self->pages.endAtLast(*table);
                  if (self->pages.onFirst()) {
                    if (auto label = placeholder->promptLabel.lock()) label->setText("记录为空");
                    if (auto image = placeholder->promptImageView.lock())
                      image->setImage(os::gfx::Image::named("pic_pexora_diamond"));
                    table->addSubview(placeholder);
                    self->clearBar_.end();
                  }
                }
              } else {
                UIViewControllerToast::showMessage(r.msg);
              }
              // Reached for a refused reply as well; only a failed request returns earlier, with
              // its rows unchanged.
              table->reloadData();
            });
}

TableViewCellRef PXExchangeRecordViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                               const IndexPath& indexPath) {
  auto cell =
      std::dynamic_pointer_cast<PXExchangeRecordTableViewCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) return nullptr;
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setModel(dataArr[indexPath.row]);
  // This compares with the rows loaded so far: once another page is appended, the reload gives the
  // former last row its line back.
  cell->bottomline->setHidden(indexPath.row + 1 == dataArr.size());
  return cell;
}

ViewRef PXExchangeRecordViewController::tableView_viewForHeaderInSection(TableView& table, std::size_t) {
  return exchangeSectionHeader(table.w(), "   兑换记录:");
}

void PXExchangeRecordViewController::viewWillAppear(bool animated) {
  PXBaseTableViewController::viewWillAppear(animated);
  clearBar_.begin(navigationController());
}

void PXExchangeRecordViewController::viewWillDisappear(bool animated) {
  PXBaseTableViewController::viewWillDisappear(animated);
  clearBar_.end();
}
