#pragma once
// os::services::LocationManager — the stand-in for the platform's location manager
// and reverse geocoder. It answers a configured place: set in code
// (setConfiguredPlace) or by the setting PX_LOCATION_PLACE in the environment, as
// "longitude,latitude,locality" (the locality may be empty). Without a place, or when
// permission is withheld (setPermissionGranted(false)), the manager reports an
// error and no location ("no permission"). Answers arrive on the main run loop.
//
// Header-only until the services folder has a library of its own.

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "os/runloop/RunLoop.h"

namespace os::services {

struct Location {
  double longitude = 0;
  double latitude = 0;
};

struct Placemark {
  std::string locality;  // "" when the place has none
};

struct ConfiguredPlace {
  Location location;
  std::string locality;
};

class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  virtual void locationManager_didUpdateLocations(class LocationManager& manager,
                                                  const std::vector<Location>& locations) {}
  virtual void locationManager_didFailWithError(class LocationManager& manager, const std::string& error) {}
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
 public:
  static void setConfiguredPlace(std::optional<ConfiguredPlace> place) {
    std::lock_guard<std::mutex> lock(mutex());
    state().place = std::move(place);
    state().placeSet = true;
  }
  static std::optional<ConfiguredPlace> configuredPlace() {
    std::lock_guard<std::mutex> lock(mutex());
    if (!state().placeSet) {
      state().placeSet = true;
      if (const char* env = std::getenv("PX_LOCATION_PLACE")) state().place = parse(env);
    }
    return state().place;
  }
  static void setPermissionGranted(bool granted) {
    std::lock_guard<std::mutex> lock(mutex());
    state().granted = granted;
  }
  static bool permissionGranted() {
    std::lock_guard<std::mutex> lock(mutex());
    return state().granted;
  }
  // Back to the defaults: permission granted, place from the environment.
  static void reset() {
    std::lock_guard<std::mutex> lock(mutex());
    state() = State{};
  }

  void setDelegate(const std::weak_ptr<LocationManagerDelegate>& d) { delegate_ = d; }
  void requestWhenInUseAuthorization() {}
  void startUpdatingLocation() {
    updating_ = true;
    std::weak_ptr<LocationManager> weak = shared_from_this();
    RunLoop::main().post([weak] {
      auto self = weak.lock();
      if (!self || !self->updating_) return;
      auto d = self->delegate_.lock();
      if (!d) return;
      auto place = configuredPlace();
      if (!permissionGranted() || !place) d->locationManager_didFailWithError(*self, "no permission");
      else d->locationManager_didUpdateLocations(*self, {place->location});
    });
  }
  void stopUpdatingLocation() { updating_ = false; }
  bool isUpdating() const { return updating_; }

  // Reverse geocoding of a location: the configured place's locality when the
  // location is the configured one, else no placemark.
  static void reverseGeocodeLocation(const Location& location, std::function<void(std::vector<Placemark>)> done) {
    RunLoop::main().post([location, done = std::move(done)] {
      auto place = configuredPlace();
      std::vector<Placemark> marks;
      if (place && place->location.longitude == location.longitude && place->location.latitude == location.latitude)
        marks.push_back(Placemark{place->locality});
      done(marks);
    });
  }

 private:
  struct State {
    std::optional<ConfiguredPlace> place;
    bool placeSet = false;
    bool granted = true;
  };
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static State& state() {
    static State s;
    return s;
  }
  static std::optional<ConfiguredPlace> parse(const std::string& text) {
    std::stringstream in(text);
    std::string lng, lat, locality;
    if (!std::getline(in, lng, ',') || !std::getline(in, lat, ',')) return std::nullopt;
    std::getline(in, locality);
    ConfiguredPlace p;
    try {
      p.location = {std::stod(lng), std::stod(lat)};
    } catch (...) {
      return std::nullopt;
    }
    p.locality = locality;
    return p;
  }

  std::weak_ptr<LocationManagerDelegate> delegate_;
  bool updating_ = false;
};

}  // namespace os::services
