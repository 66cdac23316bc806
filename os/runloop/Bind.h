#pragma once
// Callbacks that know their owner's lifetime and the thread they belong on.
//
//   os::bindWeak(self, &T::method, bound...)     self: shared_ptr, weak_ptr or `this`
//   os::bindWeak(self, [](T& s, args...) {...})  (or a lambda taking the shared_ptr)
//
// make a callable that, each time it is called, locks `self` and calls the method
// (bound arguments first, then the call's own) or the lambda with the locked object.
// Once `self` is gone the call is dropped: nothing runs and nothing is returned. The
// callable holds `self` weakly, so handing it to a button, a timer or a request
// never keeps the owner alive and never calls into a destroyed one.
//
//   os::bindToQueue(queue, fn)   os::bindToMain(fn)
//
// make a callable that, each time it is called, posts `fn` with copies of the
// arguments to the queue (the main run loop) and returns at once. The place the
// binding was made is the posted work's origin (Task.h).
//
// Together, for a reply that arrives on a network thread and belongs to a screen:
//   request->start(os::bindToMain(os::bindWeak(this, &PXScreen::didLoad)));
// The screen is checked on the main thread, when the call runs, not when it is posted.

#include <cassert>
#include <functional>
#include <memory>
#include <source_location>
#include <tuple>
#include <type_traits>
#include <utility>

#include "os/runloop/Queue.h"

namespace os {

namespace detail {

template <class T>
concept SharesItself = requires(T* p) { p->weak_from_this(); };

// A weak handle of type T to an object reached through a raw pointer (a method's
// `this`): it shares the owner's count, whatever base class holds it.
template <class T>
std::weak_ptr<T> weakHandle(T* self) {
  auto owner = self->weak_from_this().lock();
  // Not owned by a shared_ptr (still in its constructor?): the call could never run.
  assert(owner && "bindWeak needs an object owned by a shared_ptr");
  if (!owner) return {};
  return std::shared_ptr<T>(owner, self);
}

template <class T, class F, class... Bound>
class WeakCall {
 public:
  WeakCall(std::weak_ptr<T> weak, F fn, Bound... bound)
      : weak_(std::move(weak)), fn_(std::move(fn)), bound_(std::move(bound)...) {}

  template <class... A>
  void operator()(A&&... args) const {
    std::shared_ptr<T> self = weak_.lock();
    if (!self) return;
    std::apply([&](const Bound&... b) { call(self, b..., std::forward<A>(args)...); }, bound_);
  }

 private:
  template <class... A>
  void call(const std::shared_ptr<T>& self, A&&... args) const {
    if constexpr (std::is_member_function_pointer_v<F>) {
      std::invoke(fn_, self.get(), std::forward<A>(args)...);
    } else if constexpr (std::is_invocable_v<F&, T&, A...>) {
      std::invoke(fn_, *self, std::forward<A>(args)...);
    } else {
      static_assert(std::is_invocable_v<F&, const std::shared_ptr<T>&, A...>,
                    "bindWeak: the lambda takes the object (T& or shared_ptr<T>) and then the call's arguments");
      std::invoke(fn_, self, std::forward<A>(args)...);
    }
  }

  std::weak_ptr<T> weak_;
  mutable F fn_;
  std::tuple<Bound...> bound_;
};

template <class F>
bool isEmptyCallable(const F&) {
  return false;
}
template <class Sig>
bool isEmptyCallable(const std::function<Sig>& f) {
  return !f;
}

template <class F>
class QueuedCall {
 public:
  QueuedCall(QueueRef queue, F fn, std::source_location from)
      : queue_(std::move(queue)), fn_(std::make_shared<F>(std::move(fn))), from_(from) {}

  template <class... A>
  void operator()(A&&... args) const {
    if (!queue_ || isEmptyCallable(*fn_)) return;
    using Args = std::tuple<std::decay_t<A>...>;
    // Shared, so the posted work stays copyable whatever the arguments are.
    auto packed = std::make_shared<Args>(std::forward<A>(args)...);
    queue_->async(
        [fn = fn_, packed] {
          std::apply(
              [&](auto&... a) {
                // Each posted call runs once: its copies of the arguments may move on.
                if constexpr (std::is_invocable_v<F&, std::decay_t<A>&&...>) (*fn)(std::move(a)...);
                else (*fn)(a...);
              },
              *packed);
        },
        from_);
  }

 private:
  QueueRef queue_;
  std::shared_ptr<F> fn_;
  std::source_location from_;
};

}  // namespace detail

template <class T, class F, class... Bound>
auto bindWeak(const std::weak_ptr<T>& self, F fn, Bound... bound) {
  return detail::WeakCall<T, F, Bound...>(self, std::move(fn), std::move(bound)...);
}

template <class T, class F, class... Bound>
auto bindWeak(const std::shared_ptr<T>& self, F fn, Bound... bound) {
  return detail::WeakCall<T, F, Bound...>(std::weak_ptr<T>(self), std::move(fn), std::move(bound)...);
}

template <class T, class F, class... Bound>
  requires detail::SharesItself<T>
auto bindWeak(T* self, F fn, Bound... bound) {
  return detail::WeakCall<T, F, Bound...>(detail::weakHandle(self), std::move(fn), std::move(bound)...);
}

template <class F>
auto bindToQueue(QueueRef queue, F fn, std::source_location from = std::source_location::current()) {
  return detail::QueuedCall<F>(std::move(queue), std::move(fn), from);
}

template <class F>
auto bindToMain(F fn, std::source_location from = std::source_location::current()) {
  return detail::QueuedCall<F>(mainQueue(), std::move(fn), from);
}

}  // namespace os
