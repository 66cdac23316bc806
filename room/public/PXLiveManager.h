#pragma once
// PXLiveManager — the single way into a live room or a replay, whatever screen starts
// it (the feeds, a home page, the anchor's own lives, a chat invitation, a web page,
// a push). Given a live id, the screen to push onto, the kind of entry (1 live, 2
// replay), whether the live is private, the stream address and the anchor, it takes
// one of two paths:
//
// - free: the watching screen is pushed at once and "live.enterLeave" type 1
//   announces the viewer; its reply completes the room model, or turns the screen
//   into the live-end page;
// - private (replays, and lives with a password or a fee): "live.payInfo" fetches the
//   room first; a password or a fee brings up the password and fee sheet, whose
//   enter button sends "live.enterLeave" with the password and the payment mark; the
//   reply opens the watching screen, the replay player or the live-end page. A
//   balance too low for the fee (result 600) offers the diamond recharge screen; a
//   refused password offers a new attempt.
//
// Each reply is applied to the entry it answers (its live id, kind and screen), so
// an entry started while an earlier reply is on its way never opens the earlier
// room with the newer id. The fields below describe the newest entry.
//
// One per session (BaseUserSession::liveMgr); main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "os/ui/AlertView.h"
#include "os/ui/ViewController.h"

class PXAnchor;
class PXLiveRoomModel;
class PXLiveAlertView;

class PXLiveManager : public os::Object, public os::ui::AlertViewDelegate {
  OS_CLASS(PXLiveManager, os::Object)
 public:
  static constexpr std::int64_t kResultNoBalance = 600;

  // The current session's manager (made on first use); null before the session.
  static std::shared_ptr<PXLiveManager> instance();

  PXLiveManager() = default;

  // ---- the newest entry ----
  std::int64_t lid = 0;
  // The screen whose navigation stack receives the pushed screen (weak: a screen
  // closed meanwhile gets nothing pushed).
  std::weak_ptr<os::ui::ViewController> currentViewController;
  std::int32_t watchType = 0;  // 1 live, 2 replay
  bool secret = false;         // the caller marked the live private (fee or password)

  std::int64_t liveId() const { return lid; }
  std::int32_t type() const { return watchType; }
  os::ui::ViewControllerRef currentController() const { return currentViewController.lock(); }

  // From the live lists: type 2 or secret takes the private path; otherwise the free
  // path with the stream address and the anchor.
  void enterLiveWithId_currentController_type_secret_stream_anchor(std::int64_t liveId,
                                                                  const os::ui::ViewControllerRef& controller,
                                                                  std::int32_t type, bool secret,
                                                                  const std::string& stream,
                                                                  const std::shared_ptr<PXAnchor>& anchor);
  // The free path for the newest entry: the watching screen with the stream address
  // and the anchor is pushed at once, and "live.enterLeave" type 1 completes its room.
  void enterNormalLiveRoomWithURL_anchor(const std::string& stream, const std::shared_ptr<PXAnchor>& anchor);
  // From a launch live id, a push, the web bridge or a chat invitation: always the
  // private path ("live.payInfo" first).
  void enterLiveWithId_currentController_type(std::int64_t liveId, const os::ui::ViewControllerRef& controller,
                                              std::int32_t type);
  // Sends "live.enterLeave" with exactly these parameters (the sheet's entry) and
  // opens what the reply says, for the newest entry.
  void enterLiveRoom(const os::Dictionary& params);
  // Pushes a live-end page for the room onto the newest entry's screen.
  void enterEndLiveController(const std::shared_ptr<PXLiveRoomModel>& model);

  // The recharge alert's "充值" (tag 1) and the password alert's "重新输入" (tag 0).
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  // The sheet while it is shown (tests and the follow reply read it).
  std::shared_ptr<PXLiveAlertView> alertView() const { return sheet_.lock(); }

  // One entry: what a reply is applied to.
  struct Entry {
    std::int64_t lid = 0;
    std::int32_t watchType = 0;
    bool secret = false;
    std::weak_ptr<os::ui::ViewController> controller;
  };

 private:
  Entry newest() const;
  void payInfo(const Entry& entry);
  void enterRoom(const Entry& entry, const os::Dictionary& params);
  void endPage(const Entry& entry, const std::shared_ptr<PXLiveRoomModel>& model);
  void showSheet(const Entry& entry, const std::shared_ptr<PXLiveRoomModel>& model, const os::Dictionary& params);

  std::weak_ptr<PXLiveAlertView> sheet_;
  // The entry a shown alert is about ("重新输入" starts it again).
  Entry alertEntry_;
};
