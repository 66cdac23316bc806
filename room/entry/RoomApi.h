/*
 * Builds the command URL, posts the parameters through PXHttpRequest and folds both outcomes, data
 * or error, into one Reply. The two-argument post drops the answer; the others deliver it to a
 * callback as long as its owner is still alive. The whole body gives way to app/net/Api.h when
 * that header exists.
 */
#pragma once
// The typed API call the room's screens send their commands with (api::post). Until
// the app core's own typed call is in the tree, a stand-in of the same shape over
// PXHttpRequest.

#if __has_include("app/net/Api.h")
#include "app/net/Api.h"
#else
#include <memory>
#include <string>
#include <utility>

#include "app/net/APIServer.h"
#include "app/net/PXHttpRequest.h"
#include "app/net/PXJSONUtils.h"
#include "os/core/Error.h"
#include "os/core/Value.h"

namespace api {

struct Reply {
  bool arrived = false;
  os::ErrorRef error;
  os::Dictionary dict;
  bool state = false;
  std::string msg;
  os::Value result;
  bool failed() const { return !arrived; }
  bool ok() const { return arrived && state; }

  // arrived is set even when the body isn't a dictionary, so failed() speaks of the transport
  // alone, while ok() also needs the server's state. A numeric msg is turned into text; other
  // kinds leave it empty.
  static Reply fromData(const os::Bytes& data) {
    Reply r;
    r.arrived = true;
    os::Value value = PXJSONUtils::JsonDataToObject(data);
    if (value.isDictionary()) r.dict = value.dict();
    r.state = r.dict.get("state").toBool();
    os::Value m = r.dict.get("msg");
    r.msg = m.isString() ? m.str() : (m.isNumber() ? m.description() : std::string());
    r.result = r.dict.get("result");
    return r;
  }
  static Reply fromError(os::ErrorRef error) {
    Reply r;
    r.error = std::move(error);
    return r;
  }
};

inline std::string commandURL(const std::string& command) {
  return "http://" + PXAPIHost() + "/call.do?cmd=" + command;
}

inline void post(const std::string& command, const os::Value& params) {
  PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(commandURL(command), params,
                                                                                        nullptr, nullptr);
}

template <class T, class F>
void post(const std::string& command, const os::Value& params, std::weak_ptr<T> owner, F onReply) {
  // Success and failure share this one copy of onReply, including any state it changes. The owner
  // is locked just for the call, so a pending request doesn't keep a closed screen alive.
  auto deliver = std::make_shared<std::function<void(const Reply&)>>([owner, onReply](const Reply& r) mutable {
    if (auto strong = owner.lock()) onReply(strong, r);
  });
  PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
      commandURL(command), params, [deliver](const os::Bytes& data) { (*deliver)(Reply::fromData(data)); },
      [deliver](const os::ErrorRef& error) { (*deliver)(Reply::fromError(error)); });
}

template <class T, class F>
void post(const std::string& command, const os::Value& params, const std::shared_ptr<T>& owner, F onReply) {
  post(command, params, std::weak_ptr<T>(owner), std::move(onReply));
}

}  // namespace api
#endif
