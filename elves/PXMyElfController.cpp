/*
 * Runs a three-page container and the claiming of a first elf. Tabs and pages are tied by index: a
 * tab tap scrolls to the page, and a finished swipe selects the tab. Separately, a user whose
 * cached result is 12 gets a carousel of elves to receive; the pick comes back through
 * hadAdoptElf, which claims it on the server, updates the cached user and the elf page, and then
 * shows the adopted elf.
 */
#include "elves/PXMyElfController.h"

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXWebViewController.h"
#include "app/utils/PXConfig.h"
#include "app/utils/PXExtensions.h"
#include "elves/public/PXAdoptedElfPromptView.h"
#include "elves/PXBagController.h"
#include "elves/PXElfController.h"
#include "elves/PXMallController.h"
#include "elves/PXMyElfSectionView.h"
#include "os/runloop/Bind.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "elves/public/ElvesRoutes.h"

using namespace os::ui;

OS_REGISTER(PXMyElfController) {}

void PXElfOpenJewelScreen(ViewController& from, bool animated) {
  // The diamond screen belongs to the me area: opened through its road.
  auto nav = from.navigationController();
  // Without a navigation stack there is nothing to push on, so the call does nothing; the same
  // goes for a null screen from the route.
  if (!nav) return;
  if (auto screen = elves::routes::myJewel()) nav->pushViewController_animated(screen, animated);
}

// An empty setting falls back to the built-in address, so the rules page is never given an empty
// one.
std::string PXMyElfController::rulesURL() {
  std::string url = PXConfig::shared().get("elves.rulesURL");
  return url.empty() ? "http://www.pexora.com/pet/rule.html" : url;
}

void PXMyElfController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  auto user = PXUserInfoManager::instance();
  // hadAdoptElf sets this cached result to 0 after a successful claim, which keeps the carousel
  // from being requested again when the page is next opened.
  if (user && user->result == 12) getCanReceiveElf();
}

void PXMyElfController::setUI() {
  PXBaseViewController::setUI();
  setTitle("我的精灵");
  std::weak_ptr<PXMyElfController> weak = std::static_pointer_cast<PXMyElfController>(shared_from_this());
  navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle(
      "精灵玩法", BarButtonItemStyle::Plain, os::bindWeak(weak, [](PXMyElfController& s, BarButtonItem&) {
        s.ElfPlayRule();
      })));
  double w = Screen::main().bounds().width();
  double h = view()->bounds().height();
  sectionView = PXMyElfSectionView::initWithTitles({"精灵", "背包", "商城"});
  sectionView->setBackgroundColor(Color::rgb255(249, 249, 249));
  sectionView->setFrame(makeRect(0, 64, w, 44));
  sectionView->addAction_forControlEvents(os::bindWeak(weak,
                                                       [](PXMyElfController& s, Control&, Event*) {
                                                         s.sectionChanged();
                                                       }),
                                          ControlEventValueChanged);
  view()->addSubview(sectionView);
  scrollView = std::make_shared<ScrollView>(makeRect(0, 64 + 44, w, h - 44));
  scrollView->setPagingEnabled(true);
  scrollView->setShowsHorizontalScrollIndicator(false);
  scrollView->setShowsVerticalScrollIndicator(false);
  scrollView->setScrollsToTop(false);
  scrollView->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(
      std::static_pointer_cast<PXMyElfController>(shared_from_this())));
  view()->addSubview(scrollView);

  auto elf = std::make_shared<PXElfController>();
  auto bag = std::make_shared<PXBagController>();
  auto mall = std::make_shared<PXMallController>();
  // The screens are linked before addChildViewControllerArray asks for their views, so any set-up
  // that this triggers finds the links in place. The chain runs one way, from shop to bag to elf
  // page.
  elf->sectionView = sectionView;
  bag->sectionView = sectionView;
  mall->bagController = bag;
  bag->elfController = elf;
  elfController = elf;
  // The handler is stored in the elf screen itself, so holding that screen strongly here would
  // make it keep itself alive.
  elf->openJewelHandler = os::bindWeak(elf, [](const std::shared_ptr<PXElfController>& e) {
    PXElfOpenJewelScreen(*e, true);
  });
  // The order must match the titles given to the section view, because the selected section is
  // used directly as an index into this list.
  addChildViewControllerArray({elf, bag, mall});
  showViewController_animate(elf, true);
}

// Lays the pages in a row, each as wide as the scroll view: at width 375, three pages start at 0,
// 375 and 750 and the content is 1125 wide. The scroll view must already have its frame, as the
// positions are computed once from its bounds.
void PXMyElfController::addChildViewControllerArray(const std::vector<std::shared_ptr<ViewController>>& screens) {
  viewControllerArray = screens;
  double w = scrollView->bounds().width();
  for (std::size_t i = 0; i < screens.size(); ++i) {
    addChildViewController(screens[i]);
    auto v = screens[i]->view();
    v->setFrame(scrollView->bounds());
    v->setX(static_cast<double>(i) * w);
    v->setY(0);
    scrollView->addSubview(v);
  }
  scrollView->setContentSize(os::Size{w * static_cast<double>(screens.size()), scrollView->bounds().height()});
}

// The target is the page's own x, so the page must have been placed by addChildViewControllerArray
// first. The vertical offset is kept.
void PXMyElfController::showViewController_animate(const std::shared_ptr<ViewController>& screen, bool animate) {
  double x = screen->view()->x();
  scrollView->setContentOffset_animated(os::Point{x, scrollView->contentOffset().y}, animate);
}

void PXMyElfController::sectionChanged() {
  if (sectionView->selectedSection < viewControllerArray.size())
    showViewController_animate(viewControllerArray[sectionView->selectedSection], true);
}

void PXMyElfController::scrollViewDidEndDecelerating(ScrollView& sv) {
  double w = sv.bounds().width();
  double x = sv.contentOffset().x;
  // A zero width would break the division below, and offsets outside the row of pages match no
  // tab. The size becomes a double before 1 is taken off, so an empty list gives -1 instead of
  // wrapping round to a huge unsigned number.
  if (w <= 0 || x < 0 || x > (static_cast<double>(viewControllerArray.size()) - 1) * w) return;
  // The cast drops the fraction: at width 375, an offset of 750 selects 2 and an offset of 400
  // selects 1.
  sectionView->setSelectedSection(static_cast<std::size_t>(x / w));
}

void PXMyElfController::ElfPlayRule() {
  auto page = std::make_shared<PXMyWebViewController>();
  page->navTitle = "精灵玩法";
  page->url = rulesURL();
  if (auto nav = navigationController()) nav->pushViewController_animated(page, true);
}

void PXMyElfController::getCanReceiveElf() {
  api::post("live.pet", os::Dictionary{{"action", "loadCanReces"}},
            std::static_pointer_cast<PXMyElfController>(shared_from_this()),
            [](const std::shared_ptr<PXMyElfController>& self, const api::Reply& r) {
              // A failed request shows its message, while an answer with a false state ends
              // quietly and no carousel appears.
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return;
              for (const auto& v : r.dict.get("canReces").array())
                if (auto m = PXMyElfInfoModel::modelWithValue(v)) {
                  // Overrides whatever the answer said, as these elves are still to be claimed.
                  // Entries that are not dictionaries give null and are skipped. The list is
                  // appended to and not cleared, so it relies on being loaded once per page.
                  m->isAdopt = false;
                  self->canReceiveElfArr.push_back(m);
                }
              auto carousel = PXBasePromptView::createView<PXCanReceiveElfView>();
              self->canReceiveElfView = carousel;
              // Set before the carousel is shown, so that a pick has somewhere to go: it arrives
              // in hadAdoptElf.
              carousel->delegate = std::static_pointer_cast<PXCanReceiveElfViewDelegate>(self);
              carousel->isOpenFeatureTapDismissView = false;
              // The carousel covers the page but lies under the bar: no tap beside it
              // closes it, yet a user who wants no elf still leaves by the back arrow,
              // the edge swipe or Escape, and it goes with the page.
              carousel->showViewInView_belowSubview(self->view(), nullptr);
              carousel->reloadCollectionViewData(self->canReceiveElfArr);
            });
}

// Does nothing on null. Local state changes only after the server confirms the claim, so after a
// refusal or a failure the carousel stays up and the user can pick again.
void PXMyElfController::hadAdoptElf(const PXMyElfInfoModelRef& m) {
  if (!m) return;
  api::post("live.pet",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "petRece"}, {"petId", m->ElfId}},
            std::static_pointer_cast<PXMyElfController>(shared_from_this()),
            [](const std::shared_ptr<PXMyElfController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return;
              auto adopted = PXMyElfInfoModel::modelWithValue(r.dict);
              // The user now has an elf; the me tab names it from its own reload.
              if (auto u = PXUserInfoManager::instance()) u->result = 0;
              if (self->elfController) self->elfController->refresh();
              if (self->canReceiveElfView) self->canReceiveElfView->dismissViewFromWindow();
              // Posted once the cached result is already 0, so an observer that reads the user
              // sees the state after the claim.
              os::NotificationCenter::defaultCenter().postNotificationName(kAdoptedNotification);
              self->adoptedElfModel = adopted;
              auto prompt = PXBasePromptView::createView<PXAdoptedElfPromptView>();
              prompt->showViewOnWindow();
              prompt->displayAdoptedElf(adopted);
              self->adoptedElfPromptView = prompt;
            });
}
