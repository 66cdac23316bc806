#include "app/session/PXUserInfoManager.h"

#include "app/net/PXCodec.h"
#include "app/session/BaseUserSession.h"
#include "os/core/Json.h"
#include "os/system/Keychain.h"
#include "os/system/UserDefaults.h"

OS_REGISTER(PXUserInfoManager) {}

namespace {

os::UserDefaults& defaults() { return os::UserDefaults::standard(); }

// The text form of a value as the reply carries it: texts as they are, numbers as
// their digits. A missing value (nil or null) gives "".
std::string textForm(const os::Value& v) {
  if (v.isString()) return v.str();
  if (v.isNumber()) return v.description();
  return "";
}

// Our own archive of the three stored dictionaries: the JSON text of the array
// [userInfoDict, userAccountDict, userValueDict]. JSON holds everything a server
// dictionary holds (null included), which a property list would refuse.
std::optional<os::Bytes> archive(const os::Value& a, const os::Value& b, const os::Value& c) {
  auto w = os::json::write(os::Value(os::Array{a, b, c}));
  if (!w.ok()) return std::nullopt;
  return os::Bytes(w.text.begin(), w.text.end());
}

// The three dictionaries back, or nothing for anything else.
std::optional<os::Array> unarchive(const os::Bytes& data) {
  auto r = os::json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!r.value.isArray()) return std::nullopt;
  os::Array a = r.value.array();
  if (a.size() != 3) return std::nullopt;
  for (const auto& d : a)
    if (!d.isDictionary()) return std::nullopt;
  return a;
}

// A model's own properties as a dictionary, as its JSON form would give them:
// properties without a value are left out.
os::Value modelDictionary(const KRModel& m) {
  os::Dictionary out;
  os::Value snap = m.dictionary();
  for (const auto& [k, v] : snap.dict())
    if (!v.isKRNull() && !v.isNil() && !v.isNull()) out.set(k, v);
  return out;
}

}  // namespace

std::shared_ptr<PXUserInfoManager> PXUserInfoManager::instance() {
  auto session = currentUserSession();
  return session ? session->userInfoMgr() : nullptr;
}

std::string PXUserInfoManager::currentUid() {
  auto user = instance();
  return user ? user->uid() : std::string();
}

PXUserInfoManager::PXUserInfoManager()
    : userInfo(std::make_shared<PXUserInfo>()),
      userAccount(std::make_shared<PXUserAccount>()),
      userValue(std::make_shared<PXUserValue>()) {}

void PXUserInfoManager::setUserLogined(bool logined) {
  userLogined_ = logined;
  defaults().setBool_forKey(logined, kUserLoginedKey);
  defaults().synchronize();
}

void PXUserInfoManager::setShareTypes(const os::Value& types) {
  shareTypes_ = types.isArray() ? types : os::Value();
  defaults().setObject_forKey(shareTypes_, kShareTypesKey);
  defaults().synchronize();
}

std::string PXUserInfoManager::uid() const {
  std::int64_t id = userInfo ? userInfo->uid : 0;
  return id > 0 ? std::to_string(id) : std::string();
}

std::shared_ptr<PXUserInfoManager> PXUserInfoManager::updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
    const os::Value& userInfoDictionary, const os::Value& userAccountDictionary,
    const os::Value& userValueDictionary, const std::string& key, const os::Value& phoneValue,
    const os::Value& giftTopValue) {
  userInfo->updateWithDictionary(userInfoDictionary);
  userAccount->updateWithDictionary(userAccountDictionary);
  userValue->updateWithDictionary(userValueDictionary);
  loginKey = key;
  phone = textForm(phoneValue);
  giftTop = giftTopValue.isArray() ? giftTopValue.array() : os::Array();
  // Kept as copies: the caller's reply dictionaries may change after this.
  auto copyOf = [](const os::Value& d) { return d.isDictionary() ? os::Value(d.dict().copy()) : os::Value(); };
  userInfoDict = copyOf(userInfoDictionary);
  userAccountDict = copyOf(userAccountDictionary);
  userValueDict = copyOf(userValueDictionary);
  return self<PXUserInfoManager>();
}

namespace {

// The login key is a token: it lives in the keychain (a 0600 file), not in user
// defaults, still under the stored-login cipher so the stored text is the same.
constexpr const char* kLoginKeyAccount = "pexora";

void storeLoginKey(const std::optional<std::string>& encrypted) {
  auto& keychain = os::Keychain::shared();
  if (encrypted && !encrypted->empty()) keychain.setPassword(*encrypted, PXUserInfoManager::kLoginKeyKey, kLoginKeyAccount);
  else keychain.deleteItem(PXUserInfoManager::kLoginKeyKey, kLoginKeyAccount);
}

// The stored (encrypted) login key. One that an earlier version left in user
// defaults moves to the keychain on first read.
std::string storedLoginKey(os::UserDefaults& d) {
  if (auto k = os::Keychain::shared().password(PXUserInfoManager::kLoginKeyKey, kLoginKeyAccount)) return *k;
  std::string legacy = d.stringForKey(PXUserInfoManager::kLoginKeyKey).value_or("");
  if (!legacy.empty()) {
    storeLoginKey(legacy);
    d.removeObjectForKey(PXUserInfoManager::kLoginKeyKey);
  }
  return legacy;
}

}  // namespace

void PXUserInfoManager::writeToSandBox() {
  if (!userInfoDict.isDictionary() || !userAccountDict.isDictionary() || !userValueDict.isDictionary()) return;
  auto& d = defaults();
  auto data = archive(userInfoDict, userAccountDict, userValueDict);
  // A user that cannot be stored replaces the earlier one by nothing, so a later
  // launch never pairs the earlier user with this login key.
  d.setObject_forKey(data ? os::Value(*data) : os::Value(), kUserInfoKey);
  storeLoginKey(PXStringCode::tripleDES(loginKey));
  d.removeObjectForKey(kLoginKeyKey);
  auto number = PXStringCode::tripleDES(phone);
  d.setObject_forKey(number ? os::Value(*number) : os::Value(), kPhoneKey);
  // A list the defaults cannot hold (a null in it) must not leave an earlier user's
  // list in place.
  if (!d.setObject_forKey(os::Value(giftTop), kGiftTopKey)) d.removeObjectForKey(kGiftTopKey);
  d.setInteger_forKey(loginType, kLoginTypeKey);
  d.synchronize();
}

void PXUserInfoManager::readFromSandBox() {
  auto& d = defaults();
  std::optional<os::Bytes> data = d.dataForKey(kUserInfoKey);
  std::string storedKey = storedLoginKey(d);
  std::string storedPhone = d.stringForKey(kPhoneKey).value_or("");
  os::Value storedGiftTop = d.objectForKey(kGiftTopKey);

  setUserLogined(d.boolForKey(kUserLoginedKey));
  loginType = static_cast<std::int32_t>(d.integerForKey(kLoginTypeKey));
  setShareTypes(d.objectForKey(kShareTypesKey));

  if (!data || data->empty() || storedKey.empty()) return;
  // A key that does not decrypt leaves the user empty; the login check then asks
  // the user to sign in again.
  auto key = PXStringCode::decodeTripleDES(storedKey);
  if (!key) return;
  auto number = PXStringCode::decodeTripleDES(storedPhone);
  auto dicts = unarchive(*data);
  if (!dicts) return;
  updateUserInfo_userAccount_userValue_loginKey_phone_giftTop((*dicts)[0], (*dicts)[1], (*dicts)[2], *key,
                                                               number ? os::Value(*number) : os::Value(),
                                                               storedGiftTop);
}

void PXUserInfoManager::headPictureUploaded(const std::string& url) {
  if (!userInfo || url.empty()) return;
  userInfo->head = url;
  userInfo->headHD = url;
  reverseWriteToSandBox();
}

void PXUserInfoManager::reverseWriteToSandBox() {
  userInfoDict = modelDictionary(*userInfo);
  userValueDict = modelDictionary(*userValue);
  userAccountDict = modelDictionary(*userAccount);
  writeToSandBox();
}
