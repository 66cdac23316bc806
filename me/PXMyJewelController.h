#pragma once
// PXMyJewelController — "我的钻石", the diamond recharge screen: the balance under a
// banner carousel, the recharge catalogue ("charge.getCatalog"), and the purchase of
// one package through the platform's in-app purchase store. The receipt of a
// completed purchase goes to "/mobileApplepayback.do", which credits the diamonds.
//
// A purchase is never lost: the receipt is written to the unsent-receipt folder
// (readable by the owner only, atomically) before the store's transaction is
// finished, and that file is deleted once the forwarding has any reply. When no
// reply comes, the failure alert offers another try ("重试") or leaving the receipt
// for the next launch ("取消"); a receipt whose forwarding was cut off by the
// application ending stays there too, and the launch sends it again.
//
// A failed payment that is not a cancellation shows the same alert, but it never
// sends an older receipt again: its buttons only close it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXAdScrollView.h"
#include "me/wallet/PXMyJewelModel.h"
#include "os/services/PaymentQueue.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "models/PXAdScrollModel.h"

class PXMyJewelController : public PXBaseTableViewController,
                            public PXAdScrollViewDelegate,
                            public os::ui::AlertViewDelegate,
                            public os::services::PaymentTransactionObserver,
                            public os::services::ProductsRequestDelegate {
  OS_CLASS(PXMyJewelController, PXBaseTableViewController)
 public:
  // Alert tags: the official-account hint, the purchase-failure alert after a
  // forwarding without reply, and the same alert after a failed payment.
  static constexpr long kWeiXinAlertTag = 1;
  static constexpr long kReceiptFailureAlertTag = 2;
  static constexpr long kPaymentFailureAlertTag = 3;
  static constexpr const char* kOfficialAccount = "pexora01";

  PXMyJewelController() : PXBaseTableViewController(os::ui::TableViewStyle::Grouped) {}
  ~PXMyJewelController() override;

  std::vector<std::shared_ptr<PXMyJewelModel>> modelArray;
  std::vector<std::shared_ptr<PXAdScrollModel>> bannerModelArrays;
  std::shared_ptr<PXAdScrollView> adScrollView;
  std::shared_ptr<os::ui::Label> jewelCountLabel;
  std::shared_ptr<os::ui::Button> footerButton;
  std::int64_t totalJewel = 0;
  std::string productIdent;
  // Base64 text of the receipt of the last completed purchase, and the unsent-receipt
  // file that holds it until the forwarding has a reply.
  std::string receipt;
  std::string receiptPath;
  std::function<void(std::int64_t)> updateJewelCount;

  void setUI() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void refresh() override;

  // Header: the carousel above the balance band.
  void setTableHeaderView(const std::string& balanceText);

  // ---- purchase ----
  void buyJewel(const std::shared_ptr<os::ui::Button>& sender);
  void canIAP(const os::ui::IndexPath& indexPath);
  void getProductInfo(const std::string& identifier);
  void checkReceiptIsValid();
  // Writes Documents/"CBFCA03BF450C27B"/<new UUID>.plist: "transactionReceipt" and
  // the signed-in user's "uid" and "loginKey", atomically and readable by the owner
  // only (it holds the login key). Returns the file's path, or "" when it could not
  // be written.
  std::string saveReceipt(const std::string& transactionReceipt);
  void openWeiXin();

  // ---- store ----
  void productsRequest_didReceiveResponse(os::services::ProductsRequest& request,
                                          const os::services::ProductsResponse& response) override;
  void request_didFailWithError(os::services::ProductsRequest& request, const os::Error& error) override;
  void paymentQueue_updatedTransactions(os::services::PaymentQueue& queue,
                                        const std::vector<os::services::PaymentTransactionRef>& transactions) override;

  // ---- table, carousel, alerts ----
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return modelArray.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override { return 32; }
  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForFooterInSection(os::ui::TableView& tableView, std::size_t section) override { return 0.01; }
  void adScrollView_imageInfoObject(PXAdScrollView& view, const os::Value& object) override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  // The alert showing, if any (the failure alerts and the hint).
  std::shared_ptr<os::ui::AlertView> shownAlert() const { return alert_.lock(); }

 private:
  void showFailureAlert(long tag);
  void forgetReceiptFile();
  std::shared_ptr<os::services::ProductsRequest> productsRequest_;
  std::weak_ptr<os::ui::AlertView> alert_;
  bool observing_ = false;
  std::string imei_;
};
