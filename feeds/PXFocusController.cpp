#include "feeds/PXFocusController.h"
#include "feeds/FeedsSupport.h"

#include <cfloat>

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "feeds/PXHomePageCell.h"
#include "feeds/PXHotspotController.h"
#include "os/runloop/Queue.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXFocusController) {}

using feeds::currentUid;
using feeds::screenWidth;

PXFocusController::~PXFocusController() {
  if (observer_) os::NotificationCenter::defaultCenter().removeObserver(observer_.get());
}

void PXFocusController::setUI() {
  PXBaseDragController::setUI();
  tableView()->registerClass_forCellReuseIdentifier<PXHomePageCell>("homepage");
}

void PXFocusController::addNotificationObserver() {
  std::weak_ptr<PXFocusController> weak = std::static_pointer_cast<PXFocusController>(shared_from_this());
  observer_ = os::NotificationCenter::defaultCenter().addObserverForName(
      "NotificationFocusLive", os::Value(), os::mainQueue(), [weak](const os::Notification&) {
        auto s = weak.lock();
        if (!s) return;
        s->needRefresh_ = true;
        if (auto bar = s->sectionView_.lock()) bar->bedge_section(true, 0);
      });
}

void PXFocusController::ViewDidShow() {
  appeard_ = true;
  if (needRefresh_) {
    needRefresh_ = false;
    indexShouldRefresh();
  }
}

void PXFocusController::takeList(const os::Array& list) {
  for (const auto& e : list) {
    auto m = PXLiveModel::fromDictionary(e);
    (m->status != 0 ? livingArray_ : replayArray_).push_back(m);
  }
}

void PXFocusController::refresh() {
  pageIndex_ = 1;
  api::post("live.liveList", os::Dictionary{{"uid", currentUid()}, {"type", 3}, {"pageIndex", 1}},
            std::static_pointer_cast<PXFocusController>(shared_from_this()),
            [](const std::shared_ptr<PXFocusController>& self, const api::Reply& r) {
              auto table = self->tableView();
              if (auto h = table->refreshHeader()) h->endRefreshing();
              if (auto f = table->loadMoreFooter()) f->resetNoMoreData();
              if (r.failed()) {
                if (self->livingArray_.empty() && self->replayArray_.empty()) table->addSubview(self->errorView());
                else if (r.error) UIViewControllerToast::showMessage(r.error->domain);
                return;
              }
              self->errorView()->removeFromSuperview();
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              self->hasFocus_ = r.dict["hasFocus"].toBool();
              self->livingArray_.clear();
              self->replayArray_.clear();
              self->takeList(r.dict["list"].array());
              table->reloadData();
            });
}

void PXFocusController::loadMore() {
  ++pageIndex_;
  api::post("live.liveList", os::Dictionary{{"uid", currentUid()}, {"type", 3}, {"pageIndex", pageIndex_}},
            std::static_pointer_cast<PXFocusController>(shared_from_this()),
            [](const std::shared_ptr<PXFocusController>& self, const api::Reply& r) {
              auto footer = self->tableView()->loadMoreFooter();
              if (footer) footer->endRefreshing();
              if (r.failed()) {
                if (r.error) UIViewControllerToast::showMessage(r.error->domain);
                return;
              }
              os::Array list = r.dict["list"].array();
              if (list.empty()) {
                if (footer) footer->endRefreshingWithNoMoreData();
                return;
              }
              self->takeList(list);
              self->tableView()->reloadData();
            });
}

const std::vector<std::shared_ptr<PXLiveModel>>& PXFocusController::rows(std::size_t section) const {
  return section == 0 ? livingArray_ : replayArray_;
}

std::size_t PXFocusController::tableView_numberOfRowsInSection(TableView&, std::size_t section) {
  return rows(section).size();
}

TableViewCellRef PXFocusController::tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXHomePageCell>(tableView.dequeueReusableCellWithIdentifier("homepage"));
  bool last = ip.row + 1 == rows(ip.section).size();
  cell->splitView->setHidden(last);
  cell->splitViewHeightConstraint = last ? 0 : 12;
  cell->setHomePageModel(rows(ip.section)[ip.row]);
  return cell;
}

double PXFocusController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  const auto& m = rows(ip.section)[ip.row];
  double W = screenWidth();
  if (!m->hasTitle()) return W + 64;
  return ip.row + 1 == rows(ip.section).size() ? W + 88 : W + 100;
}

double PXFocusController::tableView_heightForHeaderInSection(TableView&, std::size_t section) {
  return section == 0 ? DBL_MIN : 37;
}

double PXFocusController::tableView_heightForFooterInSection(TableView&, std::size_t) { return DBL_MIN; }

ViewRef PXFocusController::tableView_viewForHeaderInSection(TableView&, std::size_t section) {
  if (section == 0) return nullptr;
  return PXHotspotController::headForSection_string(Image::named("icon_history_22"), "精彩回放");
}

void PXFocusController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  auto app = PXAppRoutes::shared();
  if (app) app->isEnterLiveControllerFromChatController = false;
  tableView.deselectRowAtIndexPath_animated(ip, true);
  if (ip.row >= rows(ip.section).size()) return;
  if (app)
    app->enterLiveWithId_currentController_type(rows(ip.section)[ip.row]->liveId,
                                                std::static_pointer_cast<ViewController>(shared_from_this()),
                                                ip.section == 0 ? 1 : 2);
}
