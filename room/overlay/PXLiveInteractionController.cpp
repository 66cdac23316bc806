// The room overlay as its hosts know it: it makes its pieces around one room, puts
// their views on the screen in order, and tells them what the host tells it.

#include "room/public/PXLiveInteractionController.h"

#include "app/session/PXAppState.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "messaging/public/PXMessage.h"
#include "messaging/public/PXXMPPManager.h"
#include "models/PXLiveRoomModel.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/View.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayChat.h"
#include "room/overlay/PXOverlayElf.h"
#include "room/overlay/PXOverlayEntries.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayModeration.h"
#include "room/overlay/PXOverlayRedPockets.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXOverlayScreen.h"
#include "room/overlay/PXOverlaySharing.h"

OS_REGISTER(PXLiveInteractionController) {}

using namespace os::ui;

namespace {

std::weak_ptr<PXLiveInteractionController>& currentOverlaySlot() {
  static std::weak_ptr<PXLiveInteractionController> slot;
  return slot;
}

}  // namespace

// The pieces are made in the order they hear the room's events: the sheets close
// gifts first, then the card, then the share sheet.
PXLiveInteractionController::PXLiveInteractionController()
    : room_(std::make_shared<PXOverlayRoom>()),
      screen_(PXOverlayScreen::create(room_)),
      gifts_(PXOverlayGifts::create(room_)),
      pockets_(PXOverlayRedPockets::create(room_, gifts_)),
      messages_(PXOverlayMessageList::create(room_, pockets_->redPocketNoticeDelegate())),
      entries_(PXOverlayEntries::create(room_, messages_)),
      cards_(PXOverlayCards::create(room_)),
      moderation_(PXOverlayModeration::create(room_, cards_)),
      chat_(PXOverlayChat::create(room_, gifts_, cards_->anchorInfoView())),
      sharing_(PXOverlaySharing::create(room_)),
      elf_(std::make_shared<PXOverlayElf>(room_)) {}

std::shared_ptr<PXLiveInteractionController> PXLiveInteractionController::create() {
  auto overlay = std::make_shared<PXLiveInteractionController>();
  overlay->init();
  return overlay;
}

void PXLiveInteractionController::init() {
  if (auto xmpp = PXXMPPManager::instance()) {
    xmpp->setLiveMessageManager(self<PXLiveInteractionController>());
    room_->roomQueue = xmpp->liveMessageQueue();
  }
}

std::shared_ptr<PXLiveInteractionController> PXLiveInteractionController::currentLiveInteractionController() {
  return currentOverlaySlot().lock();
}

PXLiveInteractionController::~PXLiveInteractionController() {
  for (const auto& token : observers_) os::NotificationCenter::defaultCenter().removeObserver(token);
}

// ---- what the host gives ----

std::shared_ptr<PXLiveRoomModel> PXLiveInteractionController::liveRoomModel() const { return room_->model; }

ViewControllerRef PXLiveInteractionController::currentController() const { return room_->host.lock(); }

void PXLiveInteractionController::setCurrentController(const ViewControllerRef& controller) {
  room_->host = controller;
  // The anchor's broadcasting screen lives above the room; it knows itself by name.
  const os::ClassInfo* anchorScreen = os::ClassInfo::named("PXLiveController");
  room_->isAnchor = controller && anchorScreen && controller->isKindOf(*anchorScreen);
}

void PXLiveInteractionController::setFlashBlock(std::function<void()> block) { screen_->flashBlock = std::move(block); }

void PXLiveInteractionController::setCameraBlock(std::function<void(const std::shared_ptr<Button>&)> block) {
  screen_->cameraBlock = std::move(block);
}

bool PXLiveInteractionController::isAnchor() const { return room_->isAnchor; }
void PXLiveInteractionController::setAnchor(bool anchor) { room_->isAnchor = anchor; }

std::shared_ptr<os::media::MediaPlayer> PXLiveInteractionController::playerController() const {
  return room_->player.lock();
}

void PXLiveInteractionController::setPlayerController(const std::shared_ptr<os::media::MediaPlayer>& player) {
  room_->player = player;
}

std::shared_ptr<Button> PXLiveInteractionController::closeButton() const { return room_->closeButton; }

bool PXLiveInteractionController::isClosed() const { return room_->closed; }

void PXLiveInteractionController::setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model) {
  room_->model = std::move(model);
  auto& m = room_->model;
  if (!m) return;
  // A stream that was prepared before the entry reply came filled the anchor bar from
  // the list entry (not followed, nobody watching); the reply's room shows at once.
  if (prepare) cards_->showAnchor();
  screen_->showBanner();
  if (m->likeZipUrl.isString() && !m->likeZipUrl.str().empty()) messages_->loadPicturePack(m->likeZipUrl.str());
  if (auto elf = PXMyElfInfoModel::modelWithValue(m->elfInfoModel); elf && elf->result == 0 && !elf->petImages.empty())
    messages_->loadPicturePack(elf->petImages);
}

// ---- the screen ----

void PXLiveInteractionController::loadView() {
  auto root = std::make_shared<View>(Screen::main().bounds());
  root->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->setBackgroundColor(Color::clear());
  root->setOpaque(false);
  setView(root);
  screen_->closeAction = os::bindWeak(this, &PXLiveInteractionController::closeButtonClick);
  screen_->sheetHost = std::static_pointer_cast<PXRoomSheetHost>(self<PXLiveInteractionController>());
}

void PXLiveInteractionController::setUI() {
  PXBaseViewController::setUI();
  auto& room = *room_;
  screen_->flashInitialEnabled = flashInitialEnabled;
  // Bottom to top, as they overlap: the frame and the bottom bar, the audience row,
  // the Kernix counter, the chat list, the entry line and lanes, the room id, the
  // banner, the gift banners, the anchor bar.
  screen_->buildFrame(view());
  cards_->placeAudienceRow();
  gifts_->setUpGiftViews();
  messages_->placeList();
  entries_->placeViews();
  messages_->placeLikeTap();
  screen_->placeRoomId(cards_->watcherView->bottom());
  if (room.model) cards_->updateWatcherCount(room.model->num);
  cards_->resetWatcherViewOrigin();
  screen_->placeBanner();
  gifts_->setUpGiftAnimates();
  sharing_->setUpSharing();
  cards_->placeAnchorBar();
  chat_->placeViews();
}

// ---- lifecycle ----

void PXLiveInteractionController::viewDidLoad() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::viewDidLoad();  // setUI first
  gifts_->requestInitializeData();
  cards_->getWatcherViewWithPageNumber(1);
  cards_->WatcherPage = 1;
  messages_->startPump();
  messages_->sendZan = true;
  pockets_->redPocketsDidLoad();
  auto me = self<PXLiveInteractionController>();
  currentOverlaySlot() = me;
  if (auto xmpp = PXXMPPManager::instance()) xmpp->setLiveInteractionInstance(me);
}

void PXLiveInteractionController::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::viewWillAppear(animated);
  // The entry line and the lanes are in place before the first line arrives.
  entries_->setUpLineViews();
  chat_->chatViewWillAppear();
  if (auto app = PXAppState::shared())
    app->isEnterChatControllerOrMessageControllerFromLiveInteractionController = true;
  if (observers_.empty()) {
    auto& center = os::NotificationCenter::defaultCenter();
    std::weak_ptr<PXOverlayScreen> screen = screen_;
    observers_.push_back(center.addObserverForName(
        PXXMPPManager::kNotificationMessageUnreadCountChange, os::Value(), os::mainQueue(),
        os::bindWeak(screen, [](PXOverlayScreen& s, const os::Notification&) { s.layoutMessageCountButtonFrame(); })));
    observers_.push_back(center.addObserverForName(PXXMPPManager::kNotificationRelationChange60, os::Value(),
                                                   os::mainQueue(),
                                                   os::bindWeak(this, &PXLiveInteractionController::pullBlack)));
  }
  screen_->layoutMessageCountButtonFrame();
}

void PXLiveInteractionController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  room_->appeared = true;
  // The anchor's screen tells the overlay only that it appeared: the chats of its
  // message sheet run inside the room from here on too.
  if (auto app = PXAppState::shared())
    app->isEnterChatControllerOrMessageControllerFromLiveInteractionController = true;
  screen_->forwardSheetAppearance(true);
}

void PXLiveInteractionController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  screen_->forwardSheetAppearance(false);
  chat_->chatViewWillDisappear();
  room_->overlayHiding.send();
  if (auto app = PXAppState::shared())
    app->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
}

void PXLiveInteractionController::liveInfoPrepare() {
  if (prepare) return;
  prepare = true;
  initializeUIData();
}

void PXLiveInteractionController::initializeUIData() {
  cards_->showAnchor();
  gifts_->initializeKernixCount();
  if (cards_->watcherView) cards_->watcherView->reloadData();
  messages_->connectIMServer();
}

void PXLiveInteractionController::userInteractionPrepared() {
  ++interactionPrepared_;
  screen_->enableControls();
  messages_->canZan = true;
  sharing_->showClearTip();
  if (room_->isAnchor) return;
  entries_->addOwnEntry();
}

void PXLiveInteractionController::closeLiveRoomOperation() {
  // What the room presented (a picture of its sheet's chat, the picture picker) goes
  // with it, at once: nothing may stay over a room that was left or ended.
  if (presentedViewController()) dismissViewControllerAnimated_completion(false);
  room_->closed = true;
  room_->closing.send();
  if (auto xmpp = PXXMPPManager::instance())
    if (xmpp->liveMessageManager().get() == this) xmpp->setLiveMessageManager(nullptr);
  messages_->quitRoomConversation(true);
}

void PXLiveInteractionController::pullBlack(const os::Notification& notification) {
  auto& model = room_->model;
  if (!model || !model->anchor) return;
  os::Value object = notification.object();
  if (!object.isDictionary()) return;
  auto message = object.dict().get("PXMessage").as<PXMessage>();
  if (!message) return;
  std::string anchorUid = model->anchor->uid.description();
  if (message->uid.isNil() || anchorUid.empty() || message->uid.description() != anchorUid) return;
  // The body read as an integer: digits after an optional sign, 0 otherwise.
  model->black = message->body.integerReading().value_or(0);
}

bool PXLiveInteractionController::handleEscape() {
  if (screen_->converView && !screen_->converView->isHidden()) {
    screen_->converViewClick();
    return true;
  }
  if (pockets_->handleEscape()) return true;
  // The anchor's flash and camera panel folds away as its button folds it.
  if (screen_->moreBGImg && screen_->moreBGImg->superview()) {
    screen_->moreButtonClick();
    return true;
  }
  closeButtonClick();
  return true;
}

void PXLiveInteractionController::closeButtonClick() {
  // An open gift sheet goes first, so it does not outlive the room it sends to.
  gifts_->dismissSheet();
  if (closeBlock_) closeBlock_();
}
