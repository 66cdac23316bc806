/*
 * Checks how the signed-in user is kept between launches: an update fills the manager's models and
 * dictionaries, a write stores them, and a new manager reads them back after the sandbox is
 * relaunched. The user's dictionaries, phone, login type, flag and share channels live in user
 * defaults and the login key in the keychain, with the key and the phone encrypted. The tests
 * cover the full round trip, stored data that cannot be read, incomplete updates, and the setters
 * that store without a separate write. Reading is a step of its own: a new manager is empty until
 * readFromSandBox is called.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/net/PXCodec.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "os/system/Keychain.h"
#include "os/system/UserDefaults.h"
#include "tests/support/os/DevServerFixture.h"

namespace {

using Key = PXUserInfoManager;

// Holds a key no model field takes and a null beside the ordinary values. The relaunch test
// compares the whole dictionary, so both have to survive being stored.
os::Dictionary infoDict() {
  return os::Dictionary{{"uid", 1001},         {"about", "hello"},   {"head", "http://img/h.png"},
                        {"headHD", "http://img/hd.png"}, {"live", 88},   {"name", "小明"},
                        {"age", 21},           {"gender", 1},        {"onlineTime", "2023-11-15 10:00:00"},
                        {"regTime", "2020-01-02 03:04:05"}, {"level", 12}, {"city", "杭州"},
                        {"valid", 0},          {"unknownKey", "ignored"}, {"about2", os::Value::null()}};
}
os::Dictionary accountDict() { return os::Dictionary{{"uid", 1001}, {"jewel", 500}, {"score", 70}}; }
os::Dictionary valueDict() {
  return os::Dictionary{{"uid", 1001},      {"liveNum", 3},  {"fansNum", 40},    {"followNum", 5},
                        {"friendNum", 2},   {"scoreReceive", 900}, {"jewelSend", 66}};
}
// Free of nulls, so that user defaults can hold it; the test of a gift list with a null head shows
// the other case.
os::Array giftTopArray() {
  return os::Array{os::Dictionary{{"head", "http://img/g1.png"}, {"level", 30}, {"name", "大方"}, {"value", 9999}}};
}

class UserInfoManagerTest : public ::testing::Test {
 protected:
  // A manager as a fresh launch's session makes it.
  static std::shared_ptr<PXUserInfoManager> launch() { return std::make_shared<BaseUserSession>()->userInfoMgr(); }

  // Fills a new manager but stores nothing, so the caller chooses when to write. The login type is
  // set by hand because the update has no argument for it, and the phone goes in as a number to be
  // kept as text.
  std::shared_ptr<PXUserInfoManager> signedIn(const std::string& key = "LK-3f9a7c21e0") {
    auto m = launch();
    m->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(infoDict(), accountDict(), valueDict(), key,
                                                                   os::Value(13800138000LL), giftTopArray());
    m->loginType = 4;
    return m;
  }

  px::test::ScopedSandbox sandbox;
};

TEST_F(UserInfoManagerTest, StoredUserComesBackAfterARelaunch) {
  auto before = signedIn();
  before->writeToSandBox();
  // The flag and the share channels do not depend on the write above: their setters store them on
  // their own.
  before->setUserLogined(true);
  before->setShareTypes(os::Array{1, 8});
  // Lets go of the first manager, so what is read below can come from storage alone.
  before.reset();

  sandbox.relaunch();
  auto after = launch();
  EXPECT_EQ(after->uid(), "");  // nothing read yet
  after->readFromSandBox();

  EXPECT_EQ(after->uid(), "1001");
  EXPECT_EQ(after->loginKey, "LK-3f9a7c21e0");
  EXPECT_EQ(after->phone, "13800138000");
  EXPECT_EQ(after->loginType, 4);
  EXPECT_TRUE(after->userLogined());
  ASSERT_EQ(after->shareTypes().size(), 2u);
  EXPECT_EQ(after->shareTypes()[0].toInt(), 1);
  EXPECT_EQ(after->shareTypes()[1].toInt(), 8);

  // The fields are checked one by one, since the dictionaries compared further down could match
  // even if a model field had been filled from the wrong key.
  const PXUserInfo& i = *after->userInfo;
  EXPECT_EQ(i.uid, 1001);
  EXPECT_EQ(i.about.str(), "hello");
  EXPECT_EQ(i.head.str(), "http://img/h.png");
  EXPECT_EQ(i.headHD.str(), "http://img/hd.png");
  EXPECT_EQ(i.live, 88);
  EXPECT_EQ(i.name.str(), "小明");
  EXPECT_EQ(i.age, 21);
  EXPECT_EQ(i.gender, 1);
  EXPECT_EQ(i.onlineTime.str(), "2023-11-15 10:00:00");
  EXPECT_EQ(i.regTime.str(), "2020-01-02 03:04:05");
  EXPECT_EQ(i.level, 12);
  EXPECT_EQ(i.city.str(), "杭州");
  EXPECT_EQ(i.valid, 0);

  const PXUserAccount& a = *after->userAccount;
  EXPECT_EQ(a.uid, 1001);
  EXPECT_EQ(a.jewel, 500);
  EXPECT_EQ(a.score, 70);

  const PXUserValue& v = *after->userValue;
  EXPECT_EQ(v.uid, 1001);
  EXPECT_EQ(v.liveNum, 3);
  EXPECT_EQ(v.fansNum, 40);
  EXPECT_EQ(v.followNum, 5);
  EXPECT_EQ(v.friendNum, 2);
  EXPECT_EQ(v.scoreReceive, 900);
  EXPECT_EQ(v.jewelSend, 66);

  EXPECT_TRUE(after->userInfoDict.isEqual(os::Value(infoDict())));
  EXPECT_TRUE(after->userAccountDict.isEqual(os::Value(accountDict())));
  EXPECT_TRUE(after->userValueDict.isEqual(os::Value(valueDict())));
  EXPECT_TRUE(os::Value(after->giftTop).isEqual(os::Value(giftTopArray())));
}

TEST_F(UserInfoManagerTest, LoginKeyAndPhoneAreStoredEncryptedUnderTheKeySetting) {
  signedIn()->writeToSandBox();
  auto& d = os::UserDefaults::standard();
  // The login key is a token: it is kept in the keychain, not in user defaults.
  EXPECT_TRUE(d.objectForKey(Key::kLoginKeyKey).isNil());
  std::string storedKey = os::Keychain::shared().password(Key::kLoginKeyKey, "pexora").value_or("");
  std::string storedPhone = d.stringForKey(Key::kPhoneKey).value_or("");
  // The fallbacks differ on purpose, "" for the stored text and "?" for the expected one: a
  // missing value and a failed encryption can then never compare as equal.
  EXPECT_EQ(storedKey, PXStringCode::tripleDES("LK-3f9a7c21e0").value_or("?"));
  EXPECT_EQ(storedPhone, PXStringCode::tripleDES("13800138000").value_or("?"));
  EXPECT_EQ(storedKey.find("LK-"), std::string::npos);
  // Nowhere in the stored file does the plain key or phone appear.
  std::string file;
  {
    FILE* f = std::fopen(d.filePath().c_str(), "rb");
    ASSERT_TRUE(f);
    char buf[4096];
    // fread gives 0 at the end of the file, which ends the loop. Appending by count keeps zero
    // bytes, so the search below covers the whole file and does not stop at the first of them.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.append(buf, n);
    std::fclose(f);
  }
  EXPECT_EQ(file.find("LK-3f9a7c21e0"), std::string::npos);
  EXPECT_EQ(file.find("13800138000"), std::string::npos);

  // Under another key setting the stored key does not decrypt: the user stays empty.
  PXConfig::shared().set("net.tripleDESKey", "another-key-of-this-app");
  sandbox.relaunch();
  auto other = launch();
  other->readFromSandBox();
  // The setting is shared by the whole process, so it is removed as soon as the read is done; left
  // in place, it would change the encryption in the tests that follow.
  PXConfig::shared().unset("net.tripleDESKey");
  EXPECT_EQ(other->uid(), "");
  EXPECT_EQ(other->loginKey, "");
  EXPECT_EQ(other->loginType, 4);  // the plain values still come back
}

// The stored user and the login key are taken together or not at all. In the four cases with a bad
// key the stored user is well formed and has uid 1, yet uid() must still be empty.
TEST_F(UserInfoManagerTest, UnreadableStoredUserLeavesTheUserEmpty) {
  struct Case { const char* what; os::Value data; os::Value key; };
  auto json = [](const std::string& s) { return os::Value(os::Bytes(s.begin(), s.end())); };
  // A key that does decrypt, so that in the cases using it the stored user alone is what fails.
  std::string goodKey = PXStringCode::tripleDES("key").value();
  // A readable user is a JSON array of three dictionaries, stored as bytes. The cases miss that by
  // length, by outer type, by the type of one element, or by not being JSON. A nil value stands
  // for an entry that was never stored.
  const Case cases[] = {
      {"no stored user", os::Value(), os::Value(goodKey)},
      {"empty stored user", json(""), os::Value(goodKey)},
      {"no login key", json(R"([{"uid":1},{},{}])"), os::Value()},
      {"empty login key", json(R"([{"uid":1},{},{}])"), os::Value("")},
      {"key that is not hex", json(R"([{"uid":1},{},{}])"), os::Value("zz")},
      {"key of lower-case hex", json(R"([{"uid":1},{},{}])"), os::Value("0a1b2c3d4e5f6a7b")},
      {"two dictionaries", json(R"([{"uid":1},{}])"), os::Value(goodKey)},
      {"a dictionary", json(R"({"uid":1})"), os::Value(goodKey)},
      {"an array with a text", json(R"([{"uid":1},{},"x"])"), os::Value(goodKey)},
      {"not JSON", json("\x01\x02garbage"), os::Value(goodKey)},
  };
  // The cases share one sandbox, so each writes all five defaults again and clears the keychain
  // first; a key moved there by an earlier case would otherwise still be present.
  for (const auto& c : cases) {
    auto& d = os::UserDefaults::standard();
    // The key is written where an earlier version kept it; reading moves it over.
    os::Keychain::shared().deleteItem(Key::kLoginKeyKey, "pexora");
    d.setObject_forKey(c.data, Key::kUserInfoKey);
    d.setObject_forKey(c.key, Key::kLoginKeyKey);
    d.setBool_forKey(true, Key::kUserLoginedKey);
    d.setInteger_forKey(2, Key::kLoginTypeKey);
    d.setObject_forKey(os::Array{4}, Key::kShareTypesKey);
    sandbox.relaunch();
    auto m = launch();
    m->readFromSandBox();
    EXPECT_EQ(m->uid(), "") << c.what;
    EXPECT_EQ(m->loginKey, "") << c.what;
    EXPECT_FALSE(m->userInfoDict.isDictionary()) << c.what;
    // The flag, the login type and the share channels come back all the same.
    EXPECT_TRUE(m->userLogined()) << c.what;
    EXPECT_EQ(m->loginType, 2) << c.what;
    EXPECT_EQ(m->shareTypes().size(), 1u) << c.what;
  }
}

// One missing dictionary stops the whole write, so the login key, phone and login type are not
// stored either, although they were given. A user stored with two dictionaries could not be read
// back anyway.
TEST_F(UserInfoManagerTest, WriteNeedsAllThreeDictionaries) {
  auto m = launch();
  m->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(infoDict(), accountDict(), os::Value(), "key",
                                                                 os::Value("138"), os::Value());
  m->loginType = 3;
  m->writeToSandBox();
  auto& d = os::UserDefaults::standard();
  EXPECT_TRUE(d.objectForKey(Key::kUserInfoKey).isNil());
  EXPECT_TRUE(d.objectForKey(Key::kLoginKeyKey).isNil());
  // Both homes of the login key are checked: the defaults, from which a read still accepts it, and
  // the keychain, where a write puts it.
  EXPECT_FALSE(os::Keychain::shared().password(Key::kLoginKeyKey, "pexora"));
  EXPECT_TRUE(d.objectForKey(Key::kPhoneKey).isNil());
  EXPECT_TRUE(d.objectForKey(Key::kLoginTypeKey).isNil());
}

TEST_F(UserInfoManagerTest, UpdateTakesPhoneAsTextAndGiftTopOnlyAsArray) {
  struct Case { const char* what; os::Value phone; std::string expected; };
  // 13800138000 is above 2147483647, the largest 32-bit integer, so the number has to pass through
  // 64 bits to give the right text. A missing phone and a null one both become empty text.
  const Case phones[] = {
      {"number", os::Value(13800138000LL), "13800138000"},
      {"text", os::Value("13800138000"), "13800138000"},
      {"missing", os::Value(), ""},
      {"null", os::Value::null(), ""},
  };
  for (const auto& c : phones) {
    auto m = launch();
    m->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(infoDict(), accountDict(), valueDict(), "k", c.phone,
                                                                   os::Value());
    EXPECT_EQ(m->phone, c.expected) << c.what;
  }
  for (const os::Value& notArray : {os::Value(), os::Value("x"), os::Value(os::Dictionary{{"a", 1}})}) {
    auto m = launch();
    // Seeded with an entry, so that an empty list afterwards proves the update cleared it and did
    // not merely leave it alone.
    m->giftTop = giftTopArray();
    m->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(infoDict(), accountDict(), valueDict(), "k",
                                                                   os::Value(), notArray);
    EXPECT_TRUE(m->giftTop.empty());
  }
}

TEST_F(UserInfoManagerTest, UpdateFillsTheExistingModels) {
  auto m = launch();
  // A second pointer to the model, taken before the update. Finding level 12 through it shows that
  // the object is filled in place, so code that holds the model sees the new values.
  auto info = m->userInfo;
  auto returned = m->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
      infoDict(), accountDict(), valueDict(), "k", os::Value(), os::Value());
  EXPECT_EQ(returned, m);
  EXPECT_EQ(m->userInfo, info);
  EXPECT_EQ(info->level, 12);
  // A uid sent as text reads as its number.
  m->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(os::Dictionary{{"uid", "2002"}}, accountDict(),
                                                                 valueDict(), "k", os::Value(), os::Value());
  EXPECT_EQ(m->uid(), "2002");
}

TEST_F(UserInfoManagerTest, UidIsEmptyForZeroOrNegative) {
  auto m = launch();
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: passed through one it would print as
  // 9007199254740992. The uid therefore has to stay an integer all the way to the text.
  for (auto [uid, text] : {std::pair<std::int64_t, const char*>{0, ""}, {-5, ""}, {1, "1"}, {9007199254740993, "9007199254740993"}}) {
    m->userInfo->uid = uid;
    EXPECT_EQ(m->uid(), text);
  }
}

// Here the store is brought up to date from the models, not from the dictionaries of the last
// update, which still say 500 and the old name. The fans count and the login key were not touched
// and must survive the rewrite.
TEST_F(UserInfoManagerTest, ReverseWriteStoresModelsChangedInPlace) {
  auto m = signedIn();
  m->writeToSandBox();
  m->userAccount->jewel = 12345;
  m->userInfo->name = "新名字";
  m->reverseWriteToSandBox();

  sandbox.relaunch();
  auto after = launch();
  after->readFromSandBox();
  EXPECT_EQ(after->userAccount->jewel, 12345);
  EXPECT_EQ(after->userInfo->name.str(), "新名字");
  EXPECT_EQ(after->userValue->fansNum, 40);
  EXPECT_EQ(after->loginKey, "LK-3f9a7c21e0");
}

// The first write leaves a good gift list in the store. The second brings a list with a null in
// it, and the old list must then go, or it would come back beside the new login key. Reading "k2"
// shows that the rest of the second write was stored.
TEST_F(UserInfoManagerTest, AGiftTopTheDefaultsCannotHoldReplacesTheEarlierOne) {
  signedIn()->writeToSandBox();
  auto m = launch();
  m->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
      infoDict(), accountDict(), valueDict(), "k2", os::Value(),
      os::Array{os::Dictionary{{"name", "x"}, {"head", os::Value::null()}}});
  m->writeToSandBox();
  sandbox.relaunch();
  auto after = launch();
  after->readFromSandBox();
  EXPECT_EQ(after->loginKey, "k2");
  EXPECT_TRUE(after->giftTop.empty());
}

// No writeToSandBox is called, and the values are read from user defaults without a manager, so
// the setters alone must have stored them.
TEST_F(UserInfoManagerTest, FlagAndShareTypesAreStoredAtOnce) {
  auto m = launch();
  m->setUserLogined(true);
  m->setShareTypes(os::Array{2, 16});
  sandbox.relaunch();
  auto& d = os::UserDefaults::standard();
  EXPECT_TRUE(d.boolForKey(Key::kUserLoginedKey));
  ASSERT_TRUE(d.arrayForKey(Key::kShareTypesKey));
  EXPECT_EQ(d.arrayForKey(Key::kShareTypesKey)->size(), 2u);
  // Turning the flag off has to be stored as well, or a user who signed out would be signed in
  // again at the next launch.
  m->setUserLogined(false);
  sandbox.relaunch();
  EXPECT_FALSE(os::UserDefaults::standard().boolForKey(Key::kUserLoginedKey));
}

}  // namespace
