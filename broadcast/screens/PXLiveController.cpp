/*
 * Carries an anchor from camera preview to the end of a live. The preparation view lies over the
 * preview; its start button fetches a publish address, shares if asked to, and has start_stopLive
 * register the live. The reply leads, sometimes after an address lookup, to startLiving, which
 * replaces the preparation view with the room overlay and opens the push. liveInfo is shared by
 * all these steps, and its type tells start_stopLive to start (1) or stop (2); Living marks a
 * running push. A stop's reply goes through liveEnded, which shows the end page and calls
 * stopPush.
 */
#include "broadcast/screens/PXLiveController.h"

#include <algorithm>

#include "app/session/PXAppState.h"
#include "app/base/PXCommonButton.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXShareSheet.h"
#include "app/text/PXTextViewController.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "app/utils/PXExtensions.h"
#include "broadcast/screens/PXSecretLiveSetController.h"
#include "elves/public/PXElfNotifications.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "messaging/public/PXXMPPManager.h"
#include "framework/screen/SysPrefences.h"
#include "os/gfx/Image.h"
#include "os/media/StreamAddress.h"
#include "os/net/URLSession.h"
#include "os/runloop/Bind.h"
#include "os/services/TelephonyNetworkInfo.h"
#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "os/system/Reachability.h"
#include "os/system/UserDefaults.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "models/PXAdScrollModel.h"
#include "models/PXJSONModel.h"
#include "models/PXLiveRoomModel.h"
#include "app/net/PXRGBTool.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/public/RoomRoutes.h"

using namespace os::ui;

OS_REGISTER(PXLiveController) {
  // The name must stay equal to the selector string that addNotificationObserver registers.
  c.method("textFieldTextDidChange", 0, [](PXLiveController& self, const os::Args&) {
    self.textFieldTextDidChange();
    return os::Value();
  });
}

namespace live_controller {

constexpr const char* kTipsKey = "SandBox_Tips_SecretLive";
constexpr const char* kShareTypesKey = "SandBox_ShareTypes";
constexpr const char* kSecretTipText = "选择私密播，可设置密码和钻石\n进行私密播放哦";

// One flag for the process: it keeps its value when a screen goes away.
bool gFlashOn = false;

struct ShareLook {
  std::int32_t type;
  const char* normal;
  const char* selected;
  const char* tip;
};
constexpr ShareLook kShareLooks[] = {
    {PXLiveController::WeChat, "btn_share_weixin_gray_32", "btn_share_weixin", "微信分享已开"},
    {PXLiveController::Moments, "btn_share_pyq_gray_32", "btn_share_pyq", "朋友圈分享已开"},
    {PXLiveController::Weibo, "btn_share_weibo_gray_32", "btn_share_weibo", "微博分享已开"},
    {PXLiveController::QQ, "btn_share_qq_gray_32", "btn_share_qq", "QQ分享已开"},
    {PXLiveController::QZone, "btn_share_qzone_gray_32", "btn_share_qzone", "空间分享已开"},
};

const ShareLook& lookOf(std::int32_t type) {
  for (const auto& l : kShareLooks)
    if (l.type == type) return l;
  // A type without an entry gets the first look, so the returned reference is always valid.
  return kShareLooks[0];
}

// Null without a manager or without user data; callers must check.
std::shared_ptr<PXUserInfo> me() {
  auto user = PXUserInfoManager::instance();
  return user ? user->userInfo : nullptr;
}

// 0 without a manager, the same as a stored 0. This screen acts on 0, 11 and 12: they get the
// toolbar's elf item, and 12 is first offered an elf to receive.
std::int64_t elfState() {
  auto user = PXUserInfoManager::instance();
  return user ? user->result : 0;
}

std::shared_ptr<Button> toolButton(const char* normal, const char* highlighted) {
  auto b = std::make_shared<Button>(makeRect(0, 0, 44, 44));
  b->setImage_forState(os::gfx::Image::named(normal), ControlStateNormal);
  b->setImage_forState(os::gfx::Image::named(highlighted), ControlStateHighlighted);
  return b;
}

// What the start gets from a button tap: the handler runs with the screen, if it lives.
template <class F>
void onTap(const std::shared_ptr<Control>& control, std::weak_ptr<PXLiveController> weak, F f) {
  // The screen owns the control, so a strong reference in the handler would keep both alive for
  // ever.
  control->addAction_forControlEvents(
      [weak, f](Control& c, Event*) {
        if (auto self = weak.lock()) f(*self, c);
      },
      ControlEventTouchUpInside);
}

// The HTTP-DNS answer for a publish address: used only when it is an RTMP address on
// an IP (the same rule as the player's lookups) and, without its line breaks (which
// the engine drops), one usable stream address: anything else is no answer.
bool usablePublishAnswer(const std::string& body) {
  std::string text;
  for (char c : body)
    if (c != '\n') text += c;
  if (!os::media::isUsableStreamAddress(text)) return false;
  const std::string scheme = "rtmp://";
  if (text.rfind(scheme, 0) != 0) return false;
  std::string rest = text.substr(scheme.size());
  // The host ends at the first slash, question mark or hash; with none of them, the whole rest is
  // the host.
  std::string host = rest.substr(0, rest.find_first_of("/?#"));
  // "[v6]" alone is read without its brackets; "[v6]:port" and "v4:port" as they are.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return PXRGBTool::ipFromAnswer(host).has_value();
}

}  // namespace live_controller

using namespace live_controller;

bool PXLiveController::flashOn() { return gFlashOn; }
void PXLiveController::resetFlashForTesting() { gFlashOn = false; }

// Read from the app's shared state at each use. It decides whether a public live is offered,
// whether tid is sent and how the screen closes.
bool PXLiveController::fromChat() {
  auto app = PXAppState::shared();
  return app && app->isEnterLiveControllerFromChatController;
}

PXLiveController::~PXLiveController() {
  if (imResumed_) os::NotificationCenter::defaultCenter().removeObserver(imResumed_);
  stopPush();
  if (auto app = PXAppState::shared()) {
    auto current = app->currentLiveController.lock();
    // A screen being destroyed can no longer be locked through a weak pointer, so null covers this
    // very screen. A newer screen that has registered itself since is left in place.
    if (!current || current.get() == this) app->currentLiveController.reset();
  }
}

// ---------------------------------------------------------------- load

void PXLiveController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  auto self = std::static_pointer_cast<PXLiveController>(shared_from_this());
  if (auto app = PXAppState::shared()) app->currentLiveController = self;
  liveInfo = std::make_shared<PXLiveInfoModel>();
  liveInfo->isPush = 1;
  liveManager = MediaLiveManager::create();
  // liveView is made in setUI, which must have run by this point.
  liveManager->SetCameraView(liveView);
  liveManager->setDelegate(std::static_pointer_cast<RTMPConnectDelegate>(self));

  auto status = os::Reachability::forInternetConnection().currentReachabilityStatus();
  std::string radio = os::services::TelephonyNetworkInfo::currentRadioAccessTechnology();
  // These names count as third generation; together with Wi-Fi and LTE they choose the bitrate
  // below.
  bool threeG = radio == os::services::kRadioAccessTechnologyWCDMA || radio == "CTRadioAccessTechnologyHSDPA" ||
                radio == "CTRadioAccessTechnologyHSUPA" || radio == "CTRadioAccessTechnologyCDMAEVDORev0" ||
                radio == "CTRadioAccessTechnologyCDMAEVDORevA" || radio == "CTRadioAccessTechnologyCDMAEVDORevB" ||
                radio == "CTRadioAccessTechnologyeHRPD";
  if (status == os::NetworkStatus::ReachableViaWiFi) {
    videoBitrate = 500000;
  } else if (status == os::NetworkStatus::ReachableViaWWAN && radio == os::services::kRadioAccessTechnologyLTE) {
    videoBitrate = 384000;
  } else if (status == os::NetworkStatus::ReachableViaWWAN && threeG) {
    videoBitrate = 192000;
  } else {
    // No network, or a mobile radio that matches none of the names, gets the lowest rate and an
    // alert whose button closes the screen.
    videoBitrate = 92000;
    showAlert("网络异常", kTagClose);
  }
  // Size, bitrate and audio format are set before the preview starts the engine.
  liveManager->SetVideoOption_andHeitht_andBitrate(640, 480, videoBitrate);
  liveManager->SetAudioOption_andChannel(44100, 1);
  liveManager->StartPreview();
}

void PXLiveController::viewWillAppear(bool animated) {
  PXBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(true, animated);
  // Keeps the phone from locking itself during a broadcast; viewWillDisappear gives the timer
  // back.
  os::Application::shared().setIdleTimerDisabled(true);
  // Back from a screen the live pushed (the administrator list, the ranking): the
  // overlay heard it go, so it hears it come back.
  if (overlayOnScreen()) interaction_->viewWillAppear(animated);
}

bool PXLiveController::overlayOnScreen() const {
  // Asked in this order so that view() is touched only once the overlay's view is loaded. An
  // overlay that exists but was never put on screen does not count.
  return interaction_ && interaction_->isViewLoaded() && interaction_->view()->superview();
}

void PXLiveController::viewDidAppear(bool animated) {
  PXBaseViewController::viewDidAppear(animated);
  if (overlayOnScreen()) interaction_->viewDidAppear(animated);
  if (auto nav = navigationController())
    if (auto swipe = nav->interactivePopGestureRecognizer()) swipe->setEnabled(false);
  // An anchor still to receive an elf (state 12) is offered one first; the title's
  // keyboard and the private-live tip wait for the end of its guide.
  if (elfState() == 12 && !elfSequenceStarted_ && !Living) {
    elfSequenceStarted_ = true;
    getCanReceiveElf();
  }
}

void PXLiveController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) {
    if (auto swipe = nav->interactivePopGestureRecognizer()) swipe->setEnabled(true);
    nav->setNavigationBarHidden_animated(false, animated);
  }
  os::Application::shared().setIdleTimerDisabled(false);
  // The overlay closes its sheets and card and leaves the keyboard with the screen.
  if (interaction_ && interaction_->isViewLoaded()) interaction_->viewWillDisappear(animated);
}

void PXLiveController::addNotificationObserver() {
  // No particular field is named, so the handler looks at liveNameField itself, whichever field
  // changed.
  os::NotificationCenter::defaultCenter().addObserver_selector_name_object(shared_from_this(), "textFieldTextDidChange",
                                                                           TextField::kTextDidChangeNotification);
}

void PXLiveController::setUI() {
  PXBaseViewController::setUI();
  // Read before prepareView() runs, because that may show the tip and then stores it as seen.
  needTip = !os::UserDefaults::standard().boolForKey(kTipsKey);
  auto bounds = view()->bounds();
  view()->setBackgroundColor(Color::black());
  liveView = std::make_shared<View>(bounds);
  liveView->setBackgroundColor(Color::black());
  transformView = std::make_shared<View>(bounds);
  transformView->setBackgroundColor(Color::clear());
  view()->addSubview(liveView);
  view()->addSubview(transformView);
  transformView->addSubview(prepareView());

  // The toolbar: close at the right, then camera, flash and the (hidden) elf item.
  double w = bounds.size.width;
  toolBar = std::make_shared<View>(makeRect(0, 20, w, 44));
  toolBar->setBackgroundColor(Color::clear());
  toolBar->setClipsToBounds(true);
  navigationItem()->setHidesBackButton(true);
  std::weak_ptr<PXLiveController> weak = weakSelf<PXLiveController>();
  closeButton = toolButton("btn_close_44_normal", "btn_close_44_press");
  onTap(closeButton, weak, [](PXLiveController& s, Control&) { s.stopLive(); });
  cameraButton = toolButton("btn_camera_44_normal", "btn_camera_44_press");
  onTap(cameraButton, weak, [](PXLiveController& s, Control&) { s.turnCamera(); });
  flashButton = toolButton("btn_flash_44_normal", "live_btn_flash_press");
  flashButton->setImage_forState(os::gfx::Image::named("btn_flash_44_press"), ControlStateDisabled);
  onTap(flashButton, weak, [](PXLiveController& s, Control&) { s.flashSwitch(); });
  flashButton->setEnabled(false);  // the engine starts on the front camera
  std::vector<std::shared_ptr<Button>> items{closeButton, cameraButton, flashButton};
  std::int64_t elf = elfState();
  // The item stays hidden until the elf guide has closed. State 11 starts it selected, which
  // start_stopLive sends as isAcvitive 0.
  if (elf == 0 || elf == 11 || elf == 12) {
    elfButton = toolButton("btn_jingling", "btn_jingling_close_press");
    elfButton->setImage_forState(os::gfx::Image::named("btn_jingling_close"), ControlStateSelected);
    elfButton->setSelected(elf == 11);
    elfButton->setHidden(true);
    onTap(elfButton, weak, [](PXLiveController& s, Control&) { s.elfSwitch(); });
    items.push_back(elfButton);
  }
  // On a view 375 wide the items stand at 327, 289, 251 and, if there is one, 213: a margin of 4
  // at the right, and a step of 38 that lets the 44-point tap areas overlap by 6.
  double x = w - 44 - 4;
  for (const auto& b : items) {
    b->setFrame(makeRect(x, 0, 44, 44));
    toolBar->addSubview(b);
    x -= 38;
  }
  // The toolbar sits in the preparation view, so startLiving removes both at once and the
  // overlay's own controls take over.
  prepareView()->addSubview(toolBar);
}

std::shared_ptr<View> PXLiveController::prepareView() {
  // Built on the first call and returned as it is afterwards, so that setUI and the elf views
  // share one view.
  if (prepareView_) return prepareView_;
  double w = view()->width();
  prepareView_ = std::make_shared<View>(view()->bounds());
  prepareView_->setBackgroundColor(Color::black().withAlpha(0.5));
  std::weak_ptr<PXLiveController> weak = weakSelf<PXLiveController>();
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXLiveController& self, GestureRecognizer&) {
    self.hideKeyboard();
  }), "hideKeyboard");
  prepareView_->addGestureRecognizer(tap);

  liveNameField = std::make_shared<TextField>(makeRect(30, 128, w - 60, 20));
  liveNameField->setBorderStyle(TextBorderStyle::None);
  liveNameField->setTextColor(Color::white());
  liveNameField->setFont(KRUIFont::kr_systemFontOfSize(19));
  liveNameField->setTextAlignment(TextAlignment::Center);
  liveNameField->setAttributedPlaceholder(os::gfx::AttributedString(
      "请输入直播标题",
      os::gfx::TextAttributes::withFontAndColor(KRUIFont::kr_systemFontOfSize(19), PXAppUtils::colorWithHexString("#cccccc"))));
  liveNameField->setClearButtonMode(TextFieldViewMode::WhileEditing);
  liveNameField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self<PXLiveController>()));
  prepareView_->addSubview(liveNameField);
  // In state 12 the elf offer comes first and would lie under the keyboard.
  if (elfState() != 12) liveNameField->becomeFirstResponder();

  auto choice = [&](const char* title, double x) {
    auto b = std::make_shared<Button>(makeRect(x, 221, 80, 30));
    b->setTitle_forState(title, ControlStateNormal);
    b->setBackgroundImage_forState(os::gfx::Image::named("bg_untick"), ControlStateNormal);
    b->setBackgroundImage_forState(os::gfx::Image::named("bg_tick"), ControlStateSelected);
    b->setTitleColor_forState(PXAppUtils::colorWithHexString("#999999"), ControlStateNormal);
    b->setTitleColor_forState(Color::white(), ControlStateSelected);
    prepareView_->addSubview(b);
    return b;
  };
  // The two 80-point buttons end and begin 5 points from the middle, which leaves a gap of 10.
  publicLiveButton = choice("公开", w / 2 - 85);
  secretLiveButton = choice("私密播", w / 2 + 5);
  onTap(publicLiveButton, weak, [](PXLiveController& s, Control&) { s.publicLiveButtonClick(); });
  onTap(secretLiveButton, weak, [](PXLiveController& s, Control&) { s.secretLiveButtonClick(); });
  if (fromChat()) {
    // From a chat only the private choice remains, moved to the middle. It is not preselected:
    // startLiveButtonClick insists on a tap, which also opens the password and fee settings.
    publicLiveButton->setHidden(true);
    secretLiveButton->setCenter({w / 2, secretLiveButton->center().y});
  } else {
    publicLiveButton->setSelected(true);
  }

  shareBar = std::make_shared<View>(makeRect((w - 130) / 2, 287, 130, 32));
  shareBar->setBackgroundColor(Color::clear());
  auto app = PXAppState::shared();
  shareBar->setHidden(app && app->isiOSHide);
  prepareView_->addSubview(shareBar);
  // Three buttons of 32 points at 0, 48 and 96 end at 128, inside the bar's 130.
  weixinShareButton = makeShareButton(WeChat, 0);
  pyqShareButton = makeShareButton(Moments, 48);
  weiboShareButton = makeShareButton(Weibo, 96);
  // Made and answerable, never put into the bar.
  qqShareButton = makeShareButton(QQ, 144);
  qzoneShareButton = makeShareButton(QZone, 192);
  for (const auto& b : {weixinShareButton, pyqShareButton, weiboShareButton}) shareBar->addSubview(b);

  auto share = PXShareManager::defaultCloudManger();
  auto showWeibo = [&] {
    // Weibo is shown as chosen only while its authorization holds, even if the stored choice names
    // it.
    if (!share || !share->isAuthorizeValid()) return;
    weiboShareButton->setSelected(true);
    if (!weiboTip) weiboTip = std::make_shared<ShareTip>();
    weiboTip->setTip("微博分享已开");
    weiboTip->showAboveView(weiboShareButton);
  };
  auto chooseOther = [&](const std::shared_ptr<ShareButton>& b) {
    b->setSelected(true);
    otherSelectedShareButton = b;
  };
  os::Value stored = os::UserDefaults::standard().objectForKey(kShareTypesKey);
  // A stored array wins even when it is empty, which means that nothing was chosen. The defaults
  // by login type apply only when no array is stored.
  if (stored.isArray()) {
    for (const auto& v : stored.array()) {
      std::int64_t type = v.toInt();
      // Weibo is dealt with first because shareButtonOf has no answer for it; unknown types are
      // passed over.
      if (type == Weibo) showWeibo();
      else if (auto b = shareButtonOf(type)) chooseOther(b);
    }
  } else {
    showWeibo();
    auto user = PXUserInfoManager::instance();
    std::int32_t login = user ? user->loginType : 0;
    // Login type 2 preselects Moments and type 1 QZone; other types preselect nothing here.
    if (login == 2) chooseOther(pyqShareButton);
    if (login == 1) chooseOther(qzoneShareButton);
  }

  startLiveButton = std::make_shared<PXCommonButton_Green_NoShadow>(makeRect(40, 335, w - 80, 36));
  startLiveButton->setTitle_forState("开始直播", ControlStateNormal);
  startLiveButton->setTitle_forState("准备中...", ControlStateDisabled);
  onTap(startLiveButton, weak, [](PXLiveController& s, Control&) { s.startLiveButtonClick(); });
  prepareView_->addSubview(startLiveButton);

  // In state 12 the tip waits for liveElfGuideViewDisapear.
  if (needTip && elfState() != 12) showSecretTip();
  return prepareView_;
}

std::shared_ptr<ShareButton> PXLiveController::makeShareButton(ShareType type, double x) {
  auto b = std::make_shared<ShareButton>(makeRect(x, 0, 32, 32));
  b->shareType = type;
  const auto& look = lookOf(type);
  b->setImage_forState(os::gfx::Image::named(look.normal), ControlStateNormal);
  b->setImage_forState(os::gfx::Image::named(look.selected), ControlStateSelected);
  std::weak_ptr<PXLiveController> weak = weakSelf<PXLiveController>();
  // Weibo needs an authorization and is switched on its own, next to the others; those exclude one
  // another and share one handler.
  if (type == Weibo) {
    onTap(b, weak, [](PXLiveController& s, Control&) { s.weiboShareButtonClick(); });
  } else {
    onTap(b, weak, [](PXLiveController& s, Control& c) { s.shareButtonClick(static_cast<ShareButton&>(c)); });
  }
  return b;
}

std::shared_ptr<ShareButton> PXLiveController::shareButtonOf(std::int64_t type) const {
  switch (type) {
    case WeChat: return weixinShareButton;
    case Moments: return pyqShareButton;
    case QQ: return qqShareButton;
    case QZone: return qzoneShareButton;
    default: return nullptr;
  }
}

// Lays a clear view over the whole preparation view, so a tap anywhere on it closes the tip. An
// earlier tip is taken away first, so two never lie on top of each other.
void PXLiveController::showSecretTip() {
  if (tipView) tipView->removeFromSuperview();
  tipView = std::make_shared<View>(prepareView_->bounds());
  tipView->setBackgroundColor(Color::clear());
  auto arrow = std::make_shared<ImageView>(os::gfx::Image::named("bg_tips_arrow_down"));
  if (arrow->image()) arrow->sizeToFit();
  else arrow->setFrame(makeRect(0, 0, 12, 6));
  auto s = secretLiveButton->frame();
  // The arrow is centred on the private button, 4 points above it. With the button at 221 and an
  // arrow 6 high, the arrow starts at 211 and the bubble at 147.
  arrow->setFrame(makeRect(s.minX() + s.width() / 2 - arrow->width() / 2, s.minY() - 4 - arrow->height(), arrow->width(), arrow->height()));
  auto bubble = std::make_shared<Label>(makeRect(s.minX() + s.width() / 2 - 110, arrow->frame().minY() - 64, 220, 64));
  bubble->setText(kSecretTipText);
  bubble->setNumberOfLines(2);
  bubble->setFont(Font::systemFont(14));
  bubble->setTextColor(Color::white());
  bubble->setTextAlignment(TextAlignment::Center);
  bubble->setBackgroundColor(Color::black().withAlpha(0.75));
  bubble->layer().setCornerRadius(10);
  bubble->setClipsToBounds(true);
  // Taps on the bubble go on to the view behind it, whose recognizer closes the tip.
  bubble->setUserInteractionEnabled(false);
  tipView->addSubview(arrow);
  tipView->addSubview(bubble);
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(this, [](PXLiveController& self, GestureRecognizer&) {
    self.hidenTips();
  }), "hidenTips");
  tipView->addGestureRecognizer(tap);
  prepareView_->addSubview(tipView);
  // Stored as soon as the tip is shown, not when it is closed, so later screens leave it out.
  // needTip keeps its value for this screen.
  os::UserDefaults::standard().setBool_forKey(true, kTipsKey);
  os::UserDefaults::standard().synchronize();
}

// ---------------------------------------------------------------- preparation

bool PXLiveController::textField_shouldChangeCharactersInRange_replacementString(TextField& field, TextRange16 range,
                                                                               const std::string& string) {
  // Text still being composed by an input method and plain deletions pass unchecked.
  if (field.markedTextRange() || string.empty()) return true;
  // Looks at where the replaced range ends, not at the length of the result: a long paste at the
  // start passes here and is cut by textFieldTextDidChange.
  return range.location + range.length <= kTitleLimit;
}

void PXLiveController::textFieldTextDidChange() {
  // Composed text is left alone until it is committed; cutting it earlier would disturb the input
  // method.
  if (!liveNameField || liveNameField->markedTextRange()) return;
  std::string text = liveNameField->text();
  std::string cut = PXCutTextToMaxCount(text, static_cast<std::int64_t>(kTitleLimit));
  if (cut != text) liveNameField->setText(cut);
}

void PXLiveController::publicLiveButtonClick() {
  publicLiveButton->setSelected(true);
  secretLiveButton->setSelected(false);
}

void PXLiveController::secretLiveButtonClick() {
  secretLiveButton->setSelected(true);
  publicLiveButton->setSelected(false);
  auto settings = std::make_shared<PXSecretLiveSetController>();
  // The settings screen works on this very liveInfo object, so its password and fee are in place
  // when it reports back.
  settings->setLiveInfo(liveInfo);
  settings->setLiveSetComplete(os::bindWeak(this, [](const std::shared_ptr<PXLiveController>& self) {
    // With neither a password nor a fee set, nothing makes the live private, and the choice goes
    // back to public. A fee alone or a password alone keeps it private.
    if (self->liveInfo->pwdText().empty() && self->liveInfo->fee <= 0) {
      self->publicLiveButton->setSelected(true);
      self->secretLiveButton->setSelected(false);
    }
  }));
  if (auto nav = navigationController()) nav->pushViewController_animated(settings, true);
}

void PXLiveController::shareButtonClick(ShareButton& button) {
  auto tapped = std::static_pointer_cast<ShareButton>(button.selfRef());
  auto previous = otherSelectedShareButton;
  // The former choice is switched off before the comparison, so tapping the selected button leaves
  // nothing selected, while tapping another moves the selection there.
  if (previous) previous->setSelected(false);
  if (otherTip) otherTip->hide();
  if (previous == tapped) {
    otherSelectedShareButton.reset();
  } else {
    tapped->setSelected(true);
    otherSelectedShareButton = tapped;
    if (!otherTip) otherTip = std::make_shared<ShareTip>();
    otherTip->setTip(lookOf(tapped->shareType).tip);
    otherTip->showAboveView(tapped);
  }
  updateShareTypes();
}

void PXLiveController::weiboShareButtonClick() {
  if (weiboTip) weiboTip->hide();
  auto share = PXShareManager::defaultCloudManger();
  if (!share) return;
  // Every tap asks for the authorization, also one that switches sharing off. The button changes
  // only once it is granted; a refusal leaves button and stored choice as they were.
  share->requestShareAuthorize(os::bindWeak(this, [](const std::shared_ptr<PXLiveController>& self, bool granted) {
    if (!granted) return;
    auto b = self->weiboShareButton;
    b->setSelected(!b->isSelected());
    if (!self->weiboTip) self->weiboTip = std::make_shared<ShareTip>();
    self->weiboTip->setTip(b->isSelected() ? "微博分享已开" : "微博分享已关");
    self->weiboTip->showAboveView(b);
    self->updateShareTypes();
  }));
}

void PXLiveController::updateShareTypes() {
  // Holds two entries at most, the exclusive choice and then Weibo. It is handed over even when
  // empty, so switching everything off is recorded too.
  os::Array types;
  if (otherSelectedShareButton && otherSelectedShareButton->isSelected())
    types.add(static_cast<long long>(otherSelectedShareButton->shareType));
  if (weiboShareButton->isSelected()) types.add(static_cast<long long>(weiboShareButton->shareType));
  if (auto user = PXUserInfoManager::instance()) user->setShareTypes(os::Value(types));
}

void PXLiveController::turnCamera() {
  if (!liveManager) return;
  liveManager->SwitchCamera();
  // Face 0 is the front camera, which has no flash to switch; startLiving's camera block sets the
  // overlay's own flash button in the same way.
  flashButton->setEnabled(liveManager->getCurrenFace() != 0);
}

void PXLiveController::flashSwitch() {
  // The flag changes first and the engine is then told the new state.
  gFlashOn = !gFlashOn;
  if (liveManager) liveManager->SwitchFlash(gFlashOn ? 1 : 0);
}

void PXLiveController::elfSwitch() {
  // Only the look changes here; start_stopLive reads the selection when the live starts.
  if (elfButton) elfButton->setSelected(!elfButton->isSelected());
}

void PXLiveController::hideKeyboard() { view()->endEditing(true); }

void PXLiveController::hidenTips() {
  if (tipView) tipView->removeFromSuperview();
  tipView.reset();
}

// ---------------------------------------------------------------- the elf

void PXLiveController::getCanReceiveElf() {
  api::post("live.pet", os::Dictionary{{"action", "loadCanReces"}}, weakSelf<PXLiveController>(),
            [](const std::shared_ptr<PXLiveController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              // A refusal by the server is passed over silently; the preparation goes on without
              // an offer.
              if (!r.state) return;
              std::vector<PXMyElfInfoModelRef> elves;
              os::Value list = r.dict.get("canReces");
              // A reply without a list still opens the view, with no elves in it.
              if (list.isArray())
                for (const auto& e : list.array()) {
                  auto m = PXMyElfInfoModel::modelWithValue(e);
                  m->isAdopt = false;
                  elves.push_back(m);
                }
              auto view = PXCanReceiveElfView::createView<PXCanReceiveElfView>();
              view->delegate = std::static_pointer_cast<PXCanReceiveElfViewDelegate>(self);
              // The view must not close on a stray tap: the toolbar item and the held-back tip
              // appear only after an elf is received and its guide closed.
              view->isOpenFeatureTapDismissView = false;
              self->showElfView(view);
              view->reloadCollectionViewData(elves);
              // Kept so that hadAdoptElf can close it once the server agrees.
              self->canReceiveView_ = view;
            });
}

// The elf views cover the preparation view but lie under the toolbar: no tap beside
// them closes them, yet the anchor who wants no elf still leaves by the screen's own
// close button, and they go with the screen.
void PXLiveController::showElfView(const std::shared_ptr<PXBasePromptView>& elfView) {
  elfView->showViewInView_belowSubview(prepareView(), toolBar);
}

void PXLiveController::hadAdoptElf(const PXMyElfInfoModelRef& elf) {
  if (!elf) return;
  api::post("live.pet",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()},
                           {"action", "petRece"},
                           {"petId", static_cast<long long>(elf->ElfId)}},
            weakSelf<PXLiveController>(), [](const std::shared_ptr<PXLiveController>& self, const api::Reply& r) {
              // On a failure the offer stays open and the anchor can choose again.
              if (!r.ok()) return;
              // The anchor has an elf now: the next broadcast screen must not offer one
              // again (the server would refuse a second receive and the sheet would stay).
              if (auto user = PXUserInfoManager::instance()) user->result = 0;
              os::NotificationCenter::defaultCenter().postNotificationName(PXElfNotifications::kAdopted);
              // The offer goes before the prompt comes, since both are placed at the same spot
              // under the toolbar.
              if (self->canReceiveView_) self->canReceiveView_->dismissViewFromWindow();
              self->canReceiveView_.reset();
              auto prompt = PXAdoptedElfPromptView::createView<PXAdoptedElfPromptView>();
              prompt->delegate = std::static_pointer_cast<PXAdoptedElfPromptViewConfirmBtnClickDelegate>(self);
              prompt->isOpenFeatureTapDismissView = false;
              self->showElfView(prompt);
              prompt->displayAdoptedElf(PXMyElfInfoModel::modelWithValue(os::Value(r.dict)));
              self->adoptedView_ = prompt;
            });
}

// The step between the adoption prompt and the end of the sequence: the guide covers the whole
// screen and reports its closing to liveElfGuideViewDisapear.
void PXLiveController::ConfirmBtnClickAndGoGuide() {
  adoptedView_.reset();
  elfGuideView = std::make_shared<PXLiveElfGuideView>(view()->bounds());
  elfGuideView->setDelegate(std::static_pointer_cast<PXLiveElfGuideViewDelegate>(self<PXLiveController>()));
  view()->addSubview(elfGuideView);
}

void PXLiveController::liveElfGuideViewDisapear() {
  elfGuideView.reset();
  if (elfButton) elfButton->setHidden(false);
  // This is the tip held back for state 12. It is left out when the preparation view is no longer
  // on screen, because the tip is placed inside that view.
  if (needTip && prepareView_ && prepareView_->superview()) showSecretTip();
}

// ---------------------------------------------------------------- start

void PXLiveController::setControlsEnabled(bool enabled) {
  if (startLiveButton) startLiveButton->setEnabled(enabled);
  // This blocks the whole screen, the close button included, so each request that switches the
  // controls off must switch them on again in its reply, failed or not.
  view()->setUserInteractionEnabled(enabled);
}

// The first step of a start: checks the choice, fills liveInfo and asks for the publish address.
// The live itself begins only when start_stopLive has been answered.
void PXLiveController::startLiveButtonClick() {
  if (fromChat() && !secretLiveButton->isSelected()) {
    UIViewControllerToast::showMessage("请选择私密播");
    return;
  }
  liveInfo->title = liveNameField->text();
  // Only a public live sets the push flag here; a private one keeps the value liveInfo already
  // has.
  if (publicLiveButton->isSelected()) liveInfo->isPush = 1;
  liveInfo->uid = PXUserInfoManager::currentUid();
  liveInfo->type = 1;
  bool sharing = (otherSelectedShareButton && otherSelectedShareButton->isSelected()) || weiboShareButton->isSelected();
  // With sharing chosen the controls stay on for now; start_stopLive switches them off once the
  // share has come back.
  if (!sharing) setControlsEnabled(false);
  getLivePushAddress();
}

// Builds a new room around the signed-in anchor on every call, so callers may change it freely.
// withFocus also adds the large head picture, which the end page needs.
std::shared_ptr<PXLiveRoomModel> PXLiveController::anchorRoomModel(bool withFocus) const {
  auto room = std::make_shared<PXLiveRoomModel>();
  auto a = std::make_shared<PXAnchor>();
  a->uid = PXUserInfoManager::currentUid();
  if (auto u = me()) {
    a->head = u->head;
    a->name = u->name;
    a->city = u->city;
    a->level = u->level;
    if (withFocus) a->headHD = u->headHD;
  }
  a->focus = withFocus;
  room->anchor = a;
  return room;
}

void PXLiveController::getLivePushAddress() {
  api::post("live.pushAddress", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}}, weakSelf<PXLiveController>(),
            [](const std::shared_ptr<PXLiveController>& self, const api::Reply& r) {
              if (!r.ok()) {
                self->setControlsEnabled(true);
                UIViewControllerToast::showMessage(r.failed() ? r.failureText() : r.msg);
                return;
              }
              self->lid = r.dict.get("lid").toInt();
              // Merges the reply into liveInfo, so the later requests and the push use the
              // server's live id and address.
              self->liveInfo->fillFrom(os::Value(r.dict));
              bool weibo = self->weiboShareButton->isSelected();
              bool other = self->otherSelectedShareButton && self->otherSelectedShareButton->isSelected();
              if (!weibo && !other) return self->start_stopLive();
              // From here the live waits for shareBack to go on with the start.
              self->shareShouldStart = true;
              auto room = self->anchorRoomModel(false);
              room->anchor->level = 0;
              room->anchor->headHD = os::Value();
              room->liveId = self->liveInfo->liveId;
              // The private choice on the button decides, not the password: a private live with
              // only a fee is shared as type 2 as well.
              room->hasPwd = self->secretLiveButton->isSelected();
              room->type = self->secretLiveButton->isSelected() ? 2 : 1;
              auto app = PXAppState::shared();
              if (app && app->isiOSHide) {
                // The start goes on at once, so the flag is taken back; a shareBack arriving later
                // must not start the live a second time.
                self->shareShouldStart = false;
                return self->start_stopLive();
              }
              auto share = PXShareManager::defaultCloudManger();
              if (!share) return;
              // Weibo alone gets true and is the only share made; with both chosen it gets false
              // and the other share follows it.
              if (weibo && !other) {
                share->shareSinaWeiboOnly_liveRoomModel(true, room);
                return;
              }
              if (weibo) share->shareSinaWeiboOnly_liveRoomModel(false, room);
              share->shareOther_type(room, self->otherSelectedShareButton->shareType);
            });
}

void PXLiveController::shareBack() {
  // The flag makes this work once per request: a second report, or one from a share made
  // elsewhere, starts nothing.
  if (!shareShouldStart) return;
  shareShouldStart = false;
  start_stopLive();
}

// One request serves both ends of a live. Type 1 sends the title, the push flag and the private
// settings; any other type sends only the live's id beside the common fields. The caller must set
// liveInfo->type first.
void PXLiveController::start_stopLive() {
  setControlsEnabled(false);
  os::Dictionary params{{"uid", liveInfo->uid.plainText()}};
  if (fromChat()) params.set("tid", tid);
  params.set("type", static_cast<long long>(liveInfo->type));
  params.set("cid", static_cast<long long>(liveInfo->cid));
  if (liveInfo->streamName.isString()) params.set("streamName", liveInfo->streamName.str());
  if (liveInfo->type == 1) {
    // A password or fee left from earlier settings is not sent when the anchor has gone back to
    // public.
    if (secretLiveButton->isSelected()) {
      if (!liveInfo->pwdText().empty()) params.set("pwd", liveInfo->pwdText());
      if (liveInfo->fee != 0) params.set("fee", static_cast<long long>(liveInfo->fee));
    }
    params.set("isPush", static_cast<long long>(liveInfo->isPush));
    params.set("title", liveInfo->titleText());
    // A selected elf item sends 0; an unselected one, or none at all, sends 1.
    params.set("isAcvitive", elfButton && elfButton->isSelected() ? 0LL : 1LL);
  } else {
    params.set("id", static_cast<long long>(liveInfo->liveId));
  }
  api::post("live.startStop", params, weakSelf<PXLiveController>(),
            [](const std::shared_ptr<PXLiveController>& self, const api::Reply& r) {
              // Before any check of the reply, so that a refused start or stop leaves a usable
              // screen.
              self->setControlsEnabled(true);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              os::Value banner = r.dict.get("liveBanner");
              // Set on every answered request: a reply without a banner clears an earlier one, as
              // does the next step for the elf.
              self->liveBanner = banner.isDictionary() ? PXJSONModel::modelWithJSON<PXAdScrollModel>(banner) : nullptr;
              os::Value pet = r.dict.get("livePet");
              self->elfInfoModel = pet.isDictionary() ? pet.dict().get("livePet") : os::Value();
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              if (self->liveInfo->type == 1) {
                self->liveInfo->fillFrom(os::Value(r.dict));
                // With ngb at 1 the push address is first looked up; that road ends in startLiving
                // too, with or without an answer.
                if (self->liveInfo->ngb == 1) self->getNGB();
                else self->startLiving();
                return;
              }
              self->liveEnded(r.dict);
            });
}

// Reached from a stop's reply and from askWhetherLiveIsOn, when the live ended unheard. Both
// replies must carry the end's figures, since the page is built from them.
void PXLiveController::liveEnded(const os::Dictionary& reply) {
  auto room = PXJSONModel::modelWithJSON<PXLiveRoomModel>(os::Value(reply));
  auto full = anchorRoomModel(true);
  // The anchor is put in from the signed-in user, with the large head picture, in place of what
  // the reply's model holds.
  room->anchor = full->anchor;
  room->num = reply.get("watchCount").toInt();
  room->type = liveInfo->isSecret() ? 2 : 1;
  auto end = room::routes::liveEnd(room, os::bindWeak(this, [](const std::shared_ptr<PXLiveController>& self) {
    if (!fromChat()) {
      self->dismissViewControllerAnimated_completion(true);
      return;
    }
    auto nav = self->navigationController();
    if (!nav) return;
    const os::ClassInfo* chat = os::ClassInfo::named("PXChatController");
    // A copy, because popping changes the navigation stack while the loop runs.
    auto stack = nav->viewControllers();
    for (const auto& vc : stack)
      if (chat && vc->isKindOf(*chat)) {
        vc->setHidesBottomBarWhenPushed(true);
        nav->popToViewController_animated(vc, true);
      }
  }));
  if (end) end->setHidesBottomBarWhenPushed(true);
  // The room's own end message may have been quicker: its overlay has then shown the
  // end page already, and one is enough.
  auto nav = navigationController();
  const os::ClassInfo* endPage = os::ClassInfo::named("PXLiveEndController");
  bool shown = nav && nav->topViewController() && endPage && nav->topViewController()->isKindOf(*endPage);
  // Pushed without animation and before the room closes, so the end page already covers the
  // overlay when it is taken down.
  if (nav && end && !shown) nav->pushViewController_animated(end, false);
  interactionController()->closeLiveRoomOperation();
  // Clears Living as well, so nothing after this treats the live as running.
  stopPush();
}

void PXLiveController::getNGB() {
  os::net::URLRequest request(PXConfig::shared().get(PXRGBTool::kHTTPDNSURLKey));
  // The address to resolve travels in the WS_URL header, not in the request's own URL.
  request.setValue_forHTTPHeaderField("1", "WS_RETIP_NUM");
  request.setValue_forHTTPHeaderField("3", "WS_URL_TYPE");
  request.setValue_forHTTPHeaderField(liveInfo->urlText(), "WS_URL");
  std::weak_ptr<PXLiveController> weak = weakSelf<PXLiveController>();
  auto task = os::net::Session::shared().dataTask(
      std::move(request), [weak](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>&,
                                 const os::ErrorRef& error) {
        std::string body(data.begin(), data.end());
        bool failed = error != nullptr;
        // The answer is handed to the main loop before any of the screen is touched. The screen is
        // held weakly all the way, so closing it during the lookup drops the answer.
        os::RunLoop::main().post([weak, body, failed] {
          auto self = weak.lock();
          if (!self) return;
          // An answer that is not an RTMP address on an IP is taken as no answer: the
          // live publishes on the server's address.
          if (failed || !usablePublishAnswer(body)) return self->startLiving();
          self->startWithURLString(body);
        });
      });
  task->resume();
}

void PXLiveController::startWithURLString(const std::string& url) {
  // Must be set before startLiving, which connects. The text goes over with its line breaks, as
  // the check was made on a copy without them.
  liveManager->SetNGBURLString(url);
  startLiving();
}

std::shared_ptr<PXLiveInteractionController> PXLiveController::interactionController() {
  // Made on first use and kept, so closing a screen that never went live also creates one here.
  if (!interaction_) interaction_ = PXLiveInteractionController::create();
  return interaction_;
}

void PXLiveController::startLiving() {
  // Takes the toolbar and any elf view in it off the screen too; from here on the overlay's
  // buttons drive the live.
  if (prepareView_) prepareView_->removeFromSuperview();
  // The anchor's large picture too: the room's end message may bring the end page
  // before the stop's reply does, and that page is drawn from this room.
  auto room = anchorRoomModel(true);
  room->liveId = liveInfo->liveId;
  room->pwd = liveInfo->pwd;
  room->title = liveInfo->title;
  room->cost = liveInfo->fee;
  room->income = liveInfo->total;
  room->likeZipUrl = liveInfo->likeZipUrl;
  room->conversationId = liveInfo->conversationId;
  room->type = liveInfo->isSecret() ? 2 : 1;
  room->hasPwd = !liveInfo->pwdText().empty();
  room->liveBanner = liveBanner;
  room->elfInfoModel = elfInfoModel;

  auto overlay = interactionController();
  // The room and the blocks are set before the overlay's view is asked for below, so it finds them
  // when it is built.
  overlay->setLiveRoomModel(room);
  overlay->setCurrentController(self<ViewController>());
  std::weak_ptr<PXLiveController> weak = weakSelf<PXLiveController>();
  // This screen owns the overlay, so the blocks hold it weakly; strong references would form a
  // cycle and the destructor, which stops the push, would never run.
  overlay->setCloseBlock(os::bindWeak(weak, &PXLiveController::stopLive));
  overlay->setCameraBlock(
      os::bindWeak(weak, [](const std::shared_ptr<PXLiveController>& self, const std::shared_ptr<Button>& flash) {
        self->turnCamera();
        if (flash) flash->setEnabled(self->liveManager->getCurrenFace() == 1);
      }));
  overlay->setFlashBlock(os::bindWeak(weak, &PXLiveController::flashSwitch));
  // The world may end her live without her (her start elsewhere, an end of its own):
  // its room's end message stops her camera as her own end does.
  overlay->setLiveEndBlock(os::bindWeak(weak, &PXLiveController::stopPush));
  // Carries over whether the flash can be used with the camera chosen during preparation.
  overlay->flashInitialEnabled = flashButton->isEnabled();
  transformView->addSubview(overlay->view());
  // The overlay's view is added as a plain subview, so it is told by hand that it appeared, here
  // and when this screen appears or disappears later.
  overlay->viewDidAppear(true);
  overlay->liveInfoPrepare();
  overlay->userInteractionPrepared();

  // The connection is tried only if the address was accepted, and Living is set only when both
  // return 0 or more. Without Living the close button leaves at once instead of asking.
  if (liveManager->SetServerUrl(liveInfo->urlText()) >= 0 && liveManager->ConnectToServer() >= 0) {
    liveManager->StartLiveVideo_andAudio(1, 1);
    Living = true;
  }
  // Back on the messaging service after a loss: the room's end message may have gone
  // by meanwhile.
  if (!imResumed_)
    imResumed_ = os::NotificationCenter::defaultCenter().addObserverForName(
        PXXMPPManager::kNotificationIMResumed,
        os::bindWeak(weak, [](PXLiveController& self, const os::Notification&) { self.askWhetherLiveIsOn(); }));
  // A live started from a chat tells the chat partner's side its password and id; without a
  // delegate nothing is sent.
  if (auto d = delegate.lock()) d->sendPrivateMessageWithPassword_lid(liveInfo->pwdText(), lid);

  liveStateRequestTime = 0;
  auto timer = os::RunLoop::main().scheduleTimer(
      kAuthInterval, true,
      [weak](os::Timer& t) {
        if (auto self = weak.lock()) self->liveStateTimerSelector();
        else t.invalidate();
      },
      os::RunLoopMode::Common);
  liveStateTimer = timer;
}

void PXLiveController::liveStateTimerSelector() {
  // One request per tick until one is accepted or kAuthRequests have been made; the tick after the
  // last one ends the timer.
  if (liveStateRequestTime < kAuthRequests) {
    liveStateRequest();
  } else if (auto t = liveStateTimer.lock()) {
    t->invalidate();
  }
}

void PXLiveController::liveStateRequest() {
  // Counted when sent, not when answered, so requests lost on a bad network use up tries as well.
  ++liveStateRequestTime;
  api::post("live.isAuth",
            os::Dictionary{{"lid", static_cast<long long>(liveInfo->liveId)}, {"uid", PXUserInfoManager::currentUid()}},
            weakSelf<PXLiveController>(), [](const std::shared_ptr<PXLiveController>& self, const api::Reply& r) {
              // A refusal or a lost answer leaves the timer running, and the next tick asks again.
              if (!r.ok()) return;
              if (auto t = self->liveStateTimer.lock()) t->invalidate();
            });
}

namespace {
// Whether a refusal of "live.isAuth" tells the end of live `lid`: its id and the
// figures its end showed.
bool endTold(const os::Dictionary& reply, long long lid) {
  // All three figures must be numbers: a refusal with watchCount and income but no timeLong is not
  // taken as the end.
  for (const char* figure : {"watchCount", "income", "timeLong"})
    if (!reply.get(figure).isNumber()) return false;
  // The id must match too, so a refusal about another live cannot end this one.
  return reply.get("liveId").isNumber() && reply.get("liveId").toInt() == lid;
}
}  // namespace

void PXLiveController::askWhetherLiveIsOn() {
  // Both the return of the messaging service and status 10 lead here, perhaps close together; the
  // flag lets one question run at a time.
  if (!Living || askingWorld_) return;
  askingWorld_ = true;
  api::post("live.isAuth",
            os::Dictionary{{"lid", static_cast<long long>(liveInfo->liveId)}, {"uid", PXUserInfoManager::currentUid()}},
            weakSelf<PXLiveController>(), [](const std::shared_ptr<PXLiveController>& self, const api::Reply& r) {
              // Cleared before any of the returns below, so that the next occasion can ask again.
              self->askingWorld_ = false;
              // Unanswered (the network), or on: nothing to do; a later refusal asks again.
              if (!r.answered() || r.ok() || !self->Living) return;
              // Her sign-in has ended (she signed in on another phone): the app signs
              // out as it does when the messaging service tells it so, her push stopped
              // first. Not her live's end: this sign-in has no figures of it to show.
              if (r.result.isNumber() && r.result.toInt() == PXXMPPManager::kSignedInElsewhereResult) {
                self->stopPush();
                if (auto xmpp = PXXMPPManager::instance()) xmpp->forcedLogoutWithAlert(PXXMPPManager::kSignedInElsewhereText);
                return;
              }
              // Her live has ended without her hearing it: the refusal tells its end
              // (this live's id and its figures). Any other refusal is not its end; the
              // push goes on as before, and its next refusal asks again.
              if (!endTold(r.dict, self->liveInfo->liveId)) return;
              // The server has ended the live already, so no stop request is sent; its refusal
              // serves as the stop's reply.
              self->liveEnded(r.dict);
            });
}

// ---------------------------------------------------------------- stop

void PXLiveController::closeScreen() {
  if (fromChat()) {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  dismissViewControllerAnimated_completion(true);
}

// The close button's way out. A running live is only asked about here, and the stop follows in
// alertView_clickedButtonAtIndex; with no live running the screen closes at once.
void PXLiveController::stopLive() {
  view()->endEditing(true);
  if (Living) {
    auto alert = std::make_shared<AlertView>("提示", "确定结束直播吗？",
                                             std::static_pointer_cast<AlertViewDelegate>(self<PXLiveController>()), "",
                                             std::vector<std::string>{"取消", "确定"});
    alert->show();
    // Remembered so that showAlert does not put a second alert over this one.
    alert_ = alert;
    return;
  }
  interactionController()->closeLiveRoomOperation();
  closeScreen();
}

bool PXLiveController::handleEscape() {
  // While the overlay is on screen it answers first, since it may have something open of its own.
  if (overlayOnScreen()) return interaction_->handleEscape();
  stopLive();
  return true;
}

void PXLiveController::stopLiveStream() {
  // Ends the live without asking; does nothing when none is running, so no stop is sent for a live
  // that never began.
  if (!Living) return;
  liveInfo->type = 2;
  start_stopLive();
}

void PXLiveController::stopPush() {
  // Cleared first: a loss or weak-network status that the engine reports while shutting down is
  // then ignored instead of raising an alert or a second stop.
  Living = false;
  // What the network alert said is past: the end shows unhidden.
  if (auto shown = alert_.lock(); shown && shown->isVisible() && shown->tag() == kTagInform)
    shown->dismissWithClickedButtonIndex_animated(shown->cancelButtonIndex(), false);
  // The destructor calls this even for a screen whose view was never loaded and which therefore
  // has no engine. It also runs again after a live that has already ended.
  if (!liveManager) return;
  liveManager->StopPreview();
  liveManager->StopLive();
  liveManager->Disconnect();
}

// Shows one alert at a time; what a tap on it does depends on the tag.
void PXLiveController::showAlert(const std::string& message, long tag) {
  if (auto shown = alert_.lock(); shown && shown->isVisible()) {
    // Only a closing alert may take the place of a visible one, and only of an informing one. In
    // the other cases the new message is dropped, so a weak-network note cannot push away the stop
    // question.
    if (tag != kTagClose || shown->tag() != kTagInform) return;
    shown->dismissWithClickedButtonIndex_animated(shown->cancelButtonIndex(), false);
  }
  auto alert = std::make_shared<AlertView>("提示", message,
                                           std::static_pointer_cast<AlertViewDelegate>(self<PXLiveController>()), "确定",
                                           std::vector<std::string>{});
  alert->setTag(tag);
  alert->show();
  alert_ = alert;
}

void PXLiveController::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  if (alert.tag() == kTagInform) return;
  if (alert.tag() == kTagClose) {
    // Opened from a chat the screen was pushed, not presented: it is popped instead.
    closeScreen();
    return;
  }
  // Only the untagged stop question gets this far; index 1 is its confirming button, and any other
  // leaves the live running.
  if (index == 1) {
    liveInfo->type = 2;
    start_stopLive();
  }
}

// The engine's status codes arrive here. 5 and 6 lead out of the screen, 9 only informs, 10 asks
// the server about the live, and 3 re-arms the notice of 9.
void PXLiveController::RTMPConnectionStatusChanged(std::int64_t code) {
  switch (code) {
    case 5:
      showAlert("网络异常请稍后再试", kTagClose);
      break;
    case 6:
      // Without a running live there is nothing to stop: after stopPush, or when the stop has been
      // answered, the report is passed over.
      if (!Living) return;
      liveInfo->type = 2;
      // The server is told as in a normal stop, so its reply still brings the end page with the
      // live's figures.
      start_stopLive();
      showAlert("直播意外中断", kTagClose);
      break;
    case 3:
      // The next weak spell may show its alert again.
      networkAlertShown_ = false;
      break;
    case 9:
      // One alert per weak spell: repeated 9s stay silent until a 3 arrives.
      if (!Living || networkAlertShown_) return;
      networkAlertShown_ = true;
      showAlert("网络不佳请检查网络", kTagInform);
      break;
    case 10:
      // The origin would not take her publish: her live may be over.
      askWhetherLiveIsOn();
      break;
    default:
      break;
  }
}
