#pragma once
// os::services — the stand-in for the platform's in-app purchase store: whether the
// device allows payments, a products request, the default payment queue with its
// transaction observers, finishing and restoring transactions, and the application's
// store receipt file.
//
// The store itself is outside the application, so its answers are scripted: the
// products it sells (until scripted it sells any product asked for), whether
// payments are allowed, a products request that fails, and how the next payment ends
// (purchased, failed, cancelled by the user (error code 2), deferred). Unscripted
// payments are purchased.
//
// A purchase is made at the store's service (setStoreService: the world's store,
// "POST /store/purchase" with the payment and the receipt so far, see
// devserver/world/Store.h), which answers the purchase's transaction id and the new
// receipt file (appStoreReceiptPath): a JSON object {"payload": <JSON text of the
// purchases>, "signature": <the store's signature of the payload>}, "purchases"
// listing every purchase the store made for this application
// ("transactionIdentifier", "productIdentifier", "quantity", "purchaseDate", and
// "applicationUsername" when the payment named one). Only the store can sign: the
// application holds no key, and the API server checks the signature before it
// credits anything. Without the service, or when it does not answer, the payment
// fails ("无法连接到 App Store"). Purchases go to the store one at a time, each on the
// receipt the one before left.
//
// As on the device, answers come later: a products response, and every transaction
// update, arrive on later turns of the main run loop. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/core/Error.h"
#include "os/core/Value.h"

namespace os::services {

struct Product {
  std::string productIdentifier;
  std::string localizedTitle;
  double price = 0;
};

struct ProductsResponse {
  std::vector<Product> products;
  std::vector<std::string> invalidProductIdentifiers;
};

class ProductsRequest;

class ProductsRequestDelegate {
 public:
  virtual ~ProductsRequestDelegate() = default;
  virtual void productsRequest_didReceiveResponse(ProductsRequest& request, const ProductsResponse& response) = 0;
  virtual void request_didFailWithError(ProductsRequest& request, const Error& error) = 0;
};

// Asks the store for the products of a set of identifiers. The answer goes to the
// delegate (held weakly) on a later turn of the main loop; a request cancelled or
// released before then answers nobody.
class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
 public:
  explicit ProductsRequest(std::set<std::string> productIdentifiers) : identifiers_(std::move(productIdentifiers)) {}
  void setDelegate(std::weak_ptr<ProductsRequestDelegate> d) { delegate_ = std::move(d); }
  void start();
  void cancel() { cancelled_ = true; }
  const std::set<std::string>& productIdentifiers() const { return identifiers_; }

 private:
  std::set<std::string> identifiers_;
  std::weak_ptr<ProductsRequestDelegate> delegate_;
  bool cancelled_ = false;
};

struct Payment {
  std::string productIdentifier;
  long quantity = 1;
  // The buyer's account as the application names it; recorded with the purchase in
  // the receipt (when not empty), so the server credits that account only.
  std::string applicationUsername{};
  static Payment paymentWithProduct(const Product& product) { return Payment{product.productIdentifier, 1}; }
};

enum class PaymentTransactionState { Purchasing, Purchased, Failed, Restored, Deferred };

// The store's error codes (those the application reads).
inline constexpr long kPaymentErrorUnknown = 0;
inline constexpr long kPaymentErrorPaymentCancelled = 2;

struct PaymentTransaction {
  Payment payment;
  PaymentTransactionState transactionState = PaymentTransactionState::Purchasing;
  std::string transactionIdentifier;  // set once purchased or restored
  ErrorRef error;                     // set when failed
  bool finished = false;
};
using PaymentTransactionRef = std::shared_ptr<PaymentTransaction>;

class PaymentQueue;

class PaymentTransactionObserver {
 public:
  virtual ~PaymentTransactionObserver() = default;
  virtual void paymentQueue_updatedTransactions(PaymentQueue& queue,
                                                const std::vector<PaymentTransactionRef>& transactions) = 0;
};

class PaymentQueue {
 public:
  static PaymentQueue& defaultQueue();
  static bool canMakePayments();

  // Observers are held weakly; updates go to each observer present when they arrive.
  void addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);
  void removeTransactionObserver(const PaymentTransactionObserver* observer);
  // Starts a transaction: purchasing, then the scripted end (purchased by default).
  void addPayment(const Payment& payment);
  // Takes the transaction off the queue. A purchased or restored transaction not yet
  // finished is handed to the observers again at the next launch (restartForTesting).
  void finishTransaction(const PaymentTransactionRef& transaction);
  // Every earlier purchase comes back as a restored transaction.
  void restoreCompletedTransactions();
  // The transactions not yet finished.
  std::vector<PaymentTransactionRef> transactions() const;

  // The application's store receipt file (the purchases so far; absent before the
  // first purchase).
  static std::string appStoreReceiptPath();

  // ---- the store's answers, scripted ----
  enum class Outcome { Purchased, Failed, Cancelled, Deferred };
  static void setCanMakePaymentsForTesting(bool allowed);
  static void setProductsForTesting(std::vector<Product> products);
  // Every products request fails with this text (nothing: they are answered).
  static void setProductsErrorForTesting(std::optional<std::string> text);
  // How the next payments end, in order (then: purchased).
  static void scriptNextPaymentForTesting(Outcome outcome);
  // The store's service ("http://HOST:PORT"; "" none: no payment goes through).
  static void setStoreService(const std::string& baseURL);
  static std::string storeService();
  // The payments added so far (products asked for).
  static std::vector<Payment> paymentsForTesting();
  // A new launch: observers are gone; unfinished purchased transactions wait for the
  // next observer.
  static void restartForTesting();
  // Back to an unscripted store (sells anything asked for, allows payments) with no
  // transactions under way.
  static void resetForTesting();

 private:
  PaymentQueue() = default;
  void deliver(std::vector<PaymentTransactionRef> transactions);
  // Asks the store for the next waiting purchase, when none is being asked.
  void sellNext();
};

}  // namespace os::services
