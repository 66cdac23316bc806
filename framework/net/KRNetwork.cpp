/*
 * Runs a single libcurl transfer from the settings in a CURLParam and returns libcurl's result
 * code. The parameter object is also the context of the transfer: its address goes to libcurl as
 * callback data, and the thunks lead back from there to its read and write blocks. It must
 * therefore stay alive and unmoved until the transfer ends. The synchronous, asynchronous and
 * download calls all end in the same transfer function, which blocks its thread, so one object
 * should not serve two transfers at once.
 */
#include "framework/net/KRNetwork.h"

#include <curl/curl.h>

#include "framework/runtime/KRShareClass.h"
#include "os/net/HTTPCookieStorage.h"
#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"

OS_REGISTER(KRNetwork) {}

// The easy handle, the read and write blocks and the option hook are not registered, so filling
// from a dictionary or archiving does not carry them.
OS_REGISTER(CURLParam) {
  c.property("mode", &CURLParam::mode);
  c.property("port", &CURLParam::port);
  c.property("url", &CURLParam::url, "NSString", os::kStrong);
  c.property("userAgent", &CURLParam::userAgent, "NSString", os::kStrong);
  c.property("userName", &CURLParam::userName, "NSString", os::kStrong);
  c.property("password", &CURLParam::password, "NSString", os::kStrong);
  c.property("proxyHost", &CURLParam::proxyHost, "NSString", os::kStrong);
  c.property("proxyUser", &CURLParam::proxyUser, "NSString", os::kStrong);
  c.property("proxyPassword", &CURLParam::proxyPassword, "NSString", os::kStrong);
  c.property("proxyPort", &CURLParam::proxyPort);
  c.property("proxyType", &CURLParam::proxyType);
  c.property("cookies", &CURLParam::cookies, "NSString", os::kStrong);
  c.property("referer", &CURLParam::referer, "NSString", os::kStrong);
  c.property("notVerifySSL", &CURLParam::notVerifySSL);
  c.property("followLocation", &CURLParam::followLocation);
  c.property("writeCbParam", &CURLParam::writeCbParam, "", os::kStrong);
  c.property("readCbParam", &CURLParam::readCbParam, "", os::kStrong);
}

OS_REGISTER(KRNetworkInfo) {
  c.property("host", &KRNetworkInfo::host, "NSString", os::kStrong);
  c.property("port", &KRNetworkInfo::port);
}

namespace {

// The PROPFIND body whose length is declared as the upload size (91 bytes).
constexpr const char kPropfindBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>";

// With no block the body is dropped by claiming it all was consumed. Otherwise the block's count
// goes back to libcurl, which ends the transfer with a write error if it differs from the size of
// the chunk.
std::size_t writeThunk(char* ptr, std::size_t size, std::size_t n, void* ud) {
  auto* p = static_cast<CURLParam*>(ud);
  if (!p->writeCallbackBlock) return size * n;
  os::Bytes chunk(reinterpret_cast<std::uint8_t*>(ptr), reinterpret_cast<std::uint8_t*>(ptr) + size * n);
  return p->writeCallbackBlock(chunk, p->writeCbParam);
}

// Installed only when a read block exists, hence no test here. The block may write at most size *
// n bytes into the buffer, and returning 0 ends the upload.
std::size_t readThunk(char* buffer, std::size_t size, std::size_t n, void* ud) {
  auto* p = static_cast<CURLParam*>(ud);
  return p->readCallbackBlock(size * n, buffer, p->readCbParam);
}

curlioerr ioctlThunk(CURL*, int cmd, void*) { return cmd == CURLIOCMD_RESTARTREAD ? CURLIOE_OK : CURLIOE_UNKNOWNCMD; }

bool nonEmpty(const os::Value& v) { return v.isString() && !v.str().empty(); }

// The absolute address, or nothing when it does not parse.
std::optional<std::string> absoluteURL(const std::string& text) {
  CURLU* u = curl_url();
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
    char* p = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &p, 0) == CURLUE_OK && p) out = p;
    // The text belongs to libcurl and is released with its own function, which accepts null, so a
    // failed read needs no separate path.
    curl_free(p);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

bool KRNetwork::__forwarding_check() { return KR__forwarding_check(staticClassInfo()); }

// Uses the caller's handle if there is one and otherwise makes one for this call only. Every
// option must be set before the perform call, and the hook comes last.
std::int32_t KRNetwork::curlGetDataWithCURLParam(CURLParam& p) {
  os::net::ensureCurlGlobalInit();
  // Remembers who made the handle: one supplied by the caller is never cleaned up here.
  bool owned = false;
  if (!p.curl) {
    p.curl = curl_easy_init();
    owned = true;
  }
  CURL* e = static_cast<CURL*>(p.curl);
  if (!e) return CURLE_FAILED_INIT;
  curl_slist* headers = nullptr;
  // Lets libcurl choose among the authentication methods the server offers, which can cost an
  // extra round trip.
  curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  // Keeps libcurl from using signals for timeouts, which is needed when transfers run on several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  // libcurl copies string options, so the temporary texts here and below may go away at once. If
  // the address does not parse the option is not set, and a new handle then fails in the perform
  // call.
  if (auto abs = absoluteURL(p.url.str())) curl_easy_setopt(e, CURLOPT_URL, abs->c_str());
  if (nonEmpty(p.userName)) {
    curl_easy_setopt(e, CURLOPT_USERNAME, p.userName.str().c_str());
    if (nonEmpty(p.password)) curl_easy_setopt(e, CURLOPT_PASSWORD, p.password.str().c_str());
  }
  // curl_version writes its text into one buffer of its own on every call: it is
  // read once, and transfers on several threads share the copy.
  static const std::string kCurlAgent = curl_version();
  curl_easy_setopt(e, CURLOPT_USERAGENT, p.userAgent.isNil() ? kCurlAgent.c_str() : p.userAgent.str().c_str());
  if (nonEmpty(p.proxyHost)) {
    curl_easy_setopt(e, CURLOPT_PROXY, p.proxyHost.str().c_str());
    curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(p.proxyType));
    if (p.proxyPort) curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(p.proxyPort));
    if (nonEmpty(p.proxyUser)) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, p.proxyUser.str().c_str());
      if (nonEmpty(p.proxyPassword)) curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, p.proxyPassword.str().c_str());
    }
  }
  std::string cookieText;
  // Stored cookies are looked up only when the caller gives cookie text of its own. They are
  // appended directly to it, so that text needs its own trailing separator: "a=1; " with a stored
  // b=2 gives "a=1; b=2; ".
  if (nonEmpty(p.cookies)) {
    cookieText = p.cookies.str();
    std::string path = os::net::pathOfURL(p.url.str());
    for (auto& c : os::net::HTTPCookieStorage::shared().cookiesForURL(p.url.str()))
      if (c.path == "/" || c.path == path) cookieText += c.name + "=" + c.value + "; ";
    curl_easy_setopt(e, CURLOPT_COOKIE, cookieText.c_str());
  }
  if (p.readCallbackBlock) {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, readThunk);
    curl_easy_setopt(e, CURLOPT_READDATA, &p);
  } else {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 0L);
  }
  // Comes after the upload setting on purpose of order: mode 1 makes libcurl switch uploading off
  // again, even with a read block. An unlisted mode sets no method, leaving the choice to the
  // handle.
  switch (p.mode) {
    case 1: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
    case 2: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
    case 3: curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "OPTIONS"); break;
    case 4:
      // The array's size includes the terminating zero, which is not part of the document, so one
      // is subtracted to give 91.
      curl_easy_setopt(e, CURLOPT_INFILESIZE, static_cast<long>(sizeof kPropfindBody - 1));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      curl_easy_setopt(e, CURLOPT_IOCTLFUNCTION, ioctlThunk);
#pragma GCC diagnostic pop
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PROPFIND");
      headers = curl_slist_append(headers, "Content-Type: application/xml; charset=\"utf-8\"");
      headers = curl_slist_append(headers, "Depth: 1");
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
      break;
    default: break;
  }
  if (!p.referer.isNil()) curl_easy_setopt(e, CURLOPT_REFERER, p.referer.str().c_str());
  if (p.followLocation) {
    curl_easy_setopt(e, CURLOPT_AUTOREFERER, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  }
  if (p.notVerifySSL) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeThunk);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &p);
  // Running last lets the hook override any option set above. The write data pointer must remain
  // this object as long as the write thunk is in place.
  if (p.curlParamHook()) p.curlParamHook()(e);
  CURLcode code = curl_easy_perform(e);
  // The header list must outlive the transfer; a supplied handle must not keep
  // pointing at it afterwards.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  if (owned) {
    curl_easy_cleanup(e);
    // Cleared so that the next call makes a new handle instead of taking the destroyed one for a
    // supplied one.
    p.curl = nullptr;
  }
  return static_cast<std::int32_t>(code);
}

void CURLParam::setCurlParam(OptionHook hook) { hook_ = std::move(hook); }

std::int32_t CURLParam::requestWithFinishedBlock(const FinishedBlock& block) {
  std::int32_t code = KRNetwork::curlGetDataWithCURLParam(*this);
  if (block) block(code, *this);
  return code;
}

// The object must already be owned by a shared pointer. The queued work holds a reference, so the
// caller may drop its own before the transfer ends.
void CURLParam::requestAsyncWithFinishedBlock(FinishedBlock block) {
  auto self = std::static_pointer_cast<CURLParam>(shared_from_this());
  os::dispatchAsync(os::globalQueue(), [self, block = std::move(block)] { self->requestWithFinishedBlock(block); });
}

// Blocks until the transfer ends. A nil address or agent keeps the value already in the object.
std::optional<os::Bytes> CURLParam::request_userAgent(const os::Value& address, const os::Value& agent) {
  auto buffer = std::make_shared<os::Bytes>();
  buffer->reserve(4096);
  // Replaces any write block and stays installed afterwards. It shares ownership of the buffer, so
  // it remains valid once this call has returned.
  writeCallbackBlock = [buffer](const os::Bytes& chunk, const os::Value&) {
    buffer->insert(buffer->end(), chunk.begin(), chunk.end());
    return chunk.size();
  };
  if (!address.isNil()) url = address;
  if (!agent.isNil()) userAgent = agent;
  std::int32_t code = requestWithFinishedBlock();
  // Set before the result is checked, so after a failure the bytes received so far can still be
  // read here although the call returns nothing.
  writeCbParam = os::Value(*buffer);
  if (code != 0) return std::nullopt;
  return *buffer;
}
