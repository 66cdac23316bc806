#pragma once
// api — the typed way for features to send an API command. It sits on top of
// PXHttpRequest (same headers, encryption and delivery) and hands back the reply
// already read:
//
//   api::post("live.enterLeave", os::Dictionary{{"uid", uid}, {"lid", lid}}, weakSelf,
//             [](const std::shared_ptr<PXWatchController>& self, const api::Reply& r) {
//               if (r.failed()) return self->toast(r.error->domain);   // no reply came
//               if (!r.state) return self->toast(r.msg);               // refused
//               self->enter(r.dict);
//             });
//
// The callback runs once, on the main thread (without an internet route the client
// fails at once: on a main-thread call that is during post itself). Replies are read
// off the main thread and reach it in the order their transfers end. With an owner
// (a weak_ptr or shared_ptr to it; only a weak reference is kept) the callback is
// dropped, never run, when the owner has gone by then. Without a callback the
// command is sent and its outcome ignored.

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "os/core/Error.h"
#include "os/core/Value.h"

namespace api {

// One command's outcome.
struct Reply {
  // A reply body arrived (whatever its status or form); otherwise see `error`.
  bool arrived = false;
  // Why no reply came, with the text to show in its domain. Always set when an
  // asynchronous call failed; a synchronous call sets it only for a missing
  // internet route (a transfer failure there carries no error, as the client's
  // synchronous call reports it).
  os::ErrorRef error;
  // The reply object; empty when the body was not a JSON object.
  os::Dictionary dict;
  // "state" read as a Boolean (false when no reply arrived).
  bool state = false;
  // "msg" as text: texts as they are, numbers in their plain form, "" when absent.
  std::string msg;
  // "result" as sent (a result code or a payload); nil when absent.
  os::Value result;
  // Size of the reply body in bytes (0 when none arrived).
  size_t bodyBytes = 0;

  bool failed() const { return !arrived; }
  // The text to show for why no reply came ("" when one arrived).
  std::string failureText() const { return error ? error->domain : std::string(); }
  // A reply arrived and its "state" is true.
  bool ok() const { return arrived && state; }
  // The server answered the call: a JSON object with "state" arrived (accepted or
  // refused). A gateway's error page, a cut-off or empty body is no answer.
  bool answered() const { return arrived && dict.contains("state"); }

  // The reply read from a body (a body that is not a JSON object reads as a reply
  // with an empty dictionary and state false).
  static Reply fromData(const os::Bytes& data);
  static Reply fromError(os::ErrorRef error);
};

// A move-only, one-shot receiver of a Reply. An owner-bound promise keeps only a
// weak reference to its owner and drops the call once the owner is gone; a fired
// or moved-from promise is empty and does nothing.
class Promise {
 public:
  Promise() = default;
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, Promise> && std::invocable<F&, const Reply&>)
  Promise(F f) : impl_(std::make_unique<Free<F>>(std::move(f))) {}
  template <class T, class F>
    requires std::invocable<F&, const std::shared_ptr<T>&, const Reply&>
  Promise(std::weak_ptr<T> owner, F f) : impl_(std::make_unique<Owned<T, F>>(std::move(owner), std::move(f))) {}

  Promise(Promise&&) noexcept = default;
  Promise& operator=(Promise&&) noexcept = default;
  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;

  explicit operator bool() const { return impl_ != nullptr; }
  // Delivers the reply (unless the owner is gone) and empties the promise.
  void set_value(const Reply& reply);

 private:
  struct Impl {
    virtual ~Impl() = default;
    virtual void call(const Reply& reply) = 0;
  };
  template <class F>
  struct Free final : Impl {
    explicit Free(F fn) : f(std::move(fn)) {}
    void call(const Reply& reply) override { f(reply); }
    F f;
  };
  template <class T, class F>
  struct Owned final : Impl {
    Owned(std::weak_ptr<T> o, F fn) : owner(std::move(o)), f(std::move(fn)) {}
    void call(const Reply& reply) override {
      if (auto strong = owner.lock()) f(strong, reply);
    }
    std::weak_ptr<T> owner;
    F f;
  };
  std::unique_ptr<Impl> impl_;
};

// "http://<API host>/call.do?cmd=<command>".
std::string commandURL(const std::string& command);

// Sends the command; `promise` receives the outcome on the main thread.
void post(const std::string& command, const os::Value& params, Promise promise = {});
// The same for a full address on the API host (e.g. "/mobileApplepayback.do").
void postURL(const std::string& url, const os::Value& params, Promise promise = {});

template <class T, class F>
void post(const std::string& command, const os::Value& params, std::weak_ptr<T> owner, F onReply) {
  post(command, params, Promise(std::move(owner), std::move(onReply)));
}
template <class T, class F>
void post(const std::string& command, const os::Value& params, const std::shared_ptr<T>& owner, F onReply) {
  post(command, params, Promise(std::weak_ptr<T>(owner), std::move(onReply)));
}

// Test support: runs at the start of every reply's reading, on the reading thread.
void setReplyReadObserverForTesting(std::function<void()> observer);

// Waits on the calling thread (never the main one in practice: it freezes the
// screen) for at most `timeoutSeconds` and returns the outcome.
Reply postSync(const std::string& command, const os::Value& params, int timeoutSeconds = 20);

}  // namespace api
