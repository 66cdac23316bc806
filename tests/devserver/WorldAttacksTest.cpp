// The world's server attacked as an ordinary user and as an outsider: sessions,
// uploads and head pictures, lines and red pockets sent into rooms from outside, long
// danmaku, a crowd of slow viewers, and one uid opening sessions on the broker without
// end (the stream side: tests/room/GuardedStreamsTest.cpp). Real peers: the devserver
// on loopback, mosquitto with the plugin and the server's relay.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "os/gfx/Image.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/Pictures.h"
#include "tests/support/os/RawMqtt.h"
#include "tests/support/os/Sockets.h"
#include "tests/support/os/WaitUntil.h"

namespace world_attacks_test {

namespace world = devserver::world;
using devserver::Reply;
using Clock = std::chrono::steady_clock;
using px::test::HttpGot;
using px::test::httpRequest;

std::string json(const os::Dictionary& d) { return os::json::write(os::Value(d)).text; }

// A command with the common fields of `uid` and `key` (the uid among the parameters too).
os::Dictionary call(devserver::DevServer& s, const std::string& uid, const std::string& key, const std::string& command,
                    os::Dictionary params = {}) {
  if (!params.contains("uid")) params.set("uid", uid);
  return px::test::callDevServer(s, command, json(params), json(os::Dictionary{{"uid", uid}, {"loginKey", key}}));
}

// A sign-in as the app makes it; the key handed out ("" when refused).
std::string signIn(devserver::DevServer& s, const std::string& phone, const std::string& password = "123456") {
  auto r = px::test::callDevServer(s, "user.login", json(os::Dictionary{{"number", phone}, {"pwd", password}}));
  return r.get("state").toBool() ? r.get("loginKey").plainText() : std::string();
}

// A picture stored as the app stores one (a picture to show at once, "x:type" 30): the
// storage's form with the token, the object's key and the signed-in user's fields.
HttpGot uploadPicture(devserver::DevServer& s, const std::string& token, const std::string& objectKey,
                      const std::string& uid, const std::string& loginKey, const std::string& data,
                      const std::string& fileType = "", const std::string& kind = "30") {
  return httpRequest(s.uploadURL(), {}, {{"token", token}, {"key", objectKey}, {"x:type", kind}, {"x:uid", uid},
                                         {"x:loginKey", loginKey}, {"file", data}}, fileType);
}

// ---------------------------------------------------------------- sessions

TEST(WorldSessions, OnlyKeysHandedOutAtASignInForARegisteredAccountOpenASession) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  // Attack: the old public key of every sample account and of made-up numbers, and
  // keys counted up per account.
  const std::pair<const char*, std::string> forged[] = {
      {"10001", "demo-login-key-10001"}, {"99999", "demo-login-key-99999"}, {"10002", "key-10002-1"},
      {"10002", "key-10002-2"},          {"10002", "key-10002-3"},          {"10001", ""},
  };
  for (const auto& [uid, key] : forged) {
    SCOPED_TRACE(std::string(uid) + " " + key);
    EXPECT_FALSE(call(*s, uid, key, "user.info", {{"tid", uid}}).get("state").toBool());
    EXPECT_FALSE(call(*s, uid, key, "user.update", {{"type", 1}, {"name", "renamed"}}).get("state").toBool());
    EXPECT_FALSE(call(*s, uid, key, "im.getChatSign", {{"type", 1}, {"self_id", uid}}).get("state").toBool());
  }
  EXPECT_EQ(world::accountsOf(*s)->user("10002")->name, "小青");

  // A sign-in hands out a random key of at least 128 bits, which opens the session.
  std::string demo = signIn(*s, world::kDemoPhone), qing = signIn(*s, "13800000011");
  for (const std::string& key : {demo, qing}) {
    EXPECT_GE(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  }
  EXPECT_NE(demo, qing);
  EXPECT_TRUE(call(*s, "10001", demo, "user.info", {{"tid", "10001"}}).get("state").toBool());
  EXPECT_TRUE(call(*s, "10001", demo, "im.getChatSign", {{"type", 1}, {"self_id", "10001"}}).get("state").toBool());
  // Only for its own account, and never again after the sign-out.
  EXPECT_FALSE(call(*s, "10002", demo, "user.info", {{"tid", "10002"}}).get("state").toBool());
  call(*s, "10001", demo, "user.loginOut");
  EXPECT_FALSE(call(*s, "10001", demo, "user.info", {{"tid", "10001"}}).get("state").toBool());
}

// ---------------------------------------------------------------- uploads

TEST(WorldUploads, TokensAreTheSignedInUsersOwnSingleUseBoundedAndNeverShadowTheServer) {
  devserver::Options o;
  o.storage.maxBytesPerUser = 64 * 1024;
  o.storage.maxBytesTotal = 96 * 1024;
  px::test::LiveDevServer s(o, /*knownSessionKeys=*/false);
  const std::string demo = signIn(*s, world::kDemoPhone), qing = signIn(*s, "13800000011");
  ASSERT_FALSE(demo.empty());
  ASSERT_FALSE(qing.empty());
  auto token = [&](const std::string& uid, const std::string& key) {
    return call(*s, uid, key, "qiniu.getToken", {{"type", "30"}});
  };
  auto upload = [&](const os::Dictionary& t, const std::string& key, const std::string& data,
                    const std::string& uid = "10001") {
    return uploadPicture(*s, t.get("uptoken").plainText(), key, uid, uid == "10001" ? demo : qing, data);
  };

  // No token without a sign-in, nor for another uid than the caller's.
  EXPECT_FALSE(px::test::callDevServer(*s, "qiniu.getToken", json(os::Dictionary{{"uid", "10001"}, {"type", "30"}}))
                   .get("state").toBool());
  EXPECT_FALSE(call(*s, "10001", "demo-login-key-10001", "qiniu.getToken").get("state").toBool());
  EXPECT_FALSE(call(*s, "10001", demo, "qiniu.getToken", {{"uid", "10002"}, {"type", "30"}}).get("state").toBool());

  // Attack: keys outside the user's own prefix (the server's own paths, another
  // user's picture, a climb out of the prefix).
  const std::string prefix = token("10001", demo).get("key").plainText();
  EXPECT_EQ(prefix, "upload/30/10001/");
  for (const std::string& key : {std::string("httpdns"), std::string("live/s1001.flv"), std::string("replay/r2001.flv"),
                                 std::string("upload/30/10002/head.jpg"), prefix + "../../httpdns", prefix + "a/b.jpg"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(upload(token("10001", demo), key, "evil").status, 403);
    EXPECT_FALSE(s->storedObject(key));
  }
  // Nor with another user's token.
  EXPECT_EQ(upload(token("10002", qing), "upload/30/10002/x.jpg", "evil", "10001").status, 403);

  // The app's upload: the token's prefix and file name; the token is spent by it.
  auto t = token("10001", demo);
  std::string key = prefix + t.get("fileName").plainText();
  const std::string picture = px::test::pictureOfSize(40 * 1024);
  HttpGot ok = upload(t, key, picture);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(os::json::parse(ok.body).value.dict().get("url").plainText(), s->baseURL() + "/" + key);
  EXPECT_EQ(httpRequest(s->baseURL() + "/" + key).body, picture);
  EXPECT_EQ(upload(t, prefix + "again.jpg", "x").status, 401);

  // Bounds: the user's own, then the storage's in all, each with its refusal.
  HttpGot over = upload(token("10001", demo), prefix + "b.jpg", picture);
  EXPECT_EQ(over.status, 413);
  EXPECT_NE(over.body.find("quota"), std::string::npos) << over.body;
  EXPECT_EQ(upload(token("10002", qing), "upload/30/10002/c.jpg", picture, "10002").status, 200);
  HttpGot full = httpRequest(s->uploadURL(), {}, {{"token", s->issueUploadToken()}, {"key", "any.jpg"}, {"file", picture}});
  EXPECT_EQ(full.status, 507);

  // An object stored under a server path (a scripted token may name any key) is never
  // served ahead of the server's own answer.
  ASSERT_EQ(httpRequest(s->uploadURL(), {}, {{"token", s->issueUploadToken()}, {"key", "httpdns"}, {"file", "x"}}).status, 200);
  HttpGot dns = httpRequest(s->baseURL() + "/httpdns");
  EXPECT_EQ(dns.status, 400);  // the lookup's answer to a request without its header fields
  EXPECT_NE(dns.body, "x");
}

TEST(WorldUploads, AnUnusedTokenExpires) {
  devserver::Options o;
  o.storage.tokenLifetimeSeconds = 0;
  px::test::LiveDevServer s(o);
  auto t = call(*s, "10001", world::kDemoLoginKey, "qiniu.getToken", {{"type", "30"}});
  ASSERT_TRUE(t.get("state").toBool());
  HttpGot g = httpRequest(s->uploadURL(), {}, {{"token", t.get("uptoken").plainText()},
                                   {"key", t.get("key").plainText() + t.get("fileName").plainText()},
                                   {"file", "x"}});
  EXPECT_EQ(g.status, 401);
}

// A user's head is a picture that user stored: the storage reports each stored upload
// to the world itself, so the report is never a command anyone may send.
TEST(WorldUploads, AHeadIsOnlyAPictureTheStorageStoredForThatUser) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  const std::string demo = signIn(*s, world::kDemoPhone), qing = signIn(*s, "13800000011");
  ASSERT_FALSE(demo.empty());
  ASSERT_FALSE(qing.empty());
  auto accounts = world::accountsOf(*s);
  auto headOf = [&](const std::string& uid) { return accounts->user(uid)->head; };
  // A head picture uploaded as the app does it: a token, then the storage.
  auto uploadHead = [&](const std::string& uid, const std::string& key, const std::string& token,
                        const std::string& objectKey) {
    return uploadPicture(*s, token, objectKey, uid, key, px::test::pictureOfSize(2048));
  };
  auto t = call(*s, "10002", qing, "qiniu.getToken", {{"type", "30"}});
  const std::string hers = t.get("key").plainText() + t.get("fileName").plainText();
  ASSERT_EQ(uploadHead("10002", qing, t.get("uptoken").plainText(), hers).status, 200);
  ASSERT_EQ(headOf("10002"), s->baseURL() + "/" + hers);
  const std::string before = headOf("10001");

  // Attack: the storage's report sent as an API command by a signed-in user, naming
  // another user's object, any text, or a chat picture to someone; and an upload with
  // a token of no user naming that user.
  struct Case {
    const char* what;
    os::Dictionary params;
  } reports[] = {
      {"another user's picture as one's head", {{"x:type", "30"}, {"key", hers}}},
      {"any text as one's head", {{"x:type", "30"}, {"key", "\"><b>any text"}}},
      {"another user's picture sent as a chat picture",
       {{"x:type", "102"}, {"key", hers}, {"x:toUid", "10003"}, {"x:mid", "m1"}}},
  };
  for (Case& c : reports) {
    SCOPED_TRACE(c.what);
    c.params.set("x:uid", "10001");
    c.params.set("x:loginKey", demo);
    c.params.set("uploader", "10001");
    auto r = call(*s, "10001", demo, world::kUploadCallbackCommand, c.params);
    EXPECT_FALSE(r.get("state").toBool()) << json(r);
    EXPECT_FALSE(r.contains("url"));
    EXPECT_EQ(headOf("10001"), before);
  }
  EXPECT_EQ(uploadHead("10001", demo, s->issueUploadToken(), "loose/head.jpg").status, 200);
  EXPECT_EQ(headOf("10001"), before);

  // The user's own upload becomes the head.
  t = call(*s, "10001", demo, "qiniu.getToken", {{"type", "30"}});
  const std::string own = t.get("key").plainText() + t.get("fileName").plainText();
  ASSERT_EQ(uploadHead("10001", demo, t.get("uptoken").plainText(), own).status, 200);
  EXPECT_EQ(headOf("10001"), s->baseURL() + "/" + own);
}

// Every upload of the app is a picture shown to others from the API's own address: a
// head by every screen that shows its user, a chat picture to its receiver.
TEST(WorldUploads, EveryUploadIsAPictureAndIsServedAsOneNeverAsAPage) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  const std::string demo = signIn(*s, world::kDemoPhone);
  ASSERT_FALSE(demo.empty());
  auto accounts = world::accountsOf(*s);
  const std::string before = accounts->user("10001")->head;
  // An upload of `kind` as the app makes it, of `data` sent as `type`: its status and key.
  auto upload = [&](const std::string& kind, const std::string& data, const std::string& type) {
    auto t = call(*s, "10001", demo, "qiniu.getToken", {{"type", kind}});
    std::string key = t.get("key").plainText() + t.get("fileName").plainText();
    return std::pair{uploadPicture(*s, t.get("uptoken").plainText(), key, "10001", demo, data, type, kind).status, key};
  };

  // Attack: a token for a kind the app never uploads, to store a page under it.
  for (const char* kind : {"99", "1", "0", "", "101", "30a"}) {
    SCOPED_TRACE(std::string("kind ") + kind);
    auto t = call(*s, "10001", demo, "qiniu.getToken", {{"type", kind}});
    EXPECT_FALSE(t.get("state").toBool());
    EXPECT_EQ(t.get("msg").plainText(), "不支持的类型");
    EXPECT_FALSE(t.contains("uptoken"));
  }

  // Attack: a page with a script, named .jpg and sent as a page or as a picture, and
  // one that begins as a picture would, as each kind the app uploads.
  const std::string page = "<html><body><script>document.title = 'owned'</script></body></html>";
  const std::pair<std::string, std::string> attacks[] = {
      {page, "text/html"}, {page, "image/jpeg"}, {std::string("\x89PNG\r\n\x1a\n") + page, "image/png"},
      {std::string("\xff\xd8\xff\xe0") + page, "image/jpeg"}, {std::string("GIF89a") + page, "image/gif"}};
  for (const char* kind : {"30", "100", "102"}) {
    for (const auto& [data, type] : attacks) {
      SCOPED_TRACE(std::string("kind ") + kind + " " + type + " " + data.substr(0, 8));
      auto [status, key] = upload(kind, data, type);
      EXPECT_EQ(status, 415);
      EXPECT_FALSE(s->storedObject(key));
      EXPECT_EQ(httpRequest(s->baseURL() + "/" + key).status, 404);
      EXPECT_EQ(accounts->user("10001")->head, before);
    }
  }

  // A picture of each kind is stored and served as the picture it is, whatever type
  // it came as; a head becomes the user's head.
  const std::string picture = px::test::pictureOfSize(4096);
  for (const char* kind : {"100", "102", "30"}) {
    SCOPED_TRACE(std::string("kind ") + kind);
    auto [status, key] = upload(kind, picture, "text/html");
    ASSERT_EQ(status, 200);
    HttpGot served = httpRequest(s->baseURL() + "/" + key);
    EXPECT_EQ(served.body, picture);
    EXPECT_EQ(served.headers["content-type"], "image/png");
    EXPECT_EQ(served.headers["x-content-type-options"], "nosniff");
    if (std::string(kind) == "30") EXPECT_EQ(accounts->user("10001")->head, s->baseURL() + "/" + key);
  }
}

// A picture is decoded to check it: what it declares is read from its headers first,
// so a few kilobytes that would decode to many megabytes cost nothing.
TEST(WorldUploads, APictureLargerThanAHeadOrChatPictureNeedsIsRefusedFromItsHeadersUndecoded) {
  px::test::LiveDevServer s({}, /*knownSessionKeys=*/false);
  const std::string demo = signIn(*s, world::kDemoPhone);
  ASSERT_FALSE(demo.empty());
  auto upload = [&](const char* kind, const os::Bytes& data) {
    auto t = call(*s, "10001", demo, "qiniu.getToken", {{"type", kind}});
    std::string key = t.get("key").plainText() + t.get("fileName").plainText();
    return std::pair{uploadPicture(*s, t.get("uptoken").plainText(), key, "10001", demo,
                                   std::string(data.begin(), data.end()), "image/jpeg", kind).status, key};
  };
  const long long budget = s->options().storage.maxPicturePixels;
  ASSERT_EQ(budget, 2048LL * 2048);

  // Attack: small files declaring large pictures, within what pictures may be at all
  // but past what a head or a chat picture needs; animations whose frames each fit
  // but not all together.
  const std::pair<const char*, os::Bytes> attacks[] = {
      {"PNG 4096 x 4096", px::test::pngOfBlack(4096, 4096)},
      {"JPEG 4096 x 4096", px::test::jpegDeclaring(4096, 4096)},
      {"GIF of 3 frames on a 4096 x 4096 screen", px::test::gifOfScreen(4096, 4096, 3)},
      {"GIF of 2 frames on a 2048 x 1024 screen", px::test::gifOfScreen(2048, 1024, 2)},
      {"GIF of no frame on a 4096 x 4096 screen", px::test::gifOfScreenAlone(4096, 4096)},
  };
  for (const char* kind : {"30", "102"}) {
    for (const auto& [what, data] : attacks) {
      SCOPED_TRACE(std::string("kind ") + kind + " " + what);
      EXPECT_LT(data.size(), 20u * 1024);
      const std::size_t decodedBefore = s->pictureDecodes().begun;
      auto [status, key] = upload(kind, data);
      EXPECT_EQ(status, 413);
      EXPECT_FALSE(s->storedObject(key));
      EXPECT_EQ(s->pictureDecodes().begun, decodedBefore) << "refused before it was decoded";
    }
  }

  // The pictures the app sends (640 wide, as long as the picture was) and any within
  // the budget are decoded and stored.
  const std::pair<const char*, os::Bytes> honest[] = {
      {"the app's long JPEG", os::gfx::Image::filled(os::gfx::Color::rgb255(20, 90, 160), {640, 4000})->jpegData(0.6)},
      {"PNG 2048 x 2048", px::test::pngOfBlack(2048, 2048)},
      {"GIF of 1 frame on a 2048 x 1024 screen", px::test::gifOfScreen(2048, 1024, 1)},
  };
  for (const auto& [what, data] : honest) {
    SCOPED_TRACE(what);
    const std::size_t decodedBefore = s->pictureDecodes().begun;
    auto [status, key] = upload("102", data);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(s->storedObject(key));
    EXPECT_EQ(s->pictureDecodes().begun, decodedBefore + 1);
  }
}

// What checking a picture may cost is decided before anything is decoded: a body
// larger than the app ever sends for its kind, and an upload past the user's quota,
// are refused undecoded. A PNG whose one zlib stream runs on with zeros past the rows
// its header declares (every checksum right: a few tens of kilobytes that would
// inflate to tens of megabytes) is refused, never stored.
TEST(WorldUploads, APictureCostsWhatItsHeadersAndItsKindAllowAndIsRefusedUndecodedPastItsBoundOrQuota) {
  devserver::Options o;
  o.storage.maxPictureBytes = 256 * 1024;
  o.storage.maxBytesPerUser = 384 * 1024;
  px::test::LiveDevServer s(o, /*knownSessionKeys=*/false);
  const std::string demo = signIn(*s, world::kDemoPhone);
  ASSERT_FALSE(demo.empty());
  const std::size_t bound = o.storage.maxPictureBytes;
  const os::Bytes pastRows = px::test::pngRunningPastItsRows(100, 100, 64u << 20);
  const std::string bomb(pastRows.begin(), pastRows.end());
  ASSERT_LT(bomb.size(), 128u * 1024);

  // In order: each upload's kind, file, answer, what the answer says, and whether it
  // was decoded.
  struct Case {
    const char* what;
    const char* kind;
    std::string data;
    int status;
    const char* says;
    bool decoded;
  } cases[] = {
      {"a head whose data runs past its rows", "30", bomb, 415, "picture", true},
      {"a chat picture whose data runs past its rows", "102", bomb, 415, "picture", true},
      {"a head past the kind's bound", "30", px::test::pictureOfSize(bound + 1), 413, "bytes", false},
      {"a chat picture past the kind's bound", "102", px::test::pictureOfSize(bound + 1), 413, "bytes", false},
      {"an honest chat picture", "102", px::test::pictureOfSize(200 * 1024), 200, "", true},
      {"a chat picture past the quota", "102", px::test::pictureOfSize(200 * 1024), 413, "quota", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = call(*s, "10001", demo, "qiniu.getToken", {{"type", c.kind}});
    const std::string key = t.get("key").plainText() + t.get("fileName").plainText();
    const std::size_t decodedBefore = s->pictureDecodes().begun;
    HttpGot got = uploadPicture(*s, t.get("uptoken").plainText(), key, "10001", demo, c.data, "image/png", c.kind);
    EXPECT_EQ(got.status, c.status) << got.body;
    EXPECT_NE(got.body.find(c.says), std::string::npos) << got.body;
    EXPECT_EQ(s->pictureDecodes().begun, decodedBefore + (c.decoded ? 1 : 0));
    EXPECT_EQ(s->storedObject(key).has_value(), c.status == 200);
  }
}

// A burst of pictures from several accounts: only a few decode at once, the others
// wait their turn and are then stored.
TEST(WorldUploads, OnlyAFewPicturesDecodeAtOnceAndTheOthersWaitTheirTurn) {
  devserver::Options o;
  o.storage.picturesDecodedAtOnce = 2;
  px::test::LiveDevServer s(o, /*knownSessionKeys=*/false);
  struct Sender {
    std::string uid, key;
  } senders[] = {{"10001", signIn(*s, world::kDemoPhone)}, {"10002", signIn(*s, "13800000011")}};
  const int kUploads = 6;
  struct Upload {
    std::string uid, loginKey, token, key;
  };
  std::vector<Upload> uploads;
  for (int i = 0; i < kUploads; ++i) {
    const Sender& from = senders[i % 2];
    ASSERT_FALSE(from.key.empty());
    auto t = call(*s, from.uid, from.key, "qiniu.getToken", {{"type", "102"}});
    uploads.push_back({from.uid, from.key, t.get("uptoken").plainText(), t.get("key").plainText() + t.get("fileName").plainText()});
  }
  const std::string picture = px::test::pictureOfSize(2048);

  // The decodes are held as they begin, so the burst's shape can be seen.
  s->holdPictureDecodes(true);
  std::vector<std::thread> senderThreads;
  std::vector<int> statuses(kUploads, 0);
  for (int i = 0; i < kUploads; ++i)
    senderThreads.emplace_back([&, i] {
      statuses[i] = uploadPicture(*s, uploads[i].token, uploads[i].key, uploads[i].uid, uploads[i].loginKey, picture, "", "102").status;
    });
  auto deadline = Clock::now() + std::chrono::seconds(30);
  devserver::DevServer::PictureDecodes seen;
  while ((seen = s->pictureDecodes()).running + seen.waiting < std::size_t(kUploads) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(seen.running, 2u);
  EXPECT_EQ(seen.waiting, std::size_t(kUploads) - 2);
  s->holdPictureDecodes(false);
  for (auto& t : senderThreads) t.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  EXPECT_EQ(s->pictureDecodes().begun, std::size_t(kUploads));
  for (const Upload& u : uploads) EXPECT_TRUE(s->storedObject(u.key)) << u.key;
}

// The decodes take their slots fairly between accounts: with one slot and two
// accounts' bursts queued and held, an honest picture from a third account that
// arrives after them waits for one decode of each account, not for the bursts, which
// wait behind themselves; then every picture is stored.
TEST(WorldUploads, AnAccountsBurstOfPicturesWaitsBehindItselfNotInFrontOfAnotherAccountsPicture) {
  devserver::Options o;
  o.storage.picturesDecodedAtOnce = 1;
  px::test::LiveDevServer s(o);
  struct Upload {
    std::string uid, token, key;
  };
  auto upload = [&](const std::string& uid) {
    auto t = px::test::askSampleUser(*s, uid, "qiniu.getToken", {{"type", "102"}});
    return Upload{uid, t.get("uptoken").plainText(), t.get("key").plainText() + t.get("fileName").plainText()};
  };
  std::vector<Upload> uploads;
  for (int i = 0; i < 6; ++i) uploads.push_back(upload(i % 2 ? "20002" : "20001"));
  const Upload honest = upload("20003");
  const std::string picture = px::test::pictureOfSize(2048);
  std::vector<int> statuses(uploads.size() + 1, 0);
  std::vector<std::thread> senders;
  auto send = [&](std::size_t i, const Upload& u) {
    senders.emplace_back([&, i, u] {
      statuses[i] = uploadPicture(*s, u.token, u.key, u.uid, world::sampleLoginKeyFor(u.uid), picture, "", "102").status;
    });
  };
  auto waitFor = [&](const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };

  s->holdPictureDecodes(true);
  for (std::size_t i = 0; i < uploads.size(); ++i) send(i, uploads[i]);
  ASSERT_TRUE(waitFor([&] { return s->pictureDecodes().running + s->pictureDecodes().waiting == uploads.size(); }));
  send(uploads.size(), honest);
  ASSERT_TRUE(waitFor([&] { return s->pictureDecodesOf("20003").waiting == 1; }));

  // One held decode at a time is let go: the slot goes round the accounts, so the
  // honest picture's decode begins after one of each burst's, four of them still
  // waiting.
  for (std::size_t begun : {2u, 3u}) {
    s->passHeldPictureDecode();
    ASSERT_TRUE(waitFor([&] { return s->pictureDecodes().begun == begun; }));
  }
  EXPECT_EQ(s->pictureDecodesOf("20003").running, 1u);
  EXPECT_EQ(s->pictureDecodesOf("20001").waiting, 2u);
  EXPECT_EQ(s->pictureDecodesOf("20002").waiting, 2u);

  s->holdPictureDecodes(false);
  for (auto& t : senders) t.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  EXPECT_TRUE(s->storedObject(honest.key));
  for (const Upload& u : uploads) EXPECT_TRUE(s->storedObject(u.key)) << u.key;
}

// Each upload waiting for its check holds a worker of the server: past a few of one
// account's waiting, its next upload is refused at once, while another account's is
// still taken. When the checks go on, those taken are stored, and no check keeps a
// picture's pages.
TEST(WorldUploads, AnAccountsUploadsPastAFewWaitingAreRefusedAtOnceAndAnotherAccountsIsStillTaken) {
  devserver::Options o;
  o.storage.picturesDecodedAtOnce = 1;
  o.storage.picturesWaitingPerAccount = 2;
  px::test::LiveDevServer s(o);
  struct Upload {
    std::string uid, token, key;
  };
  auto upload = [&](const std::string& uid) {
    auto t = px::test::askSampleUser(*s, uid, "qiniu.getToken", {{"type", "102"}});
    return Upload{uid, t.get("uptoken").plainText(), t.get("key").plainText() + t.get("fileName").plainText()};
  };
  // A picture of 4 MB of pixels: checking it takes pages of its own.
  const os::Bytes png = px::test::pngOfBlack(1024, 1024);
  const std::string picture(png.begin(), png.end());
  const std::size_t pagesBefore = os::gfx::Image::mappedPixelBytes();
  auto send = [&](const Upload& u) {
    return std::async(std::launch::async, [&s, u, &picture] {
      return uploadPicture(*s, u.token, u.key, u.uid, world::sampleLoginKeyFor(u.uid), picture, "", "102");
    });
  };
  std::vector<std::future<HttpGot>> replies;
  std::future<HttpGot> refused;
  // However the test ends, the held checks go on before the replies' holders wait for
  // them: an upload that waits where it should have been refused fails the test by its
  // deadline instead of holding it without end.
  struct LetChecksGo {
    devserver::DevServer& server;
    ~LetChecksGo() { server.holdPictureDecodes(false); }
  } letChecksGo{*s};

  // One of the account's checks has the slot (held), two wait: its next is refused
  // without waiting, having spent its token.
  s->holdPictureDecodes(true);
  std::vector<Upload> taken;
  for (int i = 0; i < 3; ++i) {
    taken.push_back(upload("20001"));
    replies.push_back(send(taken.back()));
    ASSERT_TRUE(px::test::waitUntil([&] { return s->pictureDecodes().running + s->pictureDecodes().waiting == taken.size(); }));
  }
  const Upload past = upload("20001");
  refused = send(past);
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "it waits with the others";
  HttpGot got = refused.get();
  EXPECT_EQ(got.status, 429) << got.body;
  EXPECT_NE(got.body.find("waiting"), std::string::npos) << got.body;
  EXPECT_FALSE(s->storedObject(past.key));
  EXPECT_EQ(s->pictureDecodes().refused, 1u);
  EXPECT_EQ(s->pictureDecodesOf("20001").waiting, 2u);

  // Another account's upload is taken and waits its turn.
  taken.push_back(upload("20002"));
  replies.push_back(send(taken.back()));
  ASSERT_TRUE(px::test::waitUntil([&] { return s->pictureDecodesOf("20002").waiting == 1; }));
  EXPECT_EQ(s->pictureDecodes().refused, 1u);

  s->holdPictureDecodes(false);
  for (auto& reply : replies) EXPECT_EQ(reply.get().status, 200);
  for (const Upload& u : taken) EXPECT_TRUE(s->storedObject(u.key)) << u.key;
  EXPECT_EQ(s->pictureDecodes().begun, taken.size());
  EXPECT_EQ(os::gfx::Image::mappedPixelBytes(), pagesBefore);
}

// The server gives what a request's work frees back to the system: after a block of
// 16 MB is freed (which would raise the C library's own thresholds to it), a block of
// 2 MB is still mapped apart and unmapped when freed, and the heap's free top is
// trimmed past 1 MB. (The sanitizers' allocator stands in for the C library's.) The
// check runs in a process of its own, this test alone in this binary run again: in a
// process that has run other tests, a free chunk they left in the heap may serve the
// block of 2 MB, which is then mapped by nobody.
TEST(WorldUploads, TheServerKeepsTheAllocatorsThresholdsAtAMegabyte) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the C library's allocator is not the one in use under a sanitizer";
#else
  if (!std::getenv("PX_ALLOCATOR_CHECK_ALONE")) {
    const auto* self = ::testing::UnitTest::GetInstance()->current_test_info();
    px::test::ChildProcess alone(
        {"/proc/self/exe", std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name(), "--gtest_color=no"},
        {"PX_ALLOCATOR_CHECK_ALONE=1", "GTEST_TOTAL_SHARDS=1", "GTEST_SHARD_INDEX=0"});
    ASSERT_TRUE(alone.started());
    EXPECT_TRUE(alone.waitFor("[  PASSED  ] 1 test", 120)) << alone.output();
    return;
  }
  px::test::LiveDevServer s;
  auto touched = [](std::size_t bytes) {
    auto* p = static_cast<volatile char*>(std::malloc(bytes));
    for (std::size_t i = 0; i < bytes; i += 4096) p[i] = 1;
    return p;
  };
  std::free(const_cast<char*>(touched(16u << 20)));
  const std::size_t mappedBefore = mallinfo2().hblkhd;
  volatile char* block = touched(2u << 20);
  EXPECT_GE(mallinfo2().hblkhd, mappedBefore + (2u << 20));
  std::free(const_cast<char*>(block));
  EXPECT_LT(mallinfo2().hblkhd, mappedBefore + (2u << 20));

  // Blocks under the threshold come from the heap; freed, its top goes back.
  std::vector<volatile char*> small;
  for (int i = 0; i < 32; ++i) small.push_back(touched(256u << 10));
  for (auto it = small.rbegin(); it != small.rend(); ++it) std::free(const_cast<char*>(*it));
  EXPECT_LT(mallinfo2().keepcost, 2u << 20);
#endif
}

// ---------------------------------------------------------------- rooms

// A room's lines and red pockets come only from those let into it: a password live's
// from the viewers who gave the password and its anchor, a paid live's from those who
// paid; a public live's from anyone.
TEST(WorldRooms, OnlyThoseLetIntoARoomSendItDanmakuAndRedPockets) {
  px::test::RelayedDevServer w;
  auto& [broker, s, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkSampleWorldRelay(*s, relay);
  auto& wallet = world::walletOf(*s);
  for (const char* uid : {"10003", "10004", "20002"}) wallet.setDiamonds(uid, 1000);
  auto danmaku = [&](const std::string& uid, long long live) { return px::test::sendDanmaku(*s, uid, std::to_string(live)); };
  auto pocket = [&](const std::string& uid, long long live) {
    return px::test::callSignedIn(*s, uid, "live.packet",
                                  {{"type", 2}, {"liveId", std::to_string(live)}, {"uid", uid}, {"jewel", "100"}, {"packetType", 0}});
  };
  auto grant = [&](const std::string& uid, long long live) {
    return px::test::callSignedIn(*s, uid, "im.getChatSign",
                                  {{"type", 2}, {"uid", uid}, {"self_id", uid}, {"watch_ids", os::Array{uid}},
                                   {"conv_id", "room-" + std::to_string(live)}, {"client_id", uid}, {"action", "join"}})
        .get("state")
        .toBool();
  };

  // A member of the password live, let in with the password, hears its room.
  ASSERT_TRUE(px::test::callSignedIn(*s, "10003", "live.enterLeave", {{"type", 1}, {"lid", 1002}, {"pwd", world::kSamplePassword}})
                  .get("state")
                  .toBool());
  px::test::RawConnection member(broker.port(), "10003", "10003:PHONE:t");
  ASSERT_TRUE(member.connected());
  ASSERT_EQ(member.subscribe(os::im::topics::roomFilter("room-1002")), 1);

  // Attack: 10004 gave a wrong password (and the paid live's fee not at all), is
  // refused the rooms' grants, and sends into them anyway.
  EXPECT_FALSE(px::test::callSignedIn(*s, "10004", "live.enterLeave", {{"type", 1}, {"lid", 1002}, {"pwd", "0000"}})
                   .get("state")
                   .toBool());
  for (long long live : {1002LL, 1003LL}) {
    SCOPED_TRACE(live);
    EXPECT_FALSE(grant("10004", live));
    for (const os::Dictionary& r : {danmaku("10004", live), pocket("10004", live)}) {
      EXPECT_FALSE(r.get("state").toBool()) << json(r);
      EXPECT_NE(r.get("result").toInt(), 600);  // a toast, not the recharge offer
      EXPECT_NE(r.get("result").toInt(), -1);
    }
  }
  EXPECT_EQ(wallet.diamonds("10004"), 1000);

  // Those let in send, and only theirs reach the room; a public live takes anyone's.
  EXPECT_TRUE(danmaku("10003", 1002).get("state").toBool());
  EXPECT_TRUE(pocket("10003", 1002).get("state").toBool());
  EXPECT_TRUE(pocket("20002", 1002).get("state").toBool());  // the live's anchor
  EXPECT_TRUE(danmaku("10004", 1001).get("state").toBool());
  EXPECT_EQ(wallet.diamonds("10004"), 1000 - world::kDanmakuPrice);
  ASSERT_TRUE(member.waitForMessages(3, 10));
  std::vector<std::pair<long long, std::string>> heard;
  for (const auto& m : member.received()) {
    os::Dictionary line = os::json::parse(m.payload).value.dict().get("body").dict();
    heard.emplace_back(line.get("type").toInt(), line.get("uid").plainText());
  }
  heard.resize(3);
  const std::vector<std::pair<long long, std::string>> expected{{4, "10003"}, {15, "10003"}, {15, "20002"}};
  EXPECT_EQ(heard, expected);
}

// A danmaku is a line of the room's send bar: at most 30 characters (UTF-16 units, as
// the bar counts them).
TEST(WorldRooms, ADanmakuLongerThanTheSendBarsLineIsRefusedAndCostsNothing) {
  px::test::LiveDevServer s;
  devserver::ImRelay relay({});  // linked, never started: what would go out is counted
  world::linkRoomChatRelay(*s, relay);
  auto& wallet = world::walletOf(*s);
  wallet.setDiamonds("10001", 100);
  auto repeat = [](const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* what;
    std::string body;
    bool sent;
  } cases[] = {
      {"30 characters", repeat("好", 30), true},
      {"15 emoji (30 units)", repeat("\U0001F600", 15), true},
      {"31 characters", repeat("好", 31), false},
      {"16 emoji (32 units)", repeat("\U0001F600", 16), false},
      {"600,000 characters", std::string(600000, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long long diamonds = wallet.diamonds("10001");
    const auto published = relay.stats().published;
    auto r = px::test::callSignedIn(*s, "10001", "msg.sendDanmaku", {{"uid", "10001"}, {"liveId", "1001"}, {"body", c.body}});
    EXPECT_EQ(r.get("state").toBool(), c.sent) << r.get("msg").plainText();
    EXPECT_EQ(wallet.diamonds("10001"), diamonds - (c.sent ? world::kDanmakuPrice : 0));
    EXPECT_EQ(relay.stats().published, published + (c.sent ? 1 : 0));
    if (!c.sent) {
      EXPECT_EQ(r.get("msg").plainText(), "一次最多输入30个字哦");
    }
  }
}

// A room's gifts and red pockets are its members' too: 10004, refused entry to the
// password live, gives no gift there, and neither lists, looks at nor grabs its red
// pockets; a member let in does all of it, and the room hears only the members.
TEST(WorldRooms, OnlyThoseLetIntoARoomGiveItGiftsOrSeeAndGrabItsRedPockets) {
  px::test::RelayedDevServer w;
  auto& [broker, s, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkSampleWorldRelay(*s, relay);
  auto& wallet = world::walletOf(*s);
  for (const char* uid : {"10003", "10004"}) wallet.setDiamonds(uid, 1000);
  auto enter = [&](const std::string& uid, const std::string& pwd) {
    return px::test::callSignedIn(*s, uid, "live.enterLeave", {{"type", 1}, {"lid", 1002}, {"pwd", pwd}}).get("state").toBool();
  };
  auto gift = [&](const std::string& uid, long long live, const std::string& anchor) {
    return px::test::sendGift(*s, uid, anchor, live);
  };
  auto pockets = [&](const std::string& uid, os::Dictionary p) {
    p.set("uid", uid);
    p.set("liveId", "1002");
    return px::test::callSignedIn(*s, uid, "live.packet", p);
  };
  ASSERT_TRUE(enter("10003", world::kSamplePassword));
  px::test::RawConnection member(broker.port(), "10003", "10003:PHONE:t");
  ASSERT_EQ(member.subscribe(os::im::topics::roomFilter("room-1002")), 1);
  auto sent = pockets("10003", {{"type", 2}, {"jewel", "500"}});
  ASSERT_TRUE(sent.get("state").toBool()) << json(sent);
  const long long packet = sent.get("packet").dict().get("id").toInt();
  ASSERT_GT(packet, 0) << json(sent);

  EXPECT_FALSE(enter("10004", "0000"));
  const os::Dictionary refusals[] = {
      gift("10004", 1002, "20002"),
      pockets("10004", {{"type", 5}}),
      pockets("10004", {{"type", 3}, {"packetId", packet}}),
      pockets("10004", {{"type", 4}, {"packetId", packet}}),
  };
  for (const os::Dictionary& r : refusals) {
    EXPECT_FALSE(r.get("state").toBool()) << json(r);
    EXPECT_EQ(r.get("msg").plainText(), world::kNotInRoomText);
    EXPECT_FALSE(r.contains("packets")) << json(r);
    EXPECT_FALSE(r.contains("jewelGet")) << json(r);
  }
  EXPECT_EQ(wallet.diamonds("10004"), 1000);
  EXPECT_EQ(wallet.kernix("20002"), 0);

  // Let in with the password, the same user does all of it.
  ASSERT_TRUE(enter("10004", world::kSamplePassword));
  EXPECT_EQ(pockets("10004", {{"type", 5}}).get("packets").array().size(), 1u);
  EXPECT_TRUE(pockets("10004", {{"type", 3}, {"packetId", packet}}).get("state").toBool());
  EXPECT_GT(pockets("10004", {{"type", 4}, {"packetId", packet}}).get("jewelGet").toInt(), 0);
  EXPECT_TRUE(gift("10004", 1002, "20002").get("state").toBool());
  ASSERT_TRUE(member.waitForMessages(3, 30));
  std::vector<std::pair<long long, std::string>> heard;
  for (const auto& m : member.received()) {
    os::Dictionary line = os::json::parse(m.payload).value.dict().get("body").dict();
    heard.emplace_back(line.get("type").toInt(), line.get("uid").plainText());
  }
  const std::vector<std::pair<long long, std::string>> expected{{15, "10003"}, {6, "10004"}, {10, "10004"}};
  EXPECT_EQ(heard, expected);
}

// ---------------------------------------------------------------- paid lines

// The anchor's own live, started as the app starts one; its id (0 when refused).
long long startAppLive(devserver::DevServer& s, const std::string& anchor) {
  auto address = px::test::callSignedIn(s, anchor, "live.pushAddress", {{"uid", anchor}});
  auto started = px::test::callSignedIn(
      s, anchor, "live.startStop", {{"type", 1}, {"uid", anchor}, {"streamName", address.get("streamName")}, {"title", "t"}});
  EXPECT_TRUE(started.get("state").toBool()) << json(started);
  return started.get("lid").toInt();
}

// Whatever a viewer pays for reaches the room, in a live a user started from the app as
// in the sample's: a member hears a burst of every kind of line the world sends there
// (entries, danmaku, gifts, red pockets), each once. A paid line the room cannot get,
// while the messaging service is stalled or away, is refused and costs nothing, and
// nobody hears it when the service comes back; a red pocket is nobody's to list or
// grab before the room has its line, and one taken back is said to be gone.
TEST(WorldPaidLines, AUsersOwnLiveHearsEveryLineItsViewersPayForAndOneItCannotHearCostsNothing) {
  // How long the broker may take to read a paid line (the world waits that long, and a
  // little more, for its word), here while it is stalled.
  const double confirmSeconds = 5;
  px::test::RelayedDevServer w(confirmSeconds);
  auto& [broker, s, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkSampleWorldRelay(*s, relay);
  const std::string anchor = "10002";
  const long long lid = startAppLive(*s, anchor);
  ASSERT_GT(lid, 0);
  const std::string live = std::to_string(lid);
  px::test::RawConnection member(broker.port(), "10004", "10004:PHONE:t");
  ASSERT_EQ(member.subscribe(os::im::topics::roomFilter("room-" + live)), 1);

  auto& wallet = world::walletOf(*s);
  auto danmaku = [&](const std::string& uid) { return px::test::sendDanmaku(*s, uid, live); };
  auto gift = [&](const std::string& uid) { return px::test::sendGift(*s, uid, anchor, lid); };
  auto pocket = [&](const std::string& uid) { return px::test::sendRedPocket(*s, uid, live); };
  // A burst: each viewer enters and pays for three of each line, as fast as it can.
  std::multiset<std::pair<long long, std::string>> paidFor;
  const std::string viewers[] = {"10003", "10006", world::kDemoUid};
  for (const std::string& uid : viewers) {
    wallet.setDiamonds(uid, 100000);
    ASSERT_TRUE(px::test::callSignedIn(*s, uid, "live.enterLeave", {{"type", 1}, {"lid", lid}}).get("state").toBool());
    paidFor.insert({6, uid});
    for (int round = 0; round < 3; ++round)
      for (const auto& [type, reply] : {std::pair{4LL, danmaku(uid)}, std::pair{10LL, gift(uid)}, std::pair{15LL, pocket(uid)}}) {
        ASSERT_TRUE(reply.get("state").toBool()) << json(reply);
        paidFor.insert({type, uid});
      }
  }
  ASSERT_TRUE(member.waitForMessages(paidFor.size(), 60));
  std::multiset<std::pair<long long, std::string>> heard;
  for (const auto& m : member.received()) {
    os::Dictionary line = os::json::parse(m.payload).value.dict().get("body").dict();
    heard.insert({line.get("type").toInt(), line.get("uid").plainText()});
  }
  EXPECT_EQ(heard, paidFor);

  auto packet = [&](const std::string& uid, os::Dictionary params) {
    params.set("liveId", live);
    params.set("uid", uid);
    return px::test::callSignedIn(*s, uid, "live.packet", params);
  };
  auto listed = [&] {
    std::set<long long> ids;
    for (const auto& p : packet("10004", {{"type", 5}}).get("packets").array()) ids.insert(p.dict().get("id").toInt());
    return ids;
  };
  const long long stalledPocket = *listed().rbegin() + 1;

  // The broker stalls, connected but silent: a line of each kind waits for its word
  // and is refused at no cost. Meanwhile the red pocket is not there to list or grab.
  {
    const long long diamonds = wallet.diamonds("10003"), kernix = wallet.kernix(anchor);
    const long long memberDiamonds = wallet.diamonds("10004");
    const auto published = relay.stats().published;
    broker.pause();
    std::future<os::Dictionary> replies[] = {std::async(std::launch::async, [&] { return danmaku("10003"); }),
                                             std::async(std::launch::async, [&] { return gift("10003"); }),
                                             std::async(std::launch::async, [&] { return pocket("10003"); })};
    ASSERT_TRUE(relay.waitFor([&](const auto& st) { return st.published >= published + 3; }, confirmSeconds));
    EXPECT_FALSE(listed().count(stalledPocket));
    auto grabbed = packet("10004", {{"type", 4}, {"packetId", stalledPocket}});
    EXPECT_FALSE(grabbed.get("state").toBool()) << json(grabbed);
    for (auto& reply : replies) {
      os::Dictionary r = reply.get();
      EXPECT_FALSE(r.get("state").toBool()) << json(r);
      EXPECT_EQ(r.get("msg").plainText(), world::kNotDeliveredText);
    }
    EXPECT_EQ(wallet.diamonds("10003"), diamonds);
    EXPECT_EQ(wallet.kernix(anchor), kernix);
    EXPECT_EQ(wallet.diamonds("10004"), memberDiamonds);
    // Resumed, the broker reads the refused lines only now, past their moment: the
    // room hears none of them, only the word that the pocket is gone (sent after its
    // line), and a member who taps it is told. A danmaku and a gift paid for now are
    // heard, and the income the gift's line shows is what the anchor was credited.
    broker.resume();
    auto line = [](const px::test::RawConnection::Message& m) {
      return os::json::parse(m.payload).value.dict().get("body").dict();
    };
    ASSERT_TRUE(member.waitForMessages(paidFor.size() + 1, 30));
    os::Dictionary gone = line(member.received()[paidFor.size()]);
    EXPECT_EQ(gone.get("type").toInt(), 16);
    EXPECT_EQ(gone.get("body").plainText(), std::to_string(stalledPocket));
    for (const os::Dictionary& r : {danmaku("10003"), gift("10003")}) EXPECT_TRUE(r.get("state").toBool()) << json(r);
    ASSERT_TRUE(member.waitForMessages(paidFor.size() + 3, 30));
    std::vector<std::pair<long long, std::string>> after;
    for (std::size_t i = paidFor.size(); i < member.received().size(); ++i)
      after.emplace_back(line(member.received()[i]).get("type").toInt(), line(member.received()[i]).get("uid").plainText());
    const std::vector<std::pair<long long, std::string>> expected{{16, "10000"}, {4, "10003"}, {10, "10003"}};
    EXPECT_EQ(after, expected);
    // The live's income is what the gifts the room heard add up to, and the last one's
    // line shows it.
    long long heardIncome = 0, shown = 0;
    for (const auto& m : member.received()) {
      if (line(m).get("type").toInt() != 10) continue;
      os::Dictionary event = os::json::parse(line(m).get("body").plainText()).value.dict();
      heardIncome += event.get("price").toInt() * event.get("giftNum").toInt();
      shown = event.get("total").toInt();
    }
    auto income = px::test::callSignedIn(*s, anchor, "gift.giftTop", {{"type", 3}, {"uid", anchor}, {"id", lid}});
    EXPECT_EQ(income.get("incomeAll").toInt(), heardIncome) << json(income);
    EXPECT_EQ(shown, heardIncome);
    EXPECT_GT(wallet.kernix(anchor), kernix);
    auto asked = packet("10004", {{"type", 3}, {"packetId", stalledPocket}});
    EXPECT_TRUE(asked.get("state").toBool()) << json(asked);
    EXPECT_EQ(asked.get("packetState").toInt(), 3);
    EXPECT_EQ(asked.get("msg").plainText(), world::Pockets::kWithdrawnText);
    EXPECT_EQ(packet("10004", {{"type", 4}, {"packetId", stalledPocket}}).get("msg").plainText(),
              world::Pockets::kWithdrawnText);
    EXPECT_EQ(wallet.diamonds("10004"), memberDiamonds);
  }

  // The messaging service goes away: every paid line is refused, at no cost.
  broker.kill();
  const long long diamonds = wallet.diamonds("10003"), kernix = wallet.kernix(anchor);
  for (const os::Dictionary& r : {danmaku("10003"), gift("10003"), pocket("10003")}) {
    EXPECT_FALSE(r.get("state").toBool()) << json(r);
    EXPECT_EQ(r.get("msg").plainText(), world::kNotDeliveredText);
  }
  EXPECT_EQ(wallet.diamonds("10003"), diamonds);
  EXPECT_EQ(wallet.kernix(anchor), kernix);
  EXPECT_EQ(px::test::callSignedIn(*s, "10004", "live.packet", {{"type", 5}, {"liveId", live}, {"uid", "10004"}})
                .get("packets")
                .array()
                .size(),
            9u);  // the burst's pockets, and no other
}

// A paid line the relay sent to a broker that then died unread is sent again once the
// relay is back with the broker restarted, and the broker takes it then, within the
// line's moment: the room hears it, so it is charged and credited, never given back.
TEST(WorldPaidLines, ALineSentAgainAfterTheBrokerRestartsIsChargedWhenTheBrokerTakesIt) {
  // Far longer than the relay takes to reconnect (a second).
  const double confirmSeconds = 10;
  px::test::RelayedDevServer w(confirmSeconds);
  auto& [broker, s, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkSampleWorldRelay(*s, relay);
  const std::string anchor = "10002", viewer = "10003";
  const long long lid = startAppLive(*s, anchor);
  ASSERT_GT(lid, 0);
  auto& wallet = world::walletOf(*s);
  wallet.setDiamonds(viewer, 100000);
  ASSERT_TRUE(px::test::callSignedIn(*s, viewer, "live.enterLeave", {{"type", 1}, {"lid", lid}}).get("state").toBool());
  const long long diamonds = wallet.diamonds(viewer), kernix = wallet.kernix(anchor);
  const auto published = relay.stats().published;
  broker.pause();
  auto reply = std::async(std::launch::async, [&] { return px::test::sendGift(*s, viewer, anchor, lid); });
  ASSERT_TRUE(relay.waitFor([&](const auto& st) { return st.published > published; }, confirmSeconds));
  broker.kill();
  ASSERT_TRUE(broker.restart()) << broker.log();
  os::Dictionary r = reply.get();
  EXPECT_TRUE(r.get("state").toBool()) << json(r);
  EXPECT_GE(relay.stats().connections, 2u);
  const long long paid = diamonds - wallet.diamonds(viewer);
  EXPECT_GT(paid, 0);
  EXPECT_EQ(wallet.kernix(anchor), kernix + paid);
}

// A loopback hop between the relay and its broker that passes on at once what the
// relay sends and, while held, keeps back what the broker answers: the broker reads a
// paid line in time and its word reaches the relay only when the hold ends. It notes
// the deadline the relay's lines carry.
class SlowBrokerAnswers {
 public:
  explicit SlowBrokerAnswers(int brokerPort) : brokerPort_(brokerPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t size = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 4) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~SlowBrokerAnswers() {
    stop_ = true;
    thread_.join();
    for (const Link& l : links_) ::close(l.relay), ::close(l.broker);
    ::close(listener_);
  }
  int port() const { return port_; }
  // From now on what the broker says waits; released, it goes (and what follows too).
  void hold() {
    std::lock_guard lock(m_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(m_);
    holding_ = false;
  }
  // The deadline (milliseconds since the epoch) of the last line the relay sent with
  // one, if any: the user property's key and value as MQTT writes them, each after
  // its two-byte length.
  std::optional<long long> lastDeadlineMs() const {
    std::lock_guard lock(m_);
    const std::string key = os::im::topics::kDeadlineProperty;
    const std::string prefix = std::string{'\0', static_cast<char>(key.size())} + key;
    const std::size_t at = sent_.rfind(prefix);
    if (at == std::string::npos || at + prefix.size() + 2 > sent_.size()) return std::nullopt;
    const std::size_t from = at + prefix.size() + 2;
    const std::size_t length = static_cast<unsigned char>(sent_[from - 2]) << 8 | static_cast<unsigned char>(sent_[from - 1]);
    if (length == 0 || from + length > sent_.size()) return std::nullopt;
    return std::stoll(sent_.substr(from, length));
  }

 private:
  struct Link {
    int relay, broker;
    std::string held;  // the broker's bytes not yet passed on
    bool closed = false;
  };
  static bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  void run() {
    char buffer[65536];
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const Link& l : links_) {
        fds.push_back({l.relay, POLLIN, 0});
        fds.push_back({l.broker, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 10);
      for (std::size_t i = 0; i < links_.size(); ++i) {
        Link& l = links_[i];
        if (fds[1 + 2 * i].revents != 0) {
          ssize_t n = ::recv(l.relay, buffer, sizeof buffer, 0);
          if (n > 0) {
            std::lock_guard lock(m_);
            sent_.append(buffer, static_cast<std::size_t>(n));
          }
          l.closed = l.closed || n <= 0 || !sendAll(l.broker, buffer, static_cast<std::size_t>(n));
        }
        if (fds[2 + 2 * i].revents != 0) {
          ssize_t n = ::recv(l.broker, buffer, sizeof buffer, 0);
          if (n > 0) l.held.append(buffer, static_cast<std::size_t>(n));
          l.closed = l.closed || n <= 0;
        }
        bool holding;
        {
          std::lock_guard lock(m_);
          holding = holding_;
        }
        if (!holding && !l.held.empty()) {
          l.closed = l.closed || !sendAll(l.relay, l.held.data(), l.held.size());
          l.held.clear();
        }
      }
      for (auto l = links_.begin(); l != links_.end();) {
        if (!l->closed) {
          ++l;
          continue;
        }
        ::close(l->relay), ::close(l->broker);
        l = links_.erase(l);
      }
      if (fds[0].revents & POLLIN) {
        int relay = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        int broker = relay >= 0 ? px::test::connectTo(brokerPort_) : -1;
        if (broker >= 0)
          links_.push_back({relay, broker, {}, false});
        else if (relay >= 0)
          ::close(relay);
      }
    }
  }

  int brokerPort_, port_ = 0, listener_ = -1;
  std::vector<Link> links_;  // the hop's thread alone
  mutable std::mutex m_;
  bool holding_ = false;
  std::string sent_;  // everything the relay sent
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A paid line the broker reads in time but whose word reaches the relay only after
// the line's deadline, within the moment the relay waits past it for a word on its
// way: the room hears it, so it is charged and credited, never given back.
TEST(WorldPaidLines, ALineTheBrokerTookInTimeIsChargedThoughItsWordComesAfterTheDeadline) {
  const double confirmSeconds = 5;
  px::test::LiveBroker broker;
  px::test::LiveDevServer s;
  SlowBrokerAnswers hop(broker.port());
  ASSERT_GT(hop.port(), 0);
  devserver::ImRelay relay(px::test::RelayedDevServer::relayOptions(hop.port(), confirmSeconds));
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkSampleWorldRelay(*s, relay);
  const std::string anchor = "10002", viewer = "10003";
  const long long lid = startAppLive(*s, anchor);
  ASSERT_GT(lid, 0);
  px::test::RawConnection member(broker.port(), "10004", "10004:PHONE:t");
  ASSERT_EQ(member.subscribe(os::im::topics::roomFilter("room-" + std::to_string(lid))), 1);
  auto& wallet = world::walletOf(*s);
  wallet.setDiamonds(viewer, 100000);
  ASSERT_TRUE(px::test::callSignedIn(*s, viewer, "live.enterLeave", {{"type", 1}, {"lid", lid}}).get("state").toBool());
  ASSERT_TRUE(member.waitForMessages(1, 60));  // the viewer's entry
  const long long diamonds = wallet.diamonds(viewer), kernix = wallet.kernix(anchor);

  hop.hold();
  auto reply = std::async(std::launch::async, [&] { return px::test::sendGift(*s, viewer, anchor, lid); });
  // The member hears the gift, so the broker read it before its deadline (later it
  // would have refused it). Its word waits in the hop until a second past the
  // deadline, halfway through the two the relay still waits for a word on its way.
  ASSERT_TRUE(member.waitForMessages(2, 60));
  const auto deadline = hop.lastDeadlineMs();
  ASSERT_TRUE(deadline);
  EXPECT_EQ(os::json::parse(member.received()[1].payload).value.dict().get("body").dict().get("type").toInt(), 10);
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(*deadline + 1000)));
  hop.release();

  os::Dictionary r = reply.get();
  EXPECT_TRUE(r.get("state").toBool()) << json(r);
  const long long paid = diamonds - wallet.diamonds(viewer);
  EXPECT_GT(paid, 0);
  EXPECT_EQ(wallet.kernix(anchor), kernix + paid);
}

// ---------------------------------------------------------------- names

// A nickname has at most 16 characters, nothing that steers the text and something
// that shows, however it is set: a registration, a vendor's first sign-in, a change.
// And a line that would carry a longer one (an account made before the rule) is
// refused before anything is charged, not cut or lost by the messaging service.
TEST(WorldNames, ANicknameKeepsItsSixteenCharactersAndALineTooLongForTheRoomCostsNothing) {
  px::test::RelayedDevServer w;
  auto& [broker, s, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkSampleWorldRelay(*s, relay);
  auto accounts = world::accountsOf(*s);
  ASSERT_TRUE(accounts);
  const std::string sixteen = "一二三四五六七八九十一二三四五六", seventeen = sixteen + "七";
  const std::string huge(200000, 'n');
  // Attack: names too long, names that break or turn round the lines that carry them,
  // and names that show nothing.
  const std::string tooLong = "昵称最多16个字", steers = "昵称含有非法字符", empty = "昵称不能为空";
  const std::pair<std::string, std::string> badNames[] = {
      {seventeen, tooLong},
      {huge, tooLong},
      {std::string("A\0B", 3), steers},
      {"a\nb\r\nc", steers},
      {"\tname", steers},
      {"name\x7f", steers},
      {"name\u0085", steers},            // C1 next line
      {"\u202Egnp.exe", steers},         // right-to-left override
      {"a\u2067b\u2069", steers},       // an isolate
      {"a\u200Fb", steers},              // right-to-left mark
      {"a\u2028b", steers},              // line separator
      {"\u200B\u200B\u200B", empty},   // zero-width spaces
      {"  \u3000", empty},
      {"\u200D\uFE0F\u2060", empty},
  };

  // Registration: the code checked, then the form.
  const std::string phone = "13912345670";
  auto anonymous = [&](const char* command, const os::Dictionary& p) { return px::test::callDevServer(*s, command, json(p)); };
  anonymous("user.phone", {{"type", 1}, {"number", phone}});
  auto code = accounts->lastCodeFor(phone);
  ASSERT_TRUE(code);
  anonymous("user.phone", {{"type", 3}, {"number", phone}, {"checkCode", *code}});
  auto form = [&](const std::string& name) {
    return anonymous("user.register", {{"number", phone}, {"checkCode", *code}, {"pwd", "secret1"}, {"name", name}, {"gender", 1}});
  };
  for (const auto& [name, msg] : badNames) {
    auto r = form(name);
    EXPECT_FALSE(r.get("state").toBool()) << name.substr(0, 20);
    EXPECT_EQ(r.get("msg").plainText(), msg) << name.substr(0, 20);
  }
  EXPECT_TRUE(form(sixteen).get("state").toBool());

  // A vendor's first sign-in.
  const std::string token = px::test::weChatConsent(*s, world::kSampleFreeWeChatOpenId).get("access_token").plainText();
  auto vendor = [&](const std::string& name) {
    return anonymous("user.login", {{"number", world::kSampleFreeWeChatOpenId}, {"numberToken", token}, {"srcType", 1}, {"name", name}});
  };
  for (const auto& [name, msg] : badNames) {
    auto r = vendor(name);
    EXPECT_FALSE(r.get("state").toBool()) << name.substr(0, 20);
    EXPECT_EQ(r.get("msg").plainText(), msg) << name.substr(0, 20);
  }
  EXPECT_TRUE(vendor(sixteen).get("state").toBool());

  // A change: refused, the name as it was; a name with a joined emoji and a space
  // between words is a name.
  const std::string key = anonymous("user.login", {{"number", "13800000012"}, {"pwd", "123456"}}).get("loginKey").plainText();
  ASSERT_FALSE(key.empty());
  auto rename = [&](const std::string& name) {
    return px::test::callDevServer(*s, "user.update", json(os::Dictionary{{"uid", "10003"}, {"type", 1}, {"name", name}}),
                                   json(os::Dictionary{{"uid", "10003"}, {"loginKey", key}}));
  };
  for (const auto& [name, msg] : badNames) {
    auto r = rename(name);
    EXPECT_FALSE(r.get("state").toBool()) << name.substr(0, 20);
    EXPECT_EQ(r.get("msg").plainText(), msg) << name.substr(0, 20);
  }
  EXPECT_EQ(accounts->user("10003")->name, "阿杰");
  const std::string joined = "阿杰 \U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_TRUE(rename(joined).get("state").toBool());
  EXPECT_EQ(accounts->user("10003")->name, joined);

  // An account made before the rule with a name no room line could carry.
  auto old = accounts->user("10003");
  ASSERT_TRUE(old);
  old->name = huge;
  accounts->addUser(*old);
  auto& wallet = world::walletOf(*s);
  wallet.setDiamonds("10003", 1000);
  px::test::RawConnection member(broker.port(), "10004", "10004:PHONE:t");
  ASSERT_EQ(member.subscribe(os::im::topics::roomFilter("room-1001")), 1);
  const os::Dictionary replies[] = {
      px::test::sendDanmaku(*s, "10003", "1001"),
      px::test::sendGift(*s, "10003", "20001", 1001),
      px::test::sendRedPocket(*s, "10003", "1001"),
  };
  for (const os::Dictionary& r : replies) {
    EXPECT_FALSE(r.get("state").toBool()) << json(r).substr(0, 200);
    EXPECT_EQ(r.get("msg").plainText(), world::kNotDeliveredText);
  }
  EXPECT_EQ(wallet.diamonds("10003"), 1000);
  EXPECT_EQ(wallet.kernix("20001"), 0);
  // Whose lines still reach the room: the member hears the next one, and only it.
  EXPECT_TRUE(px::test::callSignedIn(*s, "10002", "msg.sendDanmaku", {{"uid", "10002"}, {"liveId", "1001"}, {"body", "ok"}})
                  .get("state")
                  .toBool());
  ASSERT_TRUE(member.waitForMessages(1, 30));
  EXPECT_EQ(os::json::parse(member.received()[0].payload).value.dict().get("body").dict().get("uid").plainText(), "10002");
}

// A name shows something by what Unicode says of its characters, not by a list: a name
// of characters that are drawn as nothing (ignorable, formats, unassigned, private use,
// noncharacters, marks with nothing to sit on) is no name, and every script's letters,
// joined emoji and spaces between words are.
TEST(WorldNames, ANameOfCharactersThatShowNothingIsNoNameInAnyScript) {
  px::test::LiveDevServer s;
  const std::string key = signIn(*s, "13800000012");
  ASSERT_FALSE(key.empty());
  auto rename = [&](const std::string& name) { return call(*s, "10003", key, "user.update", {{"type", 1}, {"name", name}}); };
  const std::string empty = "昵称不能为空", steers = "昵称含有非法字符";
  struct Case {
    const char* what;
    std::string name;
    std::string refusal;  // empty: the name is taken
  } cases[] = {
      {"an invisible operator not yet assigned", "\u2065", empty},
      // Unassigned and not ignorable: only their being unassigned says they show nothing.
      {"a code point not yet assigned", "\u0378", empty},
      {"unassigned code points of several planes", "\u0378\u0379\u0380\u0530\U0004FFFD\U000DFFFD", empty},
      {"deprecated format characters", "\u206A\u206B\u206C\u206D\u206E\u206F", empty},
      {"Khmer inherent vowels", "\u17B4\u17B5", empty},
      {"Mongolian variation selectors", "\u180B\u180C\u180D\u180E\u180F", empty},
      {"shorthand format controls", "\U0001BCA0\U0001BCA1\U0001BCA2\U0001BCA3", empty},
      {"Arabic number signs", "\u0600\u0601\u0602\u0603\u0604\u0605", empty},
      {"Egyptian format controls", "\U00013430\U00013431\U00013436\U00013437\U00013438", empty},
      {"noncharacters", "\uFFFE\uFFFF\U0010FFFF", empty},
      {"one noncharacter", "\uFFFF", empty},
      {"private use", "\uE000\uF8FF\U000F0000", empty},
      {"a lone combining mark", "\u0301", empty},
      {"marks on a space", " \u0301\u0308", empty},
      {"an enclosing keycap alone", "\u20E3", empty},
      {"a Hangul filler", "\u3164\u3164", empty},
      {"blank Braille", "\u2800\u2800", empty},
      {"zero-width spaces and a word joiner", "\u200B\u2060", empty},
      {"an interlinear annotation", "a\uFFF9b\uFFFAc\uFFFB", steers},
      {"a joined emoji family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", ""},
      {"a flag of tags", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", ""},
      {"a keycap", "1\uFE0F\u20E3", ""},
      {"words with a space", "Li Wei", ""},
      {"Arabic", "\u0645\u062D\u0645\u062F \u0639\u0644\u064A", ""},
      {"an Arabic number sign before its digits", "\u0600\u0661\u0662", ""},
      {"Devanagari with its marks", "\u0939\u093F\u0928\u094D\u0926\u0940", ""},
      {"Thai with its marks", "\u0E2A\u0E21\u0E0A\u0E32\u0E22\u0E4C", ""},
      {"Han", "\u674E\u4F1F", ""},
      {"Hangul", "\uAE40\uBBFC\uC900", ""},
      {"a letter with a combining accent", "e\u0301", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = rename(c.name);
    EXPECT_EQ(r.get("state").toBool(), c.refusal.empty()) << json(r);
    EXPECT_EQ(r.get("msg").plainText(), c.refusal);
    if (c.refusal.empty()) {
      EXPECT_EQ(world::accountsOf(*s)->user("10003")->name, c.name);
    }
  }
  // A surrogate alone is no character at all: the call itself is refused.
  const std::string before = world::accountsOf(*s)->user("10003")->name;
  EXPECT_FALSE(px::test::callDevServer(*s, "user.update", R"({"uid":"10003","type":1,"name":"\ud800"})",
                                       json(os::Dictionary{{"uid", "10003"}, {"loginKey", key}}))
                   .get("state")
                   .toBool());
  EXPECT_EQ(world::accountsOf(*s)->user("10003")->name, before);
}

// Attack: a newcomer takes the name of a giver of the demo user's ranking. The row
// still shows the giver's own level, on his home page and in his sign-in.
TEST(WorldNames, ARankingRowKeepsItsGiversLevelWhoeverTakesHerName) {
  px::test::LiveDevServer s;
  auto accounts = world::accountsOf(*s);
  ASSERT_TRUE(accounts);
  auto anonymous = [&](const char* command, const os::Dictionary& p) { return px::test::callDevServer(*s, command, json(p)); };
  const std::string phone = "13912345671";
  anonymous("user.phone", {{"type", 1}, {"number", phone}});
  auto code = accounts->lastCodeFor(phone);
  ASSERT_TRUE(code);
  anonymous("user.phone", {{"type", 3}, {"number", phone}, {"checkCode", *code}});
  auto made = anonymous("user.register", {{"number", phone}, {"checkCode", *code}, {"pwd", "secret1"}, {"name", "新人"}, {"gender", 2}});
  const std::string newcomer = made.get("user").dict().get("uid").plainText();
  ASSERT_FALSE(newcomer.empty()) << json(made);
  ASSERT_TRUE(call(*s, newcomer, made.get("loginKey").plainText(), "user.update", {{"type", 1}, {"name", "小青"}})
                  .get("state")
                  .toBool());
  ASSERT_EQ(accounts->user(newcomer)->name, "小青");

  const os::Value rankings[] = {
      px::test::callSignedIn(*s, world::kDemoUid, "user.info", {{"tid", world::kDemoUid}}).get("giftTop"),
      anonymous("user.login", {{"number", world::kDemoPhone}, {"pwd", "123456"}}).get("giftTop"),
  };
  const std::pair<const char*, const char*> givers[] = {{"木子", "10004"}, {"小青", "10002"}, {"阿杰", "10003"}};
  for (const auto& top : rankings) {
    const os::Array rows = top.array();
    ASSERT_EQ(rows.size(), 3u) << top.description();
    for (const auto& [name, uid] : givers) {
      SCOPED_TRACE(name);
      auto row = std::find_if(rows.begin(), rows.end(),
                              [&](const os::Value& e) { return e.dict().get("name").plainText() == name; });
      ASSERT_NE(row, rows.end());
      EXPECT_EQ(row->dict().get("level").toInt(), accounts->user(uid)->level);
    }
  }
}

// ---------------------------------------------------------------- load

// A client from `local` whose small window a slow reader fills at once.
int connectFrom(const char* local, int port) { return px::test::connectFrom(local, port, 4096); }

// The first bytes of the reply to a GET from `local`, or what came within `within`.
std::string firstBytes(int fd, const std::string& path, std::chrono::milliseconds within) {
  std::string get = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return "";
  char buf[512];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

TEST(WorldLoad, SlowViewersTakeNeitherTheApiWorkersNorANewViewersPlace) {
  devserver::Options o;
  o.http.maxWorkers = 4;
  o.http.maxStreamsPerPeer = 48;
  o.http.writeTimeout = std::chrono::seconds(60);  // the slow readers stay all along
  px::test::LiveDevServer s(o);
  // A live that sends as fast as its viewer takes it.
  Reply live = Reply::text("", 200, "video/x-flv");
  live.stream.produce = [](const devserver::BodyStream::Write& write, const devserver::BodyStream::Cancelled& cancelled) {
    std::string piece(16 * 1024, 'v');
    while (!cancelled() && write(piece.data(), piece.size())) {
    }
  };
  s->setPathReply("/live/filler.flv", live);
  s->setPathReply("/live/other.flv", live);

  // Attack: ten times the workers in slow readers of one live, from one address.
  std::vector<int> slow;
  for (int i = 0; i < 40; ++i) {
    int fd = connectFrom("127.0.0.2", s->port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(firstBytes(fd, "/live/filler.flv", std::chrono::seconds(20)).rfind("HTTP/1.1 200", 0), 0u) << i;
    slow.push_back(fd);
  }
  // An API call and a new viewer of another live, from elsewhere, answer while the
  // slow readers still hold on: a call queued behind them would wait out their 60 s
  // write time-out, three times the bound below, which no busy machine reaches.
  const auto kWhileHeld = std::chrono::seconds(20);
  auto asked = Clock::now();
  auto info = call(*s, "10001", world::kDemoLoginKey, "user.info", {{"tid", "10001"}});
  EXPECT_TRUE(info.get("state").toBool());
  EXPECT_LT(Clock::now() - asked, kWhileHeld);
  int viewer = connectFrom("127.0.0.3", s->port());
  asked = Clock::now();
  EXPECT_EQ(firstBytes(viewer, "/live/other.flv", kWhileHeld).rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_LT(Clock::now() - asked, kWhileHeld);
  ::close(viewer);

  // One address past its streams is refused, not queued.
  for (int i = 40; i < 48; ++i) {
    int fd = connectFrom("127.0.0.2", s->port());
    ASSERT_EQ(firstBytes(fd, "/live/filler.flv", std::chrono::seconds(20)).rfind("HTTP/1.1 200", 0), 0u) << i;
    slow.push_back(fd);
  }
  int refused = connectFrom("127.0.0.2", s->port());
  EXPECT_EQ(firstBytes(refused, "/live/filler.flv", std::chrono::seconds(20)).rfind("HTTP/1.1 503", 0), 0u);
  ::close(refused);
  for (int fd : slow) ::close(fd);
}

TEST(WorldLoad, OneClientAddressHoldsABoundedNumberOfConnections) {
  devserver::Options o;
  o.http.maxConnectionsPerPeer = 8;
  o.http.headTimeout = std::chrono::seconds(60);  // the half requests stay all along
  o.http.readTimeout = std::chrono::seconds(60);
  o.http.requestTimeout = std::chrono::seconds(60);
  px::test::LiveDevServer s(o);
  s->setPathReply("/n", Reply::text("n", 200, "text/plain"));
  // Attack: one address opens connection after connection, each with half a request.
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) {
    int fd = connectFrom("127.0.0.4", s->port());
    ASSERT_GE(fd, 0);
    ::send(fd, "GET /n HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    held.push_back(fd);
  }
  // Past the bound the address's next connection is closed at once (connections are
  // counted in the order they came, so it is always this one); another address is
  // served as ever.
  int ninth = connectFrom("127.0.0.4", s->port());
  char c;
  pollfd p{ninth, POLLIN, 0};
  EXPECT_TRUE(::poll(&p, 1, 20000) > 0 && ::recv(ninth, &c, 1, 0) == 0);
  ::close(ninth);
  int other = connectFrom("127.0.0.5", s->port());
  EXPECT_NE(firstBytes(other, "/n", std::chrono::seconds(10)).find("\r\n\r\nn"), std::string::npos);
  ::close(other);
  // The held ones are the ones served: the first one's request, finished, is answered.
  ::send(held[0], "\nHost: x\r\n\r\n", 12, MSG_NOSIGNAL);
  char reply[256] = {0};
  pollfd answered{held[0], POLLIN, 0};
  ASSERT_GT(::poll(&answered, 1, 10000), 0);
  EXPECT_GT(::recv(held[0], reply, sizeof reply - 1, 0), 0);
  EXPECT_NE(std::string(reply).find("\r\n\r\nn"), std::string::npos) << reply;
  // Closed, they count no more: the address is served again (once the server has seen
  // the closes).
  for (int fd : held) ::close(fd);
  bool servedAgain = false;
  for (auto until = Clock::now() + std::chrono::seconds(20); !servedAgain && Clock::now() < until;) {
    int fd = connectFrom("127.0.0.4", s->port());
    servedAgain = firstBytes(fd, "/n", std::chrono::seconds(10)).find("\r\n\r\nn") != std::string::npos;
    ::close(fd);
  }
  EXPECT_TRUE(servedAgain);
}

// Calls come on several API workers at once. A list the world keeps (the room's
// watchers) is read by all of them: answering one call may not change what another is
// writing out (under the sanitizers a shared entry changed in place is a use after free).
TEST(WorldLoad, CallsAnsweredAtOnceReadTheWorldsListsWithoutChangingThem) {
  px::test::LiveDevServer s;
  auto watchers = s->handler("live.watchers");
  ASSERT_TRUE(watchers);
  devserver::CallRecord asked;
  asked.command = "live.watchers";
  asked.params = os::Dictionary{{"lid", 1001}, {"pageIndex", 1}};
  std::string first = watchers(asked).body;
  ASSERT_NE(first.find("\"head\""), std::string::npos) << first;
  std::vector<std::thread> workers;
  std::atomic<int> differing{0};
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 300; ++i)
        if (watchers(asked).body != first) ++differing;
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(differing.load(), 0);

  // A user's gift ranking is shown with a face for each giver; the stored ranking
  // keeps its givers as they were.
  auto info = call(*s, world::kDemoUid, world::kDemoLoginKey, "user.info", {{"tid", world::kDemoUid}});
  ASSERT_FALSE(info.get("giftTop").array().empty()) << json(info);
  EXPECT_FALSE(info.get("giftTop").array()[0].dict().get("head").plainText().empty());
  auto stored = world::accountsOf(*s)->user(world::kDemoUid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->giftTop[0].dict().get("head").plainText(), "");
}

// ---------------------------------------------------------------- broker

TEST(BrokerSessions, AUidHoldsAFewSessionsAndANewOneTakesTheLeastRecentsPlace) {
  px::test::LiveBroker broker;
  namespace topics = os::im::topics;
  const std::string uid = "30001";
  auto device = [&](int i) { return uid + ":PHONE:device" + std::to_string(i); };
  auto session = [&](int i) {
    return std::make_unique<px::test::RawConnection>(broker.port(), uid, device(i), broker.secret(), false, 3600);
  };
  // Attack: one signature, many client ids, each leaving a stored session behind.
  const int kDevices = 12;
  for (int i = 0; i < kDevices; ++i) {
    auto c = session(i);
    ASSERT_TRUE(c->connected()) << broker.log();
    ASSERT_EQ(c->subscribe(topics::inboxFilter(uid)), 1) << i;
  }
  px::test::RawConnection server(broker.port(), imsign::kServerIdentity, "pexora-test-server", broker.secret());
  ASSERT_EQ(server.publish(topics::inboxFromServer(uid), "first", "m1"), 0);

  // The most recent device finds the message waiting.
  auto recent = session(kDevices - 1);
  ASSERT_TRUE(recent->waitForMessages(1, 10)) << broker.log();
  EXPECT_EQ(recent->received()[0].payload, "first");
  // The first one lost its place: nothing was queued for it. Back, it takes a place
  // again and gets what comes next.
  auto first = session(0);
  ASSERT_TRUE(first->connected());
  ASSERT_EQ(first->subscribe(topics::inboxFilter(uid)), 1);
  ASSERT_EQ(server.publish(topics::inboxFromServer(uid), "second", "m2"), 0);
  ASSERT_TRUE(first->waitForMessages(1, 10));
  EXPECT_EQ(first->received()[0].payload, "second");
}

}  // namespace world_attacks_test
