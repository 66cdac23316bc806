/*
 * Ties the C++ fields of the five session models to the key names under which their values arrive,
 * and builds the home page header out of them. Flat models leave the filling to KRModel, which
 * works from the properties registered here. The header has its own updateWithDictionary: it sorts
 * out the four nested models first, then hands the remaining keys to the base class. A header
 * opened from a list row starts with withRow and can be updated later by the same path.
 */
#include <algorithm>
#include <cctype>

#include "app/session/PXGiftTopModel.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "app/session/PXUserAccount.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserValue.h"

// The quoted names are the keys looked for in the dictionaries, so a misspelt one still compiles
// but leaves its field unfilled.
OS_REGISTER(PXUserInfo) {
  c.property("uid", &PXUserInfo::uid);
  c.property("about", &PXUserInfo::about, "NSString");
  c.property("head", &PXUserInfo::head, "NSString");
  c.property("headHD", &PXUserInfo::headHD, "NSString");
  c.property("live", &PXUserInfo::live);
  c.property("name", &PXUserInfo::name, "NSString");
  c.property("age", &PXUserInfo::age);
  c.property("gender", &PXUserInfo::gender);
  c.property("onlineTime", &PXUserInfo::onlineTime, "NSString");
  c.property("regTime", &PXUserInfo::regTime, "NSString");
  c.property("level", &PXUserInfo::level);
  c.property("city", &PXUserInfo::city, "NSString");
  c.property("valid", &PXUserInfo::valid);
}

OS_REGISTER(PXUserAccount) {
  c.property("uid", &PXUserAccount::uid);
  c.property("jewel", &PXUserAccount::jewel);
  c.property("score", &PXUserAccount::score);
}

OS_REGISTER(PXUserValue) {
  c.property("uid", &PXUserValue::uid);
  c.property("liveNum", &PXUserValue::liveNum);
  c.property("fansNum", &PXUserValue::fansNum);
  c.property("followNum", &PXUserValue::followNum);
  c.property("friendNum", &PXUserValue::friendNum);
  c.property("scoreReceive", &PXUserValue::scoreReceive);
  c.property("jewelSend", &PXUserValue::jewelSend);
}

OS_REGISTER(PXGiftTopModel) {
  c.property("head", &PXGiftTopModel::head, "NSString");
  c.property("level", &PXGiftTopModel::level);
  c.property("name", &PXGiftTopModel::name, "NSString");
  c.property("value", &PXGiftTopModel::value);
}

OS_REGISTER(PXOtherHomePageHeadModel) {
  c.property("userInfo", &PXOtherHomePageHeadModel::userInfo, "PXUserInfo");
  c.property("userAccount", &PXOtherHomePageHeadModel::userAccount, "PXUserAccount");
  c.property("userValue", &PXOtherHomePageHeadModel::userValue, "PXUserValue");
  c.property("GiftTopModel", &PXOtherHomePageHeadModel::GiftTopModel, "PXGiftTopModel");
  c.property("inviteDes", &PXOtherHomePageHeadModel::inviteDes, "NSString");
  c.property("liveType", &PXOtherHomePageHeadModel::liveType);
  c.property("pullRtmp", &PXOtherHomePageHeadModel::pullRtmp, "NSString");
}

namespace {

// A nested server dictionary becomes its model; the existing model is updated in
// place so holders of it see the new values.
template <class T>
void fillNested(std::shared_ptr<T>& member, const os::Value& v) {
  if (v.isDictionary()) {
    if (!member) member = std::make_shared<T>();
    member->updateWithDictionary(v);
  } else if (v.isKRNull()) {
    // A null clears the model. A key that is absent does not get here, so the earlier model stays.
    member.reset();
  } else if (auto m = v.as<T>()) {
    // The header now shares this object with whoever passed it. A value of another kind, such as a
    // number, changes nothing.
    member = m;
  }
}

}  // namespace

std::shared_ptr<PXOtherHomePageHeadModel> PXOtherHomePageHeadModel::withRow(const os::Value& uid,
                                                                           const os::Value& name,
                                                                           const os::Value& head, std::int64_t level,
                                                                           std::int64_t gender) {
  auto model = std::make_shared<PXOtherHomePageHeadModel>();
  auto info = std::make_shared<PXUserInfo>();
  info->uid = uid.toInt();
  info->name = name;
  info->head = head;
  info->headHD = head;
  info->level = level;
  info->gender = gender;
  // Account, counters and top giver stay null here, so readers must check them before use.
  model->userInfo = std::move(info);
  return model;
}

void PXOtherHomePageHeadModel::updateWithDictionary(const os::Value& dict) {
  if (!dict.isDictionary()) return;
  // Collects what is not a nested model, so the base class does not handle those four keys a
  // second time.
  os::Dictionary plain;
  for (const auto& [key, value] : dict.dict()) {
    // Keys match without regard to case, as for every other property of a model.
    std::string k = key.str();
    // tolower is undefined for negative char values, hence the unsigned char. "UserInfo" becomes
    // "userinfo" and matches below, while plain keeps the key's own spelling.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (k == "userinfo") fillNested(userInfo, value);
    else if (k == "useraccount") fillNested(userAccount, value);
    else if (k == "uservalue") fillNested(userValue, value);
    else if (k == "gifttopmodel") fillNested(GiftTopModel, value);
    else plain.set(key, value);
  }
  KRModel::updateWithDictionary(plain);
}
