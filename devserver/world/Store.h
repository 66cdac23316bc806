#pragma once
// The purchase store of the sample world: a party of its own beside the API server.
// It sells, and signs the application's receipt with a key nobody else holds
// (Ed25519, made when the world starts); the API server checks a receipt with the
// store's public key only, so no buyer can make a receipt the server takes.
//
//   POST /store/purchase  {"productIdentifier", "quantity", "applicationUsername",
//                          "receipt"}
//        a purchase by the application (os::services::PaymentQueue): the store adds it,
//        under a transaction id of its own, to the purchases of "receipt" (the
//        application's receipt file so far, when this store signed it) and answers
//        {"transactionIdentifier", "receipt"}: the new receipt file, a JSON object
//        {"payload": <JSON text of {"purchases": [...]}>, "signature": <hex of the
//        store's signature of the payload>}. A purchase the store does not sell
//        (no product, a quantity outside 1...kMostQuantity) answers 400.
//
//   auto store = devserver::world::storeOf(server);
//   store->receiptOf(os::Array{purchase});   // what the store would sign for them

#include <memory>
#include <optional>
#include <string>

#include "os/core/Value.h"

namespace devserver {
class DevServer;
}

namespace devserver::world {

class Store {
 public:
  // The store sells at most this many of a product in one purchase.
  static constexpr long long kMostQuantity = 10;
  // A receipt lists at most this many purchases (the oldest, credited long ago, go
  // first): the receipt the app sends with a purchase stays well inside a request.
  static constexpr std::size_t kMostPurchases = 100;

  Store();  // with a key pair of its own
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The receipt file of `purchases`, signed by the store.
  std::string receiptOf(const os::Array& purchases) const;
  struct Sale {
    std::string transactionIdentifier;
    std::string receipt;
  };
  std::optional<Sale> sell(const std::string& product, long long quantity, const std::string& buyer,
                           const std::string& receipt) const;
  // The store's public key (raw Ed25519): all a receipt's checker needs.
  const std::string& publicKey() const { return publicKey_; }

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  std::string publicKey_;
};

// The purchases of a receipt file signed under the store key `publicKey`; nothing
// for any other text.
std::optional<os::Array> checkedPurchases(const std::string& publicKey, const std::string& receipt);

// The store of a server with the sample world (null without it).
std::shared_ptr<Store> storeOf(const DevServer& server);

void installStore(DevServer& server);

}  // namespace devserver::world
