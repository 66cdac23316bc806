#include "feeds/PXIndexController.h"

#include <cmath>

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "feeds/PXFocusController.h"
#include "feeds/PXHotspotController.h"
#include "feeds/PXNewestController.h"
#include "feeds/PXSearchController.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/runloop/Bind.h"
#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/TabBar.h"
#include "os/ui/TabBarController.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXIndexController) {
  c.method("sectionChanged", 0, [](PXIndexController& self, const os::Args&) {
    self.sectionChanged();
    return os::Value();
  });
}

PXIndexController::~PXIndexController() { os::NotificationCenter::defaultCenter().removeObserver(this); }

void PXIndexController::setUI() {
  PXBaseViewController::setUI();
  auto self = std::static_pointer_cast<PXIndexController>(shared_from_this());

  sectionView_ = std::make_shared<PXSectionView>();
  sectionView_->initWithTitles({"关注", "热门", "发现"});
  sectionView_->setFrame(makeRect(0, 0, 176, 44));
  sectionView_->setSelectedSection(1);
  navigationItem()->setTitleView(sectionView_);
  navigationItem()->setHidesBackButton(true);
  sectionView_->addTarget_action_forControlEvents(self, "sectionChanged", ControlEventValueChanged);

  navigationItem()->setLeftBarButtonItem(BarButtonItem::withImage(
      Image::named("btn_search_24_normal"), BarButtonItemStyle::Plain,
      os::bindWeak(self, [](PXIndexController& s, BarButtonItem&) {
        if (s.navigationController())
          s.navigationController()->pushViewController_animated(std::make_shared<PXSearchController>(), true);
      })));
  navigationItem()->setRightBarButtonItem(BarButtonItem::withCustomView(messageCountView()));
  if (!messageCountButton_->isHidden()) {
    messageCountButton_->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("icon_reddot_white_12"),
                                                     ControlStateNormal);
    updateMessageUnreadCount();
  }

  scrollView_ = std::make_shared<ScrollView>(view()->bounds());
  scrollView_->setDelegate(self);
  scrollView_->setScrollsToTop(false);
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  view()->addSubview(scrollView_);

  auto focus = std::make_shared<PXFocusController>();
  focus->setSectionView(sectionView_);
  auto hot = std::make_shared<PXHotspotController>();
  hot->setSectionView(sectionView_);
  auto newest = std::make_shared<PXNewestController>();
  viewControllerArray_ = {focus, hot, newest};
  double pw = scrollView_->w();
  for (std::size_t i = 0; i < viewControllerArray_.size(); ++i) {
    auto& child = viewControllerArray_[i];
    addChildViewController(child);
    auto v = child->view();
    v->setFrame(scrollView_->bounds());
    v->setX(static_cast<double>(i) * pw);
    v->setY(0);
    scrollView_->addSubview(v);
  }
  scrollView_->setContentSize({pw * 3, 0});
  scrollView_->setContentOffset_animated({hot->view()->x(), scrollView_->contentOffset().y}, true);
}

void PXIndexController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  setAutomaticallyAdjustsScrollViewInsets(false);
  viewControllerArray_[sectionView_->selectedSection()]->setTableViewToTop(true);
  startLocation();
}

std::shared_ptr<Button> PXIndexController::messageCountView() {
  if (messageCountView_) return messageCountView_;
  auto open = os::bindWeak(this, [](PXIndexController& s, Control&, Event*) {
    s.openPrivateLetterPage();
  });
  messageCountView_ = std::make_shared<Button>(makeRect(0, 0, 35, 30));
  messageCountView_->addAction_forControlEvents(open, ControlEventTouchUpInside);
  messageButton_ = std::make_shared<Button>(makeRect(14, 3, 24, 24));
  messageButton_->setBackgroundImage_forState(Image::named("btn_sms_24_normal"), ControlStateNormal);
  messageButton_->setBackgroundImage_forState(Image::named("btn_sms_24_press"), ControlStateSelected);
  messageButton_->addAction_forControlEvents(open, ControlEventTouchUpInside);
  messageCountButton_ = std::make_shared<Button>(makeRect(32, 0, 14, 14));
  messageCountButton_->setCenter({34, 7});
  messageCountButton_->titleLabel()->setFont(Font::boldSystemFont(9));
  messageCountButton_->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
  messageCountButton_->addAction_forControlEvents(open, ControlEventTouchUpInside);
  messageCountView_->addSubview(messageButton_);
  messageCountView_->addSubview(messageCountButton_);
  return messageCountView_;
}

void PXIndexController::updateMessageUnreadCount() {
  if (unreadCount <= 0) {
    messageCountButton_->setHidden(true);
    return;
  }
  messageCountButton_->setHidden(false);
  std::string title;
  Rect f = messageCountButton_->frame();
  if (unreadCount < 10) {
    title = std::to_string(unreadCount);
    f.size = {14, 14};
  } else if (unreadCount < 99) {
    title = std::to_string(unreadCount);
    f.size = {18, 14};
  } else {
    title = "99+";
    f.size = {20, 16};
  }
  messageCountButton_->setFrame(f);
  messageButton_->setNeedsLayout();
  messageCountButton_->setTitle_forState(title, ControlStateNormal);
}

void PXIndexController::viewWillAppear(bool animated) {
  PXBaseViewController::viewWillAppear(animated);
  messageButton_->setEnabled(true);
  messageCountButton_->setEnabled(true);
  auto readCount = [](PXIndexController& s) {
    auto routes = PXAppRoutes::shared();
    s.unreadCount = routes ? routes->unreadMessageCount() : 0;
    s.updateMessageUnreadCount();
  };
  readCount(*this);
  std::weak_ptr<PXIndexController> weak = std::static_pointer_cast<PXIndexController>(shared_from_this());
  auto& center = os::NotificationCenter::defaultCenter();
  center.removeObserver(this);
  center.addObserver(shared_from_this(), "NotificationMessageUnreadCountChange", [weak, readCount](const os::Notification&) {
    if (auto s = weak.lock()) readCount(*s);
  });
  os::Application::shared().setApplicationIconBadgeNumber(unreadCount);
}

void PXIndexController::viewDidAppear(bool animated) {
  PXBaseViewController::viewDidAppear(animated);
  auto app = PXAppState::shared();
  auto routes = PXAppRoutes::shared();
  if (app && routes && app->liveId >= 1) {
    routes->enterLiveWithId_currentController_type(app->liveId,
                                                   std::static_pointer_cast<ViewController>(shared_from_this()), 1);
    app->liveId = 0;
  }
}

void PXIndexController::openPrivateLetterPage() {
  messageButton_->setEnabled(false);
  messageCountButton_->setEnabled(false);
  auto xmpp = PXXMPPManager::instance();
  auto list = xmpp ? std::dynamic_pointer_cast<ViewController>(xmpp->messageManager()) : nullptr;
  if (auto app = PXAppState::shared())
    app->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
  if (list && navigationController()) navigationController()->pushViewController_animated(list, true);
}

void PXIndexController::shouldRefresh() {
  if (sectionView_ && sectionView_->selectedSection() < viewControllerArray_.size())
    viewControllerArray_[sectionView_->selectedSection()]->indexShouldRefresh();
}

void PXIndexController::showOnlyOnTop(std::size_t section) {
  for (auto& c : viewControllerArray_) c->setTableViewToTop(false);
  if (section < viewControllerArray_.size()) viewControllerArray_[section]->setTableViewToTop(true);
}

void PXIndexController::sectionChanged() {
  std::size_t section = sectionView_->selectedSection();
  if (section >= viewControllerArray_.size()) return;
  auto& list = viewControllerArray_[section];
  scrollView_->setContentOffset_animated({list->view()->x(), scrollView_->contentOffset().y}, true);
  showOnlyOnTop(section);
  list->ViewDidShow();
}

void PXIndexController::scrollViewDidEndDecelerating(ScrollView& sv) {
  double x = sv.contentOffset().x, w = sv.w();
  if (w <= 0 || x < 0 || x > 2 * w) return;
  auto page = static_cast<std::size_t>(std::lround(x / w));
  if (page != sectionView_->selectedSection()) viewControllerArray_[page]->ViewDidShow();
  auto section = static_cast<std::size_t>(x / w);
  sectionView_->setSelectedSection(section);
  showOnlyOnTop(section);
}

void PXIndexController::scrollViewDidScroll(ScrollView&) {
  auto nav = navigationController();
  auto tabs = tabBarController();
  if (!nav || !tabs) return;
  auto navBar = nav->navigationBar();
  auto tabBar = tabs->tabBar();
  double W = Screen::main().bounds().width(), H = Screen::main().bounds().height();
  if (navBar->frame().origin.y < 20 && tabBar->frame().origin.y > H - 49) {
    View::animateWithDuration(0.3, [&] {
      navBar->setFrame(makeRect(0, 20, W, 44));
      tabBar->setFrame(makeRect(0, H - 49, W, 49));
    });
  }
}

void PXIndexController::startLocation() {
  locationManager_ = std::make_shared<os::services::LocationManager>();
  locationManager_->setDelegate(std::static_pointer_cast<PXIndexController>(shared_from_this()));
  locationManager_->requestWhenInUseAuthorization();
  locationManager_->startUpdatingLocation();
}

void PXIndexController::locationManager_didUpdateLocations(os::services::LocationManager& manager,
                                                           const std::vector<os::services::Location>& locations) {
  if (locations.empty()) return;
  const auto& last = locations.back();
  longitute = last.longitude;
  latitude = last.latitude;
  os::services::LocationManager::reverseGeocodeLocation(
      last,
      os::bindWeak(this, [](const std::shared_ptr<PXIndexController>& s, std::vector<os::services::Placemark> marks) {
        if (marks.empty()) return;
        s->cityInfo = marks.front().locality;
        s->uploadCityInfo();
      }));
  manager.stopUpdatingLocation();
}

void PXIndexController::uploadCityInfo() {
  std::string uid = PXUserInfoManager::currentUid();
  // The list ends at the first missing value: without a locality only the type and
  // the uid travel.
  os::Dictionary params{{"type", 4}};
  if (uid.empty()) return api::post("user.infoFree", params);
  params.set("uid", uid);
  if (!cityInfo.empty()) {
    params.set("city", cityInfo);
    params.set("longitude", longitute);
    params.set("latitude", latitude);
  }
  api::post("user.infoFree", params);
}
