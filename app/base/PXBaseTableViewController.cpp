/*
 * Sets up a list screen when its view loads: the common look, a header and a footer tied to the
 * table, then the notification observers. The header and footer reach the screen by the registered
 * names "refresh" and "loadMore", which lead to virtual hooks that a subclass overrides to load
 * its pages. The error view does not load anything itself but starts the header, so a retry takes
 * the same path as a pull.
 */
#include "app/base/PXBaseTableViewController.h"

#include "app/base/PXAutoNormalRefreshFooter.h"
#include "app/base/PXBaseViewController.h"
#include "app/base/PXRefreshGifHeader.h"
#include "app/utils/PXAppUtils.h"
#include "os/core/Log.h"
#include "os/runloop/Bind.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

OS_REGISTER(PXBaseTableViewController) {
  // The name must stay equal to the string setUI gives the header. The call is virtual, so a
  // subclass's override is what runs.
  c.method("refresh", 0, [](PXBaseTableViewController& s, const os::Args&) {
    s.refresh();
    return os::Value();
  });
  c.method("loadMore", 0, [](PXBaseTableViewController& s, const os::Args&) {
    s.loadMore();
    return os::Value();
  });
  c.method("setUI", 0, [](PXBaseTableViewController& s, const os::Args&) {
    s.setUI();
    return os::Value();
  });
  c.method("navigationBackItemClick", 0, [](PXBaseTableViewController& s, const os::Args&) {
    s.navigationBackItemClick();
    return os::Value();
  });
}
OS_REGISTER(PXSubTableViewController) {}

// The plain pointer is passed because a shared one can no longer be obtained during destruction.
PXBaseTableViewController::~PXBaseTableViewController() { PXBaseScreen::cleanUp(this); }

void PXBaseTableViewController::viewDidLoad() {
  TableViewController::viewDidLoad();
  // The interface is built before observers are added, so a notification handler finds the table
  // already configured.
  setUI();
  addNotificationObserver();
}

void PXBaseTableViewController::setUI() {
  // The screen's own navigation item holds the back button, so a strong reference in its action
  // would keep the screen alive.
  std::weak_ptr<PXBaseTableViewController> weak =
      std::static_pointer_cast<PXBaseTableViewController>(shared_from_this());
  PXBaseScreen::applyCommonLook(*this, os::bindWeak(weak, &PXBaseTableViewController::navigationBackItemClick));
  auto table = tableView();
  auto header = PXRefreshGifHeader::headerWithRefreshingTarget_refreshingAction(shared_from_this(), "refresh");
  header->lastUpdatedTimeLabel()->setHidden(true);
  table->setRefreshHeader(header);
  table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  auto footer = PXAutoNormalRefreshFooter::footerWithRefreshingTarget_refreshingAction(shared_from_this(), "loadMore");
  table->setLoadMoreFooter(footer);
  footer->setAutomaticallyHidden(true);
  // This also centres the spinner, which otherwise sits 100 points left of the middle to leave
  // room for the text.
  footer->setRefreshingTitleHidden(true);
}

void PXBaseTableViewController::viewWillAppear(bool animated) {
  os::log(PXBaseScreen::screenName(*this));
  TableViewController::viewWillAppear(animated);
  // shared_from_this() gives a pointer to a base type. It has to be cast down to this class first,
  // because the delegate interface is a separate base that cannot be reached directly.
  PXBaseScreen::takeSwipeBack(*this, std::static_pointer_cast<GestureRecognizerDelegate>(
                                         std::static_pointer_cast<PXBaseTableViewController>(shared_from_this())));
}

void PXBaseTableViewController::navigationBackItemClick() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

ViewRef PXBaseTableViewController::tableView_viewForHeaderInSection(TableView&, std::size_t) {
  auto v = std::make_shared<View>();
  v->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  return v;
}

ViewRef PXBaseTableViewController::tableView_viewForFooterInSection(TableView&, std::size_t) {
  auto v = std::make_shared<View>();
  v->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  return v;
}

std::shared_ptr<PXNetworkErrorPromptView> PXBaseTableViewController::errorView() {
  if (!errorView_) {
    errorView_ = PXNetworkErrorPromptView::create();
    auto table = tableView();
    errorView_->setFrame(makeRect(0, 0, table->w(), table->h()));
    // The size is taken once; the placeholder does not follow the table afterwards.
    errorView_->setAutoresizingMask(AutoresizingNone);
    // The screen owns the error view and the view owns this block; a weak reference avoids the
    // cycle.
    std::weak_ptr<PXBaseTableViewController> weak =
        std::static_pointer_cast<PXBaseTableViewController>(shared_from_this());
    errorView_->reloadBlock = os::bindWeak(weak, [](const std::shared_ptr<PXBaseTableViewController>& s) {
      // viewIfLoaded() keeps a late tap from loading the view again. Without a header, as in
      // PXSubTableViewController, the tap does nothing.
      if (auto t = std::dynamic_pointer_cast<TableView>(s->viewIfLoaded()); t && t->refreshHeader())
        t->refreshHeader()->beginRefreshing();
    });
  }
  return errorView_;
}

void PXSubTableViewController::setUI() {
  // The base call installs a header, so it has to come first; in the other order the header would
  // be back. The load-more footer stays.
  PXBaseTableViewController::setUI();
  tableView()->setRefreshHeader(nullptr);
}
