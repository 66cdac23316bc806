// The recharge catalogue ("charge.getCatalog") and purchase receipts
// ("/mobileApplepayback.do"). A receipt is the store's signed list of purchases
// (devserver/world/Store.h); the server checks its signature with the store's public
// key (the store alone can sign), then credits each purchase it has not credited before
// with the diamonds of its package and the bonus its tip promises, so a receipt sent
// twice (a resend at launch after a reply that never arrived) credits once. A purchase that names its buyer
// (the payment's "applicationUsername") is credited to that user only, so a receipt
// seen on its way cannot be cashed by someone else first.
#include <limits>
#include <set>
#include <string>

#include "devserver/DevServer.h"
#include "devserver/RequestCipher.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Store.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace {

struct RechargePackage {
  long long code;
  long long price;  // yuan
  long long jewel;
  long long bonus;    // diamonds given on top of the package's ("多送<bonus>钻")
  const char* des;    // the tip of a package without a bonus
  bool once = false;  // a newcomer's package: sold to a user until one is credited

  // What a purchase of one credits, and the tip beside the package that says so.
  long long credited() const { return jewel + bonus; }
  std::string tip() const { return bonus > 0 ? "多送" + std::to_string(bonus) + "钻" : des; }
};
// The recharge packages; the store sells each as "Pexora" + code.
const RechargePackage kRechargePackages[] = {{1, 1, 10, 0, "新人专享", true}, {2, 6, 60, 0, ""},
                                             {3, 30, 300, 15, ""},           {4, 98, 980, 60, ""},
                                             {5, 298, 2980, 200, ""},        {6, 588, 5880, 500, ""}};

std::string receiptPlain(const os::Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}

const RechargePackage* packageOfProduct(const std::string& product) {
  static const std::string prefix = "Pexora";
  if (product.rfind(prefix, 0) != 0) return nullptr;
  for (auto& p : kRechargePackages)
    if (product == prefix + std::to_string(p.code)) return &p;
  return nullptr;
}

// The purchases of a Base64 receipt the store signed; nothing otherwise.
std::optional<os::Array> storePurchases(const std::string& base64, const std::string& storeKey) {
  auto raw = RequestCipher::base64Decode(base64);
  if (!raw) return std::nullopt;
  return checkedPurchases(storeKey, *raw);
}

// The store sells at most this many of a package in one purchase; a purchase
// claiming more is not credited (nor can quantity times diamonds overflow).
constexpr long long kMostQuantity = Store::kMostQuantity;
constexpr const char* kBadQuantityText = "购买数量无效，未充值";

struct CreditedReceipts {
  std::mutex mutex;
  std::set<std::string> transactions;
  std::set<std::string> boughtOnce;  // "uid/code" of the once-only packages credited
  bool bought(const std::string& uid, const RechargePackage& p) {
    return boughtOnce.count(uid + "/" + std::to_string(p.code)) > 0;
  }
};

}  // namespace

void installReceipts(DevServer& server) {
  DevServer* raw = &server;
  auto credited = std::make_shared<CreditedReceipts>();
  server.setHandler("charge.getCatalog", [raw, credited](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string uid = receiptPlain(p.get("uid"));
    auto accounts = accountsOf(*raw);
    if (!accounts || !accounts->isSignedIn(uid, receiptPlain(p.get("loginKey"))))
      return Reply::json(refused("登录已失效，请重新登录"));
    os::Array catalogs;
    for (auto& pkg : kRechargePackages) {
      if (pkg.once) {
        std::lock_guard<std::mutex> lock(credited->mutex);
        if (credited->bought(uid, pkg)) continue;
      }
      catalogs.add(os::Dictionary{{"code", pkg.code},
                                  {"type", 2},
                                  {"name", std::to_string(pkg.jewel) + "钻石"},
                                  {"price", pkg.price},
                                  {"jewel", pkg.jewel},
                                  {"ico", ""},
                                  {"awardExtra", ""},
                                  {"des", pkg.tip()}});
    }
    return Reply::json(ok({{"jewel", walletOf(*raw).diamonds(uid)}, {"catalogs", catalogs}}));
  });

  auto store = storeOf(server);
  // Only the store's public key: the server checks receipts, it cannot make them.
  const std::string storeKey = store ? store->publicKey() : std::string();
  server.setHandler("mobileApplepayback", [raw, credited, storeKey](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string uid = receiptPlain(p.get("uid"));
    auto accounts = accountsOf(*raw);
    if (!accounts || !accounts->isSignedIn(uid, receiptPlain(p.get("loginKey"))))
      return Reply::json(refused("登录已失效，请重新登录"));
    auto purchases = storePurchases(receiptPlain(p.get("transactionReceipt")), storeKey);
    if (!purchases) return Reply::json(refused("充值凭证无效"));
    long long diamonds = 0;
    // A receipt that credits nothing only because of the quantities it claims says
    // so, rather than that it was already cashed.
    bool quantityRefused = false, otherwiseRefused = false;
    {
      std::lock_guard<std::mutex> lock(credited->mutex);
      for (auto& entry : *purchases) {
        os::Dictionary purchase = entry.dict();
        std::string id = receiptPlain(purchase.get("transactionIdentifier"));
        const RechargePackage* pkg = packageOfProduct(receiptPlain(purchase.get("productIdentifier")));
        long long quantity = purchase.get("quantity").toInt();
        std::string buyer = receiptPlain(purchase.get("applicationUsername"));
        if (id.empty() || !pkg || credited->transactions.count(id)) {
          otherwiseRefused = true;
          continue;
        }
        if (quantity < 1 || quantity > kMostQuantity) {
          quantityRefused = true;
          continue;
        }
        if (!buyer.empty() && buyer != uid) {
          otherwiseRefused = true;
          continue;
        }
        long long credit = pkg->credited() * quantity;
        if (diamonds > std::numeric_limits<long long>::max() - credit) break;
        credited->transactions.insert(id);
        // Once credited, a once-only package leaves the user's catalogue.
        if (pkg->once) credited->boughtOnce.insert(uid + "/" + std::to_string(pkg->code));
        diamonds += credit;
      }
    }
    if (diamonds == 0 && quantityRefused && !otherwiseRefused) return Reply::json(refused(kBadQuantityText));
    if (diamonds == 0) return Reply::json(refused("该订单已处理"));
    walletOf(*raw).addDiamonds(uid, diamonds);
    return Reply::json(ok({{"msg", "充值成功，获得" + std::to_string(diamonds) + "钻石"}}));
  });
}

}  // namespace devserver::world
