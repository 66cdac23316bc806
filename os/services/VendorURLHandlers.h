#pragma once
// os::services::VendorURLHandlers — where the WeChat, QQ and Weibo clients take the
// URLs by which their applications come back to this one. Each client installs its
// handler when it is part of the program; a slot without a handler does not accept
// the URL (false). The application delegate only routes: which client a URL goes to
// is decided by its prefix there.
//
// Every slot takes the URL and the object that receives the client's answers (the
// delegate of the client; may be null).
//
// Header-only until the services folder has a library of its own.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace os {
class Object;
}

namespace os::services {

class VendorURLHandlers {
 public:
  using Handler = std::function<bool(const std::string& url, const std::shared_ptr<os::Object>& receiver)>;
  enum class Slot { WeChat = 0, QQSignIn = 1, QQShare = 2, Weibo = 3 };

  // The application registers its id with a client at launch (the client keeps it
  // for its requests); "" until then.
  static void registerApp(Slot slot, const std::string& appId) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().appIds[index(slot)] = appId;
  }
  static std::string registeredAppId(Slot slot) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().appIds[index(slot)];
  }

  static void install(Slot slot, Handler handler) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().handlers[index(slot)] = std::move(handler);
  }
  // Hands the URL to the slot's client; false when it has none or it refuses.
  static bool handle(Slot slot, const std::string& url, const std::shared_ptr<os::Object>& receiver) {
    Handler h;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      state().log.push_back({slot, url});
      h = state().handlers[index(slot)];
    }
    return h ? h(url, receiver) : false;
  }
  struct Call {
    Slot slot;
    std::string url;
  };
  // Every URL handed to a client, in order (for tests and diagnostics).
  static std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().log;
  }
  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    for (auto& h : state().handlers) h = nullptr;
    for (auto& a : state().appIds) a.clear();
    state().log.clear();
  }

 private:
  static std::size_t index(Slot s) { return static_cast<std::size_t>(s); }
  struct State {
    std::mutex mutex;
    Handler handlers[4];
    std::string appIds[4];
    std::vector<Call> log;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace os::services
