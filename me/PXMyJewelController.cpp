/*
 * Shows the diamond balance, a banner and the list of diamond packages, and carries out purchases
 * through the payment queue. A tap on a row or its button leads through canIAP to a product
 * request, and its answer puts a payment in the queue. When the queue reports a purchase, the
 * receipt is written to a file, sent to the server, and the file is removed once the server has
 * answered. receipt and receiptPath hold the latest purchase and are shared by the sending, saving
 * and retry steps. The final total goes back to the opening screen through updateJewelCount.
 */
#include "me/PXMyJewelController.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/net/APIServer.h"
#include "app/net/Api.h"
#include "app/net/PXHttpRequest.h"
#include "models/PXJSONModel.h"
#include "app/share/PXWebViewController.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "app/utils/PXExtensions.h"
#include "framework/text/BufferManager.h"
#include "os/core/PropertyList.h"
#include "os/runloop/Bind.h"
#include "os/system/Application.h"
#include "os/system/Pasteboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "os/ui/Window.h"
#include "accounts/public/AccountsRoutes.h"

using namespace os::ui;
using os::services::PaymentQueue;
using os::services::PaymentTransactionState;

OS_REGISTER(PXMyJewelController) {}

namespace {

// The application's store receipt as Base64 text ("" when there is none).
std::string appStoreReceiptBase64() {
  std::ifstream in(PaymentQueue::appStoreReceiptPath(), std::ios::binary);
  if (!in) return std::string();
  std::stringstream ss;
  ss << in.rdbuf();
  // The view points into a temporary string, which lives until the end of this statement. Storing
  // the view in a variable first would leave it pointing at freed memory.
  return BufferManager::base64Encode(std::string_view(ss.str()));
}

// Lets a missing field, a null or a value of another type be handled like an empty list.
bool jewelIsNonEmptyArray(const os::Value& v) { return v.isArray() && !v.array().empty(); }

}  // namespace

// Removes the observer only if viewDidLoad added it, since a controller can be destroyed without
// its view ever loading. A product request still on its way is cancelled, as its answer has nobody
// left to act on it.
PXMyJewelController::~PXMyJewelController() {
  if (observing_) PaymentQueue::defaultQueue().removeTransactionObserver(this);
  if (productsRequest_) productsRequest_->cancel();
}

void PXMyJewelController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("我的钻石");
  auto table = tableView();
  table->setLoadMoreFooter(nullptr);
  table->setRowHeight(44);
  table->registerClass_forCellReuseIdentifier<PXMyJewelCell>("cell");
  // The banner starts with height 0 and must exist before setTableHeaderView runs, which reads
  // that height. The header therefore shows just the balance until refresh has received banners.
  adScrollView = PXAdScrollView::create();
  adScrollView->setFrame(makeRect(0, 0, table->w(), 0));
  adScrollView->setDelegate(weakSelf<PXMyJewelController>());
  setTableHeaderView("0");

  // "充值问题请咨询微信公众号 Pexora": grey, the account name underlined in blue.
  auto footer = std::make_shared<View>(makeRect(0, 0, table->w(), 44));
  footerButton = std::make_shared<Button>(makeRect(0, 15, table->w(), 14));
  auto font = os::gfx::Font::systemFont(14);
  os::gfx::AttributedString title("充值问题请咨询微信公众号 ",
                                  os::gfx::TextAttributes::withFontAndColor(font, Color::gray()));
  os::gfx::TextAttributes link = os::gfx::TextAttributes::withFontAndColor(font, Color::blue());
  link.underlineStyle = os::gfx::UnderlineStyle::Single;
  title.appendString("Pexora", link);
  footerButton->setAttributedTitle_forState(title, ControlStateNormal);
  footerButton->addAction_forControlEvents(os::bindWeak(this, [](PXMyJewelController& self, Control&, Event*) {
    self.openWeiXin();
  }), ControlEventTouchUpInside);
  footer->addSubview(footerButton);
  auto app = PXAppState::shared();
  // The same flag that hides rows on the me screen hides this contact line; the footer view itself
  // stays in the table.
  footer->setHidden(app && app->isiOSHide);
  table->setTableFooterView(footer);
}

void PXMyJewelController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  if (auto key = Window::keyWindow()) key->endEditing(true);
  tableView()->refreshHeader()->beginRefreshing();
  PaymentQueue::defaultQueue().addTransactionObserver(
      std::static_pointer_cast<os::services::PaymentTransactionObserver>(weakSelf<PXMyJewelController>().lock()));
  observing_ = true;
  imei_ = PXAppUtils::readUUIDFromKeyChain();
}

// Hands over the last known total whenever the screen goes, including when another screen is
// pushed over it. The me screen's callback writes the number into the stored account and rebuilds
// its rows.
void PXMyJewelController::viewWillDisappear(bool animated) {
  PXBaseTableViewController::viewWillDisappear(animated);
  if (updateJewelCount) updateJewelCount(totalJewel);
}

// Builds the whole header anew for each balance, because the text width decides where icon and
// text stand. The banner view is the one part that is kept and moved into the new header.
void PXMyJewelController::setTableHeaderView(const std::string& balanceText) {
  auto table = tableView();
  double w = table->w();
  double bannerHeight = adScrollView ? adScrollView->h() : 0;
  auto band = std::make_shared<View>(makeRect(0, bannerHeight, w, 72.5));
  band->setBackgroundColor(Color::white());
  auto icon = std::make_shared<ImageView>(os::gfx::Image::named("icon_diamond_20"));
  auto label = std::make_shared<Label>();
  label->setFont(os::gfx::Font::fontWithName("HelveticaNeue-Light", 24).value_or(os::gfx::Font::systemFont(24)));
  label->setTextColor(Color::darkGray());
  label->setText(balanceText);
  // Picture and text centred together; the text measured in the 24-point system font.
  Label measure;
  measure.setFont(os::gfx::Font::systemFont(24));
  measure.setText(balanceText);
  double textWidth = measure.sizeThatFits({w, 72.5}).width;
  // The group is a 20-point icon, a 6-point gap and the text. With a width of 375 and a text of
  // 28, the group is 54 wide, so the icon starts at 160.5 and the text 26 further on, at 186.5.
  double left = (w - (20 + 6 + textWidth)) / 2;
  icon->setFrame(makeRect(left, (72.5 - 20) / 2, 20, 20));
  label->setFrame(makeRect(left + 26, 0, textWidth, 72.5));
  band->addSubview(icon);
  band->addSubview(label);
  auto header = std::make_shared<View>(makeRect(0, 0, w, bannerHeight + 72.5));
  if (adScrollView) header->addSubview(adScrollView);
  header->addSubview(band);
  jewelCountLabel = label;
  // Assigned again at each rebuild, after the header has its final frame, so the table takes over
  // the new height when the banner has grown.
  table->setTableHeaderView(header);
}

// Sends two independent requests, one for the banners and one for the balance and packages. Either
// may answer first: both handlers rebuild the header from totalJewel and the banner's present
// height, so it ends up the same in both orders.
void PXMyJewelController::refresh() {
  auto user = PXUserInfoManager::instance();
  std::string uid = PXUserInfoManager::currentUid();
  std::string loginKey = user ? user->loginKey : std::string();
  api::post("mobile.getBanner", os::Dictionary{{"type", 2}, {"uid", uid}}, weakSelf<PXMyJewelController>(),
            [](const std::shared_ptr<PXMyJewelController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              self->bannerModelArrays.clear();
              os::Value result = r.dict.get("result");
              if (r.state && jewelIsNonEmptyArray(result)) {
                double w = self->tableView()->w();
                // The banner's height is 0.3125 of its width, so 375 gives 117.1875. It has to be
                // set before setTableHeaderView, which reads it and places the balance below the
                // banner.
                self->adScrollView->setFrame(makeRect(0, 0, w, w * 0.3125));
                os::Array objects;
                for (auto& entry : result.array()) {
                  auto banner = PXJSONModel::modelWithJSON<PXAdScrollModel>(entry);
                  self->bannerModelArrays.push_back(banner);
                  objects.add(os::Value(banner));
                }
                self->adScrollView->setImageInfoObjectArray_isWebImage_key(objects, true, "photoUrl");
                self->setTableHeaderView(std::to_string(self->totalJewel));
              }
              self->tableView()->reloadData();
            });
  api::post("charge.getCatalog", os::Dictionary{{"uid", uid}, {"loginKey", loginKey}, {"type", 2}},
            weakSelf<PXMyJewelController>(),
            [](const std::shared_ptr<PXMyJewelController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // Comes before every return of this handler, so the refresh header stops for failed
              // replies too.
              table->refreshHeader()->endRefreshing();
              if (r.failed()) {
                // When packages are already listed, a failure only shows a message and the old
                // list stays usable. The error view is for the case where there is nothing else to
                // show.
                if (!self->modelArray.empty())
                  return UIViewControllerToast::showMessage(r.failureText());
                table->addSubview(self->errorView());
                return;
              }
              self->errorView()->removeFromSuperview();
              self->totalJewel = r.dict.get("jewel").toInt();
              self->setTableHeaderView(std::to_string(self->totalJewel));
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // Emptied before filling, so a repeated refresh does not list packages twice. The
              // table is reloaded in the same handler because tableView_cellForRowAtIndexPath
              // indexes this array directly and needs the table's row count to match it.
              self->modelArray.clear();
              os::Value catalogs = r.dict.get("catalogs");
              if (jewelIsNonEmptyArray(catalogs))
                for (auto& entry : catalogs.array()) self->modelArray.push_back(PXMyJewelModel::fromCatalogEntry(entry));
              table->reloadData();
            });
}

// ---------------------------------------------------------------------------------
// Table

TableViewCellRef PXMyJewelController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXMyJewelCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) return nullptr;
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setJewelModel(modelArray[indexPath.row]);
  // Set for both cases, since a reused cell may have been the last row before: of six packages,
  // only row 5 hides its line.
  cell->bottomline->setHidden(indexPath.row + 1 == modelArray.size());
  cell->buyJewelButton->setTag(static_cast<long>(indexPath.row));
  std::weak_ptr<PXMyJewelController> weak = weakSelf<PXMyJewelController>();
  // The handler is stored in the button, so it refers to the button weakly. A strong pointer would
  // make the button keep itself alive.
  std::weak_ptr<Button> button = cell->buyJewelButton;
  // A reused cell still carries the handler from its earlier use. It is removed under the same
  // action name before the new one is added; otherwise one tap could start several purchases.
  cell->buyJewelButton->removeTarget_action_forControlEvents(shared_from_this(), "buyJewel", ControlEventTouchUpInside);
  cell->buyJewelButton->addTarget_action_forControlEvents(
      shared_from_this(),
      [weak, button](Control&, Event*) {
        auto self = weak.lock();
        auto b = button.lock();
        if (self && b) self->buyJewel(b);
      },
      ControlEventTouchUpInside, "buyJewel");
  return cell;
}

// A tap anywhere on the row starts the same purchase as the button in it.
void PXMyJewelController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath_animated(indexPath, true);
  canIAP(indexPath);
}

ViewRef PXMyJewelController::tableView_viewForHeaderInSection(TableView& table, std::size_t) {
  auto header = std::make_shared<View>(makeRect(0, 0, table.w(), 32));
  auto label = std::make_shared<Label>(makeRect(12, 0, table.w() - 24, 32));
  label->setFont(os::gfx::Font::systemFont(12));
  label->setTextColor(Color::gray());
  label->setText("充值：");
  header->addSubview(label);
  return header;
}

// ---------------------------------------------------------------------------------
// Purchase

void PXMyJewelController::buyJewel(const std::shared_ptr<Button>& sender) {
  // The row of the button's cell.
  for (auto v = sender ? sender->superview() : nullptr; v; v = v->superview())
    if (auto cell = std::dynamic_pointer_cast<PXMyJewelCell>(v)) {
      if (auto path = tableView()->indexPathForCell(*cell)) canIAP(*path);
      return;
    }
}

// Common entry for the row and button taps. A row beyond the list is ignored, and the product is
// looked up only if payments are allowed on this device.
void PXMyJewelController::canIAP(const IndexPath& indexPath) {
  if (indexPath.row >= modelArray.size()) return;
  productIdent = modelArray[indexPath.row]->productIdentifier();
  if (!PaymentQueue::canMakePayments()) return UIViewControllerToast::showMessage("用户禁止应用内付费购买");
  getProductInfo(productIdent);
}

void PXMyJewelController::getProductInfo(const std::string& identifier) {
  // A second tap replaces the first lookup, so an answer to the earlier one does not add a payment
  // as well. The request is held in a member because it must outlive this method until its answer
  // comes.
  if (productsRequest_) productsRequest_->cancel();
  productsRequest_ = std::make_shared<os::services::ProductsRequest>(std::set<std::string>{identifier});
  productsRequest_->setDelegate(
      std::static_pointer_cast<os::services::ProductsRequestDelegate>(weakSelf<PXMyJewelController>().lock()));
  productsRequest_->start();
  // This message stays until it is taken down by code, which both the response and the failure
  // handler do first.
  UIViewControllerToast::showMessageManualHide("正在购买，请稍后");
}

void PXMyJewelController::productsRequest_didReceiveResponse(os::services::ProductsRequest&,
                                                             const os::services::ProductsResponse& response) {
  UIViewControllerToast::hideHUD();
  if (response.products.empty()) return UIViewControllerToast::showMessage("无法获取产品信息，请重试");
  // One identifier was asked for, so the first product is the wanted one. An empty answer has been
  // dealt with above, which is why front() may be called here.
  auto payment = os::services::Payment::paymentWithProduct(response.products.front());
  // The purchase names its buyer, so only this account can be credited with it.
  if (auto user = PXUserInfoManager::instance()) payment.applicationUsername = user->uid();
  PaymentQueue::defaultQueue().addPayment(payment);
}

void PXMyJewelController::request_didFailWithError(os::services::ProductsRequest&, const os::Error& error) {
  UIViewControllerToast::hideHUD();
  // The domain text of the error is what the user gets to read, as in the head picture upload.
  UIViewControllerToast::showMessage(error.domain);
}

// Called with a batch of transactions, which may hold several states at once. Purchased, failed
// and restored ones are finished here; purchasing and deferred ones are still open and must stay
// in the queue for a later update.
void PXMyJewelController::paymentQueue_updatedTransactions(
    PaymentQueue& queue, const std::vector<os::services::PaymentTransactionRef>& transactions) {
  UIViewControllerToast::hideHUD();
  for (auto& t : transactions) {
    switch (t->transactionState) {
      case PaymentTransactionState::Purchasing:
        UIViewControllerToast::showMessage("正在请求付费信息，请稍后");
        break;
      case PaymentTransactionState::Purchased:
        // The receipt is on disk before the store forgets the transaction: an
        // application ended before the server's answer sends it at the next launch.
        receipt = appStoreReceiptBase64();
        receiptPath = saveReceipt(receipt);
        // Reads receipt and receiptPath straight away, so both must be set first. If a batch holds
        // two purchases, the members end up with the second, but each request has already taken
        // its own copy.
        checkReceiptIsValid();
        queue.finishTransaction(t);
        break;
      case PaymentTransactionState::Failed:
        // A cancelled payment was the user's choice and gets a short message; other failures bring
        // up the alert.
        if (t->error && t->error->code == os::services::kPaymentErrorPaymentCancelled)
          UIViewControllerToast::showMessage("用户取消交易");
        else
          showFailureAlert(kPaymentFailureAlertTag);
        queue.finishTransaction(t);
        break;
      case PaymentTransactionState::Restored:
        UIViewControllerToast::showMessage("恢复购买成功");
        queue.finishTransaction(t);
        break;
      case PaymentTransactionState::Deferred:
        break;
    }
  }
}

// Sends the receipt held in the members. It runs after a purchase and again from the retry button,
// so it must not expect a new receipt each time.
void PXMyJewelController::checkReceiptIsValid() {
  UIViewControllerToast::showMessageManualHide("正在验证，请稍后");
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"loginKey", user ? user->loginKey : std::string()},
                        {"channel", PXChannelManager::channelName()},
                        {"transactionReceipt", receipt},
                        {"imei", imei_}};
  std::weak_ptr<PXMyJewelController> weak = weakSelf<PXMyJewelController>();
  // Copied because receiptPath may belong to a newer purchase by the time the answer arrives; the
  // handler must remove the file that goes with this request.
  std::string path = receiptPath;
  // Not bound to the screen: the server's answer settles the kept file, also when
  // the screen has gone meanwhile. Without one (no reply, a gateway's error page)
  // the file stays for a retry or the next launch.
  api::postURL("http://" + PXAPIHost() + "/mobileApplepayback.do", params, [weak, path](const api::Reply& r) {
    // An answer counts even if it refuses the receipt, since sending the same one again is then no
    // longer pending. An empty path means that no file was written, and the error code keeps a
    // failed removal from throwing.
    if (r.answered() && !path.empty()) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
    auto self = weak.lock();
    if (!self) return;
    UIViewControllerToast::hideHUD();
    if (!r.answered()) return self->showFailureAlert(kReceiptFailureAlertTag);
    // Clears the member only if it still names this request's file. If purchase B has replaced A's
    // path meanwhile, the answer for A leaves B's path alone.
    if (self->receiptPath == path) self->receiptPath.clear();
    // An accepted receipt changes the balance, so the list and total are fetched again.
    if (r.state) self->tableView()->refreshHeader()->beginRefreshing();
    UIViewControllerToast::showMessage(r.msg);
  });
}

// Writes the receipt with the account it belongs to and returns the file's path, or an empty
// string if writing failed. A folder that could not be created is not reported by itself; it shows
// up as that failed write.
std::string PXMyJewelController::saveReceipt(const std::string& transactionReceipt) {
  std::string folder = PXAppRoutes::receiptFolderPath();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto user = PXUserInfoManager::instance();
  os::Dictionary saved{{"transactionReceipt", transactionReceipt},
                       {"uid", PXUserInfoManager::currentUid()},
                       {"loginKey", user ? user->loginKey : std::string()}};
  // A new identifier for each file keeps a second unsent receipt from overwriting the first. The
  // mode 0600 lets only the owning user read and write the file.
  std::string path = folder + "/" + PXAppUtils::getUUIDString() + ".plist";
  return os::plist::writeFile(saved, path, 0600) ? path : std::string();
}

// The tag tells alertView_clickedButtonAtIndex which failure is being answered, since both kinds
// share this text and these buttons.
void PXMyJewelController::showFailureAlert(long tag) {
  auto alert = std::make_shared<AlertView>("", "购买失败，请重试", weakSelf<PXMyJewelController>(), "取消",
                                           std::vector<std::string>{"重试"});
  alert->setTag(tag);
  alert_ = alert;
  alert->show();
}

void PXMyJewelController::openWeiXin() {
  auto alert = std::make_shared<AlertView>("公众号复制成功！", "点击微信右上角的+号，“添加朋友”，粘帖并搜索，即可关注。",
                                           weakSelf<PXMyJewelController>(), "取消",
                                           std::vector<std::string>{"前往微信"});
  alert->setTag(kWeiXinAlertTag);
  alert_ = alert;
  alert->show();
}

void PXMyJewelController::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  switch (alert.tag()) {
    case kWeiXinAlertTag:
      if (index == 1) {
        os::Application::shared().openURLFromOutside("weixin://");
        os::Pasteboard::generalPasteboard().setString(kOfficialAccount);
      }
      break;
    case kReceiptFailureAlertTag:
      if (index == 1) {
        // Sends the same stored receipt again; no new payment is made.
        checkReceiptIsValid();
      } else if (receiptPath.empty() && !receipt.empty()) {
        // The receipt could not be kept at purchase time: one more try.
        receiptPath = saveReceipt(receipt);
      }
      // Otherwise it is already in the unsent-receipt folder for the next launch.
      break;
    default:
      // A failed payment has no receipt of its own: nothing is sent or kept.
      break;
  }
}

// Opens what a tapped banner points to. For type 2 the link field holds a user's id and leads to
// that user's page; for type 1 it is the address of a web page. Other types do nothing.
void PXMyJewelController::adScrollView_imageInfoObject(PXAdScrollView&, const os::Value& object) {
  auto banner = object.as<PXAdScrollModel>();
  auto nav = navigationController();
  if (!banner || !nav) return;
  // The field may arrive as something other than a string, for example an id sent as a number, and
  // is then turned into text.
  std::string link = banner->linkUrl.isString() ? banner->linkUrl.str() : banner->linkUrl.description();
  if (banner->bannerType == 2) {
    if (auto page = accounts::routes::otherHomePage(link, nullptr)) nav->pushViewController_animated(page, true);
  } else if (banner->bannerType == 1) {
    auto web = std::make_shared<PXMyWebViewController>();
    web->url = link;
    web->navTitle = banner->name.isString() ? banner->name.str() : std::string();
    std::string share = banner->shareCode.isString() ? banner->shareCode.str() : std::string();
    // Sharing is switched on only when the banner brings a code that is a non-empty string;
    // otherwise the page keeps its own setting.
    if (!share.empty()) {
      web->canShare = true;
      web->InviteShareCode = share;
    }
    nav->pushViewController_animated(web, true);
  }
}
