#include "app/net/Api.h"

#include "app/net/APIServer.h"
#include "app/net/PXHttpRequest.h"
#include "app/net/PXJSONUtils.h"
#include "framework/thread/KRRunner.h"

namespace api {

namespace {

std::string plainText(const os::Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}

}  // namespace

Reply Reply::fromData(const os::Bytes& data) {
  Reply r;
  r.arrived = true;
  r.bodyBytes = data.size();
  os::Value value = PXJSONUtils::JsonDataToObject(data);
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
  // Exactly one of the two blocks runs; they share the one promise.
  auto shared = std::make_shared<Promise>(std::move(promise));
  client->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
      url, params,
      [shared](const os::Bytes& data) {
        KRRunBlockOnMainThread([shared, reply = Reply::fromData(data)] { shared->set_value(reply); });
      },
      [shared](const os::ErrorRef& error) {
        // The no-route failure comes on the caller's thread: moved to the main one
        // unless the caller is already there.
        KRRunBlockOnMainThread([shared, reply = Reply::fromError(error)] { shared->set_value(reply); });
      });
}

Reply postSync(const std::string& command, const os::Value& params, int timeoutSeconds) {
  os::ErrorRef error;
  auto data = PXHttpRequest::instance()->sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(
      commandURL(command), "POST", params, timeoutSeconds, &error);
  return data ? Reply::fromData(*data) : Reply::fromError(error);
}

}  // namespace api
