/*
 * Feeds a two-section table from paged list replies. Each entry goes by its status into
 * livingArray_ (section 0) or replayArray_ (section 1), and the table callbacks read those arrays
 * through rows(). A refresh or a timer tick replaces both arrays, while loadMore appends to them.
 * Banners come from a separate request and form the header of section 0. Taps on cards and banners
 * are turned into navigation at the end.
 */
#include "feeds/PXHotspotController.h"
#include "feeds/FeedsSupport.h"

#include <cfloat>

#include "app/session/PXAppState.h"
#include "models/PXJSONModel.h"
#include "os/runloop/Bind.h"
#include "app/net/PXRGBTool.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXWebViewController.h"
#include "app/utils/PXExtensions.h"
#include "feeds/PXHomePageCell.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "feeds/public/FeedsRoutes.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

// Exposes liveRefreshWith by name, with no arguments and an empty result.
OS_REGISTER(PXHotspotController) {
  c.method("liveRefreshWith", 0, [](PXHotspotController& s, const os::Args&) {
    s.liveRefreshWith();
    return os::Value();
  });
}

using feeds::screenWidth;

void PXHotspotController::setUI() {
  PXBaseDragController::setUI();
  adScrollView_ = PXAdScrollView::create();
  // The factor matches the header height of section 0: a width of 320 gives a strip of 100 points.
  adScrollView_->setFrame(makeRect(0, 0, tableView()->w(), 0.3125 * screenWidth()));
  adScrollView_->setDelegate(std::static_pointer_cast<PXHotspotController>(shared_from_this()));
  // The cell callback dequeues under this same identifier and uses the cast result unchecked, so
  // the two must stay in step.
  tableView()->registerClass_forCellReuseIdentifier<PXHomePageCell>("cell");
}

void PXHotspotController::viewWillAppear(bool animated) {
  PXBaseDragController::viewWillAppear(animated);
  // Cancels a timer left from an earlier appearance, so that two appearances in a row do not leave
  // two timers ticking.
  if (auto old = liveRefreshTimer_.lock()) old->invalidate();
  // The member is only a weak reference and the callback binds the controller weakly, so the
  // repeating timer does not keep the controller alive.
  liveRefreshTimer_ = os::RunLoop::main().scheduleTimer(
      kRefreshInterval, true,
      os::bindWeak(this, [](PXHotspotController& s, os::Timer&) {
        s.liveRefreshWith();
      }),
      os::RunLoopMode::Default);
}

void PXHotspotController::viewWillDisappear(bool animated) {
  PXBaseDragController::viewWillDisappear(animated);
  if (auto t = liveRefreshTimer_.lock()) t->invalidate();
}

// The two requests are independent and may be answered in either order; each reply updates its own
// data and reloads the table.
void PXHotspotController::refresh() {
  getBannerImages();
  requestList(pages_.first(), ListRequest::Refresh);
}

void PXHotspotController::getBannerImages() {
  api::post("mobile.getBanner", os::Dictionary{{"type", 1}, {"uid", PXUserInfoManager::currentUid()}},
            std::static_pointer_cast<PXHotspotController>(shared_from_this()),
            [](const std::shared_ptr<PXHotspotController>& self, const api::Reply& r) {
              if (!r.failed()) {
                // A successful but empty result drops the banners, and the header collapses on the
                // reload below. A failed request keeps the earlier ones.
                self->bannerModelArray_.clear();
                os::Array result = r.dict["result"].array();
                if (!result.empty()) {
                  os::Array objects;
                  for (const auto& e : result) {
                    auto m = PXJSONModel::modelWithJSON<PXAdScrollModel>(e);
                    self->bannerModelArray_.push_back(m);
                    // The model itself travels in the value, which lets
                    // adScrollView_imageInfoObject cast it back to PXAdScrollModel.
                    objects.add(os::Value(std::static_pointer_cast<os::Object>(m)));
                  }
                  self->adScrollView_->setImageInfoObjectArray_isWebImage_key(objects, true, "photoUrl");
                }
              }
              self->tableView()->reloadData();
            });
}

void PXHotspotController::liveRefreshWith() { requestList(1, ListRequest::Periodic); }

// The kind does not alter the request, only the handling of the reply: toasts and the address
// lookup belong to Refresh, so a timer tick does not repeat them every 10.1 s.
void PXHotspotController::requestList(std::int64_t page, ListRequest kind) {
  api::post("live.liveList", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"type", 1}, {"pageIndex", page}},
            std::static_pointer_cast<PXHotspotController>(shared_from_this()),
            [kind](const std::shared_ptr<PXHotspotController>& self, const api::Reply& r) {
              auto table = self->tableView();
              if (r.failed()) {
                self->pages_.endFirst(*table);
                // The error view appears only when there are no rows to show, for either kind of
                // request. Otherwise the old rows stay, and a toast needs both a Refresh and an
                // error object.
                bool empty = self->livingArray_.empty() && self->replayArray_.empty();
                if (empty) table->addSubview(self->errorView());
                else if (kind == ListRequest::Refresh && r.error) UIViewControllerToast::showMessage(r.error->domain);
                return;
              }
              self->takeListReply(r.dict, kind);
            });
}

void PXHotspotController::takeListReply(const os::Dictionary& reply, ListRequest kind) {
  auto table = tableView();
  errorView()->removeFromSuperview();
  pages_.endFirst(*table);
  // isFirstRequest_ is cleared only by a reply whose state is true, so the section bar can be
  // marked until the first such reply has been handled.
  if (reply["hasNew"].toBool() && isFirstRequest_)
    if (auto bar = sectionView_.lock()) bar->bedge_section(true, 0);
  if (reply["state"].toBool()) {
    os::Array list = reply["list"].array();
    // An empty list leaves the current rows in place, though the reply still counts as the first
    // one and reloads the table.
    if (!list.empty()) {
      livingArray_.clear();
      replayArray_.clear();
      for (const auto& e : list) {
        auto m = PXJSONModel::modelWithJSON<PXLiveModel>(e);
        (m->status != 0 ? livingArray_ : replayArray_).push_back(m);
      }
      // The first live's CDN address is looked up ahead, so it is ready when opened.
      if (kind == ListRequest::Refresh && !livingArray_.empty())
        if (auto resolver = PXRGBTool::instance()) {
          // An address that is not a string is passed on as no value instead of being read as
          // text.
          const os::Value& address = livingArray_.front()->httpUrl;
          resolver->rgbTransforWith(address.isString() ? std::optional<std::string>(address.str()) : std::nullopt);
        }
    }
    table->reloadData();
    isFirstRequest_ = false;
  } else if (kind == ListRequest::Refresh) {
    UIViewControllerToast::showMessage(reply["msg"].str());
  }
}

// New entries are split by status like the first page, so a page of 3 lives and 7 replays
// lengthens both sections, and its lives land above the replays already shown.
void PXHotspotController::loadMore() {
  api::post("live.liveList",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"type", 1}, {"pageIndex", pages_.next()}},
            std::static_pointer_cast<PXHotspotController>(shared_from_this()),
            [](const std::shared_ptr<PXHotspotController>& self, const api::Reply& r) {
              auto list = self->pages_.nextRows(*self->tableView(), r, "list");
              // Without rows there is nothing to append, and the table is not reloaded.
              if (!list) return;
              for (const auto& e : *list) {
                auto m = PXJSONModel::modelWithJSON<PXLiveModel>(e);
                (m->status != 0 ? self->livingArray_ : self->replayArray_).push_back(m);
              }
              self->tableView()->reloadData();
            });
}

// Row counts, cells, heights and taps all go through here, so an index path means the same entry
// in each of them.
const std::vector<std::shared_ptr<PXLiveModel>>& PXHotspotController::rows(std::size_t section) const {
  return section == 0 ? livingArray_ : replayArray_;
}

std::size_t PXHotspotController::tableView_numberOfRowsInSection(TableView&, std::size_t section) {
  return rows(section).size();
}

TableViewCellRef PXHotspotController::tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXHomePageCell>(tableView.dequeueReusableCellWithIdentifier("cell"));
  // The table can keep its cells for reuse, so the handler binds the controller weakly to avoid an
  // ownership cycle.
  cell->jumpToUserVC = os::bindWeak(this, [](const std::shared_ptr<PXHotspotController>& s, const std::string& uid) {
    if (!s->navigationController()) return;
    if (auto page = feeds::routes::otherHomePage(uid, nullptr))
      s->navigationController()->pushViewController_animated(page, true);
  });
  cell->lockImageView->removeFromSuperview();  // hot cards never show the lock
  bool last = ip.row + 1 == rows(ip.section).size();
  // The last card of each section has no strip. Both values are set on every use, since a reused
  // card still carries those of its previous row.
  cell->splitView->setHidden(last);
  cell->splitViewHeightConstraint = last ? 0 : 12;
  cell->setHomePageModel(rows(ip.section)[ip.row]);
  return cell;
}

// With W = 375 an untitled card is 439 high, a titled one 475, and a titled last one 463, the 12
// points less being its missing strip. Untitled cards have one height, last or not.
double PXHotspotController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  const auto& m = rows(ip.section)[ip.row];
  double W = screenWidth();
  if (!feeds::hasTitle(*m)) return W + 64;
  return ip.row + 1 == rows(ip.section).size() ? W + 88 : W + 100;
}

// The replay heading takes room only when both lists have rows; with replays alone there is
// nothing to separate. These conditions must match those in tableView_viewForHeaderInSection.
double PXHotspotController::tableView_heightForHeaderInSection(TableView&, std::size_t section) {
  if (section == 0) return bannerModelArray_.empty() ? DBL_MIN : 0.3125 * screenWidth();
  return (!replayArray_.empty() && !livingArray_.empty()) ? 37 : DBL_MIN;
}

// A tiny positive height instead of 0, which UIKit's grouped tables take as a request for the
// default height.
double PXHotspotController::tableView_heightForFooterInSection(TableView&, std::size_t) { return DBL_MIN; }

ViewRef PXHotspotController::tableView_viewForHeaderInSection(TableView&, std::size_t section) {
  // The same banner view is handed out on each reload, so its pictures need not be set again.
  if (section == 0) return bannerModelArray_.empty() ? nullptr : ViewRef(adScrollView_);
  if (!replayArray_.empty() && !livingArray_.empty())
    return headForSection_string(Image::named("icon_history_22"), "精彩回放");
  return std::make_shared<View>();
}

ViewRef PXHotspotController::tableView_viewForFooterInSection(TableView&, std::size_t) { return nullptr; }

// The 37-point height equals the one reported for the replay header. The icon ends at 31 and the
// text starts at 39, leaving a gap of 8.
ViewRef PXHotspotController::headForSection_string(const ImageRef& image, const std::string& text,
                                                  std::optional<Font> font) {
  double W = screenWidth();
  auto v = std::make_shared<View>(makeRect(0, 0, W, 37));
  v->setBackgroundColor(Color::clear());
  auto iv = std::make_shared<ImageView>(makeRect(12, 12, 19, 19));
  iv->setImage(image);
  v->addSubview(iv);
  auto l = std::make_shared<Label>(makeRect(39, 15, 200, 14));
  l->setText(text);
  l->setTextAlignment(TextAlignment::Left);
  l->setTextColor(Color::rgb255(14, 170, 34));
  l->setFont(font ? *font : Font::systemFont(14));
  v->addSubview(l);
  return v;
}

void PXHotspotController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  if (auto app = PXAppState::shared()) app->isEnterLiveControllerFromChatController = false;
  tableView.deselectRowAtIndexPath_animated(ip, true);
  // The lists can be replaced by a reply at any refresh, so the row is checked against the current
  // count before use.
  if (ip.row >= rows(ip.section).size()) return;
  const auto& m = *rows(ip.section)[ip.row];
  auto self = std::static_pointer_cast<ViewController>(shared_from_this());
  // Section 0 enters the live at its play address, section 1 the replay's file.
  if (ip.section == 0) feeds::enterEntry(m, self, 1, m.StreamUrl().str());
  else feeds::enterEntry(m, self, 2, m.url.str());
}

// For type 1 linkUrl is a web address, and a non-empty shareCode turns sharing on. For type 2 the
// same field is passed where the card's handler passes a uid. Other types do nothing.
void PXHotspotController::adScrollView_imageInfoObject(PXAdScrollView&, const os::Value& object) {
  auto banner = object.as<PXAdScrollModel>();
  auto nav = navigationController();
  if (!banner || !nav) return;
  if (banner->bannerType == 1) {
    auto web = std::make_shared<PXMyWebViewController>();
    web->url = banner->linkUrl.str();
    web->navTitle = banner->name.str();
    if (!banner->shareCode.str().empty()) {
      web->canShare = true;
      web->InviteShareCode = banner->shareCode.str();
    }
    nav->pushViewController_animated(web, true);
  } else if (banner->bannerType == 2) {
    if (auto page = feeds::routes::otherHomePage(banner->linkUrl.str(), nullptr))
      nav->pushViewController_animated(page, true);
  }
}
