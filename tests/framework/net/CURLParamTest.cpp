/*
 * Runs CURLParam against a local server and checks both sides of the exchange: what the caller
 * gets back and what the server recorded. Tests register a reply for a path, build a request with
 * param(), run it and then read the last recorded request. Blocks given to the synchronous calls
 * capture locals by reference, so those locals must live until the call returns. The cookie store
 * is shared by the process, hence the clearing before and after its use.
 */
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <cstring>
#include <future>

#include "framework/net/KRNetwork.h"
#include "os/net/HTTPCookieStorage.h"
#include "tests/support/os/DevServerFixture.h"

using devserver::Reply;

class CURLParamTest : public px::test::DevServerTest {
 protected:
  std::shared_ptr<CURLParam> param(const std::string& path) {
    auto p = std::make_shared<CURLParam>();
    p->url = server().baseURL() + path;
    return p;
  }
};

TEST_F(CURLParamTest, DownloadIntoMemoryKeepsEarlierValuesAndDropsTheHandle) {
  server().setPathReply("/d", Reply::text("body!", 500));  // any completed HTTP exchange is a success
  auto p = param("/d");
  auto body = p->request_userAgent(os::Value(), "Agent/1");
  ASSERT_TRUE(body);
  EXPECT_EQ(std::string(body->begin(), body->end()), "body!");
  EXPECT_EQ(p->curl, nullptr);
  EXPECT_EQ(server().requests().back().headers["user-agent"], "Agent/1");
  EXPECT_EQ(p->url.str(), server().baseURL() + "/d");

  auto q = std::make_shared<CURLParam>();
  EXPECT_FALSE(q->request_userAgent("http://127.0.0.1:1/", os::Value()));  // refused: no body
  // Called without a URL, yet the error is a failed connection and not a malformed address: the
  // URL passed to the previous call has stayed in q.
  EXPECT_EQ(q->requestWithFinishedBlock(), CURLE_COULDNT_CONNECT);
  q->url = "not a url at all \x01";
  EXPECT_EQ(q->requestWithFinishedBlock(), CURLE_URL_MALFORMAT);
}

TEST_F(CURLParamTest, MethodsCredentialsRefererAndCookies) {
  server().setPathReply("/m", Reply::text("xyz"));
  os::net::HTTPCookieStorage::shared().deleteAll();
  // Path "/" covers /m and "/elsewhere" does not, so sid alone is appended to the caller's own
  // text: "a=1; " plus "sid=42;".
  os::net::HTTPCookieStorage::shared().setCookie({"sid", "42", "127.0.0.1", "/"});
  os::net::HTTPCookieStorage::shared().setCookie({"other", "1", "127.0.0.1", "/elsewhere"});

  auto p = param("/m");
  p->mode = 3;
  p->password = "secret";  // no user name: no credentials
  p->referer = "http://ref/";
  p->cookies = "a=1; ";
  std::string got;
  p->writeCallbackBlock = [&](const os::Bytes& chunk, const os::Value&) {
    got.append(chunk.begin(), chunk.end());
    return chunk.size();
  };
  std::int32_t code = -1;
  p->requestWithFinishedBlock([&](std::int32_t c, CURLParam&) { code = c; });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, "xyz");
  auto raw = server().requests().back();
  EXPECT_EQ(raw.method, "OPTIONS");
  EXPECT_EQ(raw.headers.count("authorization"), 0u);
  EXPECT_EQ(raw.headers["referer"], "http://ref/");
  EXPECT_EQ(raw.headers["cookie"], "a=1; sid=42;");

  p->mode = 2;  // HEAD: no body
  p->cookies = os::Value();  // no cookies at all, not even from the store
  // The write block is still installed on p, so old bytes must go before the next run is judged.
  got.clear();
  EXPECT_EQ(p->requestWithFinishedBlock(), 0);
  EXPECT_EQ(got, "");
  EXPECT_EQ(server().requests().back().method, "HEAD");
  EXPECT_EQ(server().requests().back().headers.count("cookie"), 0u);

  p->mode = 0;
  p->userName = "u";
  p->password = "pw";
  EXPECT_EQ(p->requestWithFinishedBlock(), 0);
  EXPECT_EQ(server().requests().back().headers.count("authorization"), 0u);  // ANY auth waits for a challenge
  os::net::HTTPCookieStorage::shared().deleteAll();
}

TEST_F(CURLParamTest, UploadThroughTheReadCallbackAndTheOptionHook) {
  server().setPathReply("/u", Reply::text("ok"));
  auto p = param("/u");
  std::string data = "uploaded bytes";
  std::size_t sent = 0;
  // Hands over at most cap bytes per call and advances sent. After the 14 bytes are gone it
  // returns 0, which libcurl takes as the end of the upload.
  p->readCallbackBlock = [&](std::size_t cap, char* buf, const os::Value&) {
    std::size_t n = std::min(cap, data.size() - sent);
    std::memcpy(buf, data.data() + sent, n);
    sent += n;
    return n;
  };
  bool hooked = false;
  p->setCurlParam([&](void* h) {
    hooked = true;
    // curl_easy_setopt is variadic and reads a long for this option, so the size_t must be cast.
    curl_easy_setopt(static_cast<CURL*>(h), CURLOPT_INFILESIZE, static_cast<long>(data.size()));
  });
  EXPECT_EQ(p->requestWithFinishedBlock(), 0);
  EXPECT_TRUE(hooked);
  // No mode was set here: installing a read block is enough to make the request a PUT.
  EXPECT_EQ(server().requests().back().method, "PUT");
  EXPECT_EQ(server().requests().back().body, data);
}

TEST_F(CURLParamTest, AsyncRunsOnTheGlobalQueueAndSharesNothing) {
  server().setPathReply("/a", Reply::text("a"));
  std::vector<std::future<std::int32_t>> results;
  std::vector<std::shared_ptr<CURLParam>> params;
  for (int i = 0; i < 6; ++i) {
    // A promise can only be moved; holding it by shared_ptr keeps the block copyable and the
    // promise alive until the callback.
    auto prom = std::make_shared<std::promise<std::int32_t>>();
    results.push_back(prom->get_future());
    params.push_back(param("/a"));
    params.back()->requestAsyncWithFinishedBlock([prom](std::int32_t c, CURLParam&) { prom->set_value(c); });
  }
  for (auto& f : results) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), 0);
  }
  EXPECT_TRUE(KRNetwork::__forwarding_check());
}
