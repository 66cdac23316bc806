#pragma once
// PXOverlayMessageList — the room's chat list and its pump: the room conversation
// joined and quit, lines waiting for the pump and one shown per 0.3 s tick (the
// list capped at 300 lines, starting with the room's welcome line), and likes (a
// picture flies up the right side; "live.likeLive" at most once per 3.0 s). A tap
// on a row's name opens the sender's card; a long press mentions the sender.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/core/Object.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/TableView.h"
#include "room/overlay/PXOverlayRoom.h"

namespace os::im {
class Conversation;
}

class PXChatRedpocketViewDelegate;

class PXOverlayMessageList final : public os::Object,
                                   public os::ui::TableViewDataSource,
                                   public os::ui::TableViewDelegate,
                                   public os::ui::GestureRecognizerDelegate {
 public:
  static constexpr double kPumpInterval = 0.3;
  static constexpr int kWatcherRefreshTicks = 17;
  static constexpr std::size_t kMaxShownLines = 300;
  static constexpr std::size_t kDroppedLines = 100;
  static constexpr double kLikeGate = 3.0;
  // At most this many lines wait: past it the oldest waiting line goes, as the shown
  // list drops its oldest, so a flood cannot grow the room without bound.
  static constexpr std::size_t kMaxWaitingLines = 1000;

  // The rows' red-pocket notices report to `pocketNotices`.
  PXOverlayMessageList(std::shared_ptr<PXOverlayRoom> room, std::weak_ptr<PXChatRedpocketViewDelegate> pocketNotices)
      : room_(std::move(room)), pocketNotices_(std::move(pocketNotices)) {}
  ~PXOverlayMessageList() override;
  static std::shared_ptr<PXOverlayMessageList> create(std::shared_ptr<PXOverlayRoom> room,
                                                      std::weak_ptr<PXChatRedpocketViewDelegate> pocketNotices);

  // The chat list on the main view, and the like tap on it.
  void placeList();
  void placeLikeTap();
  // Starts the 0.3 s pump (on the main run loop's common modes; it holds the list
  // weakly) with the welcome line leading the list.
  void startPump();
  // One pump tick: one buffered line into the list, one entry line to the entry
  // label, the watchers (and a missing conversation) every 17th tick.
  void timerAction();
  // A line joins the waiting ones (main thread).
  void bufferLine(PXLiveMessageRef line);

  // Looks the room conversation up by the model's id and joins it; kept when the
  // join succeeds.
  void connectIMServer();
  // Leaves it (once more after 3.0 s when the quit fails and `retryOnFailure`).
  void quitRoomConversation(bool retryOnFailure);

  // A like: a picture flies up the right side; the server hears the first like of
  // each 3.0 s window.
  void tapAction();
  void zanRequest();
  void zanDelayAction();
  // Another member's like (type 11): four pictures fly, 0.3 s later.
  void likeStep(PXLiveMessage& message);
  // Fetches a picture pack off the main thread; its pictures come back to the main
  // thread for the like tap.
  void loadPicturePack(const std::string& url);
  // The like pictures arrived (a pack's folder and the files below it).
  void setZanPictures(const std::string& folder, std::vector<std::string> names);
  // Flies one like picture (ours or someone else's).
  void flyZanPicture();

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                          const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(os::ui::ScrollView& scrollView) override;
  // The like tap sees only touches landing on the main view or the chat list itself.
  bool gestureRecognizer_shouldReceiveTouch(os::ui::GestureRecognizer& recognizer, os::ui::Touch& touch) override;

  std::shared_ptr<os::ui::TableView> messageView;
  std::shared_ptr<os::ui::TapGestureRecognizer> likeTapRecognizer;
  // Lines shown (starting with the room's welcome line) and lines waiting for the pump.
  std::vector<PXLiveMessageRef> liveMessageArray;
  std::deque<PXLiveMessageRef> bufferMessageArray;
  // Ticks left before the list follows new lines again after a drag.
  std::int64_t scrollCount = 0;
  bool sendZan = true;
  bool canZan = false;
  std::vector<std::string> zanPicArr;
  std::string zanPicFileDress;
  // The 0.3 s pump while it runs.
  std::shared_ptr<os::Timer> messgeLink() const { return messgeLink_.lock(); }

 private:
  std::shared_ptr<os::im::Conversation> roomConversation() const;
  void stopPump();
  // Appends a line as the last row and follows it when the list should.
  void showBufferedLine(const PXLiveMessageRef& line);
  std::shared_ptr<PXOverlayRoom> room_;
  std::weak_ptr<PXChatRedpocketViewDelegate> pocketNotices_;
  std::weak_ptr<os::Timer> messgeLink_;
  // Row heights of the shown lines: a line's height does not change once shown, and
  // measuring its rich text on every layout of the list costs a full list per row.
  // (A line that went away leaves an expired entry, never a wrong height.)
  std::unordered_map<const PXLiveMessage*, std::pair<std::weak_ptr<PXLiveMessage>, double>> rowHeights_;
};
