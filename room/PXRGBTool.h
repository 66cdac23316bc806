#pragma once
// PXRGBTool — the play-address resolver. It follows the network's reachability
// from its creation on.

#include <atomic>
#include <memory>

#include "os/core/Object.h"
#include "os/system/Reachability.h"

class PXRGBTool : public os::Object {
  OS_CLASS(PXRGBTool, os::Object)
 public:
  // The current session's resolver (created on first use); null before the session.
  static std::shared_ptr<PXRGBTool> instance();

  // Starts observing reachability changes.
  PXRGBTool();
  ~PXRGBTool() override;

  // The last network status seen.
  os::NetworkStatus networkStatus() const { return status_->load(); }

 private:
  // Shared with the observer: a change told on another thread while the tool goes
  // away still writes to live memory.
  std::shared_ptr<std::atomic<os::NetworkStatus>> status_;
  int observerToken_ = 0;
};
