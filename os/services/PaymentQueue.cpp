#include "os/services/PaymentQueue.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "os/core/Json.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Sandbox.h"

namespace os::services {

namespace {

struct StoreState {
  std::mutex mutex;
  bool canMakePayments = true;
  // Nothing scripted: the store sells whatever product is asked for.
  std::optional<std::vector<Product>> products;
  std::optional<std::string> productsError;
  std::deque<PaymentQueue::Outcome> script;
  std::string secret = kStoreReceiptSecretDefault;
  std::vector<Payment> payments;
  std::vector<std::weak_ptr<PaymentTransactionObserver>> observers;
  std::vector<PaymentTransactionRef> open;  // not finished
  std::uint64_t counter = 0;
};

StoreState& store() {
  static StoreState s;
  return s;
}

std::string hex(const unsigned char* bytes, unsigned len) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < len; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// The receipt's purchases as they are on disk (none when there is no receipt).
os::Array storedPurchases() {
  std::ifstream in(PaymentQueue::appStoreReceiptPath(), std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  auto file = os::json::parse(ss.str());
  if (!file.value.isDictionary()) return {};
  auto payload = os::json::parse(file.value.dict().get("payload").str());
  return payload.value.dict().get("purchases").array();
}

// Written whole to a new file, then moved over the old one.
void writeReceipt(const os::Array& purchases, const std::string& secret) {
  std::string payload = os::json::write(os::Dictionary{{"purchases", purchases}}).text;
  std::string text = os::json::write(os::Dictionary{{"payload", payload},
                                                    {"signature", PaymentQueue::receiptSignature(secret, payload)}})
                         .text;
  std::string path = PaymentQueue::appStoreReceiptPath();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(tmp, path, ec);
}

}  // namespace

// ---- products ----

void ProductsRequest::start() {
  auto self = shared_from_this();
  std::weak_ptr<ProductsRequest> weak = self;
  ProductsResponse response;
  std::optional<std::string> error;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    error = store().productsError;
    for (auto& id : identifiers_) {
      if (!store().products) {
        response.products.push_back(Product{id, id, 0});
        continue;
      }
      auto& sold = *store().products;
      auto it = std::find_if(sold.begin(), sold.end(), [&](const Product& p) { return p.productIdentifier == id; });
      if (it != sold.end()) response.products.push_back(*it);
      else response.invalidProductIdentifiers.push_back(id);
    }
  }
  os::RunLoop::main().post([weak, response, error] {
    auto request = weak.lock();
    if (!request || request->cancelled_) return;
    auto delegate = request->delegate_.lock();
    if (!delegate) return;
    if (error) delegate->request_didFailWithError(*request, os::Error(*error, kPaymentErrorUnknown));
    else delegate->productsRequest_didReceiveResponse(*request, response);
  });
}

// ---- the queue ----

PaymentQueue& PaymentQueue::defaultQueue() {
  static PaymentQueue q;
  return q;
}

bool PaymentQueue::canMakePayments() {
  std::lock_guard<std::mutex> lock(store().mutex);
  return store().canMakePayments;
}

void PaymentQueue::addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer) {
  OS_ASSERT_MAIN_THREAD();
  std::vector<PaymentTransactionRef> waiting;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().observers.push_back(observer);
    waiting = store().open;
  }
  // As on the device: transactions left unfinished by an earlier run come to the
  // new observer.
  std::vector<PaymentTransactionRef> pending;
  for (auto& t : waiting)
    if (t->transactionState == PaymentTransactionState::Purchased ||
        t->transactionState == PaymentTransactionState::Restored)
      pending.push_back(t);
  if (!pending.empty()) deliver(pending);
}

void PaymentQueue::removeTransactionObserver(const PaymentTransactionObserver* observer) {
  OS_ASSERT_MAIN_THREAD();
  std::lock_guard<std::mutex> lock(store().mutex);
  auto& obs = store().observers;
  obs.erase(std::remove_if(obs.begin(), obs.end(),
                           [&](const std::weak_ptr<PaymentTransactionObserver>& w) {
                             auto s = w.lock();
                             return !s || s.get() == observer;
                           }),
            obs.end());
}

void PaymentQueue::deliver(std::vector<PaymentTransactionRef> transactions) {
  os::RunLoop::main().post([transactions] {
    std::vector<std::shared_ptr<PaymentTransactionObserver>> observers;
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      for (auto& w : store().observers)
        if (auto s = w.lock()) observers.push_back(s);
    }
    for (auto& o : observers) o->paymentQueue_updatedTransactions(PaymentQueue::defaultQueue(), transactions);
  });
}

std::string PaymentQueue::recordPurchase(const Payment& payment) {
  std::string secret;
  std::string id;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    secret = store().secret;
    id = std::to_string(1000000000000ull + static_cast<std::uint64_t>(::getpid()) * 1000000ull +
                        static_cast<std::uint64_t>(std::time(nullptr) % 100000) * 10ull) +
         "-" + std::to_string(++store().counter);
  }
  os::Array purchases = storedPurchases();
  os::Dictionary purchase{{"transactionIdentifier", id},
                          {"productIdentifier", payment.productIdentifier},
                          {"quantity", static_cast<long long>(payment.quantity)},
                          {"purchaseDate", static_cast<long long>(std::time(nullptr))}};
  if (!payment.applicationUsername.empty()) purchase.set("applicationUsername", payment.applicationUsername);
  purchases.add(purchase);
  writeReceipt(purchases, secret);
  return id;
}

void PaymentQueue::addPayment(const Payment& payment) {
  OS_ASSERT_MAIN_THREAD();
  auto t = std::make_shared<PaymentTransaction>();
  t->payment = payment;
  Outcome outcome = Outcome::Purchased;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().payments.push_back(payment);
    store().open.push_back(t);
    if (!store().script.empty()) {
      outcome = store().script.front();
      store().script.pop_front();
    }
  }
  deliver({t});
  // The store's answer, on the next turn.
  os::RunLoop::main().post([this, t, outcome] {
    switch (outcome) {
      case Outcome::Purchased:
        t->transactionIdentifier = recordPurchase(t->payment);
        t->transactionState = PaymentTransactionState::Purchased;
        break;
      case Outcome::Failed:
        t->transactionState = PaymentTransactionState::Failed;
        t->error = os::makeError("无法连接到 App Store", kPaymentErrorUnknown);
        break;
      case Outcome::Cancelled:
        t->transactionState = PaymentTransactionState::Failed;
        t->error = os::makeError("已取消", kPaymentErrorPaymentCancelled);
        break;
      case Outcome::Deferred:
        t->transactionState = PaymentTransactionState::Deferred;
        break;
    }
    deliver({t});
  });
}

void PaymentQueue::finishTransaction(const PaymentTransactionRef& transaction) {
  OS_ASSERT_MAIN_THREAD();
  if (!transaction) return;
  std::lock_guard<std::mutex> lock(store().mutex);
  transaction->finished = true;
  auto& open = store().open;
  open.erase(std::remove(open.begin(), open.end(), transaction), open.end());
}

void PaymentQueue::restoreCompletedTransactions() {
  std::vector<PaymentTransactionRef> restored;
  os::Array purchases = storedPurchases();
  for (auto& p : purchases.items()) {
    auto t = std::make_shared<PaymentTransaction>();
    t->payment.productIdentifier = p.dict().get("productIdentifier").str();
    t->payment.quantity = static_cast<long>(p.dict().get("quantity").toInt());
    t->transactionIdentifier = p.dict().get("transactionIdentifier").str();
    t->transactionState = PaymentTransactionState::Restored;
    restored.push_back(t);
  }
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    for (auto& t : restored) store().open.push_back(t);
  }
  if (!restored.empty()) deliver(restored);
}

std::vector<PaymentTransactionRef> PaymentQueue::transactions() const {
  std::lock_guard<std::mutex> lock(store().mutex);
  return store().open;
}

std::string PaymentQueue::appStoreReceiptPath() { return os::Sandbox::dataRoot() + "/StoreKit/receipt"; }

std::string PaymentQueue::receiptSignature(const std::string& secret, const std::string& payload) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), out, &len))
    return {};
  return hex(out, len);
}

// ---- scripting ----

void PaymentQueue::setCanMakePaymentsForTesting(bool allowed) {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().canMakePayments = allowed;
}

void PaymentQueue::setProductsForTesting(std::vector<Product> products) {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().products = std::move(products);
}

void PaymentQueue::setProductsErrorForTesting(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().productsError = std::move(text);
}

void PaymentQueue::scriptNextPaymentForTesting(Outcome outcome) {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().script.push_back(outcome);
}

void PaymentQueue::setReceiptSecret(std::string secret) {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().secret = std::move(secret);
}

std::vector<Payment> PaymentQueue::paymentsForTesting() {
  std::lock_guard<std::mutex> lock(store().mutex);
  return store().payments;
}

void PaymentQueue::restartForTesting() {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().observers.clear();
}

void PaymentQueue::resetForTesting() {
  std::lock_guard<std::mutex> lock(store().mutex);
  StoreState& s = store();
  s.canMakePayments = true;
  s.products.reset();
  s.productsError.reset();
  s.script.clear();
  s.secret = kStoreReceiptSecretDefault;
  s.payments.clear();
  s.observers.clear();
  s.open.clear();
}

}  // namespace os::services
