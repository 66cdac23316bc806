// pexora: the application. It runs the launch of PXAppDelegate on the main run loop
// against an API server (pexora-devserver on this machine) until it is stopped.
//
//   pexora [--config FILE] [--api-host HOST:PORT] [--data DIR] [--screen WxH]
//          [--snapshot DIR] [--run-seconds N] [--open-chat UID] [--input FILE] [--sign-in] [--open-live ID] [--go-live]
//          [--help]
//
// Settings come from the defaults, then the settings file ("key = value" lines),
// then the flags. With --snapshot, each screen that comes to the front is drawn to
// DIR/<nn>-<ScreenClass>.png and named on standard output.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "messaging/public/MessagingRoutes.h"
#include "shell/PXAppDelegate.h"
#include "shell/PXTabBarController.h"
#include "app/net/APIServer.h"
#include "app/net/Api.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/SimpleUserInfo.h"
#include "broadcast/public/BroadcastDevices.h"
#include "app/utils/PXConfig.h"
#include "os/runloop/RunLoop.h"
#include "os/core/Log.h"
#include "os/media/CameraFeed.h"
#include "os/media/CaptureSource.h"
#include "os/media/MediaPlayer.h"
#include "os/media/PlayerView.h"
#include "os/net/URLSession.h"
#include "os/services/CaptureAuthorization.h"
#include "os/services/OtherApp.h"
#include "os/services/PaymentQueue.h"
#include "os/system/Application.h"
#include "os/system/Reachability.h"
#include "os/system/Sandbox.h"
#include "os/ui/Escape.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/InputScript.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Render.h"
#include "os/ui/TabBarController.h"
#include "os/window/DesktopWindow.h"
#include "os/window/SdlAudioDevice.h"

namespace {

constexpr const char* kUsage =
    "usage: pexora [options]\n"
    "  --config FILE        settings file of \"key = value\" lines\n"
    "  --api-host HOST:PORT the API server (setting net.apiHost; default 127.0.0.1:8080)\n"
    "  --data DIR           the application's data folder (setting app.dataFolder;\n"
    "                       default $PEXORA_HOME, else ~/.pexora)\n"
    "  --screen WxH         the screen size in points (setting app.screenSize; default 375x667)\n"
    "  --snapshot DIR       write a PNG of each screen as it appears (setting app.snapshotDir)\n"
    "  --run-seconds N      stop after N seconds (default: run until interrupted)\n"
    "  --open-chat UID      sign in as the sample world's demo user and open the\n"
    "                       conversation list and a chat with UID\n"
    "  --input FILE         taps and typing to play once the screens show (lines\n"
    "                       \"tap TITLE\", \"type PLACEHOLDER TEXT\", \"wait SECONDS\",\n"
    "                       \"tap-at X Y\", \"drag X1 Y1 X2 Y2\", \"snapshot FILE\",\n"
    "                       \"key TEXT\", \"press return\", \"expect SCREEN\",\n"
    "                       \"empty-text TEXT\", \"pause S\", \"quit\", and the life\n"
    "                       cycle: \"background\", \"foreground\", \"resign\", \"activate\";\n"
    "                       see os/ui/InputScript.h)\n"
    "  --sign-in            sign in first (settings signIn.number and signIn.password; the sample world's demo user)\n"
    "  --open-live ID       launch as from a push of type 55 for the live ID: the home\n"
    "                       screen opens that live\n"
    "  --go-live            sign in as the demo user, press the tab bar's live button and\n"
    "                       start a public live with the synthetic camera\n"
    "  --window             show the app in a window on the desktop (mouse, keyboard,\n"
    "                       sound) instead of running headless\n"
    "  --scale S            the window's pixels per point (default: fits the display)\n"
    "  --camera C           the camera (setting device.camera): synthetic (default),\n"
    "                       v4l2, v4l2:/dev/videoN, file:PATH, lavfi:GRAPH\n"
    "  --microphone M       the microphone (setting device.microphone): synthetic\n"
    "                       (default), pulse[:NAME], alsa[:NAME], lavfi:GRAPH\n"
    "  --list-devices       print the cameras and microphones found, and stop\n"
    "  --verbose            print the log and every screen on the terminal too (by\n"
    "                       default the log goes to the file of setting app.logFile,\n"
    "                       else pexora.log in the data folder)\n"
    "  --help               this text\n"
    "Other settings of the file: capture.camera and capture.microphone\n"
    "(notDetermined, restricted, denied, authorized) for the permission stand-ins;\n"
    "photos.folder, the folder of pictures the picture picker shows (default ~/Pictures).\n";

os::ui::ViewControllerRef frontScreen() {
  auto app = PXAppDelegate::sharedAppDelegate();
  if (!app || !app->window) return nullptr;
  // The screen a person sees in front, whoever presented it (the room presents over
  // itself): the one the window's Escape acts on.
  return os::ui::frontScreen(app->window);
}

// A player's view under `view` that shows and holds a picture: a stream's, or a
// camera's preview (the push engine draws its frames into one too).
bool showsVideo(const os::ui::ViewRef& view) {
  if (!view || view->isHidden() || view->alpha() <= 0.01) return false;
  if (auto player = std::dynamic_pointer_cast<os::media::PlayerView>(view); player && player->frame()) return true;
  for (const auto& sub : view->subviews())
    if (showsVideo(sub)) return true;
  return false;
}

// Watches the front screen and draws the window once a new one has appeared.
class ScreenRecorder {
 public:
  ScreenRecorder(std::string dir, bool verbose) : dir_(std::move(dir)), verbose_(verbose) {}

  void check() {
    checkFront();
    checkPage();
  }

  void checkFront() {
    auto app = PXAppDelegate::sharedAppDelegate();
    if (!app || !app->window) return;
    auto front = frontScreen();
    if (!front || front.get() == last_.lock().get()) return;
    if (front->appearanceState() != os::ui::ViewController::AppearanceState::Appeared) return;
    last_ = front;
    ++count_;
    std::string name = front->className();
    // The log keeps every screen; the terminal names it once (in the snapshot's name,
    // or here when asked to be verbose).
    os::log("screen: " + name);
    if (verbose_) std::printf("screen: %s\n", name.c_str());
    draw(*app, name);
  }

  // A screen that holds pages side by side (the home feeds, the elf game's three tabs)
  // shows one of its child screens at a time: the page in view is named too, once
  // each time another one comes into view.
  void checkPage() {
    auto app = PXAppDelegate::sharedAppDelegate();
    auto front = last_.lock();
    if (!app || !app->window || !front) return;
    os::ui::ViewControllerRef shown;
    double widest = 0;
    os::Rect screen = app->window->bounds();
    for (const auto& child : front->childViewControllers()) {
      auto view = child->viewIfLoaded();
      if (!view || view->isHidden() || !view->window()) continue;
      os::Rect r = view->convertRect_toView(view->bounds(), app->window.get());
      double w = std::min(r.maxX(), screen.maxX()) - std::max(r.minX(), screen.minX());
      if (w > widest) widest = w, shown = child;
    }
    // More than half the screen's width in view: the page a person is looking at.
    if (!shown || widest <= screen.width() / 2 || shown.get() == lastPage_.lock().get()) return;
    lastPage_ = shown;
    std::string name = shown->className();
    os::log("screen: " + name);
    if (verbose_) std::printf("screen: %s\n", name.c_str());
  }

  // The front screen once more as the run ends (lists filled, pictures arrived; with
  // --open-live the watching screen shows the stream's pictures by then).
  void finish() {
    auto app = PXAppDelegate::sharedAppDelegate();
    auto front = last_.lock();
    if (!app || !app->window || !front) return;
    ++count_;
    draw(*app, std::string(front->className()) + "-last");
  }

 private:
  void draw(PXAppDelegate& app, const std::string& name) {
    if (!dir_.empty()) {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "%02d-", count_);
      std::string path = dir_ + "/" + prefix + name + ".png";
      if (os::ui::writeViewPNG(*app.window, path))
        std::printf("snapshot: %s\n", path.c_str());
      else
        std::fprintf(stderr, "pexora: cannot write %s\n", path.c_str());
    }
    std::fflush(stdout);
  }

  std::string dir_;
  bool verbose_ = false;
  std::weak_ptr<os::ui::ViewController> last_;
  std::weak_ptr<os::ui::ViewController> lastPage_;
  int count_ = 0;
};

std::optional<os::services::CaptureAuthorizationStatus> captureStatus(const std::string& text) {
  using S = os::services::CaptureAuthorizationStatus;
  if (text == "notDetermined") return S::NotDetermined;
  if (text == "restricted") return S::Restricted;
  if (text == "denied") return S::Denied;
  if (text == "authorized") return S::Authorized;
  return std::nullopt;
}

// The account --sign-in, --open-chat and --go-live sign in with: the sample world's
// demo user unless the settings name another.
PXConfigDefault kSignInNumber("signIn.number", "13800000000");
PXConfigDefault kSignInPassword("signIn.password", "123456");

// --sign-in, --open-chat, --go-live: the launch finds a signed-in user, signed in as a
// person does (the number and password through "user.login"), so it shows the main
// tab bar. False, and said, when the server refuses or cannot be reached.
bool storeDemoUserSignedIn() {
  static bool done = false;
  if (done) return true;
  auto& config = PXConfig::shared();
  api::Reply r = api::postSync("user.login",
                               os::Dictionary{{"number", config.get("signIn.number")}, {"pwd", config.get("signIn.password")}}, 20);
  if (!r.ok()) {
    std::fprintf(stderr, "pexora: --sign-in failed: %s\n",
                 r.failed() ? (r.error ? r.error->domain.c_str() : "no reply") : r.msg.c_str());
    return false;
  }
  os::Value key = r.dict.get("loginKey");
  auto user = std::make_shared<PXUserInfoManager>();
  user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(r.dict.get("user"), r.dict.get("account"),
                                                                    r.dict.get("userValue"), key.plainText(),
                                                                    r.dict.get("number"), r.dict.get("giftTop"));
  user->setUserLogined(true);
  user->writeToSandBox();
  done = true;
  return true;
}

// --open-chat: once the main tab bar is up, the conversation list and a chat with the
// partner are pushed on the front tab.
void openChatAfterLaunch(const std::string& partnerUid) {
  storeDemoUserSignedIn();
  os::RunLoop::main().after(1.0, [partnerUid] {
    auto app = std::dynamic_pointer_cast<PXAppDelegate>(os::Application::shared().delegate());
    auto tabs = app ? app->tabViewController.lock() : nullptr;
    auto nav = tabs ? std::dynamic_pointer_cast<os::ui::NavigationController>(tabs->selectedViewController()) : nullptr;
    auto xmpp = PXXMPPManager::instance();
    auto list = std::dynamic_pointer_cast<os::ui::ViewController>(xmpp ? xmpp->messageManager() : nullptr);
    if (!nav || !list) return;
    nav->pushViewController_animated(list, false);
    auto partner = std::make_shared<SimpleUserInfo>();
    partner->uid = partnerUid;
    partner->name = "小青";
    nav->pushViewController_animated(messaging::routes::chat(partner, nullptr, {}), false);
  }, os::RunLoopMode::Common);
}

// --go-live: once the main tab bar is up its live button is pressed, and the
// broadcast screen's start button once that screen shows.
void goLiveAfterLaunch() {
  storeDemoUserSignedIn();
  os::RunLoop::main().after(1.0, [] {
    auto app = PXAppDelegate::sharedAppDelegate();
    if (auto tabs = app ? app->tabViewController.lock() : nullptr) tabs->shouldPresentLiveController();
    os::RunLoop::main().after(1.0, [] {
      auto app = PXAppDelegate::sharedAppDelegate();
      if (auto live = app ? app->broadcastScreen() : nullptr) live->startLiveButtonClick();
    }, os::RunLoopMode::Common);
  }, os::RunLoopMode::Common);
}

}  // namespace

int main(int argc, char** argv) {
  auto& config = PXConfig::shared();
  std::string configFile;
  std::string inputFile;
  double runSeconds = 0;
  bool signIn = false;
  bool goLive = false;
  bool window = false;
  bool verbose = false;
  double windowScale = 0;
  os::Dictionary launchOptions;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--config" && (v = next())) {
      configFile = *v;
    } else if (a == "--api-host" && (v = next())) {
      config.set("net.apiHost", *v);
    } else if (a == "--data" && (v = next())) {
      config.set("app.dataFolder", *v);
    } else if (a == "--screen" && (v = next())) {
      config.set("app.screenSize", *v);
    } else if (a == "--snapshot" && (v = next())) {
      config.set("app.snapshotDir", *v);
    } else if (a == "--input" && (v = next())) {
      inputFile = *v;
    } else if (a == "--run-seconds" && (v = next())) {
      runSeconds = std::atof(v->c_str());
    } else if (a == "--open-chat" && (v = next())) {
      config.set("app.openChat", *v);
    } else if (a == "--window") {
      window = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--scale" && (v = next())) {
      windowScale = std::atof(v->c_str());
      if (windowScale <= 0) {
        std::fprintf(stderr, "pexora: scale %s is not a positive number\n", v->c_str());
        return 2;
      }
    } else if (a == "--camera" && (v = next())) {
      config.set("device.camera", *v);
    } else if (a == "--microphone" && (v = next())) {
      config.set("device.microphone", *v);
    } else if (a == "--list-devices") {
      for (const auto& c : os::media::CaptureSource::listCameras()) std::printf("camera: %s\n", c.c_str());
      for (const auto& m : os::media::CaptureSource::listMicrophones()) std::printf("microphone: %s\n", m.c_str());
      return 0;
    } else if (a == "--sign-in") {
      signIn = true;
    } else if (a == "--go-live") {
      goLive = true;
    } else if (a == "--open-live" && (v = next())) {
      launchOptions.set(os::kLaunchOptionsRemoteNotificationKey,
                        os::Dictionary{{"type", 55}, {"lid", std::atoll(v->c_str())}});
    } else {
      std::fprintf(stderr, "pexora: unknown or incomplete option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // The file sits under the flags: set() values win over it.
  if (!configFile.empty() && !config.loadFile(configFile)) {
    std::fprintf(stderr, "pexora: cannot read %s\n", configFile.c_str());
    return 2;
  }

  if (std::string data = config.get("app.dataFolder"); !data.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    os::Sandbox::setDataRoot(data);
  }
  if (!verbose) {
    // Quiet: the log lines, and whatever the libraries underneath print (the sound
    // system without a sound card, the encoders), go to the log file.
    std::string logFile = config.get("app.logFile");
    if (logFile.empty()) logFile = os::Sandbox::dataRoot() + "/pexora.log";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(logFile).parent_path(), ec);
    int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::fprintf(stderr, "pexora: cannot write the log %s\n", logFile.c_str());
    } else {
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
  }
  if (std::string size = config.get("app.screenSize"); !size.empty()) {
    double w = 0, h = 0;
    if (std::sscanf(size.c_str(), "%lfx%lf", &w, &h) != 2 || w < 1 || h < 1) {
      std::fprintf(stderr, "pexora: screen size %s is not WxH\n", size.c_str());
      return 2;
    }
    os::ui::Screen::main().setSize({w, h});
  }
  for (auto [key, media] : {std::pair{"capture.camera", os::services::CaptureMedia::Video},
                            std::pair{"capture.microphone", os::services::CaptureMedia::Audio}}) {
    std::string text = config.get(key);
    if (text.empty()) continue;
    auto status = captureStatus(text);
    if (!status) {
      std::fprintf(stderr, "pexora: %s = %s is not a permission state\n", key, text.c_str());
      return 2;
    }
    os::services::CaptureAuthorization::setAuthorizationStatus(media, *status);
  }

  broadcast::setCaptureDevices(config.get("device.camera"), config.get("device.microphone"));
  // The share clients' stand-ins act as the other applications: they take a share
  // and the person comes back to this one.
  os::services::OtherApp::setHandsBack(true);
  os::services::OtherApp::setShowsPage(true);
  // The picture picker's library and camera are this machine's.
  os::ui::ImagePickerController::setPhotoFolder(config.get("photos.folder"));
  os::media::installPickerCamera(config.get("device.camera"));
  // Where those applications ask the person's consent to a vendor sign-in.
  os::services::OtherApp::setSignInService(config.get("otherApps.signInURL"));
  // Where the purchase store makes purchases and their receipts.
  os::services::PaymentQueue::setStoreService(config.get("store.url"));
  // The network is the machine's: the push engine's probe host is looked up as the
  // kernel's links and routes change.
  if (std::string why; !os::Reachability::forInternetConnection().watchSystem(broadcast::reachabilityProbeHost(), &why))
    std::fprintf(stderr, "pexora: the network is not watched (%s)\n", why.c_str());

  std::string snapshotDir = config.get("app.snapshotDir");
  if (!snapshotDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(snapshotDir, ec);
  }
  std::printf("pexora: API host %s, data folder %s\n", PXAPIHost().c_str(), os::Sandbox::dataRoot().c_str());
  std::fflush(stdout);

  // The recorder looks at the front screen a few times a second; the application's
  // own work runs in between on the same loop.
  auto recorder = std::make_shared<ScreenRecorder>(snapshotDir, verbose);
  os::RunLoop::main().scheduleTimer(0.2, true, [recorder](os::Timer&) { recorder->check(); },
                                    os::RunLoopMode::Common);
  std::shared_ptr<os::ui::InputScript> input;
  if (!inputFile.empty()) {
    std::ifstream in(inputFile);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto steps = os::ui::InputScript::parse(text.str(), &error);
    if (!in || !error.empty()) {
      std::fprintf(stderr, "pexora: cannot play %s %s\n", inputFile.c_str(), error.c_str());
      return 2;
    }
    input = std::make_shared<os::ui::InputScript>(std::move(steps));
    input->setSnapshotDir(snapshotDir);
    // The world's text messages ("sms: PHONE code CODE" lines of its log) give the
    // codes a script types.
    input->setCodeReader([smsLog = config.get("world.smsLog")](const std::string& phone) {
      std::ifstream log(smsLog);
      std::string line, code;
      const std::string mark = "sms: " + phone + " code ";
      while (std::getline(log, line)) {
        auto at = line.find(mark);
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + mark.size());
        code = rest.substr(0, rest.find(' '));
      }
      return code;
    });
    // A stream whose first picture has not come is a request still in flight: a
    // room's snapshot waits for its picture, not for its loading cover.
    input->setRequestsInFlight([] {
      return os::net::Session::shared().runningTaskCount() + os::media::MediaPlayer::firstPicturesOnTheirWay();
    });
    input->setQuit([recorder] {
      recorder->check();
      os::Application::shared().stop();
    });
    // A screen counts once it has appeared (its push or presentation is over).
    input->setFrontScreen([] {
      auto front = frontScreen();
      bool shown = front && front->appearanceState() == os::ui::ViewController::AppearanceState::Appeared;
      return shown ? std::string(front->className()) : std::string();
    });
    // Her camera's first picture on her broadcast screen, a stream's in a room.
    input->setVideoShown([] {
      auto front = frontScreen();
      return front && front->isViewLoaded() && showsVideo(front->view());
    });
    input->start([](const std::string& done) {
      std::printf("input: %s\n", done.c_str());
      std::fflush(stdout);
    });
  }
  if (runSeconds > 0) {
    os::RunLoop::main().after(runSeconds, [recorder] {
      recorder->check();
      recorder->finish();
      os::Application::shared().stop();
    }, os::RunLoopMode::Common);
  }
  if (std::string partner = config.get("app.openChat"); !partner.empty()) openChatAfterLaunch(partner);
  if (signIn) storeDemoUserSignedIn();
  if (goLive) goLiveAfterLaunch();
  std::unique_ptr<os::window::DesktopWindow> desktop;
  if (window) {
    std::string error;
    os::window::WindowOptions options;
    options.scale = windowScale;
    desktop = os::window::DesktopWindow::open(options, &error);
    if (!desktop) {
      std::fprintf(stderr, "pexora: %s\n", error.c_str());
      return 1;
    }
    os::media::setDefaultAudioDevice([] { return std::make_unique<os::window::SdlAudioDevice>(); });
    std::printf("window: %dx%d at scale %g\n", desktop->pixelWidth(), desktop->pixelHeight(), desktop->scale());
    std::fflush(stdout);
    desktop->start();
  }
  int status = os::Application::main(argc, argv, "PXAppDelegate", launchOptions);
  desktop.reset();
  return status;
}
