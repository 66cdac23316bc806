#pragma once
// Filled from server dictionaries by key (the key is the property name). Texts stay
// os::Value: whatever the server sends is kept as it came; numbers take the numeric
// reading of what arrives.

#include <cstdint>
#include <memory>

#include "app/session/PXGiftTopModel.h"
#include "app/session/PXUserAccount.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserValue.h"
#include "framework/model/KRModel.h"

// The header data of a user's home page.
class PXOtherHomePageHeadModel : public KRModel {
  OS_CLASS(PXOtherHomePageHeadModel, KRModel)
 public:
  std::shared_ptr<PXUserInfo> userInfo;
  std::shared_ptr<PXUserAccount> userAccount;
  std::shared_ptr<PXUserValue> userValue;
  std::shared_ptr<PXGiftTopModel> GiftTopModel;
  os::Value inviteDes;
  std::int64_t liveType = 0;  // 0 not live, 1 public live, any other value a private live
  os::Value pullRtmp;         // play address of the user's current live

  // A header for a page opened from a list row: `userInfo` carries the row's uid (its
  // text read as an integer), name, head, headHD (the same address as head), level and
  // gender, so the page shows them before its own requests answer.
  static std::shared_ptr<PXOtherHomePageHeadModel> withRow(const os::Value& uid, const os::Value& name,
                                                           const os::Value& head, std::int64_t level,
                                                           std::int64_t gender);

  void setGiftTopModel(std::shared_ptr<PXGiftTopModel> m) { GiftTopModel = std::move(m); }

  // Fills the header from a server dictionary. The nested "userInfo",
  // "userAccount", "userValue" and "GiftTopModel" dictionaries become their models
  // (an existing nested model is updated in place); a model given as an object is
  // taken as it is.
  // (KRModel::modelWithDictionary<PXOtherHomePageHeadModel> goes through it.)
  void updateWithDictionary(const os::Value& dict);
};
