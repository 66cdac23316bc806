// The wallet's commands: the balances the session replies carry ("account" of
// "user.info", "user.login", "user.loginCheck" is read from the wallet), the income
// and withdrawal figures ("score.getWithdrawInfo", "score.getWithdrawRecord") and
// the exchange of Kernix for diamonds ("exchange.getCatalog", "exchange.handle",
// "exchange.getRecords"), all on the server's one wallet (Wallet.h).
#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace {

constexpr std::size_t kWalletPageSize = 10;
// Kernix per yuan of withdrawal.
constexpr double kWithdrawRate = 10.0;
// The most a user may withdraw in one day, in yuan.
constexpr long long kDailyWithdrawLimit = 2000;
// Kernix the demo user starts with, so that the income and exchange screens have
// something to show.
constexpr long long kDemoKernix = 8800;

struct ExchangePackage {
  long long code;
  const char* name;
  long long score;  // Kernix price
  long long jewel;  // diamonds granted
};
const ExchangePackage kExchangePackages[] = {
    {1, "小份", 100, 10}, {2, "中份", 600, 62}, {3, "大份", 3000, 320}, {4, "超值份", 9800, 1080}};

std::string walletPlain(const os::Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}

struct WalletRecords {
  std::mutex mutex;
  // Newest first.
  std::map<std::string, std::vector<os::Dictionary>> exchanges;
  std::map<std::string, std::vector<os::Dictionary>> withdrawals;
};

// The signed-in user a command comes from ("" when the session is not live, or a
// "uid" parameter names someone else).
std::string walletSessionUid(DevServer& server, const CallRecord& call) {
  std::string uid = walletPlain(call.common.get("uid"));
  os::Dictionary p = call.params.dict();
  if (p.contains("uid") && walletPlain(p.get("uid")) != uid) return std::string();
  if (p.contains("loginKey") && walletPlain(p.get("loginKey")) != walletPlain(call.common.get("loginKey"))) return std::string();
  auto accounts = accountsOf(server);
  if (!accounts || !accounts->isSignedIn(uid, walletPlain(call.common.get("loginKey")))) return std::string();
  return uid;
}

// One page (from 1) of a list, newest first.
os::Array walletPage(const std::vector<os::Dictionary>& rows, long long pageIndex) {
  os::Array out;
  if (pageIndex < 1) pageIndex = 1;
  std::size_t start = static_cast<std::size_t>(pageIndex - 1) * kWalletPageSize;
  for (std::size_t i = start; i < rows.size() && i < start + kWalletPageSize; ++i) out.add(rows[i]);
  return out;
}

// "showPet" of a session reply: 0 and the nickname when a hatched elf is carried, 11
// when elves are hatched but none is carried, 12 when none is hatched yet.
os::Dictionary walletShowPet(DevServer& server, const CallRecord& call, const std::string& uid) {
  os::Dictionary none{{"result", 12}, {"petNick", ""}};
  CommandHandler pets = server.handler("live.pet");
  if (!pets) return none;
  CallRecord ask = call;
  ask.command = "live.pet";
  ask.params = os::Dictionary{{"uid", uid}, {"action", "loadUserPets"}};
  auto parsed = os::json::parse(pets(ask).body);
  os::Value list = parsed.value.dict().get("userPets");
  if (!list.isArray()) return none;
  bool hatched = false;
  for (auto& e : list.array()) {
    os::Dictionary elf = e.dict();
    if (elf.get("status").toInt() != 2) continue;
    hatched = true;
    if (elf.get("isShow").toBool()) return os::Dictionary{{"result", 0}, {"petNick", walletPlain(elf.get("nick"))}};
  }
  return hatched ? os::Dictionary{{"result", 11}, {"petNick", ""}} : none;
}

}  // namespace

void installWallet(DevServer& server) {
  DevServer* raw = &server;
  Wallet& wallet = walletOf(server);
  wallet.setKernix(kDemoUid, kDemoKernix);
  // A user's income is what her gift ranking holds: every gift given here, and the
  // givers of her earlier lives.
  wallet.countReceivedBy([raw](const std::string& uid) {
    auto gifts = giftsOf(*raw);
    return gifts ? gifts->incomeAll(uid) : 0LL;
  });

  auto records = std::make_shared<WalletRecords>();
  records->withdrawals[kDemoUid] = {
      os::Dictionary{{"id", "w2"}, {"uid", kDemoUid}, {"amt", 200}, {"time", "2023-11-12 10:20:00"}},
      os::Dictionary{{"id", "w1"}, {"uid", kDemoUid}, {"amt", 100}, {"time", "2023-10-08 09:00:00"}}};

  // The session replies carry the wallet's balances.
  for (const char* command : {"user.info", "user.login", "user.loginCheck"}) {
    server.wrapHandler(command, [raw](CommandHandler accounts) -> CommandHandler {
      if (!accounts) return accounts;
      return [accounts, raw](const CallRecord& call) {
        Reply answered = accounts(call);
        auto parsed = os::json::parse(answered.body);
        if (!parsed.ok()) return answered;
        os::Value reply = parsed.value;
        if (reply.isDictionary()) {
          os::Dictionary d = reply.dict();
          os::Value account = d.get("account");
          if (account.isDictionary()) {
            std::string uid = walletPlain(account.dict().get("uid"));
            os::Dictionary a = account.dict().copy();
            a.set("jewel", walletOf(*raw).diamonds(uid));
            a.set("score", walletOf(*raw).kernix(uid));
            d.set("account", a);
            // What the user sent and received in gifts, as the wallet counted it.
            if (d.get("userValue").isDictionary())
              d.set("userValue", walletOf(*raw).giftCounters(uid, d.get("userValue").dict()));
            // The user's own elf state, as the elves world holds it.
            std::string tid = walletPlain(call.params.dict().get("tid"));
            if (d.contains("showPet") || tid.empty() || tid == uid) d.set("showPet", walletShowPet(*raw, call, uid));
          }
          reply = d;
        }
        return Reply::json(reply, answered.status);
      };
    });
  }

  server.setHandler("score.getWithdrawInfo", [raw](const CallRecord& call) {
    std::string uid = walletSessionUid(*raw, call);
    if (uid.empty()) return Reply::json(refused("登录已失效，请重新登录"));
    long long kernix = walletOf(*raw).kernix(uid);
    long long total = static_cast<long long>(static_cast<double>(kernix) / kWithdrawRate);
    return Reply::json(ok({{"remainScore", kernix},
                           {"remainTotalAmt", total},
                           {"remainTodayAmt", std::min(total, kDailyWithdrawLimit)},
                           {"rate", kWithdrawRate},
                           {"boundFlag", false},
                           {"followFlag", false},
                           {"followUrl", ""}}));
  });

  server.setHandler("score.getWithdrawRecord", [raw, records](const CallRecord& call) {
    std::string uid = walletSessionUid(*raw, call);
    if (uid.empty()) return Reply::json(refused("登录已失效，请重新登录"));
    std::lock_guard<std::mutex> lock(records->mutex);
    auto& rows = records->withdrawals[uid];
    long long total = 0;
    for (auto& r : rows) total += r.get("amt").toInt();
    return Reply::json(ok({{"totalAmt", total}, {"result", walletPage(rows, call.params.dict().get("pageIndex").toInt())}}));
  });

  server.setHandler("exchange.getCatalog", [raw](const CallRecord& call) {
    std::string uid = walletSessionUid(*raw, call);
    if (uid.empty()) return Reply::json(refused("登录已失效，请重新登录"));
    os::Array catalogs;
    for (auto& pkg : kExchangePackages)
      catalogs.add(os::Dictionary{
          {"name", pkg.name}, {"code", pkg.code}, {"score", pkg.score}, {"jewel", pkg.jewel}, {"icon", ""}});
    return Reply::json(ok({{"score", walletOf(*raw).kernix(uid)}, {"catalogs", catalogs}}));
  });

  server.setHandler("exchange.handle", [raw, records](const CallRecord& call) {
    std::string uid = walletSessionUid(*raw, call);
    if (uid.empty()) return Reply::json(refused("登录已失效，请重新登录"));
    long long code = call.params.dict().get("code").toInt();
    const ExchangePackage* pkg = nullptr;
    for (auto& p : kExchangePackages)
      if (p.code == code) pkg = &p;
    if (!pkg) return Reply::json(refused("兑换套餐不存在"));
    Wallet& w = walletOf(*raw);
    if (!w.spendKernix(uid, pkg->score)) return Reply::json(refused("Kernix余额不足"));
    w.addDiamonds(uid, pkg->jewel);
    {
      std::lock_guard<std::mutex> lock(records->mutex);
      auto& rows = records->exchanges[uid];
      rows.insert(rows.begin(), os::Dictionary{{"remark", std::to_string(pkg->score) + "Kernix兑换" +
                                                              std::to_string(pkg->jewel) + "钻石"},
                                               {"cost", pkg->jewel},
                                               {"time", timeText()}});
    }
    return Reply::json(ok({{"score", w.kernix(uid)}, {"jewel", w.diamonds(uid)}}));
  });

  server.setHandler("exchange.getRecords", [raw, records](const CallRecord& call) {
    std::string uid = walletSessionUid(*raw, call);
    if (uid.empty()) return Reply::json(refused("登录已失效，请重新登录"));
    std::lock_guard<std::mutex> lock(records->mutex);
    auto& rows = records->exchanges[uid];
    long long total = 0;
    for (auto& r : rows) total += r.get("cost").toInt();
    return Reply::json(ok({{"totalAmt", total}, {"result", walletPage(rows, call.params.dict().get("page").toInt())}}));
  });
}

}  // namespace devserver::world
