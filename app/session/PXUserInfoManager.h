#pragma once
// PXUserInfoManager — the signed-in user: identity, login key, phone, login type,
// profile, balances and counters, the top gift givers, a few values of the login
// reply and the share channels chosen for broadcasts.
//
// The state is kept in the standard user defaults under keys beginning "SandBox_"
// and restored at launch. The login key and the phone are stored triple-DES
// encrypted (upper-case hex); the cipher key is the "net.tripleDESKey" setting.
// Neither is ever logged.
//
// Used from the main thread; the crash reporter may read `uid()` from a background
// queue during launch, which only reads.

#include <cstdint>
#include <memory>
#include <string>

#include "app/session/PXUserAccount.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserValue.h"
#include "os/core/Object.h"

class PXUserInfoManager : public os::Object {
  OS_CLASS(PXUserInfoManager, os::Object)
 public:
  // User-defaults keys.
  static constexpr const char* kUserInfoKey = "SandBox_UserInfo";
  static constexpr const char* kLoginKeyKey = "SandBox_LoginKey";
  static constexpr const char* kPhoneKey = "SandBox_Phone";
  static constexpr const char* kGiftTopKey = "SandBox_GiftTop";
  static constexpr const char* kLoginTypeKey = "SandBox_LoginType";
  static constexpr const char* kUserLoginedKey = "SandBox_UserLogined";
  static constexpr const char* kShareTypesKey = "SandBox_ShareTypes";

  // The current session's manager; null before the session exists.
  static std::shared_ptr<PXUserInfoManager> instance();
  // The signed-in user's uid (see uid()); "" without a session.
  static std::string currentUid();

  // Creates the three empty models.
  PXUserInfoManager();

  std::shared_ptr<PXUserInfo> userInfo;
  std::shared_ptr<PXUserAccount> userAccount;
  std::shared_ptr<PXUserValue> userValue;
  // The server dictionaries the three models were last filled from: what is stored.
  os::Value userInfoDict, userAccountDict, userValueDict;
  // The login reply's "giftTop" (dictionaries of top gift givers).
  os::Array giftTop;
  std::string loginKey;          // session key issued at sign-in
  std::string phone;             // the reply's "number" in text form
  std::int32_t loginType = 0;    // 1 QQ, 2 WeChat, 3 Weibo, 4 phone and password
  std::string roomWelcomeText;   // the room's welcome line
  std::string petNick;           // nickname of the shown elf
  std::int64_t result = 0;       // elf status code of the login reply

  bool userLogined() const { return userLogined_; }
  // Sets the flag, stores it and synchronises the defaults.
  void setUserLogined(bool logined);
  // Share targets selected for broadcasts (numbers).
  os::Array shareTypes() const { return shareTypes_.array(); }
  // Sets the array (nil: none), stores it and synchronises the defaults.
  void setShareTypes(const os::Value& types);

  // The profile's uid in decimal; "" when it is 0 or negative.
  std::string uid() const;

  // Fills the models from the three dictionaries (the existing models are updated,
  // not replaced) and keeps the dictionaries, the key, the phone in text form (a
  // number becomes its digits; no value gives "") and the gift-top array (anything
  // but an array gives an empty one). Stores nothing: callers follow it with
  // writeToSandBox().
  std::shared_ptr<PXUserInfoManager> updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
      const os::Value& userInfoDictionary, const os::Value& userAccountDictionary,
      const os::Value& userValueDictionary, const std::string& key, const os::Value& phoneValue,
      const os::Value& giftTopValue);

  // Stores the user; does nothing unless all three dictionaries are present.
  void writeToSandBox();
  // Restores the flag, the login type, the share channels and, when a stored user
  // and login key are there and readable, the user itself. Called once at launch.
  void readFromSandBox();
  // Takes the three models (changed in place) as the dictionaries and stores them.
  void reverseWriteToSandBox();
  // The user's new picture is up at `url`: it is the picture and the large picture
  // (the server keeps both as the one upload), stored at once.
  void headPictureUploaded(const std::string& url);

 private:
  bool userLogined_ = false;
  os::Value shareTypes_;  // an array, or nil when none was ever chosen
};
