/*
 * Starts development servers and talks to them over plain loopback sockets, so the checks see the
 * bytes on the wire and not a client library's reading of them. The small helpers build a request,
 * send it, and split the answer into status and body; the fixture on top of them encrypts the
 * fields the server expects. A test sends a request, then usually asks the server's own log or
 * storage what it made of it. The exchange must be finished before the log is read. Requests ask
 * for the connection to be closed, since the reading helper stops only at end of stream.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "devserver/DevServer.h"
#include "devserver/Multipart.h"
#include "devserver/SampleWorld.h"
#include "os/core/Json.h"
#include "tests/support/os/DevServerFixture.h"

using devserver::Reply;

namespace {

// Sends raw bytes and reads until the server closes the connection.
std::string rawExchange(int port, const std::string& bytes) {
  // A refused connection gives an empty string, the same result as a server that hangs up without
  // answering. Callers read both as status 0. MSG_NOSIGNAL on the send keeps an early hang-up from
  // killing the test process with SIGPIPE.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "";
  }
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Without a body the request turns into a GET with no Content-Length, whatever is passed as body.
// The Connection: close line matters: on a kept-alive connection rawExchange would go on waiting
// for more bytes. Headers leave in the map's key order.
std::string post(const std::string& target, const std::map<std::string, std::string>& headers, const std::string& body,
                 bool withBody = true) {
  std::string req = (withBody ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  for (auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (withBody) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return req + "\r\n" + (withBody ? body : "");
}

// Cuts at the first blank line. If an interim 100 response comes first, what follows that line is
// the head of the final response and not its body, so this suits exchanges with a single response.
std::string bodyOf(const std::string& response) {
  auto p = response.find("\r\n\r\n");
  return p == std::string::npos ? "" : response.substr(p + 4);
}

// The status begins at offset 9, just after "HTTP/1.1 ", and its three digits end at offset 12.
// Anything that short or shorter, such as the empty result of a dropped connection, counts as 0.
int statusOf(const std::string& response) {
  return response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
}

class DevServerCalls : public px::test::DevServerTest {
 protected:
  // Sends a command as an app would: the command name travels in clear in the query, the common
  // fields encrypted in the headKey header and the parameters encrypted in the body. The server's
  // own cipher is used, so key and IV match. The result is the raw response, head included.
  std::string call(const std::string& cmd, const std::string& commonJson, const std::string& paramsJson) {
    auto& c = server().cipher();
    return rawExchange(server().port(), post("/call.do?cmd=" + cmd,
                                             {{"ios", "ios"}, {"Content-type", "application/octet-stream"},
                                              {"headKey", c.encrypt(commonJson)}},
                                             c.encrypt(paramsJson)));
  }
};

}  // namespace

// A round trip alone would also pass with a cipher that is wrong in the same way in both
// directions, so the ciphertext is compared with a fixed text as well. The 49 bytes of plain text
// are padded to 56, seven blocks of 8, which make 76 base64 characters.
TEST(RequestCipher, MatchesAnIndependentImplementation) {
  // Produced with the openssl command-line tool (des-cbc, same key and IV).
  devserver::RequestCipher c("Wtz+Lmpr9Qe=", "5A1E93C7406BD28F");
  const std::string plain = R"({"uid":"10001","loginKey":"demo-login-key-10001"})";
  const std::string expected = "vdmZQC/h/n6r/6haP46epLvrJoxjiKFznxjRLrXT+1BthmSFLyqgEU8MScVsOZXEVH7s2FskS5s=";
  EXPECT_EQ(c.encrypt(plain), expected);
  EXPECT_EQ(c.decrypt(expected), plain);
  // An empty text still gets a full block of 8 padding bytes, and 8 bytes take 12 base64
  // characters.
  EXPECT_EQ(c.encrypt("").size(), 12u);  // one block of padding
  // An empty plain text is a successful result holding "", which must stay distinct from the empty
  // optional that the two failures below return.
  EXPECT_EQ(c.decrypt(c.encrypt("")), "");
  EXPECT_FALSE(c.decrypt("not base64!"));
  // Seven bytes are valid base64 input but not a multiple of the 8-byte block, so this gets past
  // the base64 step and has to fail in the cipher.
  EXPECT_FALSE(c.decrypt(devserver::RequestCipher::base64Encode("1234567")));  // not whole blocks
}

TEST_F(DevServerCalls, DecodesCommonFieldsAndParametersIntoTheLog) {
  std::string res = call("user.loginCheck", R"({"uid":"10001","loginKey":"demo-login-key-10001","osType":1})",
                         R"({"uid":"10001","loginKey":"demo-login-key-10001"})");
  EXPECT_EQ(statusOf(res), 200);
  auto reply = os::json::parse(bodyOf(res));
  ASSERT_TRUE(reply.ok()) << res;
  EXPECT_TRUE(reply.value.dict().get("state").toBool());
  EXPECT_EQ(reply.value.dict().get("number").str(), devserver::world::kDemoPhone);

  // Read straight after the exchange without waiting, so the server has to log a call before it
  // closes the connection. With no argument this is the latest call of whatever command.
  auto rec = server().lastCall();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->command, "user.loginCheck");
  EXPECT_EQ(rec->method, "POST");
  EXPECT_EQ(rec->common.get("uid").str(), "10001");
  // The number in the JSON is still a number after decryption and parsing, while uid stays a
  // string.
  EXPECT_EQ(rec->common.get("osType").toInt(), 1);
  EXPECT_EQ(rec->params.dict().get("loginKey").str(), "demo-login-key-10001");
  EXPECT_EQ(rec->headers.at("ios"), "ios");
  EXPECT_TRUE(rec->decodeError.empty());
}

// A failed login is an ordinary answer whose state is false, with a text for the user in msg. It
// is not a transport error.
TEST_F(DevServerCalls, WrongLoginAnswersFalseWithAMessage) {
  auto reply = os::json::parse(bodyOf(call("user.loginCheck", R"({"uid":"1"})", R"({"uid":"1","loginKey":"x"})")));
  EXPECT_FALSE(reply.value.dict().get("state").toBool());
  EXPECT_FALSE(reply.value.dict().get("msg").str().empty());
}

TEST_F(DevServerCalls, RequestWithoutBodyIsLoggedAsGet) {
  std::string res = rawExchange(server().port(), post("/call.do?cmd=msg.appNum", {{"headKey", server().cipher().encrypt("{}")}}, "", false));
  auto rec = server().lastCall("msg.appNum");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->method, "GET");
  EXPECT_FALSE(rec->hasBody);
  // A missing body leaves the parameters nil, which a test can tell from an empty dictionary that
  // was really sent. The header is still decrypted as usual.
  EXPECT_TRUE(rec->params.isNil());
  EXPECT_EQ(statusOf(res), 200);  // unknown command: the world answers state false
}

// The command name is readable because it is not encrypted, so even a request that fails to decode
// can be found in the log under it. The reason is kept in decodeError, which stays empty for a
// good request.
TEST_F(DevServerCalls, UndecryptableRequestIsRefusedAndLogged) {
  std::string res = rawExchange(server().port(), post("/call.do?cmd=a.b", {{"headKey", "garbage"}}, "also garbage"));
  EXPECT_EQ(statusOf(res), 400);
  auto rec = server().lastCall("a.b");
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->decodeError.empty());
}

// Queued replies are used up in the order they were added, one per call, while the standing reply
// repeats. Four calls therefore see 1, 2, 9, 9, although the standing reply was set last.
TEST_F(DevServerCalls, QueuedRepliesComeFirstThenTheStandingOneThenTheWorld) {
  server().queueReply("x.y", Reply::json(os::Dictionary{{"n", 1}}));
  server().queueReply("x.y", Reply::json(os::Dictionary{{"n", 2}}));
  server().setReply("x.y", Reply::json(os::Dictionary{{"n", 9}}));
  std::vector<long long> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(os::json::parse(bodyOf(call("x.y", "{}", "{}"))).value.dict().get("n").toInt());
  EXPECT_EQ(seen, (std::vector<long long>{1, 2, 9, 9}));
  server().clearScripts();
  EXPECT_FALSE(os::json::parse(bodyOf(call("x.y", "{}", "{}"))).value.dict().get("state").toBool());
  // Scripts and log are cleared separately: after clearScripts all five calls, the four scripted
  // ones and the one the world answered, are still on record until clearLog.
  EXPECT_EQ(server().calls("x.y").size(), 5u);
  server().clearLog();
  EXPECT_TRUE(server().calls().empty());
}

// One scripted reply and what a client should see of it. For a cut-off reply, body is the part
// that arrives and not the text the reply was made from.
struct FaultCase {
  // Becomes the suffix of the generated test name, so it must be unique and made of letters,
  // digits or underscores.
  const char* name;
  Reply reply;
  int status;
  std::string body;
  bool complete;  // the whole announced body arrives
};

class DevServerFaults : public DevServerCalls, public ::testing::WithParamInterface<FaultCase> {};

// Queues one reply and checks it from the client's side. The body comparison covers what arrived,
// the Content-Length comparison what was promised, and a truncated reply is the case where the two
// differ.
TEST_P(DevServerFaults, ShapesTheReplyOnTheWire) {
  const FaultCase& fc = GetParam();
  server().queueReply("f.f", fc.reply);
  std::string res = call("f.f", "{}", "{}");
  // Nothing was sent, so there is no head to read a status or length from. The search for
  // Content-Length below would have nothing to find.
  if (fc.reply.drop) {
    EXPECT_EQ(res, "");
    return;
  }
  EXPECT_EQ(statusOf(res), fc.status);
  EXPECT_EQ(bodyOf(res), fc.body);
  // 16 is the length of "Content-Length: ", so the number is read from right after the space. For
  // the truncated case it must differ from the 10 bytes that arrive out of a 27-byte text.
  std::size_t len = std::strtoul(res.c_str() + res.find("Content-Length: ") + 16, nullptr, 10);
  EXPECT_EQ(len == bodyOf(res).size(), fc.complete);
}

// The dropped case leaves the test early, so of its expectations just the empty response is
// checked. The delayed case shows that waiting changes neither status nor body.
INSTANTIATE_TEST_SUITE_P(
    Replies, DevServerFaults,
    ::testing::Values(FaultCase{"html500", Reply::html(500, "<html>oops</html>"), 500, "<html>oops</html>", true},
                      FaultCase{"empty404", Reply::empty(404), 404, "", true},
                      FaultCase{"empty200", Reply::empty(200), 200, "", true},
                      FaultCase{"malformed", Reply::text("{\"state\":tru"), 200, "{\"state\":tru", true},
                      FaultCase{"truncated", Reply::truncated(R"({"state":true,"msg":"long"})", 10), 200, R"({"state":t)", false},
                      FaultCase{"delayed", Reply::json(os::Dictionary{{"state", true}}).withDelay(0.05), 200, R"({"state":true})", true},
                      FaultCase{"dropped", Reply::dropped(), 0, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The client sends its whole body without waiting for the interim answer. The server must still
// announce 100 Continue, then put the chunks together before decrypting, since the first cut falls
// in the middle of the base64 text.
TEST_F(DevServerCalls, ChunkedBodyAndExpectContinueAreRead) {
  std::string enc = server().cipher().encrypt(R"({"k":"v"})");
  std::string req = "POST /call.do?cmd=c.c HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: 100-continue\r\n"
                    "headKey: " + server().cipher().encrypt("{}") + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  req += "5\r\n" + enc.substr(0, 5) + "\r\n";
  char hex[16];
  // Chunk sizes are hexadecimal. The 9-byte JSON encrypts to 16 bytes, or 24 base64 characters; 5
  // went in the first chunk, so the remaining 19 are announced as 13.
  std::snprintf(hex, sizeof hex, "%zx", enc.size() - 5);
  req += std::string(hex) + "\r\n" + enc.substr(5) + "\r\n0\r\n\r\n";
  std::string res = rawExchange(server().port(), req);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the interim response must come before the final one.
  EXPECT_EQ(res.rfind("HTTP/1.1 100 Continue", 0), 0u);
  auto rec = server().lastCall("c.c");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->params.dict().get("k").str(), "v");
}

// This endpoint has no cmd in its query. The call is logged under the last part of the path
// without ".do", and its header and body are decrypted as for a named command.
TEST_F(DevServerCalls, ReceiptsEndpointDecodesLikeACommand) {
  auto& c = server().cipher();
  std::string res = rawExchange(server().port(), post("/mobileApplepayback.do", {{"headKey", c.encrypt("{}")}},
                                                      c.encrypt(R"({"transactionReceipt":"abc","uid":"1"})")));
  // Answered by the world, which refuses a receipt it cannot check.
  auto reply = os::json::parse(bodyOf(res)).value.dict();
  // Checked first so that a reply with no state at all is not mistaken for a refusal.
  EXPECT_TRUE(reply.contains("state"));
  EXPECT_FALSE(reply.get("state").toBool());
  auto rec = server().lastCall("mobileApplepayback");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->path, "/mobileApplepayback.do");
  EXPECT_EQ(rec->params.dict().get("transactionReceipt").str(), "abc");
}

namespace {
// Builds a multipart body with the plain fields first and the file part last, then the closing
// delimiter with its two extra dashes. Values go in unescaped, so neither names nor data may
// contain the boundary line.
std::string form(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& fields,
                 const std::string& fileData) {
  std::string b;
  for (auto& [k, v] : fields) b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
  b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
       fileData + "\r\n--" + boundary + "--\r\n";
  return b;
}
}  // namespace

// Follows one upload from end to end: token, checksum, storage, the callback to the world and the
// download. The client receives the world's answer to the callback, not one made by the upload
// endpoint.
TEST_F(DevServerCalls, UploadStoresTheFileAndAnswersWithTheForwardedReply) {
  std::string token = server().issueUploadToken();
  // The data holds bytes above 127 and a line break followed by two dashes. A parser that stops at
  // anything resembling a delimiter would cut the file short.
  std::string data("\xff\xd8\xff\xe0jpegbytes\r\n--not-a-boundary", 29);
  // The checksum covers the file's bytes alone, not the form around them, and is sent as a decimal
  // number.
  std::string crc = std::to_string(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string body = form("BOUND", {{"token", token}, {"key", "head/10001/a.jpg"}, {"crc32", crc}, {"x:type", "30"}, {"x:uid", "10001"}}, data);
  std::string res = rawExchange(server().port(), post("/upload", {{"Content-Type", "multipart/form-data; boundary=BOUND"}}, body));
  EXPECT_EQ(statusOf(res), 200) << res;
  auto reply = os::json::parse(bodyOf(res)).value.dict();
  EXPECT_TRUE(reply.get("state").toBool());
  EXPECT_EQ(reply.get("url").str(), server().baseURL() + "/head/10001/a.jpg");
  EXPECT_EQ(server().storedObject("head/10001/a.jpg"), data);
  ASSERT_EQ(server().uploads().size(), 1u);
  EXPECT_EQ(server().uploads()[0].xParams.at("x:uid"), "10001");
  // The callback is logged like a call from a client. The form's x: fields reach it under their
  // full names and as text, so 30 arrives as "30".
  auto fwd = server().lastCall(devserver::world::kUploadCallbackCommand);
  ASSERT_TRUE(fwd);
  EXPECT_EQ(fwd->params.dict().get("x:type").str(), "30");
  // The stored object is served back.
  std::string got = rawExchange(server().port(), "GET /head/10001/a.jpg HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(bodyOf(got), data);
}

TEST_F(DevServerCalls, UploadRefusesUnknownTokensAndBadChecksums) {
  std::string body = form("B", {{"token", "forged"}, {"key", "k"}}, "x");
  EXPECT_EQ(statusOf(rawExchange(server().port(), post("/upload", {{"Content-Type", "multipart/form-data; boundary=B"}}, body))), 401);
  // A fresh, valid token leaves the checksum as the reason for refusal: 1 is not the CRC-32 of
  // "x". Neither attempt may leave an object behind under the key.
  body = form("B", {{"token", server().issueUploadToken()}, {"key", "k"}, {"crc32", "1"}}, "x");
  EXPECT_EQ(statusOf(rawExchange(server().port(), post("/upload", {{"Content-Type", "multipart/form-data; boundary=B"}}, body))), 406);
  EXPECT_FALSE(server().storedObject("k"));
}

// The secret really exists, one level above the served folder, so a 404 means the path was refused
// and not that the file was missing. Requests are written by hand because client libraries may
// fold ".." away before sending.
TEST(DevServerStatic, ServesFilesOnlyFromInsideItsFolder) {
  px::test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/www/img");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the server can be asked for it.
  std::ofstream(dir.path() + "/www/img/a.png") << "PNG";
  std::ofstream(dir.path() + "/secret.txt") << "secret";
  devserver::Options o;
  o.staticDir = dir.path() + "/www";
  px::test::LiveDevServer s(o);
  auto get = [&](const std::string& target) {
    return rawExchange(s->port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  };
  std::string ok = get("/img/a.png");
  EXPECT_EQ(bodyOf(ok), "PNG");
  EXPECT_NE(ok.find("Content-Type: image/png"), std::string::npos);
  // The same escape in three spellings: plain, percent-encoded, and climbing out from a folder
  // that exists. The second fails only if decoding comes before the check, the third only if the
  // whole path is resolved.
  EXPECT_EQ(statusOf(get("/../secret.txt")), 404);
  EXPECT_EQ(statusOf(get("/%2e%2e/secret.txt")), 404);
  EXPECT_EQ(statusOf(get("/img/../../secret.txt")), 404);
  s->addStaticFile("/mem.bin", "bytes");
  EXPECT_EQ(bodyOf(get("/mem.bin")), "bytes");
}

// A path script goes before the static file once, then the file shows again. Scripts and counts go
// by the path without its query, while the request log keeps the target as it was sent.
TEST_F(DevServerCalls, PathScriptsShapeAnyEndpointAndEveryRequestIsLogged) {
  server().addStaticFile("/a.png", "A");
  server().queuePathReply("/a.png", Reply::empty(503));
  std::string get = "GET /a.png?x=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(statusOf(rawExchange(server().port(), get)), 503);
  EXPECT_EQ(bodyOf(rawExchange(server().port(), get)), "A");
  EXPECT_EQ(server().requestCount("/a.png"), 2u);
  EXPECT_EQ(server().requests()[0].target, "/a.png?x=1");
  EXPECT_TRUE(server().waitForRequests(2, 0.1));
  // Plain file requests count as requests but not as command calls, so this wait has to run out.
  EXPECT_FALSE(server().waitForCalls(1, 0.05));
}

// Quotes around a boundary are not part of it, and a space inside is kept. A part's data ends
// before the line break that precedes the delimiter, so "v\r\n" gives "v".
TEST(Multipart, ParsesQuotedNamesAndRefusesBrokenBodies) {
  auto b = devserver::multipartBoundary("multipart/form-data; boundary=\"a b\"");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "a b");
  EXPECT_FALSE(devserver::multipartBoundary("application/json"));
  auto parts = devserver::parseMultipart("--a b\r\nContent-Disposition: form-data; name=\"x:k\"\r\n\r\nv\r\n--a b--\r\n", "a b");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].name, "x:k");
  EXPECT_EQ((*parts)[0].data, "v");
  // Without a closing delimiter the whole body is refused. The part read so far is not returned,
  // as its data may be incomplete.
  EXPECT_FALSE(devserver::parseMultipart("--a b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv", "a b"));
}
