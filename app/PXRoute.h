#pragma once
// PXRoute — one typed road into a screen (or an act) of another area.
//
// An area declares in its public surface the roads into it (what the areas above
// it open) and the roads out of it to screens of areas it does not build on. The
// area that owns a screen serves the road into it once at launch (its
// register…Routes()); the shell, the one floor that sees both ends, joins each road
// out to a road in. A road nobody served answers the default value (no screen), so
// the caller opens nothing.
//
// The roads are constant-initialised, so one may be served from a static
// initialiser of another file. Main thread only.

#include <functional>
#include <memory>
#include <utility>

template <class Signature>
class PXRoute;

template <class R, class... Args>
class PXRoute<R(Args...)> final {
 public:
  using Server = std::function<R(Args...)>;

  constexpr PXRoute() = default;
  PXRoute(const PXRoute&) = delete;
  PXRoute& operator=(const PXRoute&) = delete;

  void serve(Server server) { server_ = server ? std::make_unique<Server>(std::move(server)) : nullptr; }
  bool served() const { return server_ != nullptr; }

  R operator()(Args... args) const {
    if (!server_) return R();
    return (*server_)(std::forward<Args>(args)...);
  }

 private:
  std::unique_ptr<Server> server_;
};
