#include "app/net/Api.h"

#include "app/net/APIServer.h"
#include "app/net/PXHttpRequest.h"
#include "app/net/PXJSONUtils.h"
#include "framework/thread/KRRunner.h"
#include "os/runloop/Queue.h"

#include <functional>
#include <mutex>

#include <string>
#include <vector>

namespace api {

namespace {

std::string plainText(const os::Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}

// Every reply is read here (off the main thread): each text in it longer than this is
// cut (at a character's start) as the reply is read. No name, title, address or
// message the server means to send comes near it; a longer text would only cost the
// screens that lay it out on the main thread.
constexpr std::size_t kMaxReplyTextBytes = 16 * 1024;

std::string cutText(const std::string& s) {
  std::size_t end = kMaxReplyTextBytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

bool tooLong(const os::Value& v) { return v.isString() && v.str().size() > kMaxReplyTextBytes; }

// Containers are shared, so the texts are replaced where they are. Depth is bounded
// by the JSON reader.
void cutLongTexts(const os::Value& v) {
  if (v.isArray()) {
    os::Array a = v.array();
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (tooLong(a[i])) a.set(i, os::Value(cutText(a[i].str())));
      else cutLongTexts(a[i]);
    }
  } else if (v.isDictionary()) {
    os::Dictionary d = v.dict();
    std::vector<os::Value> longKeys;
    for (const auto& [k, e] : d) {
      if (tooLong(e)) longKeys.push_back(k);
      else cutLongTexts(e);
    }
    for (const auto& k : longKeys) d.set(k, os::Value(cutText(d.get(k).str())));
  }
}

std::mutex gObserverMutex;
std::function<void()> gReadObserver;

// Replies are read here, one at a time in the order their transfers end, and handed
// to the main thread in that order.
const os::QueueRef& replyQueue() {
  static const os::QueueRef queue = os::SerialQueue::create("ApiReplyQueue");
  return queue;
}

void deliverOnMain(std::shared_ptr<Promise> promise, Reply reply) {
  os::dispatchAsync(os::mainQueue(), [promise = std::move(promise), reply = std::move(reply)]() mutable {
    promise->set_value(reply);
    // A large reply is also let go of off the main thread (what the callback kept
    // of it stays).
    os::dispatchAsync(replyQueue(), [done = std::move(reply)] {});
  });
}

}  // namespace

void setReplyReadObserverForTesting(std::function<void()> observer) {
  std::lock_guard lock(gObserverMutex);
  gReadObserver = std::move(observer);
}

Reply Reply::fromData(const os::Bytes& data) {
  {
    std::lock_guard lock(gObserverMutex);
    if (gReadObserver) gReadObserver();
  }
  Reply r;
  r.arrived = true;
  r.bodyBytes = data.size();
  os::Value value = PXJSONUtils::JsonDataToObject(data);
  cutLongTexts(value);
  if (value.isDictionary()) r.dict = value.dict();
  r.state = r.dict.get("state").toBool();
  r.msg = plainText(r.dict.get("msg"));
  r.result = r.dict.get("result");
  return r;
}

Reply Reply::fromError(os::ErrorRef error) {
  Reply r;
  r.error = std::move(error);
  return r;
}

void Promise::set_value(const Reply& reply) {
  // Emptied before the call, so a callback that posts again (or throws) cannot
  // make this promise fire twice.
  std::unique_ptr<Impl> impl = std::move(impl_);
  if (impl) impl->call(reply);
}

std::string commandURL(const std::string& command) { return "http://" + PXAPIHost() + "/call.do?cmd=" + command; }

void post(const std::string& command, const os::Value& params, Promise promise) {
  postURL(commandURL(command), params, std::move(promise));
}

void postURL(const std::string& url, const os::Value& params, Promise promise) {
  auto client = PXHttpRequest::instance();
  if (!promise) {
    client->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(url, params, nullptr, nullptr);
    return;
  }
  // Exactly one of the two blocks runs; they share the one promise. The client's own
  // request, with the reply read on the reply queue before the main thread sees it,
  // so a large one never stops the screens.
  auto shared = std::make_shared<Promise>(std::move(promise));
  client->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
      url, params, [shared](const os::Bytes& data) { deliverOnMain(shared, Reply::fromData(data)); },
      // A failed transfer is reported on the reply queue; without a route the client
      // reports at once on this thread, so on a main-thread call it is during post.
      [shared](const os::ErrorRef& error) {
        KRRunBlockOnMainThread([shared, reply = Reply::fromError(error)] { shared->set_value(reply); });
      },
      replyQueue());
}

Reply postSync(const std::string& command, const os::Value& params, int timeoutSeconds) {
  os::ErrorRef error;
  auto data = PXHttpRequest::instance()->sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(
      commandURL(command), "POST", params, timeoutSeconds, &error);
  return data ? Reply::fromData(*data) : Reply::fromError(error);
}

}  // namespace api
