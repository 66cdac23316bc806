/*
 * Starts a devserver inside the test process, with settings eased for tests, and talks to it over
 * HTTP through libcurl. The signed-in helpers build on one another: they gather parameters, add a
 * sample user's login key, and end in one call that encrypts both parts with the server's own
 * cipher and parses the JSON reply. Plain requests and vendor consents share another path that
 * records status, headers and body, and the vendor helpers then pick a code or token out of that
 * body. Each request has a curl handle of its own, so no connection or cookie carries over to the
 * next. The folder and sandbox holders undo their changes when destroyed.
 */
#include "tests/support/os/DevServerFixture.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "devserver/world/Messaging.h"
#include "devserver/world/Vendor.h"
#include "os/core/Json.h"
#include "os/gfx/Image.h"
#include "os/system/Sandbox.h"
#include "os/system/UserDefaults.h"

namespace px::test {

namespace {
// libcurl may deliver one body in several pieces, so each is appended. The returned count must
// equal the bytes offered, since any other number makes libcurl abort the transfer.
size_t appendReply(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// libcurl calls this once for each header line. "Content-Type: image/png\r\n" is kept as
// "content-type" with the value "image/png"; the status line and the closing blank line have no
// colon and are passed over. A repeated name keeps its last value.
size_t keepHeader(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    value.erase(0, value.find_first_not_of(" \t"));
    // For a value of nothing but blanks the search gives npos, and npos + 1 wraps to 0, so the
    // whole value is erased.
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * n;
}

// How long a test's request may take in all: the server's answer on a busy machine,
// where this process and the server's threads wait their turns, and still a bound, so
// that a server that never answers fails the test rather than hangs it.
constexpr long kRequestSeconds = 120;

// Sends the request `c` is set up for: its reply's status, headers and body in `g`,
// status 0 when nothing answered within kRequestSeconds.
void perform(CURL* c, HttpGot& g) {
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendReply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &g.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keepHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &g.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kRequestSeconds);
  curl_easy_perform(c);
  // The status is read whatever the transfer's outcome, so a refused connection reaches the caller
  // as status 0 and not as an error.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &g.status);
}
}  // namespace

os::Dictionary callDevServer(devserver::DevServer& server, const std::string& command, const std::string& paramsJson,
                             const std::string& commonJson, const std::string& from) {
  std::string url = server.baseURL() + "/call.do?cmd=" + command;
  std::string body = server.cipher().encrypt(paramsJson);
  std::string head = "headKey: " + server.cipher().encrypt(commonJson);
  std::string reply;
  CURL* c = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, head.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // The "host!" prefix makes libcurl take the rest as an address or host name, never as the name
  // of a network interface.
  std::string local = "host!" + from;
  if (!from.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, local.c_str());
  // libcurl keeps only the pointer, so `body` must outlive the transfer. No size is given, so the
  // length is taken up to the first zero byte.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendReply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kRequestSeconds);
  curl_easy_perform(c);
  // The handle uses this list without copying it, so it can be freed only once the transfer is
  // over.
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  auto parsed = os::json::parse(reply);
  return parsed.ok() ? parsed.value.dict() : os::Dictionary{};
}

HttpGot httpRequest(const std::string& url, const std::vector<std::string>& headerLines,
                    const std::vector<std::pair<std::string, std::string>>& form, const std::string& fileType) {
  HttpGot g;
  CURL* c = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : headerLines) headers = curl_slist_append(headers, h.c_str());
  curl_mime* mime = nullptr;
  if (!form.empty()) {
    mime = curl_mime_init(c);
    for (const auto& [name, value] : form) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, name.c_str());
      // The explicit size lets binary values with zero bytes, such as pictures, go through whole.
      curl_mime_data(part, value.data(), value.size());
      if (name == "file") curl_mime_filename(part, "head.jpg");
      if (name == "file" && !fileType.empty()) curl_mime_type(part, fileType.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  perform(c, g);
  // Both free functions accept null, so a plain GET without form or headers takes the same way
  // out.
  curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return g;
}

std::string pictureOfSize(std::size_t bytes) {
  auto image = os::gfx::Image::filled(os::gfx::Color::rgb255(200, 120, 40), {8, 8});
  os::Bytes png = image ? image->pngData() : os::Bytes();
  // The rest of the size in a private chunk before the closing one, which decoders
  // pass over: 12 bytes of length, type and check around the padding.
  const std::size_t iend = 12;
  // Also keeps the subtraction below from wrapping around. A size less than 12 bytes above the
  // plain picture's leaves no room for a chunk, so the picture comes back unpadded; if no picture
  // could be made, the result is empty.
  if (png.size() < 8 + iend || bytes < png.size() + 12) return std::string(png.begin(), png.end());
  // If the plain picture took 80 bytes and 1000 were asked for, the padding would be 908 bytes,
  // and 80 + 12 + 908 gives 1000.
  std::string padding(bytes - png.size() - 12, 'p');
  // The case of the letters carries meaning in PNG: the small first letter marks a chunk that
  // decoders may ignore, so a new name must keep it.
  std::string chunk = "paDd" + padding;
  // PNG stores its numbers with the highest byte first: 908 becomes 00 00 03 8C.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The check covers the chunk's type and data but not its length field, which is why the length
  // is added only afterwards.
  std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
  std::string out(png.begin(), png.end() - iend);
  out += be32(static_cast<std::uint32_t>(padding.size())) + chunk + be32(crc);
  out.append(png.end() - iend, png.end());
  return out;
}

namespace {
// Works on its own copy of the options. `known` only switches the fixture sessions on; false
// leaves whatever the caller had set.
devserver::Options withKnownKeys(devserver::Options options, bool known) {
  if (known) options.world.fixtureSessions = true;
  // The server's deadlines for a client (its head, a silence while its request comes,
  // a reply it does not read) are set for phones; the tests' client is this process,
  // which a busy machine may hold back for seconds between connecting and sending,
  // and the server would close on it without an answer. A test of those deadlines
  // sets its own.
  const devserver::HttpLimits standard;
  devserver::HttpLimits& limits = options.http;
  // The four deadlines are raised together or not at all: a test that changes just one keeps the
  // standard values of the other three.
  if (limits.headTimeout == standard.headTimeout && limits.readTimeout == standard.readTimeout &&
      limits.requestTimeout == standard.requestTimeout && limits.writeTimeout == standard.writeTimeout) {
    limits.headTimeout = limits.readTimeout = limits.writeTimeout = std::chrono::seconds(60);
    limits.requestTimeout = std::chrono::seconds(kRequestSeconds);
  }
  // The WeChat applications the tests' consents name (an application of the test's
  // own keeps its secret).
  for (const char* app : {"wxapp", "wxapp1", "wxbind"}) options.world.weChatApps.emplace(app, kTestWeChatSecret);
  return options;
}
}  // namespace

LiveDevServer::LiveDevServer(devserver::Options options, bool knownSessionKeys)
    : server_(std::make_unique<devserver::DevServer>(withKnownKeys(std::move(options), knownSessionKeys))) {
  // This records a failure without ending the test, so the test's body still runs after a failed
  // start.
  if (!server_->start()) ADD_FAILURE() << "the devserver could not start on loopback";
}

LiveDevServer::~LiveDevServer() { server_->stop(); }

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's, so the template has to be a writable string
  // of our own.
  std::string tmpl = (std::filesystem::temp_directory_path() / "pexora-test-XXXXXX").string();
  if (char* p = ::mkdtemp(tmpl.data())) path_ = p;
  else ADD_FAILURE() << "mkdtemp failed";
}

TempDir::~TempDir() {
  std::error_code ec;
  // An empty path means no folder was made. The error code form of remove_all reports trouble
  // through `ec` instead of throwing out of a destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// The earlier root is saved before the body replaces it. The defaults are dropped after the move,
// so that their next use reads from the new root.
ScopedSandbox::ScopedSandbox() : previous_(os::Sandbox::dataRoot()) {
  os::Sandbox::setDataRoot(dir_.path());
  os::UserDefaults::resetStandardUserDefaults();
}

// Members are destroyed after this body, so the root has already moved back when `dir_` deletes
// its folder. Nested holders must end in reverse order to restore the right root.
ScopedSandbox::~ScopedSandbox() {
  os::Sandbox::setDataRoot(previous_);
  os::UserDefaults::resetStandardUserDefaults();
}

void ScopedSandbox::relaunch() { os::UserDefaults::resetStandardUserDefaults(); }

// The identity travels only in the common fields; `params` goes out as given, so a command that
// wants the uid among its parameters needs it put there.
os::Dictionary callSignedIn(devserver::DevServer& server, const std::string& uid, const std::string& command,
                            const os::Dictionary& params) {
  os::Dictionary common{{"uid", uid}, {"loginKey", devserver::world::sampleLoginKeyFor(uid)}};
  return callDevServer(server, command, os::json::write(os::Value(params)).text,
                       os::json::write(os::Value(common)).text);
}

os::Dictionary askSampleUser(devserver::DevServer& server, const std::string& uid, const std::string& command,
                             os::Dictionary params) {
  if (!params.contains("uid")) params.set("uid", uid);
  // Set even when the parameters name another uid: the key always belongs to the user who signs
  // the call.
  params.set("loginKey", devserver::world::sampleLoginKeyFor(uid));
  return callSignedIn(server, uid, command, params);
}

os::Dictionary sendDanmaku(devserver::DevServer& server, const std::string& uid, const std::string& liveId) {
  return callSignedIn(server, uid, "msg.sendDanmaku", {{"uid", uid}, {"liveId", liveId}, {"body", "666"}});
}

os::Dictionary sendGift(devserver::DevServer& server, const std::string& uid, const std::string& toUid, long long lid) {
  return callSignedIn(server, uid, "gift.sendGift",
                      {{"fromUid", uid}, {"toUid", toUid}, {"lid", lid}, {"giftCode", 1}, {"giftNum", 1}, {"flag", 0}});
}

os::Dictionary sendRedPocket(devserver::DevServer& server, const std::string& uid, const std::string& liveId) {
  return callSignedIn(server, uid, "live.packet", {{"type", 2}, {"liveId", liveId}, {"uid", uid}, {"jewel", "100"}});
}

std::map<std::string, std::string> answerFields(const std::string& address) {
  std::map<std::string, std::string> fields;
  // Without a '?' npos + 1 wraps to 0 and the whole text is read as fields, so a bare "a=1&b=2"
  // works too.
  std::string query = address.substr(address.find('?') + 1);
  // For "a=1&b=2" (7 characters) `at` goes 0, 4, 8: the last field ends at the clipped 7, and
  // stepping past it ends the loop.
  for (std::size_t at = 0; at <= query.size();) {
    std::size_t amp = std::min(query.find('&', at), query.size());
    std::string pair = query.substr(at, amp - at);
    // Splits at the first '=', so a value may hold more of them. A field without one gets its own
    // name as value, and nothing is percent-decoded.
    fields[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    at = amp + 1;
  }
  return fields;
}

HttpGot consentRequest(const std::string& url, const std::string& password) {
  HttpGot g;
  std::string body;
  CURL* c = curl_easy_init();
  // Escaping keeps characters such as '&' or '+' in a password from being read as form syntax.
  if (char* encoded = curl_easy_escape(c, password.c_str(), static_cast<int>(password.size()))) {
    body = std::string("password=") + encoded;
    curl_free(encoded);
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  perform(c, g);
  curl_easy_cleanup(c);
  return g;
}

os::Dictionary weChatConsent(devserver::DevServer& server, const std::string& openId, const std::string& appId,
                             const std::string& secret) {
  // The consent's reply body is itself read as the answer address. If it holds no code, the
  // exchange still goes out with an empty one, and its reply is what the caller gets.
  auto fields = answerFields(consentRequest(server.baseURL() + "/connect/oauth2/authorize?appid=" + appId +
                                                "&state=s&openid=" + openId,
                                            devserver::world::sampleAccountPassword(openId))
                                 .body);
  return os::json::parse(httpRequest(server.baseURL() + "/sns/oauth2/access_token?appid=" + appId + "&secret=" +
                                     secret + "&code=" + fields["code"] + "&grant_type=authorization_code")
                             .body)
      .value.dict();
}

// Needs no exchange step, as the token stands in the consent's reply itself. A reply without one
// gives an empty string.
std::string qqToken(devserver::DevServer& server, const std::string& appId) {
  return answerFields(consentRequest(server.baseURL() + "/oauth2.0/authorize?client_id=" + appId + "&scope=all",
                                     devserver::world::kSampleQQPassword)
                          .body)["access_token"];
}

std::string weiboToken(devserver::DevServer& server, const std::string& appKey) {
  return answerFields(consentRequest(server.baseURL() + "/oauth2/authorize?client_id=" + appKey + "&request_id=1",
                                     devserver::world::kSampleWeiboPassword)
                          .body)["access_token"];
}

// The list holds copies taken at the moment of the call, in the order the world gives them, so it
// does not follow rooms that start or end later.
std::vector<devserver::world::SampleLiveRoom> roomsOnTheAir(const devserver::DevServer& server) {
  std::vector<devserver::world::SampleLiveRoom> rooms;
  for (auto& r : devserver::world::enterableLiveRooms(server))
    if (r.room.status) rooms.push_back(r);
  return rooms;
}

}  // namespace px::test
