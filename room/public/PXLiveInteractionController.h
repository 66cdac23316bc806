#pragma once
// PXLiveInteractionController — the room overlay that viewers and anchors share, on
// top of the video. This is what its hosts (the watching screen and the anchor's
// broadcasting screen) make, give and tell; the overlay's work is done by its pieces
// (room/overlay/PXOverlay*.h), which it makes and owns.
//
// The host makes it with `create()` (which makes it the messaging client's room
// receiver), gives it the room model (the host's very object), itself as the current
// controller, a close block (run by the overlay's close button) and the media
// player, adds its view on top of the video and forwards its appearance. It then
// tells it when the room's information is ready (`liveInfoPrepare`: the first call
// counts, later ones change nothing), when the stream can take the viewer's input
// (`userInteractionPrepared`), and when the room closes (`closeLiveRoomOperation`).
//
// Timers run on the main run loop in its common modes, so scrolling does not pause
// them; they hold the pieces weakly, and stop for good when the room closes.
// `currentLiveInteractionController()` is the most recently loaded overlay.
//
// Main thread only, but for the room receiver's entries: room messages arrive on the
// room channel's queue ("LiveMessageQuene"), where they are decoded and given their
// level colour, and reach the pieces on the main thread, in arrival order, as the
// room's typed events.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "messaging/public/PXRoomSheetHost.h"
#include "messaging/public/RoomChannel.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Button.h"

class PXLiveMessage;
class PXLiveRoomModel;
class PXOverlayCards;
class PXOverlayChat;
class PXOverlayElf;
class PXOverlayEntries;
class PXOverlayGifts;
class PXOverlayMessageList;
class PXOverlayModeration;
class PXOverlayRedPockets;
class PXOverlayRoom;
class PXOverlayScreen;
class PXOverlaySharing;
struct PXRoomLine;
namespace os::media {
class MediaPlayer;
}

class PXLiveInteractionController : public PXBaseViewController,
                                    public LiveMessageManagerDelegate,
                                    public PXRoomSheetHost {
  OS_CLASS(PXLiveInteractionController, PXBaseViewController)
 public:
  using LiveMessageRef = std::shared_ptr<PXLiveMessage>;

  PXLiveInteractionController();
  ~PXLiveInteractionController() override;
  // A new overlay, registered as the messaging client's room receiver.
  static std::shared_ptr<PXLiveInteractionController> create();
  // Registers the overlay as the room receiver (create() does it).
  void init();
  // The most recently loaded overlay (held weakly).
  static std::shared_ptr<PXLiveInteractionController> currentLiveInteractionController();

  // ---- what the host gives ----
  std::shared_ptr<PXLiveRoomModel> liveRoomModel() const;
  // Stores the model, shows its banner and starts fetching its like and elf picture
  // packs (off the main thread; the pictures arrive on the main thread).
  void setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model);
  // The screen hosting the overlay (held weakly); the anchor's broadcasting screen
  // makes the overlay the anchor's.
  os::ui::ViewControllerRef currentController() const;
  void setCurrentController(const os::ui::ViewControllerRef& controller);
  void setCloseBlock(std::function<void()> block) { closeBlock_ = std::move(block); }
  void setFlashBlock(std::function<void()> block);
  // Run when the room hears its live's end (message 9) and closes, before the end
  // page shows: the anchor's screen stops her camera and publish there.
  void setLiveEndBlock(std::function<void()> block) { liveEndBlock_ = std::move(block); }
  // Given the flash control, so the host can enable it for the camera in use.
  void setCameraBlock(std::function<void(const std::shared_ptr<os::ui::Button>&)> block);
  // The flash control's first state (the anchor's screen sets it before the view loads).
  bool flashInitialEnabled = true;
  // The overlay serves the anchor's broadcasting screen (set with the host screen,
  // or by the host itself).
  bool isAnchor() const;
  void setAnchor(bool anchor);
  std::shared_ptr<os::media::MediaPlayer> playerController() const;
  void setPlayerController(const std::shared_ptr<os::media::MediaPlayer>& player);

  // ---- what the host tells ----
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Builds the whole screen, piece by piece (run by the base screen's viewDidLoad).
  void setUI() override;

  // The room's information is ready (the first call counts): initializeUIData.
  void liveInfoPrepare();
  // The anchor bar, the watcher count and row; joins the room conversation.
  void initializeUIData();
  // The stream is up: the controls take input, the clear-screen tip shows once,
  // and the viewer's own entry line waits for the pump.
  void userInteractionPrepared();
  // The room closes: timers stop, the room receiver is cleared, the room
  // conversation is quit (once more after 3.0 s when the quit fails); what the
  // overlay presented is dismissed at once.
  void closeLiveRoomOperation();
  // A blacklist change ("NotificationRelationChange60") about the anchor.
  void pullBlack(const os::Notification& notification);

  // The close control: dismisses what is open and runs the close block.
  void closeButtonClick();
  // The desktop's Escape key: the private-message sheet closes as a tap beside it
  // closes it, a red pocket's card or the panel that sends one as its ✕ closes it;
  // with none open, the room is left as its close control leaves it.
  bool handleEscape() override;
  std::shared_ptr<os::ui::Button> closeButton() const;

  // What the host has told the overlay.
  bool isLiveInfoPrepared() const { return prepare; }
  int userInteractionPreparedCount() const { return interactionPrepared_; }
  bool isClosed() const;
  // The first prepare has run.
  bool prepare = false;

  // ---- the room receiver ----
  // One room envelope from the room channel, on its queue: decoded into a new room
  // message of the envelope's kind, then `receivedLiveMessage`.
  void receivedLiveEnvelope(const RoomEnvelope& envelope) override;
  // One room message, on the room channel's queue (every line comes that way: others',
  // the user's own echo, a notice's room copy): the name takes its level colour
  // there; the line's own step and the buffering for the chat list run on the main
  // thread, in that order. Types the room does not use are dropped.
  void receivedLiveMessage(const std::shared_ptr<PXLiveMessage>& message);
  // A warning of the service (envelope type 58): an alert "警告" with the text.
  void receivedWarningMessage(const std::shared_ptr<PXMessage>& message) override;
  static constexpr const char* kWarningTitle = "警告";

  // The conversation sheet's screens present over the overlay.
  os::ui::ViewControllerRef roomScreen() override { return self<PXLiveInteractionController>(); }

  // ---- the pieces ----
  // The room they share, and each piece (made with the overlay; their views with
  // the overlay's view).
  PXOverlayRoom& room() const { return *room_; }
  PXOverlayScreen& screen() const { return *screen_; }
  PXOverlayMessageList& messages() const { return *messages_; }
  PXOverlayEntries& entries() const { return *entries_; }
  PXOverlayGifts& gifts() const { return *gifts_; }
  PXOverlayRedPockets& redPockets() const { return *pockets_; }
  PXOverlayCards& cards() const { return *cards_; }
  PXOverlayModeration& moderation() const { return *moderation_; }
  PXOverlayChat& chat() const { return *chat_; }
  PXOverlaySharing& sharing() const { return *sharing_; }
  PXOverlayElf& elf() const { return *elf_; }

 private:
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<PXOverlayScreen> screen_;
  std::shared_ptr<PXOverlayGifts> gifts_;
  std::shared_ptr<PXOverlayRedPockets> pockets_;
  std::shared_ptr<PXOverlayMessageList> messages_;
  std::shared_ptr<PXOverlayEntries> entries_;
  std::shared_ptr<PXOverlayCards> cards_;
  std::shared_ptr<PXOverlayModeration> moderation_;
  std::shared_ptr<PXOverlayChat> chat_;
  std::shared_ptr<PXOverlaySharing> sharing_;
  std::shared_ptr<PXOverlayElf> elf_;

  std::function<void()> closeBlock_;
  std::function<void()> liveEndBlock_;
  int interactionPrepared_ = 0;
  std::vector<os::ObserverToken> observers_;

  // Posts a line's own step (on the pieces) and the buffering for the chat list to
  // the main thread, in that order.
  void deliverLiveMessage(const std::shared_ptr<PXLiveMessage>& message,
                          void (*ownStep)(PXLiveInteractionController&, PXRoomLine&), bool buffered);
  static void runLineOnMain(PXLiveInteractionController& self, PXRoomLine& line);
  void assertOnRoomQueue() const;
  // The live's end (type 9) for this room: the room closes and the end page shows.
  void liveEndStep(PXLiveMessage& message);
};
