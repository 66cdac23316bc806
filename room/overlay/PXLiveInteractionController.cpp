#include "room/public/PXLiveInteractionController.h"

#include "app/PXAppRoutes.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "gifts/public/PXGiftSheetView.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/PXMessage.h"
#include "os/gfx/Font.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Queue.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/UserDefaults.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/View.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXZanPicManage.h"

OS_REGISTER(PXLiveInteractionController) {}

using namespace os::ui;

namespace {

std::weak_ptr<PXLiveInteractionController>& currentOverlaySlot() {
  static std::weak_ptr<PXLiveInteractionController> slot;
  return slot;
}

constexpr const char* kClearTipKey = "SandBox_ClearTip";
constexpr double kQuitRetryDelay = 3.0;

}  // namespace

std::shared_ptr<PXLiveInteractionController> PXLiveInteractionController::create() {
  auto overlay = std::make_shared<PXLiveInteractionController>();
  overlay->init();
  return overlay;
}

void PXLiveInteractionController::init() {
  if (auto xmpp = PXXMPPManager::instance()) {
    xmpp->setLiveMessageManager(self<PXLiveInteractionController>());
    roomQueue_ = xmpp->liveMessageQueue();
  }
}

std::shared_ptr<PXLiveInteractionController> PXLiveInteractionController::currentLiveInteractionController() {
  return currentOverlaySlot().lock();
}

PXLiveInteractionController::~PXLiveInteractionController() {
  clearGiftAnimations();
  for (const auto& token : observers_) os::NotificationCenter::defaultCenter().removeObserver(token);
  if (auto timer = messgeLink_.lock()) timer->invalidate();
}

void PXLiveInteractionController::setCurrentController(const ViewControllerRef& controller) {
  currentController_ = controller;
  // The anchor's broadcasting screen lives above the room; it knows itself by name.
  const os::ClassInfo* anchorScreen = os::ClassInfo::named("PXLiveController");
  isAnchor = controller && anchorScreen && controller->isKindOf(*anchorScreen);
}

void PXLiveInteractionController::loadView() {
  auto root = std::make_shared<View>(Screen::main().bounds());
  root->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->setBackgroundColor(Color::clear());
  root->setOpaque(false);
  setView(root);
}

// ---- room model and picture packs ----

void PXLiveInteractionController::setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model) {
  liveRoomModel_ = std::move(model);
  if (!liveRoomModel_) return;
  if (liveRoomModel_->liveBanner && isViewLoaded()) {
    auto banner = bannerView();
    banner->setHidden(false);
    std::string photo = liveRoomModel_->liveBanner->photoUrl.isString() ? liveRoomModel_->liveBanner->photoUrl.str() : "";
    ImageLoader::shared().setImageWithURL(banner, photo);
  }
  if (liveRoomModel_->likeZipUrl.isString() && !liveRoomModel_->likeZipUrl.str().empty())
    loadPicturePack(liveRoomModel_->likeZipUrl.str());
  if (auto elf = PXMyElfInfoModel::modelWithValue(liveRoomModel_->elfInfoModel);
      elf && elf->result == 0 && !elf->petImages.empty())
    loadPicturePack(elf->petImages);
}

void PXLiveInteractionController::loadPicturePack(const std::string& url) {
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  // The fetch and the unpacking block their thread: never the main one.
  os::globalQueue()->async([weak, url] {
    PXZanPicManage::DownloadTextFile_fileName_completionBlock(url, url, [weak](const std::string& folder) {
      auto names = PXZanPicManage::subpathsOfDirectoryAtPath(folder);
      // Both results reach the like tap together, on the main thread.
      os::RunLoop::main().post([weak, folder, names = std::move(names)]() mutable {
        if (auto self = weak.lock()) self->setZanPictures(folder, std::move(names));
      });
    });
  });
}

// ---- lifecycle ----

void PXLiveInteractionController::viewDidLoad() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::viewDidLoad();  // setUI first
  requestInitializeData();
  getWatcherViewWithPageNumber(1);
  WatcherPage = 1;
  startPump();
  sendZan = true;
  redPocketsDidLoad();
  auto me = self<PXLiveInteractionController>();
  currentOverlaySlot() = me;
  if (auto xmpp = PXXMPPManager::instance()) xmpp->setLiveInteractionInstance(me);
}

void PXLiveInteractionController::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::viewWillAppear(animated);
  chatViewWillAppear();
  if (auto routes = PXAppRoutes::shared())
    routes->isEnterChatControllerOrMessageControllerFromLiveInteractionController = true;
  if (observers_.empty()) {
    auto& center = os::NotificationCenter::defaultCenter();
    std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
    observers_.push_back(
        center.addObserverForName(PXXMPPManager::kNotificationMessageUnreadCountChange, os::Value(), os::mainQueue(),
                                  os::bindWeak(weak, [](PXLiveInteractionController& self, const os::Notification&) {
                                    self.layoutMessageCountButtonFrame();
                                  })));
    observers_.push_back(center.addObserverForName(PXXMPPManager::kNotificationRelationChange60, os::Value(),
                                                   os::mainQueue(),
                                                   os::bindWeak(weak, &PXLiveInteractionController::pullBlack)));
  }
  layoutMessageCountButtonFrame();
}

void PXLiveInteractionController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  appeared = true;
  // The anchor's screen tells the overlay only that it appeared: the chats of its
  // message sheet run inside the room from here on too.
  if (auto routes = PXAppRoutes::shared())
    routes->isEnterChatControllerOrMessageControllerFromLiveInteractionController = true;
  forwardSheetAppearance(true);
}

void PXLiveInteractionController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  forwardSheetAppearance(false);
  chatViewWillDisappear();
  dismissCardsAndSheets();
  if (auto routes = PXAppRoutes::shared())
    routes->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
}

void PXLiveInteractionController::liveInfoPrepare() {
  if (prepare) return;
  prepare = true;
  initializeUIData();
}

void PXLiveInteractionController::initializeUIData() {
  if (liveRoomModel_ && isViewLoaded()) {
    anchorInfoView()->setAnchorInfo(liveRoomModel_->anchor);
    resetWatcherViewOrigin();
    updateWatcherCount(liveRoomModel_->num);
  }
  initializeKernixCount();
  if (watcherView) watcherView->reloadData();
  connectIMServer();
}

void PXLiveInteractionController::userInteractionPrepared() {
  ++interactionPrepared_;
  if (transfromView) transfromView->setUserInteractionEnabled(true);
  canZan = true;
  for (const auto& b : {messageButton, privateMessageButton, giftButton, shareButton})
    if (b) b->setEnabled(true);
  isUpsidedown = true;

  auto& defaults = os::UserDefaults::standard();
  if (!isAnchor && needClearTip && isViewLoaded()) {
    auto root = view();
    clearTipView_ = std::make_shared<View>(root->bounds());
    clearTipView_->setBackgroundColor(Color::black().withAlpha(0.5));
    auto hand = std::make_shared<ImageView>(os::gfx::Image::named("pic_slide_hand"));
    hand->setCenter({root->width() / 2, root->height() / 2});
    clearTipView_->addSubview(hand);
    auto label = std::make_shared<Label>(makeRect(0, hand->bottom() + 12, root->width(), 20));
    label->setText("右滑清空屏幕");
    label->setFont(os::gfx::Font::systemFont(16));
    label->setTextColor(PXAppUtils::colorWithHexString("#cccccc"));
    label->setTextAlignment(TextAlignment::Center);
    clearTipView_->addSubview(label);
    root->addSubview(clearTipView_);
    addClearTipSwipe();
    defaults.setBool_forKey(true, kClearTipKey);
    defaults.synchronize();
  }
  if (isAnchor) return;

  // The viewer's own entry line.
  auto user = PXUserInfoManager::instance();
  auto line = std::make_shared<PXLiveMessage>();
  line->level = user && user->userInfo ? user->userInfo->level : 0;
  line->uid = PXUserInfoManager::currentUid();
  line->name = user && user->userInfo ? user->userInfo->name : os::Value();
  line->body = "来了";
  line->bodyColor = PXAppUtils::colorWithHexString("#CED1D4");
  line->type = 6;
  if (imConversation)
    if (auto xmpp = PXXMPPManager::instance())
      for (const auto& id : xmpp->enterAnimateRoomIDArr())
        if (id.isString() && id.str() == imConversation->conversationId()) line->type = 7;
  // A first entry of a high-level viewer plays the big entry animation at once.
  if (line->type == 6 && PXAppUtils::genreOfLevel(line->level) > 2) enterAnimate(line);
  enterMessageArray.push_back(line);
}

void PXLiveInteractionController::closeLiveRoomOperation() {
  closed_ = true;
  if (auto timer = messgeLink_.lock()) timer->invalidate();
  stopGiftLink();
  if (auto timer = dispatchTimer_.lock()) timer->invalidate();
  if (auto xmpp = PXXMPPManager::instance())
    if (xmpp->liveMessageManager().get() == this) xmpp->setLiveMessageManager(nullptr);
  quitRoomConversation(true);
}

void PXLiveInteractionController::pullBlack(const os::Notification& notification) {
  if (!liveRoomModel_ || !liveRoomModel_->anchor) return;
  os::Value object = notification.object();
  if (!object.isDictionary()) return;
  auto message = object.dict().get("PXMessage").as<PXMessage>();
  if (!message) return;
  std::string anchorUid = liveRoomModel_->anchor->uid.description();
  if (message->uid.isNil() || anchorUid.empty() || message->uid.description() != anchorUid) return;
  // The body read as an integer: digits after an optional sign, 0 otherwise.
  liveRoomModel_->black = message->body.integerReading().value_or(0);
}

void PXLiveInteractionController::closeButtonClick() {
  // An open gift sheet goes first, so it does not outlive the room it sends to.
  if (giftSheetView_) giftSheetView_->sheetDismiss();
  if (closeBlock_) closeBlock_();
}

// ---- room conversation ----

void PXLiveInteractionController::connectIMServer() {
  if (!liveRoomModel_) return;
  auto xmpp = PXXMPPManager::instance();
  auto client = xmpp ? xmpp->imClient() : nullptr;
  std::string id = liveRoomModel_->conversationId.isString() ? liveRoomModel_->conversationId.str() : "";
  if (!client || id.empty()) return;
  auto conversation = client->conversationForId(id);
  if (!conversation) return;
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  conversation->joinWithCallback([weak, conversation](bool ok, const os::ErrorRef& error) {
    auto self = weak.lock();
    if (!self || !ok || error) return;
    self->imConversation = conversation;
  });
}

void PXLiveInteractionController::quitRoomConversation(bool retryOnFailure) {
  if (!liveRoomModel_) return;
  auto xmpp = PXXMPPManager::instance();
  auto client = xmpp ? xmpp->imClient() : nullptr;
  std::string id = liveRoomModel_->conversationId.isString() ? liveRoomModel_->conversationId.str() : "";
  if (!client || id.empty()) return;
  auto conversation = client->conversationForId(id);
  if (!conversation) return;
  imConversation.reset();
  // The retry holds the client weakly: a room left while signing out quits nothing.
  std::weak_ptr<os::im::Conversation> weakConversation = conversation;
  conversation->quitWithCallback([weakConversation, retryOnFailure](bool ok, const os::ErrorRef&) {
    if (ok || !retryOnFailure) return;
    os::RunLoop::main().after(
        kQuitRetryDelay,
        os::bindWeak(weakConversation, [](const std::shared_ptr<os::im::Conversation>& c) {
          c->quitWithCallback([](bool, const os::ErrorRef&) {});
        }),
        os::RunLoopMode::Common);
  });
}
