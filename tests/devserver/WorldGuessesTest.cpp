// The world's server against guessing and against paying for nothing: SMS codes and
// sign-in picture codes tried in bulk, the picture read by matching digit shapes, a
// password live's password tried without end, and gifts, red pockets, danmaku and room
// grants for people and lives that are not there. Real peers: the devserver on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "os/gfx/Image.h"
#include "tests/support/os/DevServerFixture.h"

namespace world_guesses_test {

namespace world = devserver::world;
using Accounts = world::Accounts;

std::string json(const os::Dictionary& d) { return os::json::write(os::Value(d)).text; }

os::Dictionary anonymous(devserver::DevServer& s, const std::string& command, const os::Dictionary& params,
                         const std::string& from = "") {
  return px::test::callDevServer(s, command, json(params), "{}", from);
}

os::Dictionary asUser(devserver::DevServer& s, const std::string& uid, const std::string& key,
                      const std::string& command, os::Dictionary params = {}) {
  if (!params.contains("uid")) params.set("uid", uid);
  return px::test::callDevServer(s, command, json(params), json(os::Dictionary{{"uid", uid}, {"loginKey", key}}));
}

// A code other than `code` (four digits).
std::string otherThan(const std::string& code, int i) {
  std::string guess = std::to_string((std::stoi(code) + 1 + i) % 10000);
  return std::string(4 - guess.size(), '0') + guess;
}

// A code that misreads the picture shown to `from` for the sign-in of `number`, and is
// not `avoid` either.
std::string misreading(const Accounts& accounts, const std::string& number, const std::string& from,
                       const std::string& avoid) {
  const std::string own = accounts.pictureCodeFor(number, from).value_or("0000");
  for (int i = 0;; ++i)
    if (std::string guess = otherThan(own, i); guess != avoid) return guess;
}

// ---------------------------------------------------------------- SMS codes

class WorldCodes : public ::testing::Test {
 protected:
  WorldCodes() : accounts_(world::accountsOf(*s_)) {
    accounts_->clock = [this] { return now_.load(); };
  }
  ~WorldCodes() override { accounts_->clock = nullptr; }

  void wait(double seconds) { now_ = now_ + seconds; }
  os::Dictionary text(const std::string& phone, int type, const std::string& from = "") {
    return anonymous(*s_, "user.phone", {{"type", type}, {"number", phone}, {"code", 86}}, from);
  }
  // A code texted to `phone` at the ask of `from`, once the countdown of its last
  // text has run out (a fresh number has none to wait for).
  std::string sendCode(const std::string& phone, int type, bool afterCountdown = true, const std::string& from = "") {
    if (afterCountdown) wait(Accounts::kTextCountdownSeconds);
    EXPECT_TRUE(text(phone, type, from).get("state").toBool());
    return accounts_->lastCodeFor(phone).value_or("");
  }
  std::string sendResetCode(const std::string& phone) { return sendCode(phone, 7); }
  os::Dictionary reset(const std::string& phone, const std::string& code, const std::string& pwd = "newpass1",
                       const std::string& from = "") {
    return anonymous(*s_, "user.password",
                     {{"type", 1}, {"number", phone}, {"pwd", pwd}, {"checkCode", std::stoi(code)}, {"code", 86}}, from);
  }
  os::Dictionary checkRegistration(const std::string& phone, const std::string& code, const std::string& from = "") {
    return anonymous(*s_, "user.phone", {{"type", 3}, {"number", phone}, {"checkCode", std::stoi(code)}, {"code", 86}},
                     from);
  }
  // Checks `code` as the code of `type` sent to `phone` (a reset uses it up).
  os::Dictionary check(const std::string& phone, int type, const std::string& code, const std::string& from = "") {
    return type == 7 ? reset(phone, code, "newpass1", from) : checkRegistration(phone, code, from);
  }

  px::test::LiveDevServer s_{{}, false};
  std::shared_ptr<Accounts> accounts_;
  std::atomic<double> now_{1'000'000};
};

TEST_F(WorldCodes, AResetCodeEndsAtAWrongGuessAndAfterItsLifetime) {
  const std::string phone = "13800000012";  // 10003
  // Attack: guessing through the codes. A wrong guess ends the code: the right one,
  // guessed next, is refused.
  std::string code = sendResetCode(phone);
  auto r = reset(phone, otherThan(code, 0));
  EXPECT_FALSE(r.get("state").toBool());
  EXPECT_EQ(r.get("msg").str(), "验证码错误");
  EXPECT_FALSE(reset(phone, code).get("state").toBool());
  // A code past its lifetime is refused too.
  code = sendResetCode(phone);
  wait(Accounts::kCodeLifetimeSeconds);
  EXPECT_FALSE(reset(phone, code).get("state").toBool());
  // A fresh code, used in time, resets the password.
  code = sendResetCode(phone);
  wait(Accounts::kCodeLifetimeSeconds - 1);
  EXPECT_TRUE(reset(phone, code).get("state").toBool());
  EXPECT_EQ(accounts_->user("10003")->password, "newpass1");
  // Once: the code ends with its use.
  EXPECT_FALSE(reset(phone, code, "again12").get("state").toBool());
}

TEST_F(WorldCodes, AStrangersWrongGuessesEndCodesButNeverLockTheOwnerOut) {
  struct Case {
    const char* what;
    std::string phone;
    int type;  // the "user.phone" type that sends the code
  } cases[] = {{"password reset", "13800000013", 7}, {"registration", "13912340000", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Attack: wrong codes sent for the number from another address, text after text,
    // more than a number used to take in a day.
    for (int text = 0; text < 4; ++text) {
      std::string code = sendCode(c.phone, c.type);
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(check(c.phone, c.type, otherThan(code, i), "127.0.0.2").get("state").toBool());
      EXPECT_FALSE(check(c.phone, c.type, code, "127.0.0.2").get("state").toBool()) << "the code ended at its first wrong guess";
    }
    // The owner's own next code is taken.
    auto owner = check(c.phone, c.type, sendCode(c.phone, c.type));
    EXPECT_TRUE(owner.get("state").toBool()) << json(owner);
  }
}

TEST_F(WorldCodes, ANumberGetsOneTextPerCountdownAndAFewADay) {
  struct Case {
    const char* what;
    std::string phone;
    int type;
    const char* overDay;  // the refusal past the day's texts
  } cases[] = {{"password reset", "13800000011", 7, "今日发送次数已达上限，请先在登录页输入图片验证码"},
               {"registration", "13912340001", 1, "今日发送次数已达上限，请明天再试"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Attack: text after text to one number.
    std::string first = sendCode(c.phone, c.type);
    for (double after : {0.0, Accounts::kTextCountdownSeconds - 1}) {
      now_ = now_ + after;
      auto again = text(c.phone, c.type);
      EXPECT_FALSE(again.get("state").toBool());
      EXPECT_EQ(again.get("msg").str(), "发送过于频繁，请稍后再试");
      EXPECT_EQ(accounts_->lastCodeFor(c.phone), first) << "no new code went out";
    }
    // Once the countdown has run out a text goes; a day takes a few.
    wait(1);
    EXPECT_TRUE(text(c.phone, c.type).get("state").toBool());
    for (int sent = 2; sent < Accounts::kTextsPerNumberPerDay; ++sent) sendCode(c.phone, c.type);
    wait(Accounts::kTextCountdownSeconds);
    auto overDay = text(c.phone, c.type);
    EXPECT_FALSE(overDay.get("state").toBool());
    EXPECT_EQ(overDay.get("msg").str(), c.overDay);
    // The next day the number gets its code again, and it is taken.
    wait(Accounts::kDaySeconds);
    EXPECT_TRUE(check(c.phone, c.type, sendCode(c.phone, c.type)).get("state").toBool());
  }
}

TEST_F(WorldCodes, AStrangerWhoUsesUpANumbersTextsLeavesItsOwnerAWayToReset) {
  const std::string phone = "13800000012", uid = "10003", stranger = "127.0.0.2", owner = "127.0.0.3";
  // Attack: a stranger asks for the number's reset texts, one a countdown, until
  // none is left for the day.
  for (int i = 0; i < Accounts::kTextsPerNumberPerDay; ++i) sendCode(phone, 7, true, stranger);
  wait(Accounts::kTextCountdownSeconds);
  const std::string last = accounts_->lastCodeFor(phone).value_or("");
  for (const std::string& from : {stranger, owner}) {
    auto refused = text(phone, 7, from);
    EXPECT_FALSE(refused.get("state").toBool()) << from;
    EXPECT_EQ(refused.get("msg").str(), "今日发送次数已达上限，请先在登录页输入图片验证码");
  }
  EXPECT_EQ(accounts_->lastCodeFor(phone), last) << "no new code went out";

  // The sign-in asks the picture now, even before any wrong password; the owner
  // reads it, with the password that was forgotten.
  auto signIn = [&](const std::string& pwd, const std::string& code = "", const std::string& from = "127.0.0.3") {
    os::Dictionary p{{"number", phone}, {"pwd", pwd}};
    if (!code.empty()) p.set("loginCode", code);
    return anonymous(*s_, "user.login", p, from);
  };
  EXPECT_EQ(signIn("forgotten").get("result").toInt(), 717);
  const std::string shown = accounts_->pictureCodeFor(phone, owner).value_or("");
  // Attack: meanwhile the stranger misreads the picture his own sign-in shows, picture
  // after picture.
  EXPECT_EQ(signIn("forgotten", "", stranger).get("result").toInt(), 717);
  for (int i = 0; i < 2 * Accounts::kMisreadingsPerPicture; ++i)
    EXPECT_EQ(signIn("forgotten", misreading(*accounts_, phone, stranger, shown), stranger).get("msg").str(), "验证码错误");
  EXPECT_EQ(signIn("forgotten", shown).get("msg").str(), "密码错误") << "the owner's picture is his to read";
  // The reading is worth one text to the owner's address: the reset goes through.
  std::string code = sendCode(phone, 7, false, owner);
  EXPECT_NE(code, last);
  EXPECT_TRUE(reset(phone, code, "newpass1", owner).get("state").toBool());
  wait(Accounts::kTextCountdownSeconds);
  EXPECT_FALSE(text(phone, 7, owner).get("state").toBool()) << "one text a reading";

  // Signed in, the owner's own session asks for the text of the password change.
  EXPECT_EQ(signIn("newpass1").get("result").toInt(), 717);
  auto signedIn = signIn("newpass1", accounts_->pictureCodeFor(phone).value_or(""));
  ASSERT_TRUE(signedIn.get("state").toBool()) << json(signedIn);
  wait(Accounts::kTextCountdownSeconds);
  auto change = asUser(*s_, uid, signedIn.get("loginKey").plainText(), "user.phone", {{"type", 7}, {"number", phone}});
  EXPECT_TRUE(change.get("state").toBool()) << json(change);
  // The stranger's address is refused still.
  wait(Accounts::kTextCountdownSeconds);
  EXPECT_FALSE(text(phone, 7, stranger).get("state").toBool());
}

TEST_F(WorldCodes, PictureCodesMisreadFromOneAddressAreBoundedAndNeverEndTheOwnersPicture) {
  const std::string phone = "13800000002", owner = "127.0.0.3", stranger = "127.0.0.2";  // 10006 asks the picture
  auto signIn = [&](const std::string& from, const std::string& code = "", const std::string& device = "") {
    os::Dictionary p{{"number", phone}, {"pwd", "123456"}};
    if (!code.empty()) p.set("loginCode", code);
    return px::test::callDevServer(*s_, "user.login", json(p), json(os::Dictionary{{"imei", device}}), from);
  };
  auto asked = signIn(owner);
  ASSERT_EQ(asked.get("result").toInt(), 717);
  const std::string shown = accounts_->pictureCodeFor(phone, owner).value_or("");

  // Attack: one address misreads picture after picture, as fast as it is answered.
  EXPECT_EQ(signIn(stranger).get("result").toInt(), 717);
  for (int i = 0; i < Accounts::kMisreadingsPerAddress; ++i) {
    auto r = signIn(stranger, misreading(*accounts_, phone, stranger, shown));
    EXPECT_EQ(r.get("result").toInt(), 717) << i;
    EXPECT_EQ(r.get("msg").str(), "验证码错误") << i;
  }
  // Past its bound the address is refused, even a right reading.
  const std::string tooMany = "验证码错误次数过多，请稍后再试";
  for (const std::string& code : {misreading(*accounts_, phone, stranger, shown),
                                  accounts_->pictureCodeFor(phone, stranger).value_or("")}) {
    auto r = signIn(stranger, code);
    EXPECT_FALSE(r.get("state").toBool());
    EXPECT_NE(r.get("result").toInt(), 717);
    EXPECT_EQ(r.get("msg").str(), tooMany);
  }
  // The owner's picture is as it was, and its code signs him in.
  EXPECT_EQ(px::test::httpRequest(asked.get("loginCodeUrl").str()).status, 200);
  auto owners = signIn(owner, shown);
  EXPECT_TRUE(owners.get("state").toBool()) << json(owners);

  // Attack: one address asks pictures as device after device: it holds a few at once.
  const std::string devices = "127.0.0.4";
  for (int i = 0; i < Accounts::kPicturesPerAddress; ++i)
    EXPECT_EQ(signIn(devices, "", "device-" + std::to_string(i)).get("result").toInt(), 717) << i;
  auto held = signIn(devices, "", "device-more");
  EXPECT_FALSE(held.get("state").toBool());
  EXPECT_EQ(held.get("msg").str(), "请求过于频繁，请稍后再试");
  // Pictures end with their lifetime, and the misreader's bound with its window.
  wait(Accounts::kPictureLifetimeSeconds);
  EXPECT_EQ(signIn(devices, "", "device-more").get("result").toInt(), 717);
  wait(Accounts::kMisreadingWindowSeconds);
  EXPECT_EQ(signIn(stranger).get("result").toInt(), 717);
  EXPECT_TRUE(signIn(stranger, accounts_->pictureCodeFor(phone, stranger).value_or("")).get("state").toBool());
}

TEST_F(WorldCodes, TextsAreBoundedPerAddressAndOverallAndNoHandfulOfAddressesClosesThemForOthers) {
  int fresh = 0;
  auto freshNumber = [&] { return std::to_string(13930000000LL + fresh++); };
  // A text to a fresh number asked by `from`: whether it went out.
  auto textFrom = [&](const std::string& from) {
    std::string phone = freshNumber();
    auto r = text(phone, 1, from);
    EXPECT_EQ(r.get("state").toBool(), accounts_->lastCodeFor(phone).has_value()) << json(r);
    return r.get("state").toBool();
  };
  // Attack: one address asks texts for fresh number after fresh number.
  for (int i = 0; i < Accounts::kTextsPerAddress; ++i) EXPECT_TRUE(textFrom("127.0.0.2")) << i;
  EXPECT_FALSE(textFrom("127.0.0.2"));
  EXPECT_TRUE(textFrom("127.0.0.3")) << "another address is not refused";

  // Attack: many addresses, each under its own bound, until everyone's texts reach
  // the overall bound.
  int sent = Accounts::kTextsPerAddress + 1, address = 4;
  for (; sent < Accounts::kTextsOverall; ++address)
    for (int i = 0; i < Accounts::kTextsPerAddress - 1 && sent < Accounts::kTextsOverall; ++i, ++sent)
      EXPECT_TRUE(textFrom("127.0.0." + std::to_string(address)));
  // Past it an address that has had a few goes no further; one that has had none
  // still gets a person's few.
  EXPECT_FALSE(textFrom("127.0.0.4"));
  for (int i = 0; i < Accounts::kTextsPerAddressOnceBusy; ++i) EXPECT_TRUE(textFrom("127.0.1.1")) << i;
  EXPECT_FALSE(textFrom("127.0.1.1"));
  // Once the window has passed, texts go out again.
  wait(Accounts::kTextWindowSeconds);
  EXPECT_TRUE(textFrom("127.0.0.2"));
  EXPECT_TRUE(textFrom("127.0.0.4"));
}

TEST_F(WorldCodes, RegistrationCodesGuessedAcrossFreshNumbersAreBoundedPerAddressAndNoHandfulOfAddressesClosesThem) {
  int fresh = 0;
  auto freshNumber = [&] { return std::to_string(13910000000LL + fresh++); };
  // One wrong registration code from `from` for a fresh number it asked a text for:
  // its reply.
  auto guess = [&](const std::string& from) {
    std::string phone = freshNumber();
    return checkRegistration(phone, otherThan(sendCode(phone, 1, false, from), 0), from);
  };
  const std::string tooMany = "验证码错误次数过多，请稍后再试";

  // Attack: one address guesses the codes of fresh numbers, never receiving a text.
  for (int i = 0; i < Accounts::kWrongCodesPerAddress; ++i) EXPECT_EQ(guess("127.0.0.2").get("msg").str(), "验证码错误");
  std::string phone = freshNumber(), code = sendCode(phone, 1, false, "127.0.0.3");
  EXPECT_EQ(checkRegistration(phone, code, "127.0.0.2").get("msg").str(), tooMany) << "even a right guess, now";
  EXPECT_TRUE(checkRegistration(phone, code, "127.0.0.3").get("state").toBool()) << "another address is not refused";

  // Attack: many addresses, each under its own bound, until everyone's wrong codes
  // pass the overall bound.
  int wrong = Accounts::kWrongCodesPerAddress;
  for (int address = 4; wrong < Accounts::kWrongCodesOverall; ++address)
    for (int i = 0; i < Accounts::kWrongCodesPerAddress - 1 && wrong < Accounts::kWrongCodesOverall; ++i, ++wrong)
      EXPECT_EQ(guess("127.0.0." + std::to_string(address)).get("msg").str(), "验证码错误");
  // Registration stays open to everyone else: a person's code is taken, and a
  // fresh address gets a person's few mistakes, no more.
  phone = freshNumber();
  code = sendCode(phone, 1, false, "127.0.0.250");
  auto taken = checkRegistration(phone, code, "127.0.0.250");
  EXPECT_TRUE(taken.get("state").toBool()) << json(taken);
  for (int i = 0; i < Accounts::kWrongCodesPerAddressOnceBusy; ++i) EXPECT_EQ(guess("127.0.1.1").get("msg").str(), "验证码错误");
  EXPECT_EQ(guess("127.0.1.1").get("msg").str(), tooMany);
  // An owner's reset code is still taken: strangers' guesses lock no account out.
  EXPECT_TRUE(reset("13800000011", sendResetCode("13800000011"), "newpass1", "127.0.0.251").get("state").toBool());
  // Once the window has passed, the guessers' codes are taken again.
  wait(Accounts::kGuessWindowSeconds);
  phone = freshNumber();
  EXPECT_TRUE(checkRegistration(phone, sendCode(phone, 1, true, "127.0.0.4"), "127.0.0.4").get("state").toBool());
}

TEST_F(WorldCodes, WhatIsKeptOfWrongGuessesIsACountPerAddress) {
  // Attack: wrong registration codes piling up from a few addresses, each far past
  // its bound (as far as its texts go).
  const int kAddresses = 6, kGuessesEach = Accounts::kTextsPerAddress;
  static_assert(kGuessesEach >= 2 * Accounts::kWrongCodesPerAddress);
  for (int a = 0, fresh = 0; a < kAddresses; ++a)
    for (int i = 0; i < kGuessesEach; ++i) {
      std::string phone = std::to_string(13920000000LL + fresh++), from = "127.0.1." + std::to_string(a + 1);
      EXPECT_FALSE(checkRegistration(phone, otherThan(sendCode(phone, 1, false, from), 0), from).get("state").toBool());
    }
  // One count per address that guessed wrong, however many its guesses.
  EXPECT_EQ(accounts_->wrongGuessRecords(), static_cast<std::size_t>(kAddresses));
  // The counts go with their window.
  wait(Accounts::kGuessWindowSeconds);
  EXPECT_TRUE(reset("13800000012", sendResetCode("13800000012")).get("state").toBool());
  EXPECT_EQ(accounts_->wrongGuessRecords(), 0u);
}

// ---------------------------------------------------------------- picture codes

constexpr const char* kCarefulPhone = "13800000002";  // 10006: every phone sign-in asks the picture

os::Dictionary signInWith(devserver::DevServer& s, const std::string& pwd, const std::string& loginCode = "") {
  os::Dictionary p{{"number", kCarefulPhone}, {"pwd", pwd}};
  if (!loginCode.empty()) p.set("loginCode", loginCode);
  return anonymous(s, "user.login", p);
}

TEST(WorldPictureCodes, AWrongPasswordSpendsThePictureCodeAndAFewMisreadingsEndIt) {
  px::test::LiveDevServer s({}, false);
  auto accounts = world::accountsOf(*s);
  // Attack: one code read, then password after password with it.
  auto first = signInWith(*s, "123456");
  ASSERT_EQ(first.get("result").toInt(), 717);
  std::string code = accounts->pictureCodeFor(kCarefulPhone).value_or("");
  ASSERT_EQ(code.size(), 4u);
  EXPECT_EQ(signInWith(*s, "guess-1", code).get("msg").str(), "密码错误");
  auto again = signInWith(*s, "123456", code);
  EXPECT_FALSE(again.get("state").toBool());
  EXPECT_EQ(again.get("result").toInt(), 717) << json(again);
  // Its picture is gone with it; the new one is there.
  EXPECT_EQ(px::test::httpRequest(first.get("loginCodeUrl").str()).status, 404);
  EXPECT_EQ(px::test::httpRequest(again.get("loginCodeUrl").str()).status, 200);
  std::string next = accounts->pictureCodeFor(kCarefulPhone).value_or("");
  EXPECT_NE(next, "");

  // A misreading keeps the picture (the step still shows it); a few end it.
  for (int i = 0; i < Accounts::kMisreadingsPerPicture; ++i) {
    auto r = signInWith(*s, "123456", otherThan(next, i));
    EXPECT_EQ(r.get("result").toInt(), 717);
    EXPECT_EQ(r.get("msg").str(), "验证码错误");
  }
  EXPECT_FALSE(signInWith(*s, "123456", next).get("state").toBool());
  // The code of the picture shown now signs in.
  std::string shown = accounts->pictureCodeFor(kCarefulPhone).value_or("");
  EXPECT_TRUE(signInWith(*s, "123456", shown).get("state").toBool());
}

TEST(WorldPictureCodes, WrongPasswordsCountForTheAccountWhetherItsPhoneOrItsUidNamesIt) {
  const std::string phone = "13800000013", uid = "10004";
  // Attack: wrong passwords typed with the phone and the uid by turns.
  const std::vector<std::string> namings[] = {{uid, phone, uid}, {phone, uid, uid}, {uid, uid, uid}};
  for (const auto& names : namings) {
    SCOPED_TRACE(names[0] + " " + names[1] + " " + names[2]);
    px::test::LiveDevServer s({}, false);
    auto accounts = world::accountsOf(*s);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(Accounts::kWrongPasswordsBeforePictureCode));
    for (const auto& name : names)
      EXPECT_EQ(anonymous(*s, "user.login", {{"number", name}, {"pwd", "guess-1"}}).get("msg").str(), "密码错误");
    // Past the wrong passwords the account asks the picture code, by either name,
    // and it is the same code.
    for (const auto& name : {phone, uid}) {
      auto asked = anonymous(*s, "user.login", {{"number", name}, {"pwd", "123456"}});
      EXPECT_FALSE(asked.get("state").toBool());
      EXPECT_EQ(asked.get("result").toInt(), 717) << json(asked);
    }
    std::string code = accounts->pictureCodeFor(uid).value_or("");
    EXPECT_EQ(accounts->pictureCodeFor(phone), code);
    EXPECT_TRUE(anonymous(*s, "user.login", {{"number", phone}, {"pwd", "123456"}, {"loginCode", code}}).get("state").toBool());
  }
}

// The ink of a picture, cut into `digits` glyphs and each scaled to a small grid: what
// a reader that matches digit shapes compares.
using Glyph = std::vector<bool>;
constexpr int kGlyphW = 10, kGlyphH = 14;

std::vector<Glyph> glyphsOf(const std::string& png, std::size_t digits) {
  auto image = os::gfx::Image::fromData(os::Bytes(png.begin(), png.end()));
  if (!image) return {};
  const int w = image->pixelWidth(), h = image->pixelHeight();
  std::vector<bool> ink(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      os::gfx::Color c = image->pixelAt(x, y);
      ink[static_cast<std::size_t>(y * w + x)] = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b < 0.55;
    }
  auto column = [&](int x) {
    int n = 0;
    for (int y = 0; y < h; ++y) n += ink[static_cast<std::size_t>(y * w + x)];
    return n;
  };
  // Runs of inked columns; when they are not one per digit, equal cells over the ink.
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < w; ++x) {
    if (!column(x)) continue;
    if (runs.empty() || runs.back().second != x - 1) runs.push_back({x, x});
    else runs.back().second = x;
  }
  if (runs.size() != digits && !runs.empty()) {
    int from = runs.front().first, to = runs.back().second + 1;
    runs.clear();
    for (std::size_t i = 0; i < digits; ++i)
      runs.push_back({from + static_cast<int>((to - from) * i / digits), from + static_cast<int>((to - from) * (i + 1) / digits) - 1});
  }
  std::vector<Glyph> out;
  for (auto [x0, x1] : runs) {
    int y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = x0; x <= x1; ++x)
        if (ink[static_cast<std::size_t>(y * w + x)]) y0 = std::min(y0, y), y1 = std::max(y1, y);
    Glyph g(kGlyphW * kGlyphH, false);
    if (y1 >= y0)
      for (int gy = 0; gy < kGlyphH; ++gy)
        for (int gx = 0; gx < kGlyphW; ++gx) {
          int x = x0 + (x1 - x0 + 1) * gx / kGlyphW, y = y0 + (y1 - y0 + 1) * gy / kGlyphH;
          g[static_cast<std::size_t>(gy * kGlyphW + gx)] = ink[static_cast<std::size_t>(y * w + x)];
        }
    out.push_back(g);
  }
  return out;
}

TEST(WorldPictureCodes, APictureIsNotReadByMatchingDigitShapes) {
  px::test::LiveDevServer s({}, false);
  auto accounts = world::accountsOf(*s);
  // Pictures with the codes they show (a person read the first ones for the reader).
  auto picture = [&] {
    auto asked = signInWith(*s, "123456");
    std::string png = px::test::httpRequest(asked.get("loginCodeUrl").str()).body;
    std::string code = accounts->pictureCodeFor(kCarefulPhone).value_or("");
    EXPECT_TRUE(signInWith(*s, "123456", code).get("state").toBool());  // the next sign-in draws a new one
    return std::pair{png, code};
  };
  // Attack: learn each digit's shapes from ten labelled pictures, then read twenty.
  std::vector<std::pair<char, Glyph>> learnt;
  for (int i = 0; i < 10; ++i) {
    auto [png, code] = picture();
    auto glyphs = glyphsOf(png, code.size());
    ASSERT_EQ(glyphs.size(), code.size());
    for (std::size_t d = 0; d < code.size(); ++d) learnt.push_back({code[d], glyphs[d]});
  }
  int read = 0, digitsRead = 0;
  const int kPictures = 20;
  for (int i = 0; i < kPictures; ++i) {
    auto [png, code] = picture();
    std::string guess;
    for (const Glyph& g : glyphsOf(png, code.size())) {
      auto best = std::min_element(learnt.begin(), learnt.end(), [&](const auto& a, const auto& b) {
        auto distance = [&](const Glyph& t) {
          int n = 0;
          for (std::size_t k = 0; k < t.size(); ++k) n += t[k] != g[k];
          return n;
        };
        return distance(a.second) < distance(b.second);
      });
      guess.push_back(best->first);
    }
    read += guess == code;
    for (std::size_t d = 0; d < std::min(guess.size(), code.size()); ++d) digitsRead += guess[d] == code[d];
  }
  // Chance alone reads a tenth of the digits.
  EXPECT_LE(read, 1) << digitsRead << " of " << kPictures * 4 << " digits read";
}

// ---------------------------------------------------------------- a password live

TEST(WorldLivePasswords, OnlySignedInViewersTryABoundedNumberOfPasswordsAndTheirTokenIsTheirs) {
  devserver::Options o;
  o.world.live.rtmpOrigin = "rtmp://127.0.0.1:1/live";  // nobody publishes: a play let through finds nothing
  px::test::LiveDevServer s(o, false);
  auto signIn = [&](const std::string& phone) {
    return anonymous(*s, "user.login", {{"number", phone}, {"pwd", "123456"}}).get("loginKey").plainText();
  };
  const std::string mu = signIn("13800000013"), jie = signIn("13800000012");  // 10004, 10003
  ASSERT_FALSE(mu.empty());
  ASSERT_FALSE(jie.empty());
  auto enter = [&](const std::string& uid, const std::string& key, const std::string& pwd) {
    return asUser(*s, uid, key, "live.enterLeave", {{"type", 1}, {"lid", 1002}, {"pwd", pwd}});
  };

  // Attack: the password tried with no session at all, even the right one.
  for (const char* pwd : {"0000", world::kSamplePassword}) {
    auto r = anonymous(*s, "live.enterLeave", {{"type", 1}, {"lid", 1002}, {"pwd", pwd}});
    EXPECT_FALSE(r.get("state").toBool()) << pwd;
    EXPECT_FALSE(r.contains("url")) << pwd;
  }
  // Attack: a signed-in viewer tries password after password; a few wrong ones shut
  // the live to that viewer, the right password included.
  for (int i = 0; i < world::kWrongLivePasswords; ++i) {
    auto r = enter("10004", mu, std::to_string(1000 + i));
    EXPECT_EQ(r.get("msg").str(), "密码错误");
    EXPECT_FALSE(r.get("isPwd").toBool());
  }
  auto shut = enter("10004", mu, world::kSamplePassword);
  EXPECT_FALSE(shut.get("state").toBool());
  EXPECT_FALSE(shut.get("isPwd").toBool());  // the app offers a new attempt, as for a wrong one
  EXPECT_FALSE(shut.contains("url"));

  // Another viewer with the password is let in; the address plays for that viewer's
  // session only: not made out to another, not after the sign-out.
  auto entry = enter("10003", jie, world::kSamplePassword);
  ASSERT_TRUE(entry.get("state").toBool()) << json(entry);
  std::string url = entry.get("url").plainText();
  const std::string mark = "t=";
  ASSERT_NE(url.find(mark), std::string::npos) << url;
  const std::string token = url.substr(url.find(mark) + mark.size());
  // On the relay a play that passes the token's check finds no origin here (404);
  // one that fails it is refused (403).
  auto play = [&](const std::string& t) { return px::test::httpRequest(s->baseURL() + "/live/s1002." + t + ".flv").status; };
  EXPECT_EQ(play(token), 404) << token;
  auto named = token.find(".10003.");
  ASSERT_NE(named, std::string::npos) << token;
  std::string forged = token;
  forged.replace(named, 7, ".10004.");
  EXPECT_EQ(play(forged), 403);
  asUser(*s, "10003", jie, "user.loginOut", {{"loginKey", jie}});
  EXPECT_EQ(play(token), 403);
}

// ---------------------------------------------------------------- gifts, pockets, rooms

TEST(WorldRefusals, GiftsRedPocketsAndDanmakuForNobodyOrNowhereAreRefusedAndCostNothing) {
  px::test::LiveDevServer s;
  devserver::ImRelay relay({});  // linked, never started: the danmaku is answered, not announced
  world::linkRoomChatRelay(*s, relay);
  auto& wallet = world::walletOf(*s);
  wallet.setDiamonds("10001", 1000);
  auto gift = [&](const std::string& to, long long lid = 1001) {
    return px::test::callSignedIn(*s, "10001", "gift.sendGift",
                                  {{"fromUid", "10001"}, {"toUid", to}, {"lid", lid}, {"giftCode", 3}, {"giftNum", 1}, {"flag", 0}});
  };
  auto pocket = [&](const std::string& liveId) {
    return px::test::callSignedIn(*s, "10001", "live.packet",
                                  {{"type", 2}, {"liveId", liveId}, {"uid", "10001"}, {"jewel", "100"}, {"packetType", 0}});
  };
  auto danmaku = [&](const std::string& liveId) { return px::test::sendDanmaku(*s, "10001", liveId); };
  struct Case {
    const char* what;
    std::function<os::Dictionary()> attempt;
    const char* msg;
  } attacks[] = {
      {"a gift to a user that does not exist", [&] { return gift("99999"); }, "用户不存在"},
      {"a gift to oneself", [&] { return gift("10001"); }, "不能给自己送礼物"},
      {"a gift to a banned user", [&] { return gift("10005"); }, "该用户违规操作被封号"},
      {"a gift in a live that does not exist", [&] { return gift("20001", 777777); }, "直播不存在"},
      {"a gift in a live that has ended", [&] { return gift("20001", 2001); }, "直播不存在"},
      {"a red pocket in a live that does not exist", [&] { return pocket("777777"); }, "直播不存在"},
      {"a red pocket in a live that has ended", [&] { return pocket("2001"); }, "直播不存在"},
      {"a danmaku in a live that does not exist", [&] { return danmaku("777777"); }, "直播不存在"},
      {"a danmaku in a live that has ended", [&] { return danmaku("2001"); }, "直播不存在"},
  };
  for (const Case& c : attacks) {
    SCOPED_TRACE(c.what);
    auto r = c.attempt();
    EXPECT_FALSE(r.get("state").toBool());
    EXPECT_EQ(r.get("msg").str(), c.msg);
    EXPECT_NE(r.get("result").toInt(), 600);  // a toast, not the recharge offer
    EXPECT_EQ(wallet.diamonds("10001"), 1000);
  }
  // The honest ones are charged.
  EXPECT_TRUE(gift("20001").get("state").toBool());
  EXPECT_EQ(wallet.diamonds("10001"), 990);
  auto sent = pocket("1001");
  EXPECT_TRUE(sent.get("state").toBool());
  EXPECT_EQ(wallet.diamonds("10001"), 890);
  EXPECT_TRUE(danmaku("1001").get("state").toBool());
  EXPECT_EQ(wallet.diamonds("10001"), 890 - world::kDanmakuPrice);

  // A red pocket is for the others in the room: its sender grabs nothing of it, and
  // every share stays for them.
  const std::string packetId = sent.get("packet").dict().get("id").plainText();
  auto grab = [&](const std::string& uid) {
    return px::test::callSignedIn(*s, uid, "live.packet",
                                  {{"type", 4}, {"liveId", "1001"}, {"uid", uid}, {"packetId", packetId}});
  };
  auto own = grab("10001");
  EXPECT_FALSE(own.get("state").toBool());
  EXPECT_NE(own.get("result").toInt(), -2);  // a toast, not the empty pocket's view
  EXPECT_EQ(own.get("msg").str(), "不能抢自己的红包");
  EXPECT_EQ(wallet.diamonds("10001"), 890 - world::kDanmakuPrice);
  auto other = grab("10002");
  EXPECT_TRUE(other.get("state").toBool());
  EXPECT_EQ(other.get("packet").dict().get("numRemain").toInt(), 0);  // one share, the other's
}

TEST(WorldRefusals, ARoomIsGrantedOnlyForALiveOnTheAir) {
  px::test::LiveDevServer s;
  devserver::ImRelay relay({});  // linked, never started: the world keeps its rooms' entries
  world::linkMessagingRelay(*s, relay);
  auto grant = [&](const std::string& room) {
    return px::test::callSignedIn(*s, "10004", "im.getChatSign",
                                  {{"type", 2}, {"uid", "10004"}, {"self_id", "10004"}, {"watch_ids", os::Array{"10004"}},
                                   {"conv_id", room}, {"client_id", "10004"}, {"action", "join"}})
        .get("state")
        .toBool();
  };
  // Attack: rooms of no live, and the room of a recording.
  EXPECT_FALSE(grant("room-777777"));
  EXPECT_FALSE(grant("lobby"));
  EXPECT_FALSE(grant("room-2001"));
  EXPECT_TRUE(grant("room-1001"));
}

}  // namespace world_guesses_test
