#pragma once
// The devserver, started in-process on a free loopback port for one test:
//
//   class MyTest : public px::test::DevServerTest {};
//   TEST_F(MyTest, X) { server().queueReply("user.loginCheck", devserver::Reply::empty(404)); ... }
//
// or, without the gtest fixture, a px::test::LiveDevServer member. The server stops
// (and every connection closes) when the holder goes away.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Room.h"
#include "os/core/Value.h"

namespace px::test {

// It starts with the known session keys of tests (WorldSettings::fixtureSessions)
// unless `knownSessionKeys` is false, as a test of sessions themselves needs. Its
// deadlines for a client's request are a minute or two (a test's client may wait its
// turn that long on a busy machine) unless the test sets any of them.
class LiveDevServer {
 public:
  explicit LiveDevServer(devserver::Options options = {}, bool knownSessionKeys = true);
  ~LiveDevServer();
  devserver::DevServer& operator*() { return *server_; }
  devserver::DevServer* operator->() { return server_.get(); }
  devserver::DevServer& get() { return *server_; }

 private:
  std::unique_ptr<devserver::DevServer> server_;
};

class DevServerTest : public ::testing::Test {
 protected:
  devserver::DevServer& server() { return live_.get(); }

 private:
  LiveDevServer live_;
};

// A fresh folder under the system's temporary folder, removed with everything in it
// when the holder goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The sandbox moved to a fresh temporary root for one test: Documents, Library,
// Caches and user defaults all start empty, and the earlier root comes back after.
class ScopedSandbox {
 public:
  ScopedSandbox();
  ~ScopedSandbox();
  const std::string& root() const { return dir_.path(); }
  // A relaunch as the app sees it: in-memory user defaults are dropped and read
  // again from the root's files on next use.
  void relaunch();

 private:
  TempDir dir_;
  std::string previous_;
};

// One API call the way the app sends it: the common fields (`commonJson`) in the
// encrypted "headKey" header, the parameters encrypted as the body, from the loopback
// address `from` when given ("127.0.0.2"). The reply's dictionary, or an empty one
// when it is not JSON.
os::Dictionary callDevServer(devserver::DevServer& server, const std::string& command,
                             const std::string& paramsJson = "{}", const std::string& commonJson = "{}",
                             const std::string& from = "");
// The same call by sample user `uid`, signed in with the sample world's login key.
os::Dictionary callSignedIn(devserver::DevServer& server, const std::string& uid, const std::string& command,
                            const os::Dictionary& params);
// The same call as the app sends it: the parameters carry the sample user's uid (unless
// they name another) and login key too.
os::Dictionary askSampleUser(devserver::DevServer& server, const std::string& uid, const std::string& command,
                             os::Dictionary params = {});
// The paid lines sample user `uid` puts into the room of a live, signed in, as the app
// sends them: a danmaku "666", one gift of code 1 to the live's anchor `toUid`, a red
// pocket of 100 diamonds.
os::Dictionary sendDanmaku(devserver::DevServer& server, const std::string& uid, const std::string& liveId);
os::Dictionary sendGift(devserver::DevServer& server, const std::string& uid, const std::string& toUid, long long lid);
os::Dictionary sendRedPocket(devserver::DevServer& server, const std::string& uid, const std::string& liveId);

// A plain HTTP exchange: a GET with header lines, or a multipart POST when `form`
// has fields (a field named "file" goes as a file "head.jpg", of type `fileType` when
// given). Status 0 when nothing answered within 120 seconds.
struct HttpGot {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // the reply's, by lower-case name
};
HttpGot httpRequest(const std::string& url, const std::vector<std::string>& headerLines = {},
                    const std::vector<std::pair<std::string, std::string>>& form = {}, const std::string& fileType = "");

// A real picture (a PNG) of exactly `bytes` bytes (at least a small picture's), as
// an upload of a head or a chat picture carries one.
std::string pictureOfSize(std::size_t bytes);

// The world's sign-in vendors, as a person's consent reaches the app.
// The secret of the WeChat applications "wxapp", "wxapp1" and "wxbind", which every
// LiveDevServer registers with its world.
inline constexpr const char* kTestWeChatSecret = "test-wechat-secret";
// The fields of a vendor's answer address ("scheme://host?a=1&b=2").
std::map<std::string, std::string> answerFields(const std::string& address);
// A vendor's consent page sent: a POST to the consent address `url` with the holder's
// `password` as its form body.
HttpGot consentRequest(const std::string& url, const std::string& password);
// WeChat's consent for `openId` (with its holder's password) to the application
// `appId`, and the code it gives exchanged with `secret`: {"openid", "access_token",
// "unionid"...} ("errcode" when refused).
os::Dictionary weChatConsent(devserver::DevServer& server, const std::string& openId,
                             const std::string& appId = "wxapp", const std::string& secret = kTestWeChatSecret);
// The access token of the sample QQ account's consent to the application `appId`.
std::string qqToken(devserver::DevServer& server, const std::string& appId = "1105");
// The access token of the sample Weibo account's consent to the application `appKey`.
std::string weiboToken(devserver::DevServer& server, const std::string& appKey = "2045");

// The rooms of the world on the air now: every room that can be entered and runs.
std::vector<devserver::world::SampleLiveRoom> roomsOnTheAir(const devserver::DevServer& server);

}  // namespace px::test
