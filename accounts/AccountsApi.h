/*
 * Sends a named command to the server as an encrypted POST and hands the outcome back as one
 * Reply. commandURL() builds the address, the std::function form of post() sends it, and the two
 * owner forms wrap the callback and end in that same call. Both a server answer and a transport
 * error reach the one callback, which tells them apart with failed().
 */
#pragma once
// A stop-gap for the typed API call of app/net (api::post): the same names and reply
// shape over PXHttpRequest, so that the accounts screens read their replies one way.
// It goes away when app/net offers the call itself.

#include <functional>
#include <memory>
#include <string>

#include "app/net/APIServer.h"
#include "app/net/PXHttpRequest.h"
#include "app/net/PXJSONUtils.h"
#include "os/core/Error.h"
#include "os/core/Value.h"

namespace api {

// Three outcomes are possible: nothing arrived (failed(), with error set), arrived but refused
// (state false, usually with msg), and arrived and accepted (ok()). So !ok() covers both kinds of
// trouble, while failed() covers only the first.
struct Reply {
  bool arrived = false;
  os::ErrorRef error;
  os::Dictionary dict;
  bool state = false;
  std::string msg;
  os::Value result;

  bool failed() const { return !arrived; }
  bool ok() const { return arrived && state; }

  // Data that does not parse to a dictionary still counts as arrived; dict then stays empty and
  // the fields are read from that.
  static Reply fromData(const os::Bytes& data) {
    Reply r;
    r.arrived = true;
    os::Value value = PXJSONUtils::JsonDataToObject(data);
    if (value.isDictionary()) r.dict = value.dict();
    r.state = r.dict.get("state").toBool();
    os::Value m = r.dict.get("msg");
    r.msg = m.isNil() || m.isNull() || m.isKRNull() ? std::string() : m.isString() ? m.str() : m.description();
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

inline void post(const std::string& command, const os::Value& params,
                 std::function<void(const Reply&)> onReply = {}) {
  auto client = PXHttpRequest::instance();
  if (!onReply) {
    client->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(commandURL(command), params, nullptr, nullptr);
    return;
  }
  // The success and failure blocks both need the callback, but it can be moved only once, so they
  // share one copy.
  auto shared = std::make_shared<std::function<void(const Reply&)>>(std::move(onReply));
  client->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
      commandURL(command), params, [shared](const os::Bytes& data) { (*shared)(Reply::fromData(data)); },
      [shared](const os::ErrorRef& error) { (*shared)(Reply::fromError(error)); });
}

// The owner is held weakly while the request runs, and onReply is skipped if it has gone. F must
// be copyable, because the wrapping lambda is stored in a std::function.
template <class T, class F>
void post(const std::string& command, const os::Value& params, std::weak_ptr<T> owner, F onReply) {
  post(command, params, [owner = std::move(owner), onReply = std::move(onReply)](const Reply& r) mutable {
    if (auto strong = owner.lock()) onReply(strong, r);
  });
}

template <class T, class F>
void post(const std::string& command, const os::Value& params, const std::shared_ptr<T>& owner, F onReply) {
  post(command, params, std::weak_ptr<T>(owner), std::move(onReply));
}

}  // namespace api
