/*
 * Runs a one-to-one chat: it shows the stored history with a partner, sends texts, pictures and
 * private-live invitations, and tracks the follow and blacklist state. The partner must be set
 * before the view is built, since the title, history and conversation come from it. An outgoing
 * text or picture joins messageArray and the database with state 0, and its result returns through
 * receivedInstantMessageState, matched by mobileId. The screen works full size or as a half-height
 * sheet over a live room, and the layout methods that move the table, send bar and panels branch
 * on halfScreen().
 */
#include "messaging/chat/PXChatController.h"

#include <algorithm>

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/net/Api.h"
#include "app/net/PXUploadFileManager.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "messaging/list/PXMessageController.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/store/PXMessageListModel.h"
#include "messaging/public/SimpleUserInfo.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/NotificationCenter.h"
#include "os/runloop/Bind.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "app/navigation/PXNavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Window.h"
#include "messaging/public/MessagingRoutes.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Rect;
using os::Size;

// Screens outside messaging (a home page's "私信") open the chat through its typed
// road (messaging/public/MessagingRoutes.h), which hands the partner in.
OS_REGISTER(PXChatController) {}

namespace {

// Gives a text for values that may be a string, a number or nil. Uids and mobileIds are compared
// through it, so the two sides need not be stored as the same kind of value.
std::string chatText(const os::Value& v) {
  if (v.isString()) return v.str();
  if (v.isNil()) return {};
  return v.description();
}

double screenHeight() { return Screen::main().bounds().height(); }

// The partner with this uid gets no send bar, its avatar does not open a page, and fetchRelation
// leaves its follow state alone.
constexpr const char* kChatSystemUid = DatabaseManager::kSystemUid;

// The send gate's texts: [kind][0 the user blacklisted the partner, 1 the partner
// blacklisted the user].
const char* kGateTexts[3][2] = {
    {"您已拉黑对方，若需要发送私信，请解除拉黑", "对方已拉黑您，不能发送私信"},
    {"您已拉黑对方，若需要发送图片，请解除拉黑", "对方已拉黑您，不能发送图片"},
    {"您已拉黑对方，若需要发送私密播，请解除拉黑", "对方已拉黑您，不能发送私密播"},
};

}  // namespace

// Uses the raw address, because self() cannot be called any more once destruction has begun.
PXChatController::~PXChatController() { os::NotificationCenter::defaultCenter().removeObserver(this); }

// Works only while a shared_ptr owns the screen, so it must not be called from the constructor or
// the destructor.
std::shared_ptr<PXChatController> PXChatController::self() {
  return std::static_pointer_cast<PXChatController>(shared_from_this());
}

// Reads an application-wide flag at each call and keeps no copy. The flag must therefore hold
// still while the chat is open, or one layout method would place views for the sheet and the next
// for the full screen.
bool PXChatController::halfScreen() const {
  auto app = PXAppState::shared();
  return app && app->isEnterChatControllerOrMessageControllerFromLiveInteractionController;
}

// The sheet is the navigation controller's view, not the chat's own: in half-screen mode the
// layout methods resize both. It is null when the chat is in no navigation controller.
ViewRef PXChatController::sheet() const {
  auto nav = navigationController();
  return nav ? nav->view() : nullptr;
}

// Without a signed-in user this is false, so the rows are then laid out as received ones.
bool PXChatController::isMine(const PXMessage& m) const {
  auto user = PXUserInfoManager::instance();
  return user && chatText(m.uid) == user->uid();
}

// Measures the bar only while it is attached, so a hidden bar takes no room in the table's
// position.
double PXChatController::followBarHeight() const { return topView && topView->superview() ? topView->h() : 0; }

// ---------------------------------------------------------------------------------
// Lifecycle

void PXChatController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  view()->setBackgroundColor(Color::white());
  auto tap = std::make_shared<TapGestureRecognizer>();
  std::weak_ptr<PXChatController> weak = self();
  tap->addAction(os::bindWeak(weak, [](PXChatController& s, GestureRecognizer&) {
    s.tapC();
  }));
  // Touches go on to the views below, so the closing tap does not swallow a tap on a row.
  tap->setCancelsTouchesInView(false);
  tap->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(self()));
  tapC_ = tap;
  view()->addGestureRecognizer(tap);
  PXBaseScreen::takeSwipeBack(*this, std::static_pointer_cast<GestureRecognizerDelegate>(self()));
  auto xmpp = PXXMPPManager::instance();
  if (xmpp && xmpp->imClient() && toUserInfo_) {
    // The conversation arrives later through the callback. Until then, or after an error,
    // currentConversation keeps its former value, and sendThroughClient passes on whatever it
    // holds at that moment.
    xmpp->imClient()->createConversationWithName_clientIds_callback(
        chatText(toUserInfo_->name), {chatText(toUserInfo_->uid)},
        os::bindWeak(weak,
                     [](PXChatController& s, const os::im::ConversationRef& conversation, const os::ErrorRef& error) {
                       if (!error && conversation) s.currentConversation = conversation;
                     }));
  }
}

void PXChatController::setUI() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::setUI();
  // Called while the table does not exist yet: it creates the bar and its buttons and skips the
  // table's part.
  isHiddenTopView(true);
  setTitle(toUserInfo_ ? chatText(toUserInfo_->name) : std::string());
  setAutomaticallyAdjustsScrollViewInsets(false);
  auto root = view();
  const bool half = halfScreen();
  const double viewH = half ? screenHeight() / 2 : screenHeight();
  // The half height is applied before the frames are computed, as the send bar, the table and the
  // parked panels are all placed from viewH.
  root->setHeight(viewH);
  const double width = root->w();
  sendBar = PXSendBar::initWithFrame(makeRect(0, viewH - PXSendBar::kHeight, width, PXSendBar::kHeight));
  sendBar->delegate = std::static_pointer_cast<PXSendBarDelegate>(self());
  if (toUserInfo_ && chatText(toUserInfo_->uid) == kChatSystemUid) {
    sendBar->setHidden(true);
    // A height of zero matters besides hiding: the table's height is reckoned from sendBar->h(),
    // so on a screen 568 high the table takes 568 - 64 - 0 = 504 and reaches the bottom.
    sendBar->setHeight(0);
    sendBar->setY(viewH);
    isHiddenTopView(true);
    navigationItem()->setRightBarButtonItem(nullptr);
  }
  const double top = half ? 44 : 64;
  tableView = std::make_shared<TableView>(makeRect(0, top, width, viewH - top - sendBar->h()));
  tableView->setContentInset({0, 0, 16, 0});
  tableView->setBackgroundColor(Color::rgb255(230, 230, 230));
  tableView->setShowsVerticalScrollIndicator(false);
  tableView->setShowsHorizontalScrollIndicator(false);
  tableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
  moreView = PXMoreView::init();
  moreView->delegate = std::static_pointer_cast<PXMoreViewDelegate>(self());
  // Both panels wait just below the visible area; showMoreViewOrShowEmojiView slides one of them
  // up.
  moreView->setY(viewH);
  emojiView = PXEmojiView::init();
  // The emoji panel reports to the send bar, which owns the text being typed, while the other
  // panel reports to this screen. The send bar must exist by now.
  emojiView->delegate = std::static_pointer_cast<PXEmojiViewDelegate>(sendBar);
  emojiView->setY(viewH);
  root->addSubview(tableView);
  root->addSubview(sendBar);
  root->addSubview(moreView);
  root->addSubview(emojiView);
  // Called for its effect: the first call reads the newest stored messages, which the reload then
  // shows.
  messageArray();
  tableView->reloadData();
  scrollToBottom(false);
}

void PXChatController::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::viewWillAppear(animated);
  photoArray.clear();
  // Makes this chat the receiver of incoming messages each time it appears, since another chat may
  // have taken that place meanwhile.
  if (auto xmpp = PXXMPPManager::instance()) xmpp->setInstantMessageManager(self());
  std::weak_ptr<PXChatController> weak = self();
  if (halfScreen()) {
    if (auto nav = navigationController()) {
      nav->navigationBar()->setTintColor(Color::rgb255(136, 136, 136));
      nav->navigationBar()->setTitleTextAttributes(os::gfx::TextAttributes::withColor(Color::rgb255(51, 51, 51)));
    }
    navigationItem()->setRightBarButtonItem(
        BarButtonItem::withImage(os::gfx::Image::named("btn_close_gray_18_normal"), BarButtonItemStyle::Plain,
                                 os::bindWeak(weak, [](PXChatController& s, BarButtonItem&) {
                                   s.dismissChatController();
                                 })));
    auto back = std::make_shared<Button>(makeRect(-40, 0, 10, 18));
    back->setImage_forState(os::gfx::Image::named("btn_back_10_normal"), ControlStateNormal);
    back->addAction_forControlEvents(
        os::bindWeak(weak, [](PXChatController& s, Control&, Event*) {
          s.navigationBackItemClick();
        }),
        ControlEventTouchUpInside);
    navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(back));
  } else if (!isSystemMessage) {
    navigationItem()->setRightBarButtonItem(
        BarButtonItem::withImage(os::gfx::Image::named("btn_man_18"), BarButtonItemStyle::Plain,
                                 os::bindWeak(weak, [](PXChatController& s, BarButtonItem&) {
                                   s.enterOtherHomePage();
                                 })));
  }
  // Asked again at each appearance, because the relation can change on a page opened from here,
  // such as the partner's home page.
  fetchRelation();
  KRKeyboardManager::shared()->setDelegate(self());
  auto& center = os::NotificationCenter::defaultCenter();
  // viewWillDisappear leaves the observer registered, so without this removal each return to the
  // screen would add another and a single change would be handled several times.
  center.removeObserver_name_object(this, PXXMPPManager::kNotificationRelationChange60);
  center.addObserver(self(), PXXMPPManager::kNotificationRelationChange60,
                     os::bindWeak(weak, [](PXChatController& s, const os::Notification& n) {
                       s.pullBlack(n.object());
                     }));
}

void PXChatController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  view()->endEditing(true);
  hiddenBottomView();
  // Undone here and set again in viewWillAppear, so that a keyboard opened on another screen does
  // not move this one's send bar.
  KRKeyboardManager::shared()->removeKeyboardDelegate(this);
}

// ---------------------------------------------------------------------------------
// History and the table

std::vector<std::shared_ptr<PXMessage>>& PXChatController::messageArray() {
  // Loads the history once, on the first use by whichever method comes first. The flag is set
  // before the query, so a missing partner or database is not retried: the list then starts empty
  // and holds just the rows appended later. The result is a reference to the list itself, and
  // callers add to it directly.
  if (!historyLoaded_) {
    historyLoaded_ = true;
    auto db = DatabaseManager::instance();
    if (db && toUserInfo_) {
      auto page = db->queryMesssageByUid_Limit_offset(chatText(toUserInfo_->uid), 20, 0);
      // The page is turned round so that the last element is the message shown at the bottom, the
      // one scrollToBottom goes to and lastMessage remembers.
      std::reverse(page.begin(), page.end());
      // Still "sending" after the application ended: show it failed so it can be
      // resent (the database keeps 0).
      for (auto& m : page)
        if (m->state == 0) m->state = -1;
      messageArray_ = std::move(page);
      // Gives appendRow something to compare with when it decides whether the next message needs a
      // time line.
      if (!messageArray_.empty()) lastMessage = messageArray_.back();
    }
  }
  return messageArray_;
}

void PXChatController::loadOlderPage() {
  auto db = DatabaseManager::instance();
  if (!db || !toUserInfo_) return;
  auto& rows = messageArray();
  // The number of loaded rows is the offset: with 20 rows shown the query skips 20. Messages sent
  // from here are both stored and listed, which keeps the two counts in step; a row that was shown
  // but not stored would make the page skip an older message.
  auto page = db->queryMesssageByUid_Limit_offset(chatText(toUserInfo_->uid), 20, static_cast<std::int64_t>(rows.size()));
  if (page.empty()) return;
  std::reverse(page.begin(), page.end());
  // Older rows go in front, so row numbers shift by the page's size; an index kept from before
  // this call no longer points at the same message.
  rows.insert(rows.begin(), page.begin(), page.end());
  tableView->reloadData();
}

// May be called from any thread: on the main thread it reloads at once, elsewhere it posts the
// work there. The weak binding turns it into nothing if the screen has gone by then.
void PXChatController::reload_tableView() {
  auto run = os::bindWeak(self(), [](PXChatController& s) {
    if (s.tableView) s.tableView->reloadData();
  });
  if (os::RunLoop::isMainThread())
    run();
  else
    os::RunLoop::main().post(run);
}

std::size_t PXChatController::tableView_numberOfRowsInSection(TableView&, std::size_t) { return messageArray().size(); }

// Pictures and invitations have fixed heights, with 32 points more when a time line is shown (180
// and 212, 232 and 264). Other messages are measured once and the result is kept in cellHeight, so
// code that later changes a text or its timeHint must also set cellHeight back to 0.
double PXChatController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  auto& m = messageArray()[indexPath.row];
  if (m->type == 2) return m->timeHint ? 212 : 180;
  if (m->type == 5) return m->timeHint ? 264 : 232;
  if (m->cellHeight <= 0) m->cellHeight = PXTextMessageCell::heightForMessage(*m);
  return m->cellHeight;
}

TableViewCellRef PXChatController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto m = messageArray()[indexPath.row];
  const bool mine = isMine(*m);
  // Own and received messages have separate reuse identifiers, so a recycled cell already has the
  // right class and side. messageCellClicked_theCellType also relies on the class to tell whose
  // invitation was tapped.
  std::string id;
  std::function<std::shared_ptr<PXBaseMessageCell>()> make;
  if (m->type == 5) {
    id = mine ? "PXPrivateLiveMessageSendCell" : "PXPrivateLiveMessageReceiveCell";
    make = mine ? std::function([] { return std::shared_ptr<PXBaseMessageCell>(std::make_shared<PXPrivateLiveMessageSendCell>()); })
                : std::function([] { return std::shared_ptr<PXBaseMessageCell>(std::make_shared<PXPrivateLiveMessageReceiveCell>()); });
  } else if (m->type == 2) {
    id = mine ? "PXImageMessageSendCell" : "PXImageMessageReceiveCell";
    make = mine ? std::function([] { return std::shared_ptr<PXBaseMessageCell>(std::make_shared<PXImageMessageSendCell>()); })
                : std::function([] { return std::shared_ptr<PXBaseMessageCell>(std::make_shared<PXImageMessageReceiveCell>()); });
  } else {
    id = mine ? "PXTextMessageSendCell" : "PXTextMessageReceiveCell";
    make = mine ? std::function([] { return std::shared_ptr<PXBaseMessageCell>(std::make_shared<PXTextMessageSendCell>()); })
                : std::function([] { return std::shared_ptr<PXBaseMessageCell>(std::make_shared<PXTextMessageReceiveCell>()); });
  }
  auto cell = std::dynamic_pointer_cast<PXBaseMessageCell>(table.dequeueReusableCellWithIdentifier(id));
  if (!cell) {
    cell = make();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, id);
  }
  cell->delegate = std::static_pointer_cast<PXMessageCellDelegate>(self());
  // A recycled cell may still carry the callback of its former message; clearing it first keeps
  // received rows and invitations without a resend.
  cell->resendMessage = nullptr;
  if (mine && m->type != 5) {
    std::weak_ptr<PXChatController> weak = self();
    // The alert carries the kind of message in its tag, 1 for a picture and 0 for a text, and
    // alertView_clickedButtonAtIndex picks the way to resend from it.
    const long tag = m->type == 2 ? 1 : 0;
    cell->resendMessage = [weak, tag](const std::shared_ptr<PXMessage>& message) {
      auto s = weak.lock();
      if (!s) return;
      // The alert's delegate call brings just the alert and a button index, so the message to
      // resend is kept here until then.
      s->unsentMessage = message;
      auto alert = std::make_shared<AlertView>("重新发送", "", std::static_pointer_cast<AlertViewDelegate>(s), "取消",
                                               std::vector<std::string>{"重新发送"});
      alert->setTag(tag);
      alert->show();
    };
  }
  cell->setMessage(m);
  return cell;
}

void PXChatController::scrollViewDidScroll(ScrollView& scrollView) {
  // Loads more history once the list is pulled over 150 points past its top: an offset of -151
  // does so, -150 does not. The address check leaves out other scroll views that report to this
  // screen.
  if (&scrollView == tableView.get() && scrollView.contentOffset().y < -150) loadOlderPage();
}

void PXChatController::scrollViewWillBeginDragging(ScrollView& scrollView) {
  view()->endEditing(true);
  hiddenBottomView();
}

// A button's own tap is the button's: the screen's closing tap leaves it alone, or
// the panel would close under the finger before the key, "图片" or "私密播" heard it.
bool PXChatController::gestureRecognizer_shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) {
  if (&recognizer != tapC_.get()) return PXBaseViewController::gestureRecognizer_shouldReceiveTouch(recognizer, touch);
  // Climbs from the touched view to the root, because the touch can land on a label or picture
  // inside a button. A disabled control does not count, so a tap on it still closes the panel.
  for (ViewRef v = touch.view(); v; v = v->superview())
    if (auto control = std::dynamic_pointer_cast<Control>(v); control && control->isEnabled()) return false;
  return true;
}

bool PXChatController::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  if (&recognizer == tapC_.get()) return true;  // its action closes what is open
  // For the other recognizers, such as the swipe back, the keyboard and panels are closed before
  // the gesture starts.
  view()->endEditing(true);
  hiddenBottomView();
  return true;
}

void PXChatController::scrollToBottom(bool animated) {
  // The empty check also protects the row number below: size() is unsigned, and 0 - 1 would wrap
  // to a huge index.
  if (!tableView || messageArray().empty()) return;
  // Lets the table finish pending layout first, so that the target row's position is up to date.
  tableView->layoutIfNeeded();
  tableView->scrollToRowAtIndexPath_atScrollPosition_animated(IndexPath::forRow(messageArray().size() - 1, 0),
                                                              TableViewScrollPosition::Bottom, animated);
}

// ---------------------------------------------------------------------------------
// Sending

bool PXChatController::passesGate(int kind) {
  // Decides whether something may be sent and shows the reason when it may not. kind is the first
  // index into kGateTexts, 0 for a text, 1 for a picture and 2 for a private live, so it must stay
  // within that range. The first matching reason wins, which makes the order of the tests the
  // order of importance.
  if (isForbiden) {
    UIViewControllerToast::showMessage(kBannedToast);
    return false;
  }
  if (kind == 2) {
    auto app = PXAppState::shared();
    if (app && app->inLiveScreen()) {
      UIViewControllerToast::showMessage("直播间无法发起私密播");
      return false;
    }
  }
  // isBlack is 1 when the user blacklisted the partner, 2 for the reverse and 3 for both. With 3
  // the user is told about their own block, the one they can lift. isBlackFriend covers a block
  // made on this screen before isBlack has been fetched again.
  if (isBlack == 1 || isBlack == 3 || isBlackFriend) {
    UIViewControllerToast::showMessage(kGateTexts[kind][0]);
    return false;
  }
  if (isBlack == 2) {
    UIViewControllerToast::showMessage(kGateTexts[kind][1]);
    return false;
  }
  return true;
}

// Creates an outgoing message in the "sending" state 0; the caller adds the content. The fresh
// mobileId is what later ties the send result to the row and to the stored record, so it must not
// change afterwards.
std::shared_ptr<PXMessage> PXChatController::newOwnMessage(std::int32_t type) {
  auto m = std::make_shared<PXMessage>();
  auto user = PXUserInfoManager::instance();
  m->uid = PXUserInfoManager::currentUid();
  if (user && user->userInfo) m->head = user->userInfo->head;
  m->tid = toUserInfo_ ? chatText(toUserInfo_->uid) : std::string();
  m->type = type;
  m->state = 0;
  m->mobileId = PXAppUtils::getUUIDString();
  m->time = PXAppUtils::nowDateString();
  return m;
}

void PXChatController::appendRow(const std::shared_ptr<PXMessage>& m, bool decideTime, bool animatedScroll) {
  auto& rows = messageArray();
  // The time line depends on the gap to lastMessage; for the first message there is none and
  // nullopt is passed. When decideTime is false, as for invitations, lastMessage stays put and the
  // following message is compared with the one before the invitation.
  if (decideTime) {
    m->timeHint = PXAppUtils::showChatTimeWithNowTime_last(
        chatText(m->time), lastMessage ? std::optional<std::string>(chatText(lastMessage->time)) : std::nullopt);
    lastMessage = m;
  }
  // Changes the array alone. The caller must tell the table about the new row before the table
  // next checks its row count.
  rows.push_back(m);
}

// Updates the conversation list after a send. The row describes the partner, not the sender,
// because the list shows one row per partner; body is the preview, for example "[图片]" for a
// picture.
void PXChatController::tellList(const std::shared_ptr<PXMessage>& m, const std::string& body) {
  auto row = std::make_shared<PXMessageListModel>();
  if (toUserInfo_) {
    row->uid = toUserInfo_->uid;
    row->name = toUserInfo_->name;
    row->head = toUserInfo_->head;
    row->level = toUserInfo_->level;
    row->gender = toUserInfo_->gender;
  }
  row->body = body;
  row->time = m->time;
  row->unreadCount = 0;
  // tidFollow is passed on for texts alone; for other types the row's relation keeps its initial
  // value.
  if (m->type == 1) row->relation = tidFollow;
  auto xmpp = PXXMPPManager::instance();
  if (auto list = xmpp ? xmpp->messageManager() : nullptr) list->selfSendMessage_messageList_isFriend(m, row, isFriend);
}

void PXChatController::sendButtonClick(Button&) {
  if (isForbiden) {
    UIViewControllerToast::showMessage(kBannedToast);
    return;
  }
  auto m = newOwnMessage(1);
  auto user = PXUserInfoManager::instance();
  if (user && user->userInfo) m->name = user->userInfo->name;
  m->body = PXAppUtils::normalStrWithStr(sendBar->textView->text());
  m->bodySmall = "";
  // tidFollow comes from the latest fetchRelation reply, so a text sent before that reply carries
  // the field's earlier value.
  m->relation = tidFollow;
  sendMessage(m);
  sendBar->setTextNULL();
}

void PXChatController::sendMessage(const std::shared_ptr<PXMessage>& m) {
  if (!passesGate(0)) return;
  appendRow(m, true, false);
  // Stored before it is handed to the client, so that the send result finds a record to update.
  if (auto db = DatabaseManager::instance()) db->insertMessage(*m);
  sendThroughClient(m);
  // The array has already grown, so the new row is size() - 1: the 21st message goes in at row 20.
  // The insertion must match the array's growth exactly, as the table compares its row count with
  // the data source.
  tableView->insertRowsAtIndexPaths_withRowAnimation({IndexPath::forRow(messageArray().size() - 1, 0)}, TableViewRowAnimation::None);
  scrollToBottom(false);
  tellList(m, chatText(m->body));
}

// Sends a stored message through the messaging client; its send state (1 sent, -1
// failed) reaches the row, or the store alone once the screen has gone.
void PXChatController::sendThroughClient(const std::shared_ptr<PXMessage>& m) {
  std::weak_ptr<PXChatController> weak = self();
  // Holds the message strongly and the screen weakly: the result can still be stored after the
  // chat has closed, without keeping the closed chat alive.
  auto finish = [weak, m](std::int32_t state) {
    m->state = state;
    if (auto s = weak.lock())
      s->receivedInstantMessageState(m);
    else if (auto db = DatabaseManager::instance())
      db->updateMessageSendState(*m);
  };
  if (auto xmpp = PXXMPPManager::instance())
    xmpp->sendTextMessage_withConversation_withSuccessBlock_withFailBlock(
        m, currentConversation, [finish] { finish(1); }, [finish] { finish(-1); });
}

// Stores the state first, then looks for the row by mobileId. The message passed in need not be
// the object in the list, since a picture's result is a separate one, so the state is copied over.
// A result without a matching row changes the database alone.
void PXChatController::receivedInstantMessageState(const std::shared_ptr<PXMessage>& m) {
  if (auto db = DatabaseManager::instance()) db->updateMessageSendState(*m);
  auto& rows = messageArray();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (chatText(rows[i]->mobileId) == chatText(m->mobileId)) {
      rows[i]->state = m->state;
      if (tableView)
        tableView->reloadRowsAtIndexPaths_withRowAnimation({IndexPath::forRow(i, 0)}, TableViewRowAnimation::None);
      break;
    }
  }
}

void PXChatController::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  // Index 0 is the cancel button.
  if (index == 0 || !unsentMessage) return;
  auto m = unsentMessage;
  // Back to "sending"; the reload below shows it before the result of the new attempt is known.
  m->state = 0;
  tableView->reloadData();
  if (alert.tag() == 0) {
    sendThroughClient(m);
  } else {
    // A picture's body is its key in the image cache. If the cache has dropped the picture, a null
    // goes on and the message is marked failed again.
    sendPicture_withMessageModel(ImageLoader::shared().imageFromDiskCache(chatText(m->body)), m);
  }
}

void PXChatController::receivedInstantMessage(const std::shared_ptr<PXMessage>& m) {
  auto db = DatabaseManager::instance();
  bool changed = db && db->updateHead_uid(chatText(m->head), chatText(m->uid));
  appendRow(m, true, true);
  // When the stored avatar changed, the partner's rows already in memory get the new one too; the
  // full reload at the end then redraws them, as inserting the new row would not touch the older
  // ones.
  if (changed && toUserInfo_)
    for (auto& row : messageArray())
      if (chatText(row->uid) == chatText(toUserInfo_->uid)) row->head = m->head;
  // Without a table the message still joins the array and appears when the table is first filled.
  if (!tableView) return;
  tableView->insertRowsAtIndexPaths_withRowAnimation({IndexPath::forRow(messageArray().size() - 1, 0)}, TableViewRowAnimation::None);
  scrollToBottom(true);
  tableView->reloadData();
}

// ---------------------------------------------------------------------------------
// Taps

void PXChatController::messageCellHeadViewClicked(const std::shared_ptr<PXMessage>& m) {
  // Avatars do nothing in the half-screen sheet or for the system partner.
  if (halfScreen() || !m || chatText(m->uid) == kChatSystemUid) return;
  sendBar->textView->endEditing(true);
  auto nav = navigationController();
  if (!nav) return;
  // The user's own avatar opens the me screen as a page with a back button; the
  // partner's opens the partner's home page, its header filled at once.
  auto page = isMine(*m) ? messaging::routes::meWithBackButton()
                         : messaging::routes::otherHomePage(chatText(m->uid), partnerHead());
  if (page) nav->pushViewController_animated(page, true);
}

// Packs the details the chat already has, so that a home page can fill its header before its own
// request is answered.
std::shared_ptr<PXOtherHomePageHeadModel> PXChatController::partnerHead() const {
  if (!toUserInfo_) return nullptr;
  return PXOtherHomePageHeadModel::withRow(toUserInfo_->uid, toUserInfo_->name, toUserInfo_->head, toUserInfo_->level,
                                           toUserInfo_->gender);
}

void PXChatController::enterOtherHomePage() {
  auto nav = navigationController();
  if (!nav || !toUserInfo_) return;
  if (auto page = messaging::routes::otherHomePage(chatText(toUserInfo_->uid), partnerHead()))
    nav->pushViewController_animated(page, true);
}

void PXChatController::messageCellClicked_theCellType(const std::shared_ptr<PXMessage>& m, PXBaseMessageCell& cell) {
  if (!m) return;
  if (m->type == 2) {
    // photoArray is what the browser, through its data source, shows; viewWillAppear empties it
    // again, so index 0 is the tapped picture on the next visit.
    if (auto picture = ImageLoader::shared().imageFromDiskCache(chatText(m->body))) photoArray.push_back(picture);
    auto browser = std::make_shared<PXPhotoBrowser>();
    browser->dataSource = std::static_pointer_cast<PXPhotoBrowserDataSource>(self());
    browser->setCurrentPhotoIndex(0);
    if (!halfScreen()) {
      photoBrowser = browser;
      if (auto nav = navigationController()) nav->pushViewController_animated(browser, true);
      return;
    }
    // From the sheet the browser is presented by the live room's screen, since pushing it here
    // would confine it to the half-height navigation controller. Without a room nothing opens.
    auto xmpp = PXXMPPManager::instance();
    auto host = xmpp ? xmpp->liveInteractionInstance() : nullptr;
    auto room = host ? host->roomScreen() : nullptr;
    if (!room) return;
    // Going back from the browser to the empty first screen dismisses the whole stack.
    auto nav = NavigationController::make<BaseNavigationController>(std::make_shared<ViewController>());
    nav->pushViewController_animated(browser, false);
    room->presentViewController_animated_completion(nav, true);
    return;
  }
  if (m->type == 5) {
    if (halfScreen() || !m->PrivateLiveMessage) return;
    auto app = PXAppState::shared();
    auto routes = PXAppRoutes::shared();
    if (!app || !routes) return;
    // Set before the route is taken, so that the live screen can already read where it was entered
    // from.
    app->isEnterLiveControllerFromChatController = true;
    // The cell's class tells the sides apart: 2 is passed for an invitation the user sent and 1
    // for one received.
    const bool own = dynamic_cast<PXPrivateLiveMessageSendCell*>(&cell) != nullptr;
    routes->enterLiveWithId_currentController_type(m->PrivateLiveMessage->lid, self(), own ? 2 : 1);
  }
}

void PXChatController::moreViewButtonClick(Button&) { showMoreViewOrShowEmojiView(true); }
void PXChatController::emoticonButtonClick(Button&) { showMoreViewOrShowEmojiView(false); }

// ---------------------------------------------------------------------------------
// Pictures and invitations

void PXChatController::pictureButtonClick(Button&) {
  if (!passesGate(1)) return;
  hiddenBottomView();
  selectPictureFromPhotoAlbumOrTakePhoto(true);
}

void PXChatController::shootButtonClick(Button&) {
  if (!passesGate(1)) return;
  hiddenBottomView();
  selectPictureFromPhotoAlbumOrTakePhoto(false);
}

void PXChatController::privateLiveButtonClick(Button&) {
  // The broadcasting screen belongs to another area: it opens through its road, and
  // the live it starts comes back to sendPrivateMessageWithPassword_lid.
  if (!passesGate(2)) return;
  messaging::routes::pushPrivateLiveFromChat(self(), toUserInfo_ ? chatText(toUserInfo_->uid) : std::string(),
                                             os::bindWeak(this, &PXChatController::sendPrivateMessageWithPassword_lid));
}

void PXChatController::selectPictureFromPhotoAlbumOrTakePhoto(bool album) {
  auto xmpp = PXXMPPManager::instance();
  auto host = xmpp ? xmpp->liveInteractionInstance() : nullptr;
  // While a live room is open its screen presents the picker; otherwise the chat does.
  ViewControllerRef presenter = host ? host->roomScreen() : nullptr;
  if (!presenter) presenter = self();
  auto source = album ? ImagePickerControllerSourceType::PhotoLibrary : ImagePickerControllerSourceType::Camera;
  // Checked before a picker is made, so a device without a usable camera gets a message and no
  // picker opens.
  if (!album && !ImagePickerController::isSourceTypeAvailable(source)) {
    auto alert = std::make_shared<AlertView>("", "当前相机不可用", std::weak_ptr<AlertViewDelegate>(), "确定",
                                             std::vector<std::string>{});
    alert->show();
    return;
  }
  auto picker = std::make_shared<ImagePickerController>();
  picker->setSourceType(source);
  picker->setAllowsEditing(false);
  picker->setDelegate(std::static_pointer_cast<ImagePickerControllerDelegate>(self()));
  presenter->presentViewController_animated_completion(picker, true);
}

void PXChatController::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissViewControllerAnimated_completion(true);
}

void PXChatController::imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                          const os::Dictionary& info) {
  picker.dismissViewControllerAnimated_completion(true);
  // A selection without an original image, or with another kind of object, ends here with the
  // picker already closed.
  auto image = std::dynamic_pointer_cast<os::gfx::Image>(info.get(ImagePickerController::kOriginalImage).object());
  if (!image) return;
  std::string key = PXAppUtils::getUUIDString();
  // The picture is cached under the same key that becomes the message's body. A tap on the row and
  // a resend both find it through that key, so storing it has to come first.
  ImageLoader::shared().storeImage(image, image->pngData(), key);
  auto m = newOwnMessage(2);
  m->body = key;
  m->bodySmall = "";
  appendRow(m, true, true);
  if (auto db = DatabaseManager::instance()) db->insertMessage(*m);
  tableView->insertRowsAtIndexPaths_withRowAnimation({IndexPath::forRow(messageArray().size() - 1, 0)}, TableViewRowAnimation::None);
  scrollToBottom(true);
  tellList(m, "[图片]");
  // The upload starts last: row, record and list entry already exist, so the picture shows at once
  // and a result that comes immediately has a row to mark.
  sendPicture_withMessageModel(image, m);
}

void PXChatController::sendPicture_withMessageModel(const os::gfx::ImageRef& picture,
                                                    const std::shared_ptr<PXMessage>& m) {
  // A separate message that carries just the state and the mobileId. The row's own message keeps
  // its state until receivedInstantMessageState copies the result over.
  auto result = std::make_shared<PXMessage>();
  result->state = m->state;
  result->mobileId = m->mobileId;
  std::weak_ptr<PXChatController> weak = self();
  // The final state is stored whether or not the chat is still open: a late result
  // must not leave the picture "sending" for ever.
  auto finish = [weak, result](std::int32_t state) {
    result->state = state;
    if (auto s = weak.lock())
      s->receivedInstantMessageState(result);
    else if (auto db = DatabaseManager::instance())
      db->updateMessageSendState(*result);
  };
  if (!picture) return finish(-1);  // the cache no longer holds the picture
  auto compressed = PXAppUtils::imageCompressSize(picture);
  os::Bytes data = compressed ? compressed->jpegData(0.6) : os::Bytes();
  // A picture that cannot be compressed or encoded counts as failed, so the row offers a resend
  // and does not stay "sending".
  if (data.empty()) return finish(-1);
  auto uploader = std::make_shared<PXUploadFileManager>();
  uploader->UploadFileType_andData_andUserInfo_progress_completion_failed(
      "102", data, m->toJSON(), nullptr,
      [finish](const os::Dictionary& reply) { finish(reply.get("state").toBool() ? 1 : -1); },
      [finish](const os::ErrorRef&) { finish(-1); });
}

void PXChatController::sendPrivateMessageWithPassword_lid(const std::string& password, std::int64_t lid) {
  auto m = newOwnMessage(5);
  // An invitation has no body. Its title, password and live id are in PrivateLiveMessage, and a
  // tap on the row enters the live with that lid.
  m->body = os::Value();
  auto invitation = std::make_shared<PXPrivateLiveMessageModel>();
  invitation->title = "我发起了私密播";
  invitation->content = "密码：" + password;
  auto user = PXUserInfoManager::instance();
  if (user && user->userInfo) invitation->picture = user->userInfo->head;
  invitation->target = 1;
  invitation->lid = lid;
  m->PrivateLiveMessage = invitation;
  if (auto db = DatabaseManager::instance()) db->insertMessage(*m);
  appendRow(m, false, false);
  tableView->insertRowsAtIndexPaths_withRowAnimation({IndexPath::forRow(messageArray().size() - 1, 0)}, TableViewRowAnimation::None);
  scrollToBottom(false);
  tellList(m, "[私密播]");
}

// ---------------------------------------------------------------------------------
// Relation

void PXChatController::postRelationChange(std::int64_t followed) {
  // Announces the new follow state, 1 or 0, together with the partner's uid, so that a listener
  // can find the conversation it concerns.
  os::NotificationCenter::defaultCenter().postNotificationName(
      PXMessageController::kNotificationRelationChange,
      os::Dictionary{{PXMessageController::kRelationChangeKey, static_cast<long long>(followed)},
                     {PXMessageController::kRelationChangeWithUidKey, toUserInfo_ ? chatText(toUserInfo_->uid) : ""}});
}

void PXChatController::fetchRelation() {
  auto user = PXUserInfoManager::instance();
  if (!user || !toUserInfo_) return;
  os::Dictionary params{{"uid", user->uid()},
                        {"searchUid", user->uid()},
                        {"loginKey", user->loginKey},
                        {"tid", chatText(toUserInfo_->uid)},
                        {"type", 5}};
  api::post("mobile.getRelations", params, std::weak_ptr<PXChatController>(self()),
            [](const std::shared_ptr<PXChatController>& s, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return;
              s->isBlack = r.dict.get("isBlack").toInt();
              s->tidFollow = r.dict.get("tidFollow").toInt();
              // isBlack and tidFollow are taken over for the system partner too, but its follow
              // state is not: no relation change is posted and the follow bar stays hidden.
              const bool system = chatText(s->toUserInfo_->uid) == kChatSystemUid;
              if (!system) {
                if (r.dict.get("isFollow").toBool()) {
                  // Set before isHiddenTopView, which chooses the table's insets from isFriend.
                  s->isFriend = true;
                  s->postRelationChange(1);
                  s->toUserInfo_->relation = 1;
                  s->isHiddenTopView(true);
                } else {
                  s->isFriend = false;
                  s->postRelationChange(0);
                  s->toUserInfo_->relation = 0;
                  // The bar offering to follow appears for a partner the user does not follow,
                  // unless the partner is banned.
                  s->isHiddenTopView(s->isForbiden);
                }
              }
              // The title is more than a label: blackListButtonClick reads it to choose between
              // blocking and unblocking, so it has to agree with isBlack.
              if (s->blackListButton)
                s->blackListButton->setTitle_forState(s->isBlack == 1 || s->isBlack == 3 ? " 解除拉黑" : " 拉黑",
                                                      ControlStateNormal);
            });
}

void PXChatController::pullBlack(const os::Value& object) {
  if (!object.isDictionary() || !toUserInfo_) return;
  auto m = object.dict().get("PXMessage").as<PXMessage>();
  // The message's body is the new isBlack value. Changes that concern another user are ignored.
  if (m && chatText(m->uid) == chatText(toUserInfo_->uid)) isBlack = m->body.toInt();
}

void PXChatController::setFollowState() {
  // The button's title serves as its state: with another title the user is taken to follow the
  // partner already and nothing is sent.
  if (!followButton || followButton->titleForState(ControlStateNormal).value_or("") != "+ 关注") return;
  auto user = PXUserInfoManager::instance();
  if (!user || !toUserInfo_) return;
  os::Dictionary params{{"uid", user->uid()}, {"tid", chatText(toUserInfo_->uid)}, {"loginKey", user->loginKey}, {"type", 1}};
  // The follow's reply keeps the screen until it has run.
  auto s = self();
  api::post("mobile.relationsHandle", params, [s](const api::Reply& r) {
    if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
    if (!r.state) return UIViewControllerToast::showMessage(r.msg);
    // Tells whoever opened the chat about the change: 1 after a follow, while blackListButtonClick
    // passes 0.
    if (s->active) s->active(1, chatText(s->toUserInfo_->uid));
    os::NotificationCenter::defaultCenter().postNotificationName(kNotificationAttentionCountDidChange,
                                                                 os::Dictionary{{kAttentionCountDidChangeKey, 1}});
    s->postRelationChange(1);
    if (s->blackListButton) s->blackListButton->setTitle_forState(" 拉黑", ControlStateNormal);
    // isFriend is still false here, so without this flag isHiddenTopView would choose the larger
    // bottom inset: with a bar 50 high, 58 and not 8. It has to be set before that call.
    s->isManualAttention = true;
    s->isHiddenTopView(true);
  });
}

void PXChatController::blackListButtonClick() {
  if (!blackListButton) return;
  auto user = PXUserInfoManager::instance();
  if (!user || !toUserInfo_) return;
  // Decided when the button is tapped and captured by the reply, so both ends agree on the
  // direction: type 3 blocks, type 4 unblocks.
  const bool pull = blackListButton->titleForState(ControlStateNormal).value_or("") == " 拉黑";
  os::Dictionary params{
      {"uid", user->uid()}, {"tid", chatText(toUserInfo_->uid)}, {"loginKey", user->loginKey}, {"type", pull ? 3 : 4}};
  api::post("mobile.relationsHandle", params, std::weak_ptr<PXChatController>(self()),
            [pull](const std::shared_ptr<PXChatController>& s, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              std::string uid = chatText(s->toUserInfo_->uid), name = chatText(s->toUserInfo_->name);
              if (s->active) s->active(0, uid);
              if (pull) {
                // Closes the gate in passesGate at once, without waiting for the next
                // fetchRelation.
                s->isBlackFriend = true;
                UIViewControllerToast::showMessage("您已拉黑" + name);
                s->blackListButton->setTitle_forState(" 解除拉黑", ControlStateNormal);
                if (s->followButton) s->followButton->setTitle_forState("+ 关注", ControlStateNormal);
                s->postRelationChange(0);
              } else {
                // Removes the user's half of the state alone: 1 becomes 0, while 3 becomes 2, so a
                // block made by the partner goes on refusing messages.
                if (s->isBlack == 1) s->isBlack = 0;
                if (s->isBlack == 3) s->isBlack = 2;
                s->isBlackFriend = false;
                UIViewControllerToast::showMessage("您已解除拉黑" + name);
                s->blackListButton->setTitle_forState(" 拉黑", ControlStateNormal);
              }
            });
}

void PXChatController::isForbidenUser() {
  auto user = PXUserInfoManager::instance();
  if (!user || !toUserInfo_) return;
  os::Dictionary params{{"uid", user->uid()}, {"tid", chatText(toUserInfo_->uid)}};
  api::post("user.info", params, std::weak_ptr<PXChatController>(self()),
            [](const std::shared_ptr<PXChatController>& s, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              os::Value u = r.dict.get("user");
              // A missing user record or a valid of 0 leaves the chat usable. Otherwise the
              // partner counts as banned: passesGate refuses everything from then on, and nothing
              // in this method takes the flag back.
              if (!u.isDictionary() || u.dict().get("valid").toInt() == 0) return;
              UIViewControllerToast::showMessage(kBannedToast);
              s->isForbiden = true;
              s->isHiddenTopView(true);
            });
}

// ---------------------------------------------------------------------------------
// Layout

void PXChatController::isHiddenTopView(bool hidden) {
  // The bar is built on the first call and kept for later ones, so the titles set by other methods
  // survive hiding and showing it.
  if (!topView) {
    topView = std::make_shared<View>(makeRect(0, 64, Screen::main().bounds().width(), 44));
    topView->setBackgroundColor(Color::rgb255(196, 237, 209));
    // Leaves 12 points at both sides and 8 between the buttons: on a width of 375 they are 171.5
    // wide, from 12 to 183.5 and from 191.5 to 363.
    const double half = (Screen::main().bounds().width() - 32) / 2;
    std::weak_ptr<PXChatController> weak = self();
    blackListButton = std::make_shared<Button>(ButtonType::Custom);
    blackListButton->setFrame(makeRect(12, 0, half, 49));
    blackListButton->setTitle_forState(" 拉黑", ControlStateNormal);
    blackListButton->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
    blackListButton->setImage_forState(os::gfx::Image::named("icon_stop_green_12"), ControlStateNormal);
    blackListButton->setImage_forState(os::gfx::Image::named("icon_stop_green_12_press"), ControlStateHighlighted);
    blackListButton->setImage_forState(os::gfx::Image::named("icon_stop_green_12_press"), ControlStateSelected);
    blackListButton->titleLabel()->setFont(os::gfx::Font::systemFont(16));
    blackListButton->addAction_forControlEvents(
        os::bindWeak(weak, [](PXChatController& s, Control&, Event*) {
          s.blackListButtonClick();
        }),
        ControlEventTouchUpInside);
    auto separator = std::make_shared<View>(makeRect(topView->w() / 2, 12, 0.5, 20));
    separator->setBackgroundColor(Color::rgb255(150, 192, 155));
    followButton = std::make_shared<Button>(ButtonType::Custom);
    followButton->setFrame(makeRect(blackListButton->right() + 8, 0, half, 49));
    followButton->setTitle_forState("+ 关注", ControlStateNormal);
    followButton->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
    followButton->titleLabel()->setFont(os::gfx::Font::systemFont(16));
    followButton->addAction_forControlEvents(
        os::bindWeak(weak, [](PXChatController& s, Control&, Event*) {
          s.setFollowState();
        }),
        ControlEventTouchUpInside);
    topView->addSubview(blackListButton);
    topView->addSubview(separator);
    topView->addSubview(followButton);
  }
  const bool half = halfScreen();
  const double top = half ? 44 : 64;
  const double barH = sendBar ? sendBar->h() : 0;
  if (hidden) {
    topView->setHeight(0);
    // Taking the bar out of its superview is what makes followBarHeight return 0, so later
    // keyboard and panel moves no longer leave room for it.
    topView->removeFromSuperview();
    if (tableView) {
      EdgeInsets insets = isFriend ? EdgeInsets{1, 0, 8, 0} : EdgeInsets{0, 0, barH + 8, 0};
      if (isManualAttention) insets.bottom = 8;
      tableView->setContentInset(insets);
      tableView->setY(top);
    }
  } else {
    topView->setHeight(44);
    view()->addSubview(topView);
    topView->setY(half ? 44 : 64);
    if (tableView) {
      tableView->setContentInset({1, 0, barH + 8, 0});
      // The table starts below the bar: at 44 + 64 = 108 in full screen and at 44 + 44 = 88 in the
      // sheet.
      tableView->setY(topView->h() + top);
    }
  }
  if (tableView && !messageArray().empty()) {
    // Waits a moment so that the new position and insets are in effect before the list goes to its
    // last row. The binding is weak, as the chat may close in between.
    os::RunLoop::main().after(0.1, os::bindWeak(self(), [](const std::shared_ptr<PXChatController>& s) {
      s->scrollToBottom(false);
      s->tableView->reloadData();
    }));
  }
}

void PXChatController::showMoreViewOrShowEmojiView(bool more) {
  view()->endEditing(true);
  scrollToBottom(false);
  auto chosen = more ? ViewRef(moreView) : ViewRef(emojiView);
  auto other = more ? ViewRef(emojiView) : ViewRef(moreView);
  const double viewH = view()->h(), barH = sendBar->h();
  if (!halfScreen()) {
    // The table is moved up, not shortened, so its bottom clears the panel. With a panel of 200
    // and the follow bar of 44 this gives 44 - 136 = -92, which is 200 above its usual 108.
    tableView->setY(followBarHeight() - (kPanelHeight - 64));
    other->setY(viewH);
    View::animateWithDuration(0.2, [this, chosen, viewH, barH] {
      sendBar->setY(viewH - kPanelHeight - barH);
      chosen->setY(viewH - kPanelHeight);
    });
    if (tableView->contentSize().height < tableView->h() + tableView->y()) {
      EdgeInsets insets = tableView->contentInset();
      insets.top = 64 - tableView->y();
      tableView->setContentInset(insets);
    }
    return;
  }
  auto s = sheet();
  const double half = screenHeight() / 2;
  // The sheet grows upward by the panel's height while its bottom stays at the screen's edge: on a
  // screen 568 high with a panel of 200 it starts at 84 and is 484 high. The chat's view then
  // takes the same height, from which the panel and the bar are placed.
  if (s) s->setFrame(makeRect(s->x(), half - kPanelHeight, s->w(), half + kPanelHeight));
  const double sheetH = s ? s->h() : viewH;
  view()->setHeight(sheetH);
  chosen->setY(sheetH - kPanelHeight);
  other->setY(screenHeight());
  View::animateWithDuration(0.2, [this, sheetH, barH] { sendBar->setY(sheetH - kPanelHeight - barH); });
}

void PXChatController::keyboardWillChangeFrameNotification(const os::Notification& note) {
  os::Value end = note.userInfo().get(Keyboard::kFrameEndUserInfoKey);
  // Without a frame in the notification the height is 0, which puts the views where they are when
  // no keyboard is shown.
  const double k = end.isBoxed() ? end.boxed().rect.height() : 0;
  const double d = note.userInfo().get(Keyboard::kAnimationDurationUserInfoKey).toDouble() + 0.05;
  scrollToBottom(false);
  const double viewH = view()->h(), barH = sendBar->h();
  if (!halfScreen()) {
    // Shifts the table up by the keyboard's height. With k = 258 and the follow bar of 44 it goes
    // to 64 - 258 + 44 = -150.
    tableView->setY(64 - k + followBarHeight());
    if (tableView->contentSize().height < tableView->h() + tableView->y()) {
      EdgeInsets insets = tableView->contentInset();
      // A short list would disappear above the screen with the shifted table, so the inset pushes
      // it down again: 64 + 150 + 44 = 258, which puts the first row at 108, right below the
      // follow bar.
      insets.top = 64 - tableView->y() + followBarHeight();
      tableView->setContentInset(insets);
    }
    View::animateWithDuration(d, [this, viewH, barH, k] { sendBar->setY(viewH - barH - k); });
    return;
  }
  const double half = screenHeight() / 2;
  // The sheet's top rises by the keyboard's height and its bottom stays at the screen's edge.
  if (auto s = sheet()) s->setFrame(makeRect(s->x(), half - k, s->w(), half + k));
  // The chat's view grows with the sheet (as it returns to half the screen when the
  // keyboard goes), so the bar lands right above the keyboard.
  view()->setHeight(half + k);
  const double grownH = view()->h();
  View::animateWithDuration(d, [this, grownH, barH, k] { sendBar->setY(grownH - barH - k); });
}

void PXChatController::hiddenBottomView() {
  // The screen can disappear before setUI has made the table, and the send bar and panels with it.
  if (!tableView) return;
  const double viewH = view()->h(), barH = sendBar->h();
  if (!halfScreen()) {
    EdgeInsets insets = tableView->contentInset();
    // Drops the top inset given to short lists while the keyboard was open, and keeps the bottom
    // one that isHiddenTopView chose.
    insets.top = 0;
    tableView->setContentInset(insets);
    tableView->setY(64 + followBarHeight());
    View::animateWithDuration(0.2, [this, viewH, barH] {
      sendBar->setY(viewH - barH);
      moreView->setY(viewH);
      emojiView->setY(viewH);
    });
    return;
  }
  tableView->setY(44 + followBarHeight());
  const double half = screenHeight() / 2;
  // Gives the sheet and the chat's view their half height again, undoing the growth for a keyboard
  // or a panel.
  if (auto s = sheet()) s->setFrame(makeRect(s->x(), half, s->w(), half));
  view()->setHeight(half);
  moreView->setY(screenHeight());
  emojiView->setY(screenHeight());
  View::animateWithDuration(0.2, [this, half] { sendBar->setY(half - 52); });
}

void PXChatController::keyboardWillHideNotification(const os::Notification& note) {
  // Comes first because in the sheet it shrinks the view back to half the screen, and the height
  // read below has to be that one. The bar then moves to the bottom in time with the keyboard.
  hiddenBottomView();
  const double d = note.userInfo().get(Keyboard::kAnimationDurationUserInfoKey).toDouble() + 0.05;
  const double viewH = view()->h(), barH = sendBar->h();
  View::animateWithDuration(d, [this, viewH, barH] { sendBar->setY(viewH - barH); });
}

void PXChatController::tapC() {
  // Ends editing in the whole key window, so a field outside the chat's own view gives up the
  // keyboard too.
  if (auto key = Window::keyWindow()) key->endEditing(true);
  hiddenBottomView();
}

void PXChatController::dismissChatController() {
  View::animateWithDuration(0.2, os::bindWeak(self(), [](const std::shared_ptr<PXChatController>& s) {
    if (auto sh = s->sheet()) sh->setHidden(true);
    // Popping can drop the navigation stack's hold on this screen; the strong reference s keeps it
    // alive for the line after.
    if (auto nav = s->navigationController()) nav->popToRootViewControllerAnimated(false);
    s->sendBar->textView->endEditing(true);
  }));
}
