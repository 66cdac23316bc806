#include "feeds/PXNewestController.h"
#include "feeds/FeedsSupport.h"

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "feeds/PXNewestTabViewCell.h"
#include "os/runloop/Bind.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXNewestController) {
  c.method("liveRefreshWith", 0, [](PXNewestController& s, const os::Args&) {
    s.liveRefreshWith();
    return os::Value();
  });
}

using feeds::screenWidth;

PXNewestController::~PXNewestController() {
  if (pendingStart_) pendingStart_->invalidate();
}

void PXNewestController::setUI() {
  PXBaseDragController::setUI();
  tableView()->registerClass_forCellReuseIdentifier<PXNewestTabViewCell>("PXNewestTabViewCell");
}

void PXNewestController::viewWillAppear(bool animated) {
  PXBaseDragController::viewWillAppear(animated);
  if (pendingStart_) pendingStart_->invalidate();
  pendingStart_ = os::RunLoop::main().after(
      kStartDelay,
      os::bindWeak(this, [](const std::shared_ptr<PXNewestController>& s) {
        s->pendingStart_.reset();
        if (auto running = s->liveRefreshTimer_.lock(); running && running->isValid()) return;
        s->liveRefreshTimer_ = os::RunLoop::main().scheduleTimer(
            kRefreshInterval, true,
            os::bindWeak(s, [](PXNewestController& l, os::Timer&) {
              l.liveRefreshWith();
            }),
            os::RunLoopMode::Common);
      }),
      os::RunLoopMode::Common);
}

void PXNewestController::viewWillDisappear(bool animated) {
  PXBaseDragController::viewWillDisappear(animated);
  if (pendingStart_) pendingStart_->invalidate();
  pendingStart_.reset();
  if (auto t = liveRefreshTimer_.lock()) t->invalidate();
}

void PXNewestController::showNotice(const std::string& text, const std::string& image) {
  auto e = errorView();
  if (auto l = e->promptLabel.lock()) l->setText(text);
  if (auto iv = e->promptImageView.lock()) iv->setImage(Image::named(image));
  tableView()->addSubview(e);
}

void PXNewestController::refresh() {
  api::post("live.newList", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"pageIndex", pages_.first()}},
            std::static_pointer_cast<PXNewestController>(shared_from_this()),
            [](const std::shared_ptr<PXNewestController>& self, const api::Reply& r) {
              auto table = self->tableView();
              if (r.failed()) {
                self->pages_.endHeader(*table);
                if (!self->modelArray_.empty()) {
                  if (r.error) UIViewControllerToast::showMessage(r.error->domain);
                } else {
                  self->showNotice("网络不给力，请点击重试", "pic_pexora_network");
                }
                return;
              }
              self->errorView()->removeFromSuperview();
              self->pages_.endFirst(*table);
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              self->modelArray_.clear();
              os::Array list = r.dict["list"].array();
              for (const auto& e : list) self->modelArray_.push_back(PXNewestModel::fromDictionary(e));
              if (list.empty()) self->showNotice("主播正在准备中，先看看热门吧", "pic_pexora_emptynew");
              table->reloadData();
            });
}

void PXNewestController::loadMore() {
  api::post("live.newList", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"pageIndex", pages_.next()}},
            std::static_pointer_cast<PXNewestController>(shared_from_this()),
            [](const std::shared_ptr<PXNewestController>& self, const api::Reply& r) {
              auto table = self->tableView();
              self->pages_.endFooter(*table);
              if (r.failed()) {
                if (r.error) UIViewControllerToast::showMessage(r.error->domain);
                return;
              }
              self->errorView()->removeFromSuperview();
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              os::Array list = r.dict["list"].array();
              if (list.empty()) self->pages_.endAtLast(*table);
              for (const auto& e : list) self->modelArray_.push_back(PXNewestModel::fromDictionary(e));
              self->tableView()->reloadData();
            });
}

std::string PXNewestController::lidsArraySting() {
  std::string s;
  for (const auto& m : modelArray_) {
    if (!s.empty()) s += ",";
    s += std::to_string(m->liveId);
  }
  lids_ = s;
  return s;
}

void PXNewestController::liveRefreshWith() {
  api::post("live.refresh", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"lids", lidsArraySting()}},
            std::static_pointer_cast<PXNewestController>(shared_from_this()),
            [](const std::shared_ptr<PXNewestController>& self, const api::Reply& r) {
              if (r.failed()) return;
              os::Array list = r.dict["list"].array();
              for (auto& m : self->modelArray_) {
                for (const auto& e : list) {
                  os::Dictionary d = e.dict();
                  if (d["lid"].toInt() != m->liveId) continue;
                  m->watchCount = d["watchCount"].toInt();
                  m->cover = d["cover"];
                  break;
                }
              }
              self->tableView()->reloadData();
            });
}

std::size_t PXNewestController::tableView_numberOfRowsInSection(TableView& tableView, std::size_t) {
  if (auto f = tableView.loadMoreFooter()) f->setHidden(modelArray_.empty());
  return modelArray_.size();
}

TableViewCellRef PXNewestController::tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXNewestTabViewCell>(tableView.dequeueReusableCellWithIdentifier("PXNewestTabViewCell"));
  cell->setNewestModel(modelArray_[ip.row]);
  if (cell->bottomline) cell->bottomline->setHidden(ip.row + 1 == modelArray_.size());
  return cell;
}

void PXNewestController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  tableView.deselectRowAtIndexPath_animated(ip, true);
  if (ip.row >= modelArray_.size()) return;
  // The newest list enters every row as a free live at its url.
  const auto& n = *modelArray_[ip.row];
  PXLiveModel entry;
  entry.liveId = n.liveId;
  entry.head = n.head;
  entry.name = n.name;
  entry.uid = n.uid;
  entry.cover = n.headHD;  // the anchor's large picture
  entry.level = n.level;
  feeds::enterEntry(entry, std::static_pointer_cast<ViewController>(shared_from_this()), 1, n.url.str(), false);
}
