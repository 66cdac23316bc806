// The purchase store of the sample world (Store.h).
#include "devserver/world/Store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "devserver/DevServer.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace {

// A transaction id of the store: sixteen digits nobody can count on.
std::string newTransactionId() {
  // The system's random source fills all eight bytes. The process aborts if it fails, so no id is
  // ever built from the zero that n starts with.
  std::uint64_t n = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) != 1) std::abort();
  // The remainder has at most fifteen digits. The zeros pad it to exactly fifteen and the leading
  // 1 makes sixteen: a remainder of 42 becomes 1, thirteen zeros, then 42.
  std::string digits = std::to_string(n % 1000000000000000ull);
  return "1" + std::string(15 - digits.size(), '0') + digits;
}

// Nil and both null forms become an empty string, which callers treat as an absent field. A value
// that is not a string is taken by its description, so a numeric identifier still yields text.
std::string plain(const os::Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}

}  // namespace

// Owns the key pair. EVP_PKEY_free accepts null, so a Key that was never filled can be destroyed
// too.
struct Store::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

// Each Store generates its own Ed25519 pair in memory, so a receipt verifies only against the
// publicKey_ of the instance that signed it.
Store::Store() : key_(std::make_unique<Key>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  // A store without its key would sign nothing anyone can check.
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_->pkey) != 1) std::abort();
  EVP_PKEY_CTX_free(ctx);
  unsigned char raw[32];
  std::size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key_->pkey, raw, &len) != 1) std::abort();
  publicKey_.assign(reinterpret_cast<const char*>(raw), len);
}

// Defined here, where Key is a complete type, because the unique_ptr must be able to delete it.
Store::~Store() = default;

// The payload goes into the receipt as a string of JSON, not as a nested dictionary, so
// checkedPurchases verifies the very bytes that were signed, whatever the key order or spacing of
// the writer.
std::string Store::receiptOf(const os::Array& purchases) const {
  std::string payload = os::json::write(os::Dictionary{{"purchases", purchases}}).text;
  unsigned char signature[64];
  std::size_t len = sizeof signature;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so the digest argument stays null and the whole payload is signed
  // in one call.
  if (!md || EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(md, signature, &len, reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) != 1)
    std::abort();
  EVP_MD_CTX_free(md);
  return os::json::write(os::Dictionary{{"payload", payload}, {"signature", hexOf(std::string_view(reinterpret_cast<const char*>(signature), len))}}).text;
}

// The store keeps no list of sales: the history travels in the receipt the buyer sends back, and
// each sale returns a new receipt with the purchase appended.
std::optional<Store::Sale> Store::sell(const std::string& product, long long quantity, const std::string& buyer,
                                       const std::string& receipt) const {
  if (product.empty() || product.size() > 64 || buyer.size() > 64 || quantity < 1 || quantity > kMostQuantity)
    return std::nullopt;
  // The earlier purchases are those of a receipt this store signed (an unknown one,
  // such as a receipt of another run of the world, starts a new list).
  os::Array purchases = checkedPurchases(publicKey_, receipt).value_or(os::Array{}).copy();
  Sale sale{newTransactionId(), {}};
  os::Dictionary purchase{{"transactionIdentifier", sale.transactionIdentifier},
                          {"productIdentifier", product},
                          {"quantity", quantity},
                          {"purchaseDate", static_cast<long long>(std::time(nullptr))}};
  if (!buyer.empty()) purchase.set("applicationUsername", buyer);
  purchases.add(purchase);
  os::Array kept;
  // Only the newest kMostPurchases entries stay, so receipts cannot grow without end. With a limit
  // of 3 and 5 purchases, from is 2 and entries 2, 3 and 4 are kept.
  std::size_t from = purchases.size() > kMostPurchases ? purchases.size() - kMostPurchases : 0;
  for (std::size_t i = from; i < purchases.size(); ++i) kept.add(purchases[i]);
  sale.receipt = receiptOf(kept);
  return sale;
}

// Returns the purchases only if the signature matches publicKey; malformed input of any kind gives
// nullopt, not an error.
std::optional<os::Array> checkedPurchases(const std::string& publicKey, const std::string& receipt) {
  auto file = os::json::parse(receipt);
  if (!file.ok() || !file.value.isDictionary()) return std::nullopt;
  std::string payload = plain(file.value.dict().get("payload"));
  auto signature = bytesOfHex(plain(file.value.dict().get("signature")));
  if (payload.empty() || !signature || signature->size() != 64) return std::nullopt;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size());
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool holds = key && md && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key) == 1 &&
               EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                                reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  if (!holds) return std::nullopt;
  // The payload is parsed only after its signature holds.
  auto parsed = os::json::parse(payload);
  if (!parsed.ok() || !parsed.value.isDictionary()) return std::nullopt;
  os::Value purchases = parsed.value.dict().get("purchases");
  if (!purchases.isArray()) return std::nullopt;
  return purchases.array();
}

// ---------------------------------------------------------------- installing

namespace {
std::mutex gStoresMutex;
// Callers hold gStoresMutex while they use the list. Its weak pointers do not keep a store alive.
std::vector<std::pair<const DevServer*, std::weak_ptr<Store>>>& stores() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<Store>>> s;
  return s;
}
}  // namespace

void installStore(DevServer& server) {
  auto store = std::make_shared<Store>();
  server.setPathHandler("/store/purchase", [store](const HttpRequest& req) {
    if (req.method != "POST") return Reply::empty(405);
    auto refuse = [](const char* why) {
      return Reply::text(os::json::write(os::Dictionary{{"error", why}}).text, 400, "application/json");
    };
    auto body = os::json::parse(req.body);
    if (!body.ok() || !body.value.isDictionary()) return refuse("not a purchase");
    os::Dictionary p = body.value.dict();
    os::Value quantity = p.get("quantity");
    // A quantity that is not a number becomes 0, which sell refuses.
    auto sale = store->sell(plain(p.get("productIdentifier")), quantity.isNumber() ? quantity.toInt() : 0,
                            plain(p.get("applicationUsername")), plain(p.get("receipt")));
    if (!sale) return refuse("the store does not sell that");
    return Reply::text(
        os::json::write(os::Dictionary{{"transactionIdentifier", sale->transactionIdentifier}, {"receipt", sale->receipt}})
            .text,
        200, "application/json");
  });
  std::lock_guard lock(gStoresMutex);
  auto& s = stores();
  // Dropping this server's earlier entry lets a repeated install replace the store, and storeOf
  // finds one entry per server.
  std::erase_if(s, [&](auto& e) { return e.first == &server || e.second.expired(); });
  s.push_back({&server, store});
  // The handlers hold the store: it lives as long as they do.
}

// Gives null when no store was installed for the server or when its store is already gone.
std::shared_ptr<Store> storeOf(const DevServer& server) {
  std::lock_guard lock(gStoresMutex);
  for (auto& [s, store] : stores())
    if (s == &server) return store.lock();
  return nullptr;
}

}  // namespace devserver::world
