#pragma once
// The signed-in application on its home screen, against the devserver, for the
// room's screens: a navigation stack to enter rooms from and helpers to read it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/shell/ShellFixture.h"
#include "feeds/PXIndexController.h"
#include "os/gfx/Image.h"
#include "os/media/MediaPlayer.h"
#include "os/system/Pasteboard.h"
#include "os/ui/AlertView.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "models/PXAnchor.h"
#include "room/public/PXLiveManager.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayRoom.h"

namespace px::test {

class RoomTest : public ShellTest {
 protected:
  RoomTest() { os::Pasteboard::generalPasteboard().clear(); }

  // Signed in, the main module shown, the home screen on top of its stack.
  std::shared_ptr<PXAppDelegate> launchSignedIn() {
    storeDemoLogin();
    auto app = launch();
    loop().advance(0.5);
    settle();
    return app;
  }
  std::shared_ptr<PXIndexController> home() const {
    return app_ ? std::dynamic_pointer_cast<PXIndexController>(app_->indexViewController.lock()) : nullptr;
  }
  std::shared_ptr<os::ui::NavigationController> nav() const {
    auto h = home();
    return h ? h->navigationController() : nullptr;
  }
  template <class T>
  std::shared_ptr<T> top() const {
    auto n = nav();
    return n ? std::dynamic_pointer_cast<T>(n->topViewController()) : nullptr;
  }
  // Lets pushes and pops finish their animations.
  void finishTransitions() { loop().advance(0.5); }

  // Waits until the overlay is in its room's conversation. When the video is ready
  // before the entry reply names the conversation, or the broker connection is still
  // opening, the room is joined on the pump's 17th tick: the clock runs as it would.
  // It runs beside the room's real-time media (a viewer's player, her push engine fed
  // by its camera), whose queues on a busy machine may never all be idle at once: the
  // wait goes on until the room is joined, not until they are.
  bool waitUntilInRoom(const PXLiveInteractionController& overlay, double seconds = 30) {
    return waitFor([&] {
      if (!overlay.room().imConversation) loop().advanceBesideRealTimeWork(0.3);
      return overlay.room().imConversation != nullptr;
    }, seconds);
  }

  static std::shared_ptr<PXAnchor> anchor(const std::string& uid, const std::string& name, bool focus = false) {
    auto a = std::make_shared<PXAnchor>();
    a->uid = uid;
    a->name = name;
    a->level = 20;
    a->focus = focus;
    return a;
  }

  // The alert or sheet shown on the window, if any.
  template <class T = os::ui::AlertView>
  std::shared_ptr<T> shownOnWindow() const {
    if (!app_) return nullptr;
    for (const auto& v : app_->window->subviews())
      if (auto a = std::dynamic_pointer_cast<T>(v)) return a;
    return nullptr;
  }
  // Every text the window's message overlays show now.
  std::vector<std::string> toasts() {
    loop().runUntilIdle();
    std::vector<std::string> out;
    if (!app_) return out;
    for (const auto& v : app_->window->subviews())
      if (auto h = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v)) {
        if (!h->isShowing()) continue;
        if (!h->labelText().empty()) out.push_back(h->labelText());
        if (!h->detailsLabelText().empty()) out.push_back(h->detailsLabelText());
      }
    return out;
  }
  bool toasted(const std::string& text) {
    auto t = toasts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }

  // How many pixels of `r` (sampled every other point) differ between two pictures of
  // one screen at scale 1: e.g. a screen and its video alone show where the overlay
  // draws.
  static int differingPixels(const os::gfx::Image& a, const os::gfx::Image& b, const os::Rect& r) {
    int n = 0;
    for (double y = r.minY(); y < r.maxY(); y += 2)
      for (double x = r.minX(); x < r.maxX(); x += 2) {
        auto p = a.pixelAt(static_cast<int>(x), static_cast<int>(y));
        auto q = b.pixelAt(static_cast<int>(x), static_cast<int>(y));
        if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 0.1) ++n;
      }
    return n;
  }

  // The commands of that name the devserver received, in order.
  std::vector<devserver::CallRecord> sent(const std::string& command) { return server().calls(command); }
};

}  // namespace px::test
