/*
 * Runs uploads from start to finish against a live development server: a token call, the post to
 * the storage endpoint, then a reply or a failure handed to the caller's callbacks. The fixture
 * points the app's host and upload settings at that server and signs a demo user in, whose uid and
 * login key travel with the upload. The tests then compare the collected Result with what the
 * server recorded, or queue a bad reply for one step and expect a failure. The last test needs no
 * server and checks the token model and the custom parameters directly.
 */
#include <gtest/gtest.h>

#include "app/net/APIServer.h"
#include "app/net/PXUploadFileManager.h"
#include "app/net/QiNiuTokenModel.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "devserver/SampleWorld.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Reachability.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

using devserver::Reply;

namespace {

// What one upload reported. The two outcomes are counted, not flagged, so a callback that runs
// twice shows as 2.
struct Result {
  int completions = 0;
  int failures = 0;
  os::Dictionary reply;
  os::ErrorRef error;
  std::vector<double> progress;
  // Starts true and is and-ed with the thread check in the callbacks, so a single call off the
  // main thread leaves it false for good.
  bool onMain = true;
};

class PXUploadFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXConfig::shared().set("net.apiHost", server_->hostPort());
    PXConfig::shared().set("net.uploadURL", server_->uploadURL());
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    PXUserInfoManager::instance()->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", 10001}}, os::Dictionary{}, os::Dictionary{}, devserver::world::kDemoLoginKey, "1", os::Array{});
  }
  // The settings and the reachability status are reached through statics and outlive the fixture,
  // so they are put back here for the next test, also when a test has left the network
  // unreachable.
  void TearDown() override {
    os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
    PXConfig::shared().unset("net.apiHost");
    PXConfig::shared().unset("net.uploadURL");
  }
  // Starts one upload and returns once its outcome is in. The callbacks hold the Result by shared
  // pointer, so a late one still has somewhere to write. If the wait runs out, the EXPECT records
  // it and the Result comes back with both counts at 0.
  std::shared_ptr<Result> upload(const std::string& type, const os::Bytes& bytes, const os::Value& userInfo = {}) {
    auto r = std::make_shared<Result>();
    // Made and dropped, as the screens do: the queued work keeps it alive.
    std::make_shared<PXUploadFileManager>()->UploadFileType_andData_andUserInfo_progress_completion_failed(
        type, bytes, userInfo,
        [r](double p) {
          r->progress.push_back(p);
          r->onMain = r->onMain && os::RunLoop::isMainThread();
        },
        [r](const os::Dictionary& d) {
          ++r->completions;
          r->reply = d;
          r->onMain = r->onMain && os::RunLoop::isMainThread();
        },
        [r](const os::ErrorRef& e) {
          ++r->failures;
          r->error = e;
          r->onMain = r->onMain && os::RunLoop::isMainThread();
        });
    EXPECT_TRUE(loop_.runUntil([r] { return r->completions + r->failures > 0; }, 15));
    // The wait ends at the first outcome. Draining the queues and idling gives a second one time
    // to arrive, without which the checks for exactly 1 would prove little.
    loop_.drainQueues();
    loop_.runUntilIdle();
    return r;
  }
  px::test::ScopedSandbox box_;
  px::test::MainLoop loop_;
  px::test::LiveDevServer server_;
};

}  // namespace

TEST_F(PXUploadFileManagerTest, HeadPictureRoundTripsThroughTheStorageEndpoint) {
  // A head is a picture: the storage keeps nothing else as one.
  const std::string picture = px::test::pictureOfSize(200000);
  os::Bytes head(picture.begin(), picture.end());
  auto r = upload("30", head);
  EXPECT_EQ(r->completions, 1);
  EXPECT_EQ(r->failures, 0);
  EXPECT_TRUE(r->onMain);
  EXPECT_TRUE(r->reply.get("state").toBool());

  auto token = server_->lastCall("qiniu.getToken");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->params.dict().get("uid").str(), "10001");
  EXPECT_EQ(token->params.dict().get("type").str(), "30");
  ASSERT_EQ(server_->uploads().size(), 1u);
  // Copied into a local, so that the reference taken next stays good to the end of the test.
  auto uploads = server_->uploads();
  const auto& up = uploads[0];
  EXPECT_EQ(up.data.size(), head.size());
  EXPECT_EQ(std::string(up.data.begin(), up.data.end()), std::string(head.begin(), head.end()));
  // The object key is the token's key followed by its file name.
  EXPECT_EQ(up.key, up.xParams.at("x:key") + up.xParams.at("x:fileName"));
  EXPECT_EQ(r->reply.get("url").str(), server_->baseURL() + "/" + up.key);
  EXPECT_EQ(up.xParams.at("x:uid"), "10001");
  EXPECT_EQ(up.xParams.at("x:loginKey"), devserver::world::kDemoLoginKey);
  EXPECT_EQ(up.xParams.at("x:type"), "30");
  EXPECT_EQ(up.xParams.at("x:token"), up.token);
  // The six are uid, loginKey, fileName, type, token and key.
  EXPECT_EQ(up.xParams.size(), 6u);
  EXPECT_EQ(up.xParams.count("x:mid"), 0u);
  for (double p : r->progress) EXPECT_LE(p, 1.0);
}

// Of the user info, mobileId goes out as x:mid and tid as x:toUid, while "other" is dropped: 6 + 2
// = 8 parameters.
TEST_F(PXUploadFileManagerTest, ChatPicturesCarryTheMessageIdAndReceiver) {
  const std::string picture = px::test::pictureOfSize(1024);
  auto r = upload("102", os::Bytes(picture.begin(), picture.end()),
                  os::Dictionary{{"mobileId", "ABCDEF"}, {"tid", "20002"}, {"other", 1}});
  EXPECT_EQ(r->completions, 1);
  ASSERT_EQ(server_->uploads().size(), 1u);
  EXPECT_EQ(server_->uploads()[0].xParams.at("x:mid"), "ABCDEF");
  EXPECT_EQ(server_->uploads()[0].xParams.at("x:toUid"), "20002");
  EXPECT_EQ(server_->uploads()[0].xParams.size(), 8u);
}

// The empty request list shows that the upload stops before it asks for a token. The text for the
// user travels in the error's domain.
TEST_F(PXUploadFileManagerTest, WithoutARouteTheFailureCarriesTheNoNetworkText) {
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::NotReachable);
  auto r = upload("100", os::Bytes{1});
  EXPECT_EQ(r->failures, 1);
  EXPECT_EQ(r->completions, 0);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->domain, "无网络连接,请检查网络");
  EXPECT_TRUE(server_->requests().empty());
}

struct UploadFailure {
  const char* name;
  const char* command;
  Reply reply;
};

class PXUploadFailures : public PXUploadFileManagerTest, public ::testing::WithParamInterface<UploadFailure> {};

// The queued reply answers the case's command, so the upload breaks at the token or at the later
// callback step. Unlike the failure without a network, these carry no error object.
TEST_P(PXUploadFailures, FailWithoutAnErrorObjectAndOnlyOnce) {
  server_->queueReply(GetParam().command, GetParam().reply);
  auto r = upload("100", os::Bytes{1, 2});
  EXPECT_EQ(r->failures, 1);
  EXPECT_EQ(r->completions, 0);
  EXPECT_FALSE(r->error);
  EXPECT_TRUE(r->onMain);
}

// The last argument names the tests after their cases; gtest takes letters, digits and underscores
// there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, PXUploadFailures,
    ::testing::Values(UploadFailure{"tokenRefused", "qiniu.getToken", Reply::json(os::Dictionary{{"state", false}})},
                      UploadFailure{"tokenNotJson", "qiniu.getToken", Reply::html(500, "<html>")},
                      UploadFailure{"tokenEmpty", "qiniu.getToken", Reply::empty(200)},
                      UploadFailure{"forwardRefused", devserver::world::kUploadCallbackCommand, Reply::json(os::Dictionary{{"state", false}})},
                      UploadFailure{"forwardBroken", devserver::world::kUploadCallbackCommand, Reply::truncated("{\"state\":true}", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QiNiuTokenModel, ReadsTheTopLevelKeys) {
  auto m = QiNiuTokenModel::tokenModelWithDict(os::Dictionary{{"uptoken", "t"}, {"fileName", "f.jpg"}, {"key", "k/"}});
  EXPECT_EQ(m->uptoken, "t");
  EXPECT_EQ(m->fileName, "f.jpg");
  EXPECT_EQ(m->key, "k/");
  EXPECT_EQ(m->bucketName, "");
  // A mobileId is given, yet no x:mid comes out for type 30, while type 102 above does send it.
  auto p = PXUploadFileManager::customParameters("30", "1", "lk", "f", "t", "k", os::Dictionary{{"mobileId", "m"}});
  EXPECT_EQ(p.keys(), (std::vector<os::Value>{"x:uid", "x:loginKey", "x:fileName", "x:type", "x:token", "x:key"}));
}
