/*
 * Drives an exchange from the package list to the server and back. viewDidLoad asks for the
 * catalog, whose reply fills the balance and the rows; a tap on a row or on its price button leads
 * to choosePackage, which stores the package's code in codee and shows an alert. The alert's
 * callback sends the stored code, and the reply brings the new balance, so nothing is subtracted
 * locally. Both requests end in handlers that write into the header view, so setUI must have built
 * it before either is sent.
 */
#include "me/wallet/PXExchangeDiamondViewController.h"

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "me/wallet/PXExchangeRecordViewController.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// The keys are the names under which a catalog entry carries its values. The three numbers go to
// typed members, while name and icon stay loose values.
OS_REGISTER(PXExchangeDiamondModel) {
  c.property("name", &PXExchangeDiamondModel::name, "NSString");
  c.property("code", &PXExchangeDiamondModel::code);
  c.property("score", &PXExchangeDiamondModel::score);
  c.property("jewel", &PXExchangeDiamondModel::jewel);
  c.property("icon", &PXExchangeDiamondModel::icon, "NSString");
}
OS_REGISTER(PXExchangeHeaderView) {}
OS_REGISTER(PXExchangeDiamondCell) {}
OS_REGISTER(PXExchangeDiamondViewController) {}

// ---- header ----

std::shared_ptr<PXExchangeHeaderView> PXExchangeHeaderView::create() {
  // The width is a double, so the division keeps its fraction: a screen 414 points wide gives a
  // height of 414 * 244 / 375, about 269.4.
  double w = Screen::main().bounds().width();
  auto v = std::make_shared<PXExchangeHeaderView>();
  v->setFrame(makeRect(0, 0, w, w * 244 / 375));
  v->setBackgroundColor(PXAppUtils::colorWithHexString("#0eaa22"));
  v->titleLabel = std::make_shared<Label>();
  v->titleLabel->setFont(os::gfx::Font::systemFont(14));
  v->titleLabel->setTextColor(Color::white());
  v->titleLabel->setTextAlignment(TextAlignment::Center);
  v->numLabel = std::make_shared<Label>();
  v->numLabel->setFont(os::gfx::Font::systemFont(36));
  v->numLabel->setTextColor(Color::white());
  v->numLabel->setTextAlignment(TextAlignment::Center);
  v->diamondPic = std::make_shared<ImageView>(os::gfx::Image::named("icon_diamond_20"));
  v->addSubview(v->titleLabel);
  v->addSubview(v->numLabel);
  v->addSubview(v->diamondPic);
  return v;
}

// Places the number by its measured text width and hangs the diamond on its left edge, so each new
// number must be followed by setNeedsLayout, or the frame keeps the old width. With a width of
// 375, numCenterX 0 and a number 100 wide, the number starts at 187.5 - 50 = 137.5 and the picture
// at 111.5, which leaves a gap of 6 points after its 20.
void PXExchangeHeaderView::layoutSubviews() {
  View::layoutSubviews();
  double w = width(), h = height();
  titleLabel->setFrame(makeRect(0, h / 2 - 40, w, 20));
  double numWidth = numLabel->sizeThatFits({w, 44}).width;
  double cx = w / 2 + numCenterX;
  numLabel->setFrame(makeRect(cx - numWidth / 2, h / 2 - 14, numWidth, 44));
  diamondPic->setFrame(makeRect(cx - numWidth / 2 - 26, h / 2 - 2, 20, 20));
}

// The label fills the whole width, so the spaces at the start of the text serve as its left
// margin. The height of 40 is the one both screens return from tableView_heightForHeaderInSection.
ViewRef exchangeSectionHeader(double width, const std::string& text) {
  auto label = std::make_shared<Label>(makeRect(0, 0, width, 40));
  label->setFont(os::gfx::Font::systemFont(14));
  label->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  label->setText(text);
  return label;
}

// ---- row ----

void PXExchangeDiamondCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                          const std::string& reuseIdentifier) {
  // Must be read before the base initialiser runs, since afterwards the cell would count as
  // initialised in either case. On a repeated call the early return keeps a second icon, label and
  // button from being stacked on the first.
  bool fresh = !isInitialized();
  PXBaseCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  if (!fresh) return;
  diamondNumLabel = std::make_shared<Label>();
  diamondNumLabel->setFont(os::gfx::Font::systemFont(16));
  diamondNumLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  kernixBtn = std::make_shared<Button>();
  kernixBtn->setTitleColor_forState(PXAppUtils::colorWithHexString("#0eaa22"), ControlStateNormal);
  kernixBtn->layer().setBorderWidth(0.5);
  kernixBtn->layer().setCornerRadius(4);
  // The cell owns the button, so the handler refers back to the cell weakly; a strong reference
  // would form a cycle.
  kernixBtn->addAction_forControlEvents(os::bindWeak(this, [](PXExchangeDiamondCell& self, Control& sender, Event*) {
    self.btnClick(static_cast<Button&>(sender));
  }), ControlEventTouchUpInside);
  auto icon = std::make_shared<ImageView>(os::gfx::Image::named("icon_diamond_20"));
  // 12.5 centres the icon in the 45-point rows set in setUI: (45 - 20) / 2. This frame is not
  // recomputed in layoutSubviews, so a new row height needs a new value here.
  icon->setFrame(makeRect(12, 12.5, 20, 20));
  contentView()->addSubview(icon);
  contentView()->addSubview(diamondNumLabel);
  contentView()->addSubview(kernixBtn);
}

void PXExchangeDiamondCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  diamondNumLabel->setFrame(makeRect(40, 0, width() / 2 - 40, height()));
  kernixBtn->setFrame(makeRect(width() - 112, (height() - 28) / 2, 100, 28));
}

// A null model is stored too, but then the texts are left as they were.
void PXExchangeDiamondCell::setModel(const std::shared_ptr<PXExchangeDiamondModel>& m) {
  model = m;
  if (!m) return;
  diamondNumLabel->setText(std::to_string(m->jewel));
  kernixBtn->setTitle_forState(std::to_string(m->score) + "Kernix", ControlStateNormal);
}

// The cell knows nothing of the screen: clickBlock decides what a tap means, and it is empty until
// tableView_cellForRowAtIndexPath has set it.
void PXExchangeDiamondCell::btnClick(Button& sender) {
  if (clickBlock) clickBlock(sender);
}

// ---- screen ----

void PXExchangeDiamondViewController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("Kernix兑换钻石");
  // The header picture runs under the see-through bar: the table starts at the top.
  setAutomaticallyAdjustsScrollViewInsets(false);
  navigationItem()->setRightBarButtonItem(
      BarButtonItem::withTitle("兑换记录", BarButtonItemStyle::Plain,
                               os::bindWeak(this, [](PXExchangeDiamondViewController& self, BarButtonItem&) {
                                 self.exchangeRecord();
                               })));
  auto table = tableView();
  // The catalog comes whole in a single reply, so this table has no use for pull-to-refresh or for
  // further pages.
  table->setRefreshHeader(nullptr);
  table->setLoadMoreFooter(nullptr);
  table->setBounces(false);
  table->setRowHeight(45);
  table->registerClass_forCellReuseIdentifier<PXExchangeDiamondCell>("cell");
  remainKernixLabel = PXExchangeHeaderView::create();
  remainKernixLabel->diamondPic->setHidden(true);
  remainKernixLabel->titleLabel->setText("Kernix余额");
  remainKernixLabel->numLabel->setText(std::to_string(score));
  table->setTableHeaderView(remainKernixLabel);
  table->setTableFooterView(std::make_shared<View>());
}

void PXExchangeDiamondViewController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  ExchangeGetCatalog();
}

void PXExchangeDiamondViewController::ExchangeGetCatalog() {
  auto user = PXUserInfoManager::instance();
  // Without a user object the login key is sent as an empty string; the request goes out either
  // way.
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"loginKey", user ? user->loginKey : std::string()}};
  // The pending request keeps the screen until its reply is handled.
  auto self = std::static_pointer_cast<PXExchangeDiamondViewController>(shared_from_this());
  // A failed request and a reply with a false state both return before any member is touched, so
  // the earlier balance and rows stay on screen.
  api::post("exchange.getCatalog", params, [self](const api::Reply& r) {
    if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
    if (!r.state) return UIViewControllerToast::showMessage(r.msg);
    self->score = r.dict.get("score").toInt();
    self->remainKernixLabel->numLabel->setText(std::to_string(self->score));
    self->remainKernixLabel->setNeedsLayout();
    // The new packages replace the old ones, and a reply without a catalogs array leaves the list
    // empty. The reload comes after the loop because the table reads its row count and models from
    // dataArr.
    self->dataArr.clear();
    os::Value catalogs = r.dict.get("catalogs");
    if (catalogs.isArray())
      for (auto& e : catalogs.array()) self->dataArr.push_back(KRModel::modelWithDictionary<PXExchangeDiamondModel>(e));
    self->tableView()->reloadData();
  });
}

TableViewCellRef PXExchangeDiamondViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXExchangeDiamondCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) return nullptr;
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setModel(dataArr[indexPath.row]);
  // Set on every pass because a reused cell may have been the last row before. With 3 packages,
  // row 2 gives 2 + 1 == 3 and loses its line.
  cell->bottomline->setHidden(indexPath.row + 1 == dataArr.size());
  // The block below does not hold the row; it reads it back from this tag at the time of the tap.
  // A reused cell therefore needs its tag renewed, and choosePackage checks the row against the
  // current list.
  cell->kernixBtn->setTag(static_cast<long>(indexPath.row));
  cell->clickBlock = os::bindWeak(this, [](PXExchangeDiamondViewController& self, Button& button) {
    self.choosePackage(static_cast<std::size_t>(button.tag()));
  });
  return cell;
}

void PXExchangeDiamondViewController::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  choosePackage(indexPath.row);
}

ViewRef PXExchangeDiamondViewController::tableView_viewForHeaderInSection(TableView& table, std::size_t) {
  return exchangeSectionHeader(table.w(), "   兑换:");
}

void PXExchangeDiamondViewController::choosePackage(std::size_t row) {
  if (row >= dataArr.size()) return;
  auto& pkg = dataArr[row];
  // The alert's callback receives only a button index, so the chosen code waits in codee until
  // then. A later choice overwrites it.
  codee = pkg->code;
  auto alert = std::make_shared<AlertView>(
      "提示", "是否用" + std::to_string(pkg->score) + "Kernix兑换" + std::to_string(pkg->jewel) + "钻石？",
      weakSelf<PXExchangeDiamondViewController>(), "取消", std::vector<std::string>{"确定"});
  // A weak pointer: the screen can find the alert while it exists but does not keep it alive.
  alert_ = alert;
  alert->show();
}

void PXExchangeDiamondViewController::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  // Index 1 is the confirm button, the one title after cancel. The success alert has the same
  // delegate, so its tag keeps it from ever starting another exchange.
  if (index == 1 && alert.tag() != kSuccessAlertTag) ExchangeHandleWithCode(codee);
}

void PXExchangeDiamondViewController::ExchangeHandleWithCode(std::int64_t code) {
  // This message stays until it is hidden by hand, so each path through the reply has to call
  // hideHUD.
  UIViewControllerToast::showMessageManualHide("兑换中...");
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"loginKey", user ? user->loginKey : std::string()},
                        {"code", static_cast<long long>(code)}};
  // The request holds the screen, so the outcome of an exchange already sent is still reported if
  // the user has gone back meanwhile.
  auto self = std::static_pointer_cast<PXExchangeDiamondViewController>(shared_from_this());
  api::post("exchange.handle", params, [self](const api::Reply& r) {
    if (r.failed()) {
      UIViewControllerToast::showMessage(r.failureText());
      return UIViewControllerToast::hideHUD();
    }
    UIViewControllerToast::hideHUD();
    if (!r.state) return UIViewControllerToast::showMessage(r.msg);
    self->score = r.dict.get("score").toInt();
    self->remainKernixLabel->numLabel->setText(std::to_string(self->score));
    self->remainKernixLabel->setNeedsLayout();
    auto done = std::make_shared<AlertView>(
        "提示", "兑换成功！您的钻石余额为" + std::to_string(r.dict.get("jewel").toInt()) + "。",
        std::static_pointer_cast<AlertViewDelegate>(self), "确定", std::vector<std::string>{});
    done->setTag(kSuccessAlertTag);
    self->alert_ = done;
    done->show();
  });
}

void PXExchangeDiamondViewController::exchangeRecord() {
  if (auto nav = navigationController())
    nav->pushViewController_animated(std::make_shared<PXExchangeRecordViewController>(), true);
}

void PXExchangeDiamondViewController::viewWillAppear(bool animated) {
  PXBaseTableViewController::viewWillAppear(animated);
  // The bar belongs to the navigation controller, so what begins here must end in
  // viewWillDisappear, or the next screen on the stack would inherit it.
  clearBar_.begin(navigationController());
}

void PXExchangeDiamondViewController::viewWillDisappear(bool animated) {
  PXBaseTableViewController::viewWillDisappear(animated);
  clearBar_.end();
}
