#pragma once
// PXWatchController — the screen on which a viewer watches a live: the room's stream
// full-screen in the media player, a frosted picture of the anchor while it loads,
// the room overlay on top. A stall while the internet is unreachable raises an
// alert; the viewer may wait (the stream is pulled again every 2.0 s once the
// internet is back) or leave. It ends in one of two ways: the viewer leaves (the
// server is told, whole watch minutes are reported) or the live is over (the
// live-end page takes its place, nothing is reported).
//
// The room entry (PXLiveManager) makes and pushes it with a room model; the
// application delegate knows it as the current watching screen while it exists and
// has it leave the room (PXWatchScreen) on termination and on a memory warning.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/AlertView.h"
#include "os/ui/ImageView.h"
#include "app/session/PXWatchScreen.h"

class PXLiveRoomModel;
class PXLiveInteractionController;
namespace os::media {
class MediaPlayer;
}

class PXWatchController : public PXBaseViewController, public os::ui::AlertViewDelegate, public PXWatchScreen {
  OS_CLASS(PXWatchController, PXBaseViewController)
 public:
  static constexpr double kRepullInterval = 2.0;
  static constexpr const char* kStallTitle = "提示";
  static constexpr const char* kStallMessage = "可能有点小问题，先去看看别的？";

  PXWatchController() = default;
  ~PXWatchController() override;

  std::shared_ptr<PXLiveRoomModel> liveRoomModel;
  std::shared_ptr<os::ui::ImageView> prepareView;
  std::shared_ptr<os::ui::View> playerView;
  std::shared_ptr<os::media::MediaPlayer> playerController;
  std::shared_ptr<os::ui::View> transformView;
  // The re-pull timer while a stall is being waited out.
  std::weak_ptr<os::Timer> timer;
  // When the stream last reported itself prepared to play (clock seconds); none
  // until then.
  std::optional<double> startWatchDate;

  void setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model) { liveRoomModel = std::move(model); }
  // The room overlay, made on first use (given the room model, this screen and the
  // close block).
  std::shared_ptr<PXLiveInteractionController> liveInteractionController();

  void viewDidLoad() override;
  void setUI() override;
  void addNotificationObserver() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The entry confirmed a running live: the overlay gets the room model again and
  // learns that the room's information is ready.
  void enterLiveRoom();
  // The live is over: the overlay closes, the player shuts down and the live-end page
  // is pushed (nothing is sent to the server).
  void liveEnd();
  // Leaves the room and pops the screen.
  void leaveLiveRoom() override;
  void leaveLiveRoomRequest();
  void watchDuration();

  void loadStateDidChange();
  void mediaIsPreparedToPlayDidChange();
  void repullStream();
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;
  // The desktop's Escape key goes to the room overlay (its sheet, else its close).
  bool handleEscape() override;

  // The address the player opens for a room address: unchanged on the system's own
  // web domain, otherwise through the play-address resolver.
  static std::string playAddressFor(const std::string& url);
  // Live mode (a live FLV stream opened without probing): an "rtmp://" address, or
  // an "http://" one with ".flv".
  static bool isLiveAddress(const std::string& url);

  // The stall alert while it is shown.
  std::shared_ptr<os::ui::AlertView> stallAlert() const {
    auto a = stallAlert_.lock();
    return a && a->isVisible() ? a : nullptr;
  }

 private:
  void stopRepullTimer();
  // The overlay's room closed, by a leave or the live's end: the screen is over, it
  // waits for no stream and its stall alert goes.
  void roomClosed();
  std::shared_ptr<PXLiveInteractionController> overlay_;
  std::weak_ptr<os::ui::AlertView> stallAlert_;
  // The screen went through leaving or the end of the live already.
  bool left_ = false;
};
