#pragma once
// os::services::CallCenter — the stand-in for the telephony call centre: phone
// calls as events (incoming, dialing, connected, disconnected), delivered to every
// live call centre's handler on the centre's own queue. There is no telephone here;
// deliver() is how the platform (and a test) reports a call.
//
// Header-only, like the rest of this folder.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "os/runloop/Queue.h"

namespace os::services {

enum class CallState { Dialing, Incoming, Connected, Disconnected };

class CallCenter : public std::enable_shared_from_this<CallCenter> {
 public:
  using Handler = std::function<void(CallState)>;
  static std::shared_ptr<CallCenter> create() {
    std::shared_ptr<CallCenter> c(new CallCenter);
    c->queue_ = SerialQueue::create("callcenter");
    std::lock_guard lock(listMutex());
    auto& list = centres();
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
    list.push_back(c);
    return c;
  }
  void setCallEventHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  const std::shared_ptr<SerialQueue>& queue() const { return queue_; }

  // Reports a call's change to every call centre (asynchronously, each on its queue).
  static void deliver(CallState state) {
    std::vector<std::shared_ptr<CallCenter>> live;
    {
      std::lock_guard lock(listMutex());
      for (auto& w : centres())
        if (auto c = w.lock()) live.push_back(c);
    }
    for (auto& c : live) {
      std::weak_ptr<CallCenter> weak = c;
      c->queue_->async([weak, state] {
        auto centre = weak.lock();
        if (!centre) return;
        Handler h;
        {
          std::lock_guard lock(centre->mutex_);
          h = centre->handler_;
        }
        if (h) h(state);
      });
    }
  }

 private:
  CallCenter() = default;
  static std::mutex& listMutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::weak_ptr<CallCenter>>& centres() {
    static auto* list = new std::vector<std::weak_ptr<CallCenter>>;
    return *list;
  }
  std::shared_ptr<SerialQueue> queue_;
  std::mutex mutex_;
  Handler handler_;
};

}  // namespace os::services
