/*
 * Answers product requests and carries payments from request to receipt, with the state kept in
 * one store() record behind one mutex. A payment enters in addPayment, which takes its scripted
 * outcome; a purchase then waits in a line that sellNext empties one at a time by asking the
 * store's service over HTTP. The answer rewrites the receipt file, settles the transaction and
 * starts the next purchase. Observers hear of changes through deliver, which posts to the main run
 * loop. A transaction stays on the open list until finishTransaction, while restoring builds fresh
 * transactions from the receipt file.
 */
#include "os/services/PaymentQueue.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "os/core/Json.h"
#include "os/net/URLSession.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Sandbox.h"

namespace os::services {

namespace {

struct StoreState {
  // Guards the fields below, not the transactions they point to, whose states change on the main
  // thread. It is not recursive, so deliver's observer calls and sellNext's settle run with it
  // released.
  std::mutex mutex;
  // addPayment does not consult this flag, so a caller asks canMakePayments first.
  bool canMakePayments = true;
  // Nothing scripted: the store sells whatever product is asked for.
  std::optional<std::vector<Product>> products;
  std::optional<std::string> productsError;
  // Taken from the front, one for each payment added. With Failed and Cancelled queued, three
  // payments end as failed, cancelled and purchased, the last by default.
  std::deque<PaymentQueue::Outcome> script;
  std::string service;  // the store's service
  std::vector<Payment> payments;
  std::vector<std::weak_ptr<PaymentTransactionObserver>> observers;
  std::vector<PaymentTransactionRef> open;  // not finished
  // Purchases waiting for the store (main thread), and whether one is being asked.
  std::deque<PaymentTransactionRef> selling;
  // True from the moment sellNext takes a purchase until settle runs, which keeps a second request
  // from starting on an outdated receipt.
  bool asking = false;
};

StoreState& store() {
  static StoreState s;
  return s;
}

// The receipt file as it is on disk ("" when there is none).
std::string storedReceipt() {
  std::ifstream in(PaymentQueue::appStoreReceiptPath(), std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The receipt's purchases as they are on disk (none when there is no receipt).
os::Array storedPurchases() {
  // Parsed twice because the payload is itself JSON text inside the receipt's JSON object.
  auto file = os::json::parse(storedReceipt());
  if (!file.value.isDictionary()) return {};
  auto payload = os::json::parse(file.value.dict().get("payload").str());
  return payload.value.dict().get("purchases").array();
}

// The store's receipt, written whole to a new file, then moved over the old one.
void writeReceipt(const std::string& text) {
  std::string path = PaymentQueue::appStoreReceiptPath();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // The temporary file sits beside the receipt, so the rename stays within one directory and
  // replaces the old file in one step; a reader finds the old text or the new, not half of either.
  std::string tmp = path + ".tmp";
  {
    // The inner scope closes the stream, flushing the text to the file before it is renamed.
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
    // The store's script is read now, not when the answer arrives, so a change made between start
    // and the posted turn does not affect this request. A set error wins over the products
    // gathered below.
    error = store().productsError;
    for (auto& id : identifiers_) {
      if (!store().products) {
        // With no list scripted, the identifier doubles as the title and the price is 0.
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
  // Only these two states are handed over again; purchasing, failed and deferred transactions stay
  // on the open list without a new update. deliver addresses every registered observer, so those
  // added earlier hear of these transactions again too.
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
                             // Entries whose observer has already been destroyed are dropped in
                             // the same pass.
                             return !s || s.get() == observer;
                           }),
            obs.end());
}

void PaymentQueue::deliver(std::vector<PaymentTransactionRef> transactions) {
  // Observers are looked up when the posted turn runs: one added after this call but before that
  // turn is told, one removed in between is not. The transactions are shared objects, so observers
  // see their state as of that turn.
  os::RunLoop::main().post([transactions] {
    std::vector<std::shared_ptr<PaymentTransactionObserver>> observers;
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      // Strong references are gathered under the lock and called after it is released, since an
      // observer may call finishTransaction or addPayment, which take the same mutex. They also
      // keep each observer alive through the loop.
      for (auto& w : store().observers)
        if (auto s = w.lock()) observers.push_back(s);
    }
    for (auto& o : observers) o->paymentQueue_updatedTransactions(PaymentQueue::defaultQueue(), transactions);
  });
}

void PaymentQueue::sellNext() {
  OS_ASSERT_MAIN_THREAD();
  PaymentTransactionRef t;
  std::string service;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    if (store().asking || store().selling.empty()) return;
    t = store().selling.front();
    store().selling.pop_front();
    store().asking = true;
    service = store().service;
  }
  // The store's answer settles the transaction; then the next purchase goes.
  auto settle = [this, t](std::optional<std::pair<std::string, std::string>> sale) {
    if (sale) {
      // The receipt is written before the update is posted, so an observer told of the purchase
      // can already read the receipt that contains it.
      writeReceipt(sale->second);
      t->transactionIdentifier = sale->first;
      t->transactionState = PaymentTransactionState::Purchased;
    } else {
      t->transactionState = PaymentTransactionState::Failed;
      t->error = os::makeError("无法连接到 App Store", kPaymentErrorUnknown);
    }
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      // Cleared before the sellNext below, which would otherwise return at once and leave the
      // waiting purchases standing.
      store().asking = false;
    }
    deliver({t});
    sellNext();
  };
  // Without a service the purchase fails here and settle moves straight on, so all waiting
  // purchases fail in turn within this call.
  if (service.empty()) return settle(std::nullopt);
  // The receipt is read only now, when this purchase's turn comes, so it includes what the
  // previous one wrote. Before the first purchase it is an empty string.
  os::Dictionary ask{{"productIdentifier", t->payment.productIdentifier},
                     {"quantity", static_cast<long long>(t->payment.quantity)},
                     {"applicationUsername", t->payment.applicationUsername},
                     {"receipt", storedReceipt()}};
  net::URLRequest request(service + "/store/purchase");
  request.method = "POST";
  request.setValue_forHTTPHeaderField("application/json", "Content-Type");
  request.setHTTPBody(os::json::write(ask).text);
  // Later purchases wait behind this request, so the timeout also limits how long they are held
  // up.
  request.timeoutInterval = 15;
  request.redirectPolicy = net::RedirectPolicy::Never;
  auto task = net::Session::shared().dataTask(
      std::move(request),
      [settle](const Bytes& data, const std::optional<net::HTTPURLResponse>& response, const ErrorRef& error) {
        // Stays empty on a transport error, a status other than 200, a body that is not a JSON
        // object, or a missing id or receipt. settle then fails the transaction and leaves the
        // receipt file as it was.
        std::optional<std::pair<std::string, std::string>> sale;
        if (!error && response && response->statusCode == 200) {
          auto reply = os::json::parse(std::string(data.begin(), data.end()));
          if (reply.ok() && reply.value.isDictionary()) {
            std::string id = reply.value.dict().get("transactionIdentifier").plainText();
            std::string receipt = reply.value.dict().get("receipt").plainText();
            if (!id.empty() && !receipt.empty()) sale = std::pair{id, receipt};
          }
        }
        // settle ends in deliver and sellNext, and sellNext asserts the main thread, so the answer
        // is carried there first.
        RunLoop::main().post([settle, sale] { settle(sale); });
      });
  task->resume();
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
  // Posted ahead of the answer below, so observers see Purchasing first. Changing the state before
  // this turn has run would hide that step, because both updates share one transaction object.
  deliver({t});
  // The store's answer, on the next turn.
  os::RunLoop::main().post([this, t, outcome] {
    switch (outcome) {
      case Outcome::Purchased: {
        // Purchased once the store has made the purchase and its receipt.
        {
          std::lock_guard<std::mutex> lock(store().mutex);
          store().selling.push_back(t);
        }
        // Returns at once when another purchase is being asked; this one then waits in line until
        // that one settles. Leaving the function here skips the deliver below, as settle sends the
        // update itself.
        sellNext();
        return;
      }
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
  // Matches the shared object itself, not its identifier, so finishing twice is harmless and
  // another transaction for the same product stays.
  open.erase(std::remove(open.begin(), open.end(), transaction), open.end());
}

void PaymentQueue::restoreCompletedTransactions() {
  std::vector<PaymentTransactionRef> restored;
  os::Array purchases = storedPurchases();
  for (auto& p : purchases.items()) {
    // Each call makes new transactions, so restoring twice before finishing puts two entries for
    // one purchase on the open list.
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
  // With no earlier purchases observers are not called at all.
  if (!restored.empty()) deliver(restored);
}

std::vector<PaymentTransactionRef> PaymentQueue::transactions() const {
  std::lock_guard<std::mutex> lock(store().mutex);
  // The list is a copy, but its transactions are the queue's own objects, so later state changes
  // show through it.
  return store().open;
}

std::string PaymentQueue::appStoreReceiptPath() { return os::Sandbox::dataRoot() + "/StoreKit/receipt"; }


// ---- scripting ----

void PaymentQueue::setCanMakePaymentsForTesting(bool allowed) {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().canMakePayments = allowed;
}

void PaymentQueue::setProductsForTesting(std::vector<Product> products) {
  std::lock_guard<std::mutex> lock(store().mutex);
  // An empty list is not the same as none set: with an empty one every identifier is answered as
  // invalid, with none set every identifier is sold.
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

void PaymentQueue::setStoreService(const std::string& baseURL) {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().service = baseURL;
}

std::string PaymentQueue::storeService() {
  std::lock_guard<std::mutex> lock(store().mutex);
  return store().service;
}

std::vector<Payment> PaymentQueue::paymentsForTesting() {
  std::lock_guard<std::mutex> lock(store().mutex);
  return store().payments;
}

void PaymentQueue::restartForTesting() {
  std::lock_guard<std::mutex> lock(store().mutex);
  // The open list stays, which is what lets the next addTransactionObserver hand over unfinished
  // purchases.
  store().observers.clear();
}

void PaymentQueue::resetForTesting() {
  std::lock_guard<std::mutex> lock(store().mutex);
  StoreState& s = store();
  s.canMakePayments = true;
  // Removes the list rather than emptying it, which returns to selling whatever is asked for.
  s.products.reset();
  s.productsError.reset();
  s.script.clear();
  s.service.clear();
  s.payments.clear();
  s.observers.clear();
  s.open.clear();
}

}  // namespace os::services
