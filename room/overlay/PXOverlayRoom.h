#pragma once
// PXOverlayRoom — the room as the overlay's pieces share it, on the main thread: the
// room model and the host screen the overlay serves, the overlay's frame views once
// the screen piece has built them, the room conversation, and the typed events
// through which one piece tells the others what happened. Pieces hold their own
// state and views; what is here is what more than one of them reads.
//
// A piece listens with `listen(event, this, handler)`: the handler holds the piece
// weakly, so an event sent after a piece went away reaches no one. Events are sent
// and handled on the main thread, in the order the pieces listened.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Value.h"
#include "os/im/Client.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/Button.h"
#include "os/ui/ScrollView.h"
#include "os/ui/View.h"
#include "os/ui/ViewController.h"
#include "room/overlay/PXRoomHandOver.h"

class PXLiveMessage;
class PXLiveRoomModel;
namespace os {
class SerialQueue;
}
namespace os::media {
class MediaPlayer;
}

using PXLiveMessageRef = std::shared_ptr<PXLiveMessage>;

// One kind of event and the handlers that listen to it.
template <class... Args>
class PXRoomEvent final {
 public:
  using Handler = std::function<void(Args...)>;
  void listen(Handler handler) { handlers_.push_back(std::move(handler)); }
  void send(Args... args) const {
    OS_ASSERT_MAIN_THREAD();
    // A handler may make a piece that listens: it hears the next event, not this one
    // (a deque keeps the running handler in place while one is added).
    for (std::size_t i = 0, n = handlers_.size(); i < n; ++i) handlers_[i](args...);
  }

 private:
  std::deque<Handler> handlers_;
};

// Listens for `piece`, held weakly: fn is a member function or a lambda taking the piece first.
template <class P, class F, class... Args>
void listen(PXRoomEvent<Args...>& event, P* piece, F fn) {
  event.listen(os::bindWeak(piece, std::move(fn)));
}

class PXOverlayRoom final {
 public:
  std::shared_ptr<PXLiveRoomModel> model;
  std::weak_ptr<os::ui::ViewController> host;
  std::weak_ptr<os::media::MediaPlayer> player;
  // The overlay serves the anchor's broadcasting screen.
  bool isAnchor = false;
  // The view has appeared (the pump shows nothing before).
  bool appeared = false;
  // The room has closed: timers stop for good.
  bool closed = false;
  // The room conversation, once joined.
  os::im::ConversationRef imConversation;
  // The room channel's queue, where room lines arrive (none without a messaging client).
  std::shared_ptr<os::SerialQueue> roomQueue;
  // Room lines' steps from that queue to the main thread, in arrival order.
  std::shared_ptr<PXRoomHandOver> toMain = std::make_shared<PXRoomHandOver>();
  // Pump ticks since the audience row was last refreshed (every 17th tick; dragging
  // the row starts the count again).
  std::int32_t timerActionCont = 0;

  // The overlay's frame, built by the screen piece when the view loads.
  std::shared_ptr<os::ui::View> root;
  std::shared_ptr<os::ui::ScrollView> transfromView;
  std::shared_ptr<os::ui::View> richView, mainView, bottomView;
  std::shared_ptr<os::ui::Button> closeButton, messageButton, privateMessageButton, shareButton, giftButton;
  bool isViewLoaded() const { return root != nullptr; }
  std::shared_ptr<os::ui::ViewController> currentController() const { return host.lock(); }

  // ---- events ----
  // A line for the chat list (a copy as the room's steps left it).
  PXRoomEvent<const PXLiveMessageRef&> lineArrived;
  // Room lines by what they do to the room (after the line's own colours).
  PXRoomEvent<PXLiveMessage&> entryArrived, likeArrived, moderationArrived;
  PXRoomEvent<const PXLiveMessageRef&> danmakuArrived, pocketAnnounced, pocketEmptied;
  PXRoomEvent<std::int64_t> watcherCountChanged;
  // The pump's 17th tick: the audience row asks for its first page again.
  PXRoomEvent<> watchersDue;
  // One pump tick (after the chat line): the entry line takes its next entry.
  PXRoomEvent<> pumpTicked;
  // Someone's name or picture was tapped: their user card.
  PXRoomEvent<const std::string&> userTapped;
  // Open the send bar with this text (an @-mention).
  PXRoomEvent<const std::string&> mentionRequested;
  // A screen to show in the lower half of the room (a chat from the user card).
  PXRoomEvent<const os::ui::ViewControllerRef&> sheetScreenRequested;
  // The lower half's sheet closed: the room is the one writing again.
  PXRoomEvent<> sheetClosed;
  // A gift stage was put on `page`: modal cards there come back on top.
  PXRoomEvent<os::ui::View&> stagePlaced;
  // The keyboard moved while the send bar was not writing: (end frame, duration).
  PXRoomEvent<const os::Rect&, double> keyboardMovedBesideChat;
  // The keyboard goes down (its animation's duration).
  PXRoomEvent<double> keyboardHiding;
  // The overlay goes off screen: sheets and cards close.
  PXRoomEvent<> overlayHiding;
  // The room closes.
  PXRoomEvent<> closing;
};
