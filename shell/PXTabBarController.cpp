/*
 * Connects a custom tab bar to the controller and guards the way to the broadcast screen. Item
 * taps come through BarForwarder, while the central button calls shouldPresentLiveController. That
 * call chains camera permission, microphone permission and modalLiveController, each step running
 * only if the one before it passed. Alerts and toasts go through showAlert and showMessage, which
 * also record them.
 */
#include "shell/PXTabBarController.h"

#include "os/runloop/Bind.h"
#include "shell/PXAppDelegate.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "broadcast/public/BroadcastRoutes.h"
#include "broadcast/public/BroadcastDevices.h"
#include "os/runloop/RunLoop.h"
#include "os/services/CaptureAuthorization.h"
#include "os/services/TelephonyNetworkInfo.h"
#include "os/system/Application.h"
#include "os/system/Reachability.h"
#include "os/system/UserDefaults.h"
#include "app/navigation/PXNavigationController.h"
#include "os/ui/NavigationController.h"
#include "app/utils/PXExtensions.h"
#include "feeds/public/PXHomeScreen.h"

OS_REGISTER(PXTabBarController) {
  c.method("shouldPresentLiveController", 0, [](PXTabBarController& self, const os::Args&) {
    self.shouldPresentLiveController();
    return os::Value();
  });
}

using os::services::CaptureAuthorization;
using os::services::CaptureAuthorizationStatus;
using os::services::CaptureMedia;

// The bar's taps pass through here first, so the controller sees the item tapped
// while the selection is still the old one (as the platform's controller does), and
// then go on to the usual switch of tabs.
class PXTabBarController::BarForwarder : public os::ui::TabBarDelegate {
 public:
  // Weak because the controller owns the forwarder through forwarder_; a strong pointer back would
  // keep both alive forever.
  std::weak_ptr<PXTabBarController> owner;
  bool tabBar_shouldSelectItem(os::ui::TabBar& bar, os::ui::TabBarItem& item) override {
    auto t = owner.lock();
    if (!t) return false;
    // Has to run before userSelectedIndex, as tabBar_didSelectItem compares the tapped item with
    // the old selection.
    t->tabBar_didSelectItem(bar, item);
    auto& vcs = t->viewControllers();
    for (std::size_t i = 0; i < vcs.size(); ++i)
      if (vcs[i]->tabBarItem().get() == &item) {
        t->userSelectedIndex(i);
        break;
      }
    // Refuses the bar's own selection in every case, since userSelectedIndex above has already
    // been given the switch.
    return false;
  }
};

PXTabBarController::PXTabBarController() = default;
PXTabBarController::~PXTabBarController() = default;

void PXTabBarController::viewDidLoad() {
  TabBarController::viewDidLoad();
  // shared_from_this needs a controller already held by a shared_ptr, so the view must not be
  // loaded from the constructor.
  auto self = std::static_pointer_cast<PXTabBarController>(shared_from_this());
  auto bar = std::make_shared<PXTabBar>();
  bar->tabBarDelegate = std::static_pointer_cast<PXTabBarDelegate>(self);
  // The bar is replaced through its key, before the forwarder and colour are set on it. It carries
  // two delegates: tabBarDelegate for the live button and the ordinary one for item taps.
  setValue_forKey(os::Value(std::static_pointer_cast<os::Object>(bar)), "tabBar");
  forwarder_ = std::make_shared<BarForwarder>();
  forwarder_->owner = self;
  bar->setDelegate(forwarder_);
  bar->setBackgroundColor(os::ui::Color::rgb255(245, 245, 245));

  auto stored = os::UserDefaults::standard().dictionaryForKey(PXAppDelegate::kVersionAndBootImageKey);
  if (stored && stored->get("needUpdate").toBool()) {
    os::Dictionary info = stored->get("versionInfo").dict();
    os::Value url = info.get("downloadUrl");
    // Kept in a member because it is needed only later, when the prompt's button is pressed. A
    // value that is not a string leaves it empty.
    downloadURL = url.isString() ? url.str() : std::string();
    // Makes label text from a loosely typed value: strings pass unchanged, nil becomes empty, and
    // other types use their description.
    auto text = [](const os::Value& v) { return v.isString() ? v.str() : (v.isNil() ? std::string() : v.description()); };
    showAlert({text(info.get("updateName")), text(info.get("updateInfo")), {"稍后提醒", "立即更新"}, true, nullptr});
  }
}

void PXTabBarController::alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) {
  // Index 0 is the first title given to showAlert. The server is told that this user skips the
  // version, and the reply is not looked at here.
  if (index == 0) {
    os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"osType", 1}};
    api::post("mobile.ignoreVersion", params);
  } else {
    os::Application::shared().openURL(downloadURL);
  }
}

void PXTabBarController::tabBar_didSelectItem(os::ui::TabBar& bar, os::ui::TabBarItem& item) {
  // Still the tab being left. Tapping home while on home refreshes it; tapping home from the
  // second tab finds index 1 and does neither step below.
  std::size_t index = selectedIndex();
  auto& vcs = viewControllers();
  if (index == 0 && !vcs.empty() && vcs[0]->tabBarItem().get() == &item) {
    if (auto home = std::dynamic_pointer_cast<PXHomeScreen>(indexController.lock())) home->shouldRefresh();
  }
  // Depends only on home being selected, not on which item was tapped, so the second tab's
  // navigation bar is hidden before that tab can come into view.
  if (index == 0 && vcs.size() > 1) {
    if (auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(vcs[1])) nav->setNavigationBarHidden(true);
  }
}

void PXTabBarController::shouldPresentLiveController() {
  // The microphone is asked for only once the camera is authorized. Each stage is bound weakly,
  // because a permission prompt can stay open longer than this controller lives; if it is gone,
  // the chain just stops.
  videoAuthorizationCompletionHandler(os::bindWeak(this, [](PXTabBarController& self) {
    self.audioAuthorizationCompletionHandler(os::bindWeak(&self, [](PXTabBarController& tabs) {
      if (auto app = PXAppState::shared()) app->isEnterLiveControllerFromChatController = false;
      tabs.modalLiveController();
    }));
  }));
}

namespace {

// Runs the completion on the main thread: at once when already there.
void onMainThread(const std::function<void()>& completion) {
  if (os::RunLoop::isMainThread())
    completion();
  else
    os::RunLoop::main().post(completion);
}

}  // namespace

// Runs completion only for an authorized device. Restricted and denied call alert before this
// function returns, so the callers' lambdas may capture a plain this.
static void authorize(CaptureMedia media, const std::function<void()>& completion,
                      const std::function<void(const std::string&)>& alert, const std::string& restricted,
                      const std::string& denied) {
  switch (CaptureAuthorization::authorizationStatusForMediaType(media)) {
    case CaptureAuthorizationStatus::NotDetermined:
      // The handler copies completion, since the reference would be dangling by the time the
      // person answers. It reads the status again instead of using the bool. A refusal ends
      // quietly here; the next attempt finds Denied and shows the alert.
      CaptureAuthorization::requestAccessForMediaType_completionHandler(media, [media, completion](bool) {
        if (CaptureAuthorization::authorizationStatusForMediaType(media) == CaptureAuthorizationStatus::Authorized)
          onMainThread(completion);
      });
      break;
    case CaptureAuthorizationStatus::Restricted:
      alert(restricted);
      break;
    case CaptureAuthorizationStatus::Denied:
      alert(denied);
      break;
    case CaptureAuthorizationStatus::Authorized:
      onMainThread(completion);
      break;
  }
}

void PXTabBarController::videoAuthorizationCompletionHandler(std::function<void()> completion) {
  authorize(
      CaptureMedia::Video, completion, [this](const std::string& m) { showAlert({"提示", m, {"确定"}, false, nullptr}); },
      "相机设备受限制", "请在设备的\"[设置]-[隐私]-[相机]\"中允许访问相机。");
}

void PXTabBarController::audioAuthorizationCompletionHandler(std::function<void()> completion) {
  authorize(
      CaptureMedia::Audio, completion, [this](const std::string& m) { showAlert({"提示", m, {"确定"}, false, nullptr}); },
      "麦克风设备受限制", "请在设备的\"[设置]-[隐私]-[麦克风]\"中允许访问麦克风。");
}

void PXTabBarController::modalLiveController() {
  // Ends without a message, unlike the version and network checks below.
  if (!broadcast::devicePrepared()) return;
  if (os::Application::shared().platformVersionNumber() < 8.0) {
    showMessage("系统版本太低,无法直播");
    return;
  }
  auto status = os::Reachability::forInternetConnection().currentReachabilityStatus();
  if (status == os::NetworkStatus::NotReachable) {
    showMessage("网络异常,暂时无法发起直播");
    return;
  }
  std::string radio = os::services::TelephonyNetworkInfo::currentRadioAccessTechnology();
  bool twoG = radio == os::services::kRadioAccessTechnologyGPRS || radio == os::services::kRadioAccessTechnologyEdge;
  // The radio type describes the cellular link even while Wi-Fi is in use, so both are checked:
  // EDGE with Wi-Fi passes, EDGE alone is refused.
  if (twoG && status != os::NetworkStatus::ReachableViaWiFi) {
    showMessage("网络异常,暂时无法发起直播");
    return;
  }
  auto live = broadcast::routes::live();
  if (!live) return;
  presentViewController_animated_completion(os::ui::NavigationController::make<PXNavigationController>(live), true);
}

void PXTabBarController::showAlert(Alert alert) {
  // Stays empty for plain notices, so their single button never reaches
  // alertView_clickedButtonAtIndex and cannot be taken for "稍后提醒".
  std::weak_ptr<os::ui::AlertViewDelegate> delegate;
  if (alert.hasDelegate)
    delegate = std::static_pointer_cast<PXTabBarController>(shared_from_this());
  // At least one button is required, as front() and begin() + 1 are undefined on an empty list.
  // The first title takes index 0; with two titles, others holds one, at index 1.
  std::vector<std::string> others(alert.buttons.begin() + 1, alert.buttons.end());
  alert.view = std::make_shared<os::ui::AlertView>(alert.title, alert.message, delegate, alert.buttons.front(), others);
  alert.view->show();
  // Moved in last, after the view has been created and shown, so the record holds a reference to
  // it. Entries are not removed when an alert closes.
  alerts_.push_back(std::move(alert));
}

void PXTabBarController::showMessage(const std::string& text) {
  messages_.push_back(text);
  UIViewControllerToast::showMessage(text);
}
