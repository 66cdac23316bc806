#pragma once
// PXLiveInteractionController — the room overlay that viewers and anchors share, on
// top of the video. This is its hosting surface: what the watching screen and the
// anchor's screen give it and tell it. The room's conversation, message pump,
// chat, gifts and the rest of the overlay build on it.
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
// them; they hold the overlay weakly, and stop for good when the room closes.
// `currentLiveInteractionController()` is the most recently loaded overlay.
//
// Main thread only; room messages arrive on the room channel's queue
// ("LiveMessageQuene") and are handed to the main thread before they touch the
// overlay's lists.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "gifts/public/PXChatRedpocketView.h"
#include "gifts/public/PXDispatchRedPocketView.h"
#include "gifts/public/PXLuckPocketViews.h"
#include "gifts/public/PXOpenPocketView.h"
#include "gifts/public/PXRedPocketModels.h"
#include "messaging/public/PXChatControllerDelegate.h"
#include "messaging/public/RoomChannel.h"
#include "os/im/Client.h"
#include "os/runloop/RunLoop.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/CollectionView.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ScrollView.h"
#include "os/ui/TableView.h"

class PXAdminAnimate;
class PXAnchorInfoView;
class PXCarAnimate;
class PXDanmakuAnimate;
class PXDanmakuAnimateDelegate;
class PXEnterAnimate;
class PXEnterMessageLabel;
class PXExpensiveGiftAnimate;
class PXExpensiveGiftAnimateDelegate;
class PXGiftAnimate;
class PXGiftMessage;
class PXNormalGifAnimate;
class PXlanbojiniCarAnimate;
class PXLiveMessage;
class PXLiveRoomModel;
class PXGiftModel;
class PXGiftSheetView;
class PXGiftSheetViewDelegate;
class PXLiveSendMessageBar;
class PXMessage;
namespace os::media {
class MediaPlayer;
}

class PXLiveInteractionController : public PXBaseViewController,
                                    public LiveMessageManagerDelegate,
                                    public os::ui::TableViewDataSource,
                                    public os::ui::TableViewDelegate,
                                    public os::ui::CollectionViewDataSource,
                                    public os::ui::CollectionViewDelegate,
                                    public PXChatControllerDelegate {
  OS_CLASS(PXLiveInteractionController, PXBaseViewController)
 public:
  using LiveMessageRef = std::shared_ptr<PXLiveMessage>;
  // Where the anchor bar rests (it rises with the keyboard and comes back here).
  static constexpr double kAnchorBarY = 26;

  PXLiveInteractionController() = default;
  ~PXLiveInteractionController() override;
  // A chat opened from the user card has the overlay as its delegate; it asks nothing.
  void enterOtherHomePage_uid(PXChatController&, const std::string&) override {}
  // A new overlay, registered as the messaging client's room receiver.
  static std::shared_ptr<PXLiveInteractionController> create();
  // Registers the overlay as the room receiver (create() does it).
  void init();
  // The most recently loaded overlay (held weakly).
  static std::shared_ptr<PXLiveInteractionController> currentLiveInteractionController();

  std::shared_ptr<PXLiveRoomModel> liveRoomModel() const { return liveRoomModel_; }
  // Stores the model, shows its banner and starts fetching its like and elf picture
  // packs (off the main thread; the pictures arrive on the main thread).
  void setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model);
  // The screen hosting the overlay (held weakly); the anchor's broadcasting screen
  // makes the overlay the anchor's.
  os::ui::ViewControllerRef currentController() const { return currentController_.lock(); }
  void setCurrentController(const os::ui::ViewControllerRef& controller);
  void setCloseBlock(std::function<void()> block) { closeBlock_ = std::move(block); }
  void setFlashBlock(std::function<void()> block) { flashBlock_ = std::move(block); }
  // Given the flash control, so the host can enable it for the camera in use.
  void setCameraBlock(std::function<void(const std::shared_ptr<os::ui::Button>&)> block) {
    cameraBlock_ = std::move(block);
  }
  bool flashInitialEnabled = true;
  // The overlay serves the anchor's broadcasting screen (set with the host screen,
  // or by the host itself).
  bool isAnchor = false;
  std::shared_ptr<os::media::MediaPlayer> playerController() const { return playerController_.lock(); }
  void setPlayerController(const std::shared_ptr<os::media::MediaPlayer>& player) { playerController_ = player; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The room's information is ready (the first call counts): initializeUIData.
  void liveInfoPrepare();
  // The anchor bar, the watcher count and strip; joins the room conversation.
  void initializeUIData();
  // The stream is up: the controls take input, the clear-screen tip shows once,
  // and the viewer's own entry line waits for the pump.
  void userInteractionPrepared();
  // The room closes: timers stop, the room receiver is cleared, the room
  // conversation is quit (once more after 3.0 s when the quit fails).
  void closeLiveRoomOperation();
  // A blacklist change ("NotificationRelationChange60") about the anchor.
  void pullBlack(const os::Notification& notification);

  // The close control: dismisses what is open and runs the close block.
  void closeButtonClick();
  std::shared_ptr<os::ui::Button> closeButton() const { return closeButton_; }

  // What the host has told the overlay (read by tests and by the overlay's parts).
  bool isLiveInfoPrepared() const { return prepare; }
  int userInteractionPreparedCount() const { return interactionPrepared_; }
  bool isClosed() const { return closed_; }
  // The first prepare has run; the view has appeared.
  bool prepare = false;
  bool appeared = false;

  // The overlay's concerns each keep their operations and state in a section of
  // their own below, and their code in a file of their own
  // (PXLiveInteractionController<Concern>.cpp).

  // ---- screen, bottom bar and sheets ----
  static constexpr double kBottomBarHeight = 54;
  static constexpr const char* kRoomIdFormat = "Kelva直播ID: %@";

  // Builds the whole screen (run by the base screen's viewDidLoad).
  void setUI() override;
  // The watcher strip starts 18 right of the anchor bar and runs to the right edge
  // (0.2 s animation).
  void resetWatcherViewOrigin();
  void updateWatcherCount(std::int64_t count);
  // Tap recognisers see only touches landing on mainView or the chat list itself.
  bool gestureRecognizer_shouldReceiveTouch(os::ui::GestureRecognizer& recognizer, os::ui::Touch& touch) override;
  // Unread badge: reloads the count, then lays the badge out.
  void layoutMessageCountButtonFrame();
  void updateMessageUnreadCount();
  // Bottom bar.
  void moreButtonClick();
  void flashButtonClick();
  void cameraButtonClick();
  // The private-message sheet: made on first use, shown by the private-message
  // button and the badge, hidden by a tap beside it.
  std::shared_ptr<os::ui::NavigationController> messageNavController();
  // Tells the sheet (and the screen at its top) that it appears or disappears with the room.
  void forwardSheetAppearance(bool appearing);
  void privateMessageButtonClick();
  void converViewClick();
  // The banner (made on first use) and its tap.
  std::shared_ptr<os::ui::ImageView> bannerView();
  void jumpH5();
  // A long press on the danmaku lanes or the entry line mentions the sender.
  void labelLongClicked(os::ui::GestureRecognizer& recognizer);
  // Swiping between the empty page and the overlay page, dragging the lists.
  void scrollViewWillBeginDragging(os::ui::ScrollView& scrollView) override;
  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(os::ui::ScrollView& scrollView) override;

  std::shared_ptr<os::ui::ScrollView> transfromView;
  std::shared_ptr<os::ui::View> richView, mainView, bottomView;
  std::shared_ptr<os::ui::Button> messageButton, privateMessageButton, messageCountButton, shareButton, giftButton,
      moreButton, flashButton, cameraButton;
  std::shared_ptr<os::ui::ImageView> moreBGImg, topShade;
  std::shared_ptr<os::ui::Label> roomIdLabel;
  std::shared_ptr<os::ui::View> converView;
  std::shared_ptr<os::ui::TapGestureRecognizer> likeTapRecognizer;
  std::shared_ptr<os::ui::LongPressGestureRecognizer> mentionRecognizer;
  // The camera panel opens on the next tap of the more button.
  bool isUpsidedown = false;
  std::uint64_t unreadCount = 0;

  // ---- room conversation ----
  // Looks the room conversation up by the model's id and joins it; kept when the
  // join succeeds.
  void connectIMServer();
  os::im::ConversationRef imConversation;

  // ---- message pump, watchers and likes ----
  static constexpr double kPumpInterval = 0.3;
  static constexpr int kWatcherRefreshTicks = 17;
  static constexpr std::size_t kMaxShownLines = 300;
  static constexpr std::size_t kDroppedLines = 100;
  static constexpr double kLikeGate = 3.0;

  // One pump tick: one buffered line into the list, one entry line to the entry
  // label, the watchers (and a missing conversation) every 17th tick.
  void timerAction();
  // Asks for one page of watchers (page 1 starts the strip afresh with the top
  // givers first).
  void getWatcherViewWithPageNumber(std::int32_t page);
  // A like: a picture flies up the right side; the server hears the first like of
  // each 3.0 s window.
  void tapAction();
  void zanRequest();
  void zanDelayAction();
  // The like pictures arrived (a pack's folder and the files below it).
  void setZanPictures(const std::string& folder, std::vector<std::string> names);
  // Flies one like picture (ours or someone else's).
  void flyZanPicture();

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                          const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void collectionView_didSelectItemAtIndexPath(os::ui::CollectionView& cv, const os::ui::IndexPath& ip) override;
  std::size_t collectionView_numberOfItemsInSection(os::ui::CollectionView& cv, std::size_t section) override;
  os::ui::CollectionViewCellRef collectionView_cellForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                      const os::ui::IndexPath& ip) override;
  std::optional<os::Size> collectionView_layout_sizeForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                       os::ui::CollectionViewLayout& layout,
                                                                       const os::ui::IndexPath& ip) override;
  std::optional<os::EdgeInsets> collectionView_layout_insetForSectionAtIndex(os::ui::CollectionView& cv,
                                                                             os::ui::CollectionViewLayout& layout,
                                                                             std::size_t section) override;
  std::optional<double> collectionView_layout_minimumLineSpacingForSectionAtIndex(os::ui::CollectionView& cv,
                                                                                  os::ui::CollectionViewLayout& layout,
                                                                                  std::size_t section) override;
  std::optional<double> collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
      os::ui::CollectionView& cv, os::ui::CollectionViewLayout& layout, std::size_t section) override;

  std::shared_ptr<os::ui::TableView> messageView;
  std::shared_ptr<os::ui::CollectionView> watcherView;
  // Lines shown (starting with the room's welcome line), lines waiting for the
  // pump, entry lines waiting. The waiting ones are taken from the front one per
  // tick and can run to many thousands in a burst: a deque keeps that constant.
  std::vector<LiveMessageRef> liveMessageArray;
  std::deque<LiveMessageRef> bufferMessageArray, enterMessageArray;
  // At most kMaxWaitingLines wait: past it the oldest waiting line goes, as the shown
  // list drops its oldest, so a flood cannot grow the room without bound.
  static constexpr std::size_t kMaxWaitingLines = 1000;
  void bufferLine(LiveMessageRef line);
  std::vector<LiveMessageRef> watcherArray;
  std::int64_t scrollCount = 0;
  std::int32_t timerActionCont = 0;
  std::int32_t WatcherPage = 1;
  bool sendZan = true;
  bool canZan = false;
  std::vector<std::string> zanPicArr;
  std::string zanPicFileDress;
  // The 0.3 s pump while it runs.
  std::shared_ptr<os::Timer> messgeLink() const { return messgeLink_.lock(); }

  // ---- room messages by type ----
  // One room envelope from the room channel, on its queue: decoded into a new room
  // message of the envelope's kind, then `receivedLiveMessage`.
  void receivedLiveEnvelope(const RoomEnvelope& envelope) override;
  // One room message, on the room channel's queue (every line comes that way: others',
  // the user's own echo, a notice's room copy): the name takes its level colour
  // there; the type's own step and the buffering for the chat list run on the main
  // thread, in that order. Types the room does not use are dropped.
  void receivedLiveMessage(const std::shared_ptr<PXLiveMessage>& message);
  // A warning of the service (envelope type 58): an alert "警告" with the text.
  void receivedWarningMessage(const std::shared_ptr<PXMessage>& message) override;
  // Starts the big entry animation, or keeps the entry waiting while one plays.
  void enterAnimate(const std::shared_ptr<PXLiveMessage>& message);
  // A danmaku lane has landed: it takes the oldest waiting danmaku.
  void danmakuAnimateCompleted(PXDanmakuAnimate& lane);
  // At most this many big entry animations wait while one plays (each takes 4.05 s);
  // entries beyond it still show their entry line.
  static constexpr std::size_t kMaxWaitingEntryAnimations = 10;
  static constexpr const char* kWarningTitle = "警告";
  // Danmaku waiting for a free lane; big entry animations waiting for the view.
  std::vector<std::shared_ptr<PXLiveMessage>> danmakuMessageArray, enterAnimateArray;

  // ---- lines and animations ----
  // Makes the entry line, the big entry animation, the three danmaku lanes and their
  // delegate once, and places them (the entry views above the chat list in mainView,
  // the lanes beyond the right edge of richView). Each later call changes nothing.
  void setUpLineViews();
  std::shared_ptr<PXEnterMessageLabel> enterLabel;
  std::shared_ptr<PXEnterAnimate> enterAnimate() const { return enterAnimate_; }
  std::shared_ptr<PXDanmakuAnimate> danmakuAnimate01, danmakuAnimate02, danmakuAnimate03;
  // The administrator banner, made on first use.
  std::shared_ptr<PXAdminAnimate> adminAnimate();

  // ---- chat sending and danmaku ----
  static constexpr const char* kChatPlaceholder = "一次最多输入30个字哦";
  static constexpr const char* kDanmakuPlaceholder = "1钻石一条";
  static constexpr const char* kSilencedText = "您在此直播间的发言已被禁止";
  static constexpr const char* kDisconnectedText = "与消息服务器断开连接";
  // The writing bar, made on first read just below the overlay's visible area.
  std::shared_ptr<PXLiveSendMessageBar> sendMessageBar();
  // Opens the bar for writing unless the user is blacklisted by the anchor or
  // silenced in the room.
  void sendMessageBarAppear();
  void danmakuSwitchChange();
  // The bar's send: a danmaku ("msg.sendDanmaku") with the switch on, otherwise a
  // chat line (type 1) through the messaging client; the text is cleared after
  // every attempt, and kept after a refusal.
  void sendMessageStep();
  void sendDanmaku(const std::string& text);
  // The bar and the overlay follow the keyboard (through KRKeyboardManager).
  void keyboardWillChangeFrameNotification(const os::Notification& notification);
  void keyboardWillHideNotification(const os::Notification& notification);
  void addNotificationObserver() {}
  // While the overlay is on screen the app's keyboard avoidance is off and the
  // overlay takes the keyboard's notifications; the overlay's appearance calls these
  // (the first also makes the line views).
  void chatViewWillAppear();
  void chatViewWillDisappear();

  // ---- user card and anchor bar ----
  // The anchor bar (made on first use, 109 by 36 at (8, 26)): its avatar opens the
  // anchor's card, its follow button follows the anchor. The screen places it.
  std::shared_ptr<class PXAnchorInfoView> anchorInfoView();
  // The room's one user card, made on first use; every access ends editing in the
  // overlay's view (the keyboard closes).
  std::shared_ptr<class PXUserReveal> userReveal();
  // Asks "user.infoFree" type 3 for the user and shows the card (nothing cached).
  void getUserRevealWithTid(const std::string& tid);
  // The card's buttons.
  void addFocus();
  void chat();
  void atSomebody();
  void userIndex();
  void report();
  // "mobile.relationsHandle": type 1 follow, 2 unfollow; "lid" when `uid` is the
  // room's anchor. `block` runs on success.
  void addFocusRequestWithUid_type_block(const std::string& uid, std::int32_t type, std::function<void()> block);
  // The anchor bar's follow button.
  void anchorFocusClick();
  // The follow state of the room's anchor changed (card, chat, home page): the bar
  // shows or hides its follow button.
  void anchorFollowChanged(bool followed);
  // For the chat and home page opened from the card: a follow change of the room's
  // anchor there reaches the anchor bar.
  std::function<void(bool, const std::string&)> anchorFollowWatcher();
  // A reason chosen on the report sheet: thanks at once, then "report.add".
  void reportChosenReason(long index);
  // The overlay goes off screen: the gift sheet, the card and the share sheet close.
  void dismissCardsAndSheets();
  // Opens the send bar and, once its field has the keyboard, puts `text` in it.
  void mentionInSendBar(const std::string& text);

  // ---- moderation ----
  // The card's manage button: the manage menu for the viewer's role.
  void managerButtonClick();
  // The report sheet (tag 12) and the two manage menus (13 anchor, 14 administrator).
  void actionSheet_clickedButtonAtIndex(os::ui::ActionSheet& sheet, long index);
  // "admin.operate" for the card's user: 1/2 appoint or remove, 3 silence, 4 lift it.
  void add_removeAdmin();
  void silent();
  void cancelSilent();
  // Dismisses the card and pushes the administrator list on the host's stack.
  void adminList();
  // What a room message of types 31-34 does to the room and to itself (the room's
  // dispatch calls it on the main thread before the line is buffered).
  void moderationStepForMessage(class PXLiveMessage& message);
  // The banner of a viewer just made an administrator.
  void showAdminBanner();
  static constexpr long kReportSheetTag = 12;
  static constexpr long kAnchorMenuTag = 13;
  static constexpr long kManagerMenuTag = 14;
  // The delegate of the report sheet and the manage menus (forwarding here).
  std::shared_ptr<os::ui::ActionSheetDelegate> moderationSheetDelegate();

  // ---- sharing and tips ----
  // The share button: refused while the anchor has blacklisted the viewer.
  void shareViewAppear();
  // The room's share sheet, made on first use with its header and texts.
  std::shared_ptr<class PXShareSheet> shareSheet();
  void copyPassword();
  // The clear-screen tip slides away (0.5 s); then the share tip may show.
  void clearTipAction();
  // A tap on the share tip removes it (and opens nothing).
  void shareTipAction();
  bool needClearTip = true;  // read from "SandBox_ClearTip" when the screen is built
  bool needShareTip = true;  // read from "SandBox_ShareTip" when the screen is built
  // The share tip's view while it shows.
  std::shared_ptr<os::ui::View> shareTipView() const { return shareTipView_; }
  // Run at the end of setUI: the tip flags, the anchor bar on the view, the share
  // button's action.
  void setUpCardsAndSharing();
  // The clear-screen tip, once shown, slides away on a swipe to the right.
  void addClearTipSwipe();

  // ---- gifts ----
  // The catalogue: loaded silently as the view loads (requestInitializeData), and
  // again, opening the sheet when it arrives, when the gift button finds it empty.
  void requestInitializeData();
  void getGiftList(bool preload);
  // The gift button (viewers only): the sheet, unless the anchor has blacklisted
  // the viewer.
  void giftsViewAppear();
  // The sheet starts to slide out: the bottom bar comes back.
  void giftSheetViewWillDismiss();
  // The sheet's requests: count 1 (flag = type) and a quantity (flag = type).
  void sendGift_type(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type);
  void sendGift_type_num(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type, std::int64_t num);
  // The one place that posts "gift.sendGift"; the red-pocket entry opens the
  // red-pocket dispatch instead.
  void sendGift_num_flag(const std::shared_ptr<PXGiftModel>& gift, std::int64_t num, std::int64_t flag);
  // Too few diamonds (result 600): "提示" with the server's text, "取消" and "充值";
  // "充值" (index 1) pushes the diamond purchase screen without animation.
  void showRechargeAlert(const std::string& message);
  void rechargeAlertClicked(long index);
  // Made on first use; the sheet is 243 high and as wide as the overlay.
  std::shared_ptr<PXGiftSheetView> giftSheetView();
  // The Kernix counter: the anchor's Kernix points in this live; it never goes down.
  std::shared_ptr<os::ui::Button> accountView();
  std::int64_t kernixCount() const { return kernixCount_; }
  void updateAccount(std::int64_t total);
  void setKernixNumBtn(std::int64_t count);
  void confirmKernix();
  // Opens the contribution ranking of this anchor and live.
  void accountAction();
  // The counter's first value (the room model's income, else the server's).
  void initializeKernixCount();
  // Hook for the red-pocket dispatch (the red-pocket entry of the sheet).
  void setRedPocketEntryBlock(std::function<void()> block) { redPocketEntryBlock_ = std::move(block); }

  // Gift events (room type 10): one chat line, the Kernix counter, and either a banner
  // on one of the two tracks or an expensive-gift stage; a quantity becomes a run of
  // banners counting up on one track, fed two a second by the 0.5 s feeder.
  static constexpr double kGiftFeederInterval = 0.5;
  static constexpr const char* kGiftLineColor = "#fd8baa";
  // Banners one quantity may make: a count from a hostile or broken sender cannot fill
  // the tracks for hours (1314 makes 135). Beyond it the run starts later and still
  // ends on the whole count.
  static constexpr std::int32_t kMaxComboBanners = 200;
  static constexpr double kGiftBannerWidth = 204, kGiftBannerHeight = 36;

  // Handles a type-10 room message on the room channel's queue; what touches the
  // overlay runs on the main thread, in arrival order.
  void receivedGiftMessage(const std::shared_ptr<PXLiveMessage>& message);
  // The combo expansion: the copies, one per banner, counting up to `total` in steps
  // of 10 while 10 or more remain, then 1 (`start` is not used).
  std::vector<std::shared_ptr<PXGiftMessage>> lianfagiftTimer(const std::shared_ptr<PXLiveMessage>& message,
                                                             const std::shared_ptr<PXGiftMessage>& event,
                                                             std::int32_t start, std::int32_t total);
  // Puts an event on one of the two track queues (main thread).
  void giftAnimateWithLiveMessge(const std::shared_ptr<PXGiftMessage>& event);
  // Starts an expensive stage or puts the event on the wait list (main thread).
  void giftBigAnimateWithLiveMessge(const std::shared_ptr<PXGiftMessage>& event);
  // One tick of the feeder: each track's next event to its banner.
  void giftTimerAction();
  // A stage is done: the oldest waiting expensive gift starts when its stage is free.
  void giftAnimate_finshed(PXExpensiveGiftAnimate& animate, bool finished);
  // Puts a stage on top of the content page, beneath the red-pocket cards.
  void placeExpensiveGiftStage(const std::shared_ptr<PXExpensiveGiftAnimate>& stage);
  // The banners and stages (made with the screen) and the feeder.
  void setUpGiftAnimates();
  // Stops the feeder (the room closes).
  void stopGiftLink();
  // Removes every running banner and stage animation (the overlay goes away).
  void clearGiftAnimations();

  std::deque<std::shared_ptr<PXGiftMessage>> giftMessageArray01, giftMessageArray02, expensiveGiftArray;
  std::shared_ptr<PXGiftAnimate> giftAnimate01, giftAnimate02;
  std::shared_ptr<PXNormalGifAnimate> normalGifAnimate;
  std::shared_ptr<PXCarAnimate> carAnimate;
  std::shared_ptr<PXlanbojiniCarAnimate> lanbojinicarAnimate;
  std::shared_ptr<os::Timer> giftLink() const { return giftLink_.lock(); }

  // ---- red pockets ----
  // The room's red pockets: the list of ids the user may still open (kept in step
  // with room messages 15 and 16), the red-pocket button and its count badge, the
  // dispatch panel, the open card and the two result cards with their luck list.
  static constexpr double kDispatchResetDelay = 30.0;
  static constexpr std::size_t kLongestAmount = 5;
  static constexpr double kDispatchFieldPadding = 32;

  // Set-up when the view loads: count 0, page 1, the cards' backdrops, the room's list.
  void redPocketsDidLoad();
  // "live.packet" type 5: the red pockets open in the room.
  void getLivePocketList();
  // Reading the count shows or hides the button and badge by the list.
  std::int32_t redpockCount();
  void setRedpockCount(std::int32_t count) { redpockCount_ = count; }
  void updateRedpocketCount();
  void redpocketCountReduceWithPocketID(std::int32_t pocketId);
  // Type 1, then the dispatch panel.
  void getPocketInfoRequestion();
  // The anchor's red-pocket button in the bottom bar.
  void giftBtnClick();
  void textFieldValueChanged(os::ui::TextField& field);
  void resetDispatchView();
  static void setTextFieldRightPadding_forWidth(const std::shared_ptr<os::ui::TextField>& field, double width);
  void didClickSendRedPocketBtn();
  // Type 3 for the newest red pocket of the list / for a chat notice's id.
  void redpocketBtnClick();
  void didClickImageView(const std::string& pocketId);
  // The state query (type 3) for a red pocket id as it is to be sent.
  void askPocketState(const std::string& packetId);
  // Type 4.
  void didClickOpenRedPocketBtn(std::int32_t pocketId);
  // Type 3 with a page: the first page, the next page.
  void didClickCheckBtn(std::int32_t pocketId);
  void loadMoreData(std::int32_t pocketId);
  void didClickCloseBtn();
  void didClickMaskView();
  void tapGestureWithRedpocketMaskView();
  // Room messages 15 (a new red pocket: its id joins the list) and 16 (emptied).
  void redPocketAnnounced(const LiveMessageRef& message);
  void redPocketEmptied(const LiveMessageRef& message);
  // What the views report goes to the operations above (the chat rows' red-pocket
  // notices take it as their delegate).
  std::shared_ptr<PXChatRedpocketViewDelegate> redPocketNoticeDelegate();

  std::shared_ptr<PXDispatchRedPocketView> dispatchView();
  std::shared_ptr<PXOpenPocketView> openView();
  std::shared_ptr<PXGoodLuckPocketView> goodLuckView();
  std::shared_ptr<PXBadLuckPocketView> badLuckView();
  std::shared_ptr<PXLiveRedPocketModel> redPocketModel();
  std::shared_ptr<os::ui::Button> redpocketBtn();
  std::shared_ptr<os::ui::Button> pointBtn();
  // The anchor's red-pocket button in the bottom bar (anchors only).
  std::shared_ptr<os::ui::Button> anchorRedPocketButton;
  std::vector<std::string> redPocketArray;
  std::vector<std::shared_ptr<PXLivePocketRecordModel>> redPocketRecordArray;
  std::int32_t currPage = 1;
  std::shared_ptr<os::Timer> dispatchTimer() const { return dispatchTimer_.lock(); }

  // ---- room elf ----
  // The room's elf: "live.petlive" loadLivePet for the live.
  void getElf();
  // What the elf figure reports (its delegate forwards here).
  void elfWillShow();
  void elfDidShow();
  void elfTap();
  void elfWillHide();
  void elfDidHide();
  // One line of the waiting ones (3.0 s apart); none left: the elf goes back.
  void elfSpeaking();
  void elfSpeakingWithTextStr(const std::string& text);
  void randomElfSpeaking();
  // Lines waiting to be spoken; adding through addElfText lets the elf show.
  std::vector<std::string>& elfTextArr() { return elfTextArr_; }
  void addElfText(const std::string& text);
  std::shared_ptr<class PXElfInfoView> elfInfoView();
  // The elf guide went away: it is not shown again.
  void liveElfGuideViewDisapear();
  // The elf figure and its bubble (nothing in the room makes them yet; setElf
  // makes the overlay the figure's delegate).
  std::shared_ptr<class PXLiveRoomElfView> elf() const { return elf_; }
  void setElf(std::shared_ptr<PXLiveRoomElfView> figure);
  std::shared_ptr<class PXElfChatBubbleView> elfBubble;
  // The delegates the elf figure and the elf guide call (forwarding to the overlay).
  std::shared_ptr<class PXElfDelegate> elfDelegate();
  std::shared_ptr<class PXLiveElfGuideViewDelegate> elfGuideDelegate();
  std::shared_ptr<os::Timer> elfLink() const { return elfLink_.lock(); }
  static constexpr double kElfSpeechInterval = 3.0;

 private:
  std::shared_ptr<PXLiveRoomModel> liveRoomModel_;
  std::weak_ptr<os::ui::ViewController> currentController_;
  std::function<void()> closeBlock_, flashBlock_;
  std::function<void(const std::shared_ptr<os::ui::Button>&)> cameraBlock_;
  std::weak_ptr<os::media::MediaPlayer> playerController_;
  std::shared_ptr<os::ui::Button> closeButton_;
  int interactionPrepared_ = 0;
  bool closed_ = false;
  std::vector<os::ObserverToken> observers_;
  // Fetches a picture pack off the main thread; its pictures come back to the main
  // thread for the like tap.
  void loadPicturePack(const std::string& url);

  // ---- screen, bottom bar and sheets (state) ----
  std::shared_ptr<os::ui::NavigationController> messageNavController_;
  std::shared_ptr<os::ui::ImageView> bannerView_;
  std::shared_ptr<os::Object> messageList_;
  void addBottomButtons(double W, double H);
  // Opens the writing bar with "@name " when the keyboard comes up.
  void mentionSender(const LiveMessageRef& line);
  // The clear-screen tip while it shows.
  std::shared_ptr<os::ui::View> clearTipView_;

  // ---- room conversation (state) ----
  void quitRoomConversation(bool retryOnFailure);

  // ---- message pump, watchers and likes (state) ----
  std::weak_ptr<os::Timer> messgeLink_;
  void startPump();
  // Appends a line as the last row and follows it when the list should.
  void showBufferedLine(const LiveMessageRef& line);
  // Row heights of the shown lines: a line's height does not change once shown, and
  // measuring its rich text on every layout of the list costs a full list per row.
  // (A line that went away leaves an expired entry, never a wrong height.)
  std::unordered_map<const PXLiveMessage*, std::pair<std::weak_ptr<PXLiveMessage>, double>> rowHeights_;

  // ---- room messages by type (state) ----
  // The room channel's queue, where room messages arrive (none without a messaging
  // client): the room's steps there check they run on it.
  std::shared_ptr<os::SerialQueue> roomQueue_;
  void assertOnRoomQueue() const;
  // Posts a type's own step and the buffering for the chat list to the main thread.
  void deliverLiveMessage(const std::shared_ptr<PXLiveMessage>& message,
                          std::function<void(PXLiveInteractionController&, PXLiveMessage&)> ownStep, bool buffered);
  void entryStep(PXLiveMessage& message);
  void liveEndStep(PXLiveMessage& message);
  void likeStep(PXLiveMessage& message);
  void danmakuStep(const std::shared_ptr<PXLiveMessage>& message);

  // ---- lines and animations (state) ----
  std::shared_ptr<PXEnterAnimate> enterAnimate_;
  std::shared_ptr<PXAdminAnimate> adminAnimate_;
  std::shared_ptr<PXDanmakuAnimateDelegate> danmakuDelegate_;

  // ---- chat sending and danmaku (state) ----
  std::shared_ptr<PXLiveSendMessageBar> sendMessageBar_;
  std::shared_ptr<os::Object> keyboardDelegate_;
  void setPlaceholder(const std::string& text);

  // ---- user card and anchor bar (state) ----
  std::shared_ptr<PXAnchorInfoView> anchorInfoView_;
  std::shared_ptr<PXUserReveal> userReveal_;

  // ---- moderation (state) ----
  std::shared_ptr<os::ui::ActionSheetDelegate> sheetDelegate_;

  // ---- sharing and tips (state) ----
  std::shared_ptr<PXShareSheet> shareSheet_;
  std::shared_ptr<os::ui::View> shareTipView_;

  // ---- gifts (state) ----
  // Adds the gift button (viewers), the Kernix counter and makes the sheet.
  void setUpGiftViews();
  // The views that leave with the bottom bar while the sheet is up.
  std::vector<std::shared_ptr<os::ui::View>> giftsBottomBarViews();
  std::shared_ptr<PXGiftSheetView> giftSheetView_;
  std::shared_ptr<PXGiftSheetViewDelegate> giftSheetDelegate_;
  std::shared_ptr<os::ui::Button> accountView_;
  std::int64_t kernixCount_ = 0;
  std::function<void()> redPocketEntryBlock_;
  std::shared_ptr<os::Object> rechargeAlertDelegate_;

  std::weak_ptr<os::Timer> giftLink_;
  // Tells the overlay when a stage is done (the stages hold their delegate weakly).
  std::shared_ptr<PXExpensiveGiftAnimateDelegate> giftStageDelegate_;

  // ---- red pockets (state) ----
  class RedPocketViewsDelegate;
  std::shared_ptr<RedPocketViewsDelegate> redPocketViewsDelegate_;
  std::int32_t redpockCount_ = 0;
  std::shared_ptr<PXDispatchRedPocketView> dispatchView_;
  std::shared_ptr<PXOpenPocketView> openView_;
  std::shared_ptr<PXGoodLuckPocketView> goodLuckView_;
  std::shared_ptr<PXBadLuckPocketView> badLuckView_;
  std::shared_ptr<PXLiveRedPocketModel> redPocketModel_;
  std::shared_ptr<os::ui::Button> redpocketBtn_, pointBtn_;
  std::weak_ptr<os::Timer> dispatchTimer_;
  // The views report to the overlay through this.
  std::shared_ptr<RedPocketViewsDelegate> redPocketViewsDelegate();
  // The room's live id, as the commands send it.
  std::int64_t redPocketLiveId() const;
  void showRedPocketRecords();
  // The gift sheet's balance after a send (the server's figure) and after a grab.
  void setRedPocketBalance(std::int64_t balance);
  void addToRedPocketBalance(std::int64_t amount);
  // Too few diamonds for the red pocket.
  void showRedPocketRechargeAlert(const std::string& message);

  // ---- room elf (state) ----
  std::shared_ptr<PXLiveRoomElfView> elf_;
  std::shared_ptr<PXElfDelegate> elfDelegate_;
  std::shared_ptr<PXLiveElfGuideViewDelegate> elfGuideDelegate_;
  std::vector<std::string> elfTextArr_;
  std::shared_ptr<PXElfInfoView> elfInfoView_;
  std::weak_ptr<os::Timer> elfLink_;
};
