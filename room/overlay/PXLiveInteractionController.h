#pragma once
// PXLiveInteractionController — the room overlay that viewers and anchors share, on
// top of the video. This is its hosting surface: what the watching screen and the
// anchor's screen give it and tell it. The room's conversation, message pump,
// chat, gifts and the rest of the overlay build on it.
//
// The host gives it the room model (the host's very object), itself as the current
// controller, a close block (run by the overlay's close button) and the media
// player, adds its view on top of the video and forwards its appearance. It then
// tells it when the room's information is ready (`liveInfoPrepare`: the first call
// counts, later ones change nothing), when the stream can take the viewer's input
// (`userInteractionPrepared`), and when the room closes (`closeLiveRoomOperation`).
//
// Main thread only.

#include <functional>
#include <memory>

#include "os/ui/Button.h"
#include "os/ui/ViewController.h"

class PXLiveRoomModel;
namespace os::media {
class MediaPlayer;
}

class PXLiveInteractionController : public os::ui::ViewController {
  OS_CLASS(PXLiveInteractionController, os::ui::ViewController)
 public:
  PXLiveInteractionController() = default;

  std::shared_ptr<PXLiveRoomModel> liveRoomModel() const { return liveRoomModel_; }
  void setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model) { liveRoomModel_ = std::move(model); }
  // The screen hosting the overlay (held weakly).
  os::ui::ViewControllerRef currentController() const { return currentController_.lock(); }
  void setCurrentController(const os::ui::ViewControllerRef& controller) { currentController_ = controller; }
  void setCloseBlock(std::function<void()> block) { closeBlock_ = std::move(block); }
  std::shared_ptr<os::media::MediaPlayer> playerController() const { return playerController_.lock(); }
  void setPlayerController(const std::shared_ptr<os::media::MediaPlayer>& player) { playerController_ = player; }

  void loadView() override;

  // The room's information is ready (the first call counts).
  void liveInfoPrepare();
  // The stream is up: the viewer's input may start.
  void userInteractionPrepared();
  // The room closes: timers stop and the room's conversation is left.
  void closeLiveRoomOperation();

  // The close control: runs the close block.
  void closeButtonClick();
  std::shared_ptr<os::ui::Button> closeButton() const { return closeButton_; }

  // What the host has told the overlay (read by tests and by the overlay's parts).
  bool isLiveInfoPrepared() const { return liveInfoPrepared_; }
  int userInteractionPreparedCount() const { return interactionPrepared_; }
  bool isClosed() const { return closed_; }

  // The overlay's concerns each keep their operations and state in a section of
  // their own below, and their code in a file of their own
  // (PXLiveInteractionController<Concern>.cpp).

  // ---- screen, bottom bar and sheets ----

  // ---- room conversation ----

  // ---- message pump, watchers and likes ----

  // ---- room messages by type ----

  // ---- lines and animations ----

  // ---- chat sending and danmaku ----

  // ---- user card and anchor bar ----

  // ---- moderation ----

  // ---- sharing and tips ----

  // ---- gifts ----

  // ---- red pockets ----

  // ---- room elf ----

 private:
  std::shared_ptr<PXLiveRoomModel> liveRoomModel_;
  std::weak_ptr<os::ui::ViewController> currentController_;
  std::function<void()> closeBlock_;
  std::weak_ptr<os::media::MediaPlayer> playerController_;
  std::shared_ptr<os::ui::Button> closeButton_;
  bool liveInfoPrepared_ = false;
  int interactionPrepared_ = 0;
  bool closed_ = false;

  // ---- screen, bottom bar and sheets (state) ----

  // ---- room conversation (state) ----

  // ---- message pump, watchers and likes (state) ----

  // ---- room messages by type (state) ----

  // ---- lines and animations (state) ----

  // ---- chat sending and danmaku (state) ----

  // ---- user card and anchor bar (state) ----

  // ---- moderation (state) ----

  // ---- sharing and tips (state) ----

  // ---- gifts (state) ----

  // ---- red pockets (state) ----

  // ---- room elf (state) ----
};
