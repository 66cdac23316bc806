/*
 * Checks CoreNetwork from URL building to the delivery of a reply, using a local server that
 * records the requests it receives. A test fills a KRNetRequest, requestWithNetParam sends it and
 * returns the operation queue, and the request's block later receives the reply, the error and the
 * caller's own value. The fixture's issue() turns that callback into a blocking call through a
 * promise. Replies normally arrive on another thread, so tests wait on a future before reading
 * results; a refused request instead calls back before requestWithNetParam returns.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "devserver/Multipart.h"
#include "framework/categories/KRArray.h"
#include "framework/net/CoreNetwork.h"
#include "framework/storage/KRDBModel.h"
#include "os/core/Json.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/DevServerFixture.h"

using devserver::Reply;

namespace {

struct Got {
  os::Value reply;
  os::ErrorRef error;
  os::Value user;
  bool onMain = false;
};

class CoreNetworkTest : public px::test::DevServerTest {
 protected:
  // Issues a request and waits (bounded) for its one callback.
  Got issue(const std::shared_ptr<KRNetRequest>& req, os::net::OperationQueueRef* queueOut = nullptr) {
    auto p = std::make_shared<std::promise<Got>>();
    // The block owns a share of the promise, so a callback later than the wait below still finds
    // it alive. A promise accepts one value, so a second callback would throw.
    req->responeBlock = [p](const os::Value& r, const os::ErrorRef& e, const os::Value& u) {
      p->set_value({r, e, u, os::RunLoop::isMainThread()});
    };
    auto q = CoreNetwork::requestWithNetParam(req);
    if (queueOut) *queueOut = q;
    auto f = p->get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return f.get();
  }
  std::shared_ptr<KRNetRequest> make(const std::string& path) {
    auto r = std::make_shared<KRNetRequest>();
    r->path = server().baseURL() + path;
    return r;
  }
  static std::string text(const os::Value& v) { return std::string(v.data().begin(), v.data().end()); }
};

}  // namespace

TEST(CoreNetworkURL, QueryIsEscapedAndJoinedOnlyOnce) {
  struct Case {
    std::string path;
    os::Dictionary query;
    std::string url;
  } cases[] = {
      {"http://h/p", {}, "http://h/p"},
      {"http://h/p", {{"q", "a b"}}, "http://h/p?q=a%20b"},
      {"http://h/p", {{"a", "1"}, {"b", "x&y=z/+?"}}, "http://h/p?a=1&b=x%26y%3Dz%2F%2B%3F"},
      {"http://h/p?cmd=x", {{"k", "中"}}, "http://h/p?cmd=x&k=%E4%B8%AD"},
      {"", {}, ""},
  };
  for (auto& c : cases) EXPECT_EQ(CoreNetwork::buildURL(c.path, c.query), c.url);
  // A request with no path is not sent and yields a null queue.
  EXPECT_EQ(CoreNetwork::requestWithNetParam(std::make_shared<KRNetRequest>()), nullptr);
  EXPECT_TRUE(CoreNetwork::__forwarding_check());
  EXPECT_FALSE(CoreNetwork::allowInvalidCertificates());  // TLS verified unless switched off
}

TEST_F(CoreNetworkTest, GetDeliversRawBytesOffTheMainThreadWithTheUserValue) {
  server().setPathReply("/g", Reply::text("raw\x01", 200, "application/x"));
  auto req = make("/g");
  req->getParam = os::Dictionary{{"q", "a b"}};
  req->postType = 2;  // no body: still a GET
  req->userParam = "mine";
  req->header = os::Dictionary{{"X-A", "1"}};
  Got g = issue(req);
  ASSERT_FALSE(g.error);
  EXPECT_EQ(text(g.reply), "raw\x01");
  EXPECT_EQ(g.user.str(), "mine");
  EXPECT_FALSE(g.onMain);
  auto raw = server().requests().back();
  EXPECT_EQ(raw.method, "GET");
  EXPECT_EQ(raw.target, "/g?q=a%20b");
  EXPECT_EQ(raw.headers["x-a"], "1");
}

TEST_F(CoreNetworkTest, StatusOutsideTwoHundredIsAnError) {
  server().setPathReply("/missing", Reply::empty(404));
  auto req = make("/missing");
  req->userParam = 7;
  Got g = issue(req);
  ASSERT_TRUE(g.error);
  // On failure the reply is nil, but the caller's value is still passed through and the status can
  // be read from the error's userInfo.
  EXPECT_TRUE(g.reply.isNil());
  EXPECT_EQ(g.user.toInt(), 7);
  EXPECT_EQ(g.error->userInfo.get("statusCode").toInt(), 404);
}

TEST_F(CoreNetworkTest, JsonBodyAndJsonReply) {
  server().setPathReply("/j", Reply::json(os::Dictionary{{"state", true}}));
  auto p = std::make_shared<std::promise<os::Value>>();
  // Type 2 sends the dictionary as JSON, and the reply is parsed before the block sees it, so v is
  // already a dictionary and not raw bytes.
  CoreNetwork::requestForJson_getParam_postParam_postType_block(server().baseURL() + "/j", {}, os::Dictionary{{"a", 1}, {"b", "x"}}, 2,
                                                                [p](const os::Value& v, const os::ErrorRef&, const os::Value&) { p->set_value(v); });
  os::Value v = p->get_future().get();
  EXPECT_TRUE(v.dict().get("state").toBool());
  auto raw = server().requests().back();
  EXPECT_EQ(raw.headers["content-type"], "application/json");
  EXPECT_EQ(os::json::parse(raw.body).value.dict().get("b").str(), "x");

  // Registering the same path again replaces the earlier reply.
  server().setPathReply("/j", Reply::html(200, "<html>"));
  auto p2 = std::make_shared<std::promise<std::pair<os::Value, os::ErrorRef>>>();
  CoreNetwork::requestForJson_getParam_postParam_postType_block(server().baseURL() + "/j", {}, {}, 0,
                                                                [p2](const os::Value& v, const os::ErrorRef& e, const os::Value&) { p2->set_value({v, e}); });
  auto [v2, e2] = p2->get_future().get();
  EXPECT_TRUE(v2.isNil());  // not JSON: nil, and no error
  EXPECT_FALSE(e2);
}

TEST_F(CoreNetworkTest, MultipartBodyCarriesEveryKindOfValue) {
  px::test::TempDir dir;
  std::ofstream(dir.path() + "/pic.png", std::ios::binary) << "PNGDATA";
  auto file = std::make_shared<KRDataModel>();
  file->type = KRDataModelTypeFilePath;
  file->content = dir.path() + "/pic.png";
  auto bytes = std::make_shared<KRDataModel>();
  bytes->type = KRDataModelTypeFileData;
  bytes->content = os::Bytes{1, 2, 3};
  auto custom = std::make_shared<KRDataModel>();
  custom->type = KRDataModelTypeUseBlock;
  // A model of this type writes its own part. The block receives the form as its first argument,
  // so the part is named "fromBlock" and the key "custom" appears nowhere in the body.
  custom->content = os::Value::block([](const std::vector<os::Value>& args) {
    args[0].as<KRMultipartFormData>()->appendPartWithFormData_name({'c'}, "fromBlock");
    return os::Value();
  });
  // An unreadable file is left out without failing the request: eight entries go in and seven
  // parts come out, with "gone" absent.
  auto missing = std::make_shared<KRDataModel>();
  missing->type = KRDataModelTypeFilePath;
  missing->content = dir.path() + "/nope.png";
  server().setPathReply("/up", Reply::text("ok"));
  auto req = make("/up");
  req->postType = 1;
  // Parts follow the order of these entries, and the index checks below depend on it.
  req->postParam = os::Dictionary{{"file", os::Value(file)}, {"bytes", os::Value(bytes)}, {"custom", os::Value(custom)},
                                  {"gone", os::Value(missing)}, {"text", "中文"}, {"arr", os::Array{1}}, {"num", 5},
                                  {"name\"evil", "v"}};
  Got g = issue(req);
  ASSERT_FALSE(g.error);
  auto raw = server().requests().back();
  auto boundary = devserver::multipartBoundary(raw.headers["content-type"]);
  // Stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(boundary);
  auto parts = devserver::parseMultipart(raw.body, *boundary);
  ASSERT_TRUE(parts);
  std::vector<std::string> names;
  for (auto& p : *parts) names.push_back(p.name);
  // The double quote is sent as %22; left as it is, it would end the quoted name in the part's
  // header.
  EXPECT_EQ(names, (std::vector<std::string>{"file", "bytes", "fromBlock", "text", "arr", "num", "name%22evil"}));
  // A part read from a path takes its file name from the last path component and its type from the
  // file itself. One made from bytes has neither, so it uses the dictionary key and
  // application/octet-stream.
  EXPECT_EQ((*parts)[0].fileName, "pic.png");
  EXPECT_EQ((*parts)[0].contentType, "image/png");
  EXPECT_EQ((*parts)[0].data, "PNGDATA");
  EXPECT_EQ((*parts)[1].fileName, "bytes");
  EXPECT_EQ((*parts)[1].contentType, "application/octet-stream");
  EXPECT_EQ((*parts)[3].data, "中文");
  os::Bytes archive = KRArray::toData(os::Array{1});
  EXPECT_EQ((*parts)[4].data, std::string(archive.begin(), archive.end()));  // the keyed archive, not JSON
  EXPECT_EQ((*parts)[5].data, "5");
}

TEST_F(CoreNetworkTest, EmptyMultipartIsStillAPost) {
  server().setPathReply("/e", Reply::text("ok"));
  auto req = make("/e");
  req->postType = 1;
  // Being set is what counts, not having entries. The GET test above leaves postParam unset, and
  // there no body is sent although postType is 2.
  req->postParam = os::Dictionary{};
  EXPECT_FALSE(issue(req).error);
  EXPECT_EQ(server().requests().back().method, "POST");
}

TEST_F(CoreNetworkTest, UnsupportedBodyTypeIsRefusedOnTheCallingThread) {
  auto req = make("/x");
  req->postParam = os::Dictionary{{"a", 1}};
  req->postType = 3;
  std::thread::id where;
  os::ErrorRef err;
  // Capturing locals by reference works because the refusal is reported before requestWithNetParam
  // returns; the thread check below confirms it.
  req->responeBlock = [&](const os::Value&, const os::ErrorRef& e, const os::Value&) {
    where = std::this_thread::get_id();
    err = e;
  };
  bool managerCalled = false;
  // The refusal comes before the manager is offered for adjustment, so this must stay false.
  req->managerBlock = [&](KRRequestManager&) { managerCalled = true; };
  EXPECT_EQ(CoreNetwork::requestWithNetParam(req), nullptr);
  EXPECT_EQ(where, std::this_thread::get_id());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain, "post type not support");
  EXPECT_EQ(err->code, -1);
  EXPECT_FALSE(managerCalled);
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(CoreNetworkTest, ManagerBlockAndOperationQueueCancel) {
  // The three-second delay keeps the operation running long enough to be counted and cancelled.
  server().setPathReply("/slow", Reply::text("late").withDelay(3));
  auto req = make("/slow");
  bool adjusted = false;
  // Runs inside requestWithNetParam, before the request leaves, so header changes made here reach
  // the server.
  req->managerBlock = [&](KRRequestManager& m) {
    adjusted = true;
    m.request.setValue_forHTTPHeaderField("yes", "X-Adjusted");
  };
  auto p = std::make_shared<std::promise<os::ErrorRef>>();
  req->responeBlock = [p](const os::Value&, const os::ErrorRef& e, const os::Value&) { p->set_value(e); };
  auto queue = CoreNetwork::requestWithNetParam(req);
  ASSERT_TRUE(queue);
  EXPECT_TRUE(adjusted);
  // The request refers to its queue weakly; whoever wants to cancel must hold on to the returned
  // one.
  EXPECT_EQ(req->operationQueue.lock(), queue);
  // Cancelling before the server has the request could leave no recorded headers to check.
  ASSERT_TRUE(server().waitForRequests(1));
  EXPECT_EQ(server().requests().back().headers["x-adjusted"], "yes");
  EXPECT_EQ(queue->operationCount(), 1u);
  queue->cancelAllOperations();
  auto f = p->get_future();
  // Cancelling still delivers the callback, with an error.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  ASSERT_TRUE(f.get());
  // The callback may come before the operation has left the queue, so wait before expecting a
  // count of zero.
  EXPECT_TRUE(queue->waitUntilAllOperationsAreFinished(3));
  EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(CoreNetworkTest, CompletionQueueIsHonoured) {
  server().setPathReply("/q", Reply::text("ok"));
  auto serial = os::SerialQueue::create("net-test");
  auto req = make("/q");
  req->completionQueue = serial;
  auto p = std::make_shared<std::promise<bool>>();
  // Asks the queue itself, from inside the callback, whether it is the one running.
  req->responeBlock = [p, serial](const os::Value&, const os::ErrorRef&, const os::Value&) { p->set_value(serial->isCurrent()); };
  CoreNetwork::requestWithNetParam(req);
  EXPECT_TRUE(p->get_future().get());
}
