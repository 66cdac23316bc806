/*
 * Fills a two-section table that has two modes, chosen by hasFocus_ from the latest refresh reply.
 * With it set, section 0 holds live entries and section 1 replays; without it, section 0 is a
 * fixed notice and section 1 lists recommended anchors from a second request. The table methods
 * test hasFocus_ first, because it decides which array a row index refers to. A new-live
 * notification just marks the list, and the reload waits until the home screen calls
 * ViewDidShow().
 */
#include "feeds/PXFocusController.h"
#include "feeds/FeedsSupport.h"

#include <cfloat>

#include "app/base/PXAttentionCell.h"
#include "app/session/PXAppState.h"
#include "models/PXJSONModel.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "feeds/PXHomePageCell.h"
#include "feeds/PXHotspotController.h"
#include "feeds/PXReplayCell.h"
#include "framework/screen/SysPrefences.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Queue.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "feeds/public/FeedsRoutes.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXFocusController) {}

using feeds::screenWidth;

PXFocusController::~PXFocusController() {
  // Removed here so that the notification centre does not keep a registration for a controller
  // that is gone.
  if (observer_) os::NotificationCenter::defaultCenter().removeObserver(observer_.get());
}

// The names and classes must match the dequeue calls in tableView_cellForRowAtIndexPath(): a cell
// of another class would come out of the cast there as null.
void PXFocusController::setUI() {
  PXBaseDragController::setUI();
  tableView()->registerClass_forCellReuseIdentifier<PXHomePageCell>("homepage");
  tableView()->registerClass_forCellReuseIdentifier<PXReplayCell>("live");
  tableView()->registerClass_forCellReuseIdentifier<PXAttentionCell>("attention");
}

void PXFocusController::addNotificationObserver() {
  // Delivered on the main queue because hasNewLive() touches the section bar. The handler is bound
  // weakly, so the registration does not keep the controller alive.
  observer_ = os::NotificationCenter::defaultCenter().addObserverForName(
      "NotificationFocusLive", os::Value(), os::mainQueue(),
      os::bindWeak(this, [](PXFocusController& s, const os::Notification&) { s.hasNewLive(); }));
}

// Shows the dot on section 0 and remembers the need to reload. Several notices before the next
// ViewDidShow() lead to a single reload.
void PXFocusController::hasNewLive() {
  if (auto bar = sectionView_.lock()) bar->bedge_section(true, 0);
  needRefresh_ = true;
}

void PXFocusController::ViewDidShow() {
  appeard_ = true;
  if (needRefresh_) {
    // Cleared before the refresh starts, so a notice that arrives while it runs sets the mark
    // again and is not lost.
    needRefresh_ = false;
    indexShouldRefresh();
  }
}

// Appends and never clears, which lets refresh() and loadMore() share it. Entries keep their order
// within each section: statuses 1, 0, 2 add two live rows and one replay.
void PXFocusController::takeList(const os::Array& list) {
  for (const auto& e : list) {
    auto m = PXJSONModel::modelWithJSON<PXLiveModel>(e);
    (m->status != 0 ? livingArray_ : replayArray_).push_back(m);
  }
}

void PXFocusController::refresh() {
  api::post("live.liveList",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"type", 3}, {"pageIndex", pages_.first()}},
            std::static_pointer_cast<PXFocusController>(shared_from_this()),
            [](const std::shared_ptr<PXFocusController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // Comes before the checks below, so a failed or refused reply ends the first-page
              // load too.
              self->pages_.endFirst(*table);
              if (r.failed()) {
                // The error view is for a table with nothing in it; if there are rows from an
                // earlier load they stay and a toast tells of the failure.
                if (self->livingArray_.empty() && self->replayArray_.empty() && self->recommandArray_.empty())
                  table->addSubview(self->errorView());
                else if (r.error)
                  UIViewControllerToast::showMessage(r.error->domain);
                return;
              }
              self->errorView()->removeFromSuperview();
              // Once the list has been shown, its reply consumes the new-live mark.
              if (self->appeard_)
                if (auto bar = self->sectionView_.lock()) bar->bedge_section(false, 0);
              // A false state also leaves the old rows and the old mode in place, since nothing
              // has been cleared yet.
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              self->hasFocus_ = r.dict["hasFocus"].toBool();
              self->livingArray_.clear();
              self->replayArray_.clear();
              self->recommandArray_.clear();
              // Heights are stored by row number, so they have to go together with the rows;
              // otherwise a new replay would get the height of the one that stood there before.
              self->replayHeights_.clear();
              // Without follows the reply's own list is ignored. The reload below then shows the
              // notice row, and the recommended rows appear once their own request has answered.
              if (self->hasFocus_) self->takeList(r.dict["list"].array());
              else self->getRecommanList();
              table->reloadData();
            });
}

// Shared by the first and the following pages of recommendations. It reads the current page, so
// the page has to be moved on before this is called.
os::Dictionary PXFocusController::relationsParams() const {
  auto user = PXUserInfoManager::instance();
  return os::Dictionary{{"uid", PXUserInfoManager::currentUid()},
                        {"searchUid", PXUserInfoManager::currentUid()},
                        {"loginKey", user ? user->loginKey : std::string()},
                        {"type", 1},
                        {"pageIndex", pages_.page()}};
}

void PXFocusController::getRecommanList() {
  api::post("mobile.getRelations", relationsParams(), std::static_pointer_cast<PXFocusController>(shared_from_this()),
            [](const std::shared_ptr<PXFocusController>& self, const api::Reply& r) {
              auto table = self->tableView();
              self->pages_.endFirst(*table);
              if (r.failed()) {
                if (r.error) UIViewControllerToast::showMessage(r.error->domain);
                return;
              }
              self->recommandArray_.clear();
              os::Array list = r.dict["recommendList"].array();
              if (list.empty()) return;
              for (const auto& e : list) {
                // A recommended anchor always offers the follow button.
                os::Dictionary row = e.isDictionary() ? e.dict() : os::Dictionary{};
                // Set on a copy of the entry before the model is built, so these two replace
                // whatever the reply held. An entry that is not a dictionary becomes a row with
                // just these values. A successful follow later turns them into result 2 and value
                // 1.
                row.set("result", 1);
                row.set("value", 10);
                self->recommandArray_.push_back(KRModel::modelWithDictionary<PXAttentionModel>(os::Value(row)));
              }
              table->reloadData();
            });
}

// followUser() changes the model in place, so redrawing is enough. The mode does not change here:
// the page goes on showing recommendations until a refresh reports hasFocus.
void PXFocusController::addFollow(const std::shared_ptr<PXAttentionModel>& model) {
  feeds::followUser(shared_from_this(), model, os::bindWeak(this, [](PXFocusController& self) {
    self.tableView()->reloadData();
  }));
}

void PXFocusController::goToHotPage() {
  // Section 0 of the bar is this list, the one carrying the new-live dot; section 1 is the hot
  // list. Nothing happens when the bar is gone.
  if (auto bar = sectionView_.lock()) bar->setSectionSelect(1);
}

void PXFocusController::loadMore() {
  // Has to come before the parameters are built, as both requests below read the page number from
  // pages_.
  pages_.next();
  auto self = std::static_pointer_cast<PXFocusController>(shared_from_this());
  if (!hasFocus_) {
    api::post("mobile.getRelations", relationsParams(), self,
              [](const std::shared_ptr<PXFocusController>& self, const api::Reply& r) {
                auto list = self->pages_.nextRows(*self->tableView(), r, "recommendList");
                // Without rows to add, the arrays and the table stay as they are.
                if (!list) return;
                for (const auto& e : *list)
                  self->recommandArray_.push_back(KRModel::modelWithDictionary<PXAttentionModel>(e));
                self->tableView()->reloadData();
              });
    return;
  }
  api::post("live.liveList",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"type", 3}, {"pageIndex", pages_.page()}}, self,
            [](const std::shared_ptr<PXFocusController>& self, const api::Reply& r) {
              auto list = self->pages_.nextRows(*self->tableView(), r, "list");
              if (!list) return;
              // New rows go to the end of their section, so earlier row numbers and their stored
              // heights stay valid: with replays 0 to 2 measured, two more become 3 and 4.
              self->takeList(*list);
              self->tableView()->reloadData();
            });
}

// Meaningful just when hasFocus_ is set; in the other mode the rows come from recommandArray_.
const std::vector<std::shared_ptr<PXLiveModel>>& PXFocusController::rows(std::size_t section) const {
  return section == 0 ? livingArray_ : replayArray_;
}

// With follows, no live entry and three replays, the counts are 1 and 3. Without follows and with
// five recommendations they are 1 and 5; section 1 may be empty there, as it has no notice row.
std::size_t PXFocusController::tableView_numberOfRowsInSection(TableView&, std::size_t section) {
  if (!hasFocus_) return section == 0 ? 1 : recommandArray_.size();
  return std::max<std::size_t>(rows(section).size(), 1);  // an empty section shows its notice row
}

TableViewCellRef PXFocusController::tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  std::weak_ptr<PXFocusController> weak = std::static_pointer_cast<PXFocusController>(shared_from_this());
  if (!hasFocus_) {
    if (ip.section == 0) return noAttenttionView();
    auto row = std::dynamic_pointer_cast<PXAttentionCell>(tableView.dequeueReusableCellWithIdentifier("attention"));
    row->setAttentionModel(recommandArray_[ip.row]);
    row->callBack = os::bindWeak(weak, &PXFocusController::addFollow);
    row->splitLine->setHidden(ip.row + 1 == recommandArray_.size());
    return row;
  }
  // Has to precede the indexing below: an empty section still reports one row, and row 0 of its
  // array does not exist.
  if (rows(ip.section).empty()) return ip.section == 0 ? attenttionNoLiveView() : attenttionNoReplayView();
  // The cells keep this callback, so it holds the controller weakly; a strong hold would tie
  // controller, table and cells into a cycle.
  auto openUser = os::bindWeak(weak, [](PXFocusController& s, const std::string& uid) {
    if (!s.navigationController()) return;
    if (auto page = feeds::routes::otherHomePage(uid, nullptr))
      s.navigationController()->pushViewController_animated(page, true);
  });
  bool last = ip.row + 1 == rows(ip.section).size();
  if (ip.section == 1) {
    auto row = std::dynamic_pointer_cast<PXReplayCell>(tableView.dequeueReusableCellWithIdentifier("live"));
    row->jumpToUserVC = openUser;
    row->setHomePageModel(replayArray_[ip.row]);
    row->splitLine->setHidden(last);
    return row;
  }
  auto cell = std::dynamic_pointer_cast<PXHomePageCell>(tableView.dequeueReusableCellWithIdentifier("homepage"));
  // Both values are set on every pass, because a reused cell may have been the last row before.
  // With four rows, row 3 loses its separator.
  cell->splitView->setHidden(last);
  cell->splitViewHeightConstraint = last ? 0 : 12;
  cell->jumpToUserVC = openUser;
  cell->setHomePageModel(rows(ip.section)[ip.row]);
  return cell;
}

// The branches follow the same order as the cell method, so a height always belongs to the kind of
// cell built for that row. The 100 points of a notice match the frame set in emptyRow().
double PXFocusController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  if (!hasFocus_) return ip.section == 0 ? 100 : 68;
  if (rows(ip.section).empty()) return 100;
  const auto& m = rows(ip.section)[ip.row];
  if (ip.section == 1) {
    // Measured once per row with a filled replay row.
    auto key = std::make_pair(ip.section, ip.row);
    if (auto it = replayHeights_.find(key); it != replayHeights_.end()) return it->second;
    // A replay's height depends on its content, so a spare cell is filled and measured. It never
    // enters the table, and the result is kept until the next refresh.
    auto probe = TableViewCell::make<PXReplayCell>(TableViewCellStyle::Default, "live");
    probe->setHomePageModel(m);
    return replayHeights_[key] = probe->fittingHeight();
  }
  double W = screenWidth();
  if (!feeds::hasTitle(*m)) return W + 64;
  // On a 375-point screen a titled row is 475 high and the last one 463. The 12 points are the
  // separator height that the cell method sets to 0 on the last row.
  return ip.row + 1 == rows(ip.section).size() ? W + 88 : W + 100;
}

double PXFocusController::tableView_heightForHeaderInSection(TableView&, std::size_t section) {
  // The smallest positive double instead of 0: in a UIKit-style grouped table 0 asks for the
  // default height, while this leaves no visible gap.
  return section == 0 ? DBL_MIN : 37;
}

double PXFocusController::tableView_heightForFooterInSection(TableView&, std::size_t) { return DBL_MIN; }

// Section 1 is headed as replays or as recommended anchors, depending on the mode. While there are
// no recommendations it gets no header view.
ViewRef PXFocusController::tableView_viewForHeaderInSection(TableView&, std::size_t section) {
  if (section == 0) return nullptr;
  if (hasFocus_) return PXHotspotController::headForSection_string(Image::named("icon_history_22"), "精彩回放",
                                                                        KRUIFont::kr_systemFontOfSize(14));
  if (recommandArray_.empty()) return nullptr;
  return PXHotspotController::headForSection_string(Image::named("icon_command_22"), "推荐主播",
                                                     KRUIFont::kr_systemFontOfSize(14));
}

namespace {
// Base of the three notice rows. They are kept in members and returned again, not taken from the
// reuse queue, and do not highlight when tapped.
TableViewCellRef emptyRow() {
  auto cell = TableViewCell::make<TableViewCell>(TableViewCellStyle::Default, "");
  cell->setFrame(makeRect(0, 0, Screen::main().bounds().width(), 100));
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  return cell;
}
// `cy` is the label's vertical centre within the row; the horizontal centre is that of the screen,
// which is also the width of the row from emptyRow().
std::shared_ptr<Label> centredLabel(const std::string& text, double w, double h, double cy, double size) {
  auto label = std::make_shared<Label>(makeRect(0, 0, w, h));
  label->setText(text);
  label->setFont(KRUIFont::kr_systemFontOfSize(size));
  label->setTextAlignment(TextAlignment::Center);
  label->setTextColor(Color::white(0.4, 1));
  label->setCenter({Screen::main().bounds().width() / 2, cy});
  return label;
}
}  // namespace

// Built on first use and returned unchanged afterwards, so its texts and positions are set once.
TableViewCellRef PXFocusController::attenttionNoLiveView() {
  if (attenttionNoLiveView_) return attenttionNoLiveView_;
  attenttionNoLiveView_ = emptyRow();
  auto label = centredLabel("你关注的人都没在直播", 140, 14, 38, 14);
  label->sizeToFit();
  // Fitting can change the label's size and so shift its middle, which is why it is centred again.
  label->setCenter({screenWidth() / 2, 38});
  attenttionNoLiveView_->contentView()->addSubview(label);
  auto button = std::make_shared<Button>(makeRect(0, 0, 83.5, 12));
  button->setCenter({screenWidth() / 2, 62});
  button->setTitle_forState("查看热门直播 >", ControlStateNormal);
  button->titleLabel()->setFont(Font::systemFont(12));
  button->setTitleColor_forState(Color::rgb255(28, 116, 242), ControlStateNormal);
  // The controller keeps this cell and the cell keeps the button, so a strong reference back would
  // stop the controller from ever being freed.
  button->addAction_forControlEvents(
      os::bindWeak(this, [](PXFocusController& s, Control&, Event*) {
        s.goToHotPage();
      }),
      ControlEventTouchUpInside);
  // Runs after the title and font are set, since they determine the size; the centre is then set
  // once more for the new width.
  button->sizeToFit();
  button->setCenter({screenWidth() / 2, 62});
  attenttionNoLiveView_->contentView()->addSubview(button);
  goToHotButton_ = button;
  return attenttionNoLiveView_;
}

// Two plain lines centred at 38 and 62, the same heights as the label and the button in
// attenttionNoLiveView().
TableViewCellRef PXFocusController::noAttenttionView() {
  if (noAttenttionView_) return noAttenttionView_;
  noAttenttionView_ = emptyRow();
  noAttenttionView_->contentView()->addSubview(centredLabel("你还未关注任何主播", 126, 14, 38, 14));
  noAttenttionView_->contentView()->addSubview(centredLabel("马上关注，享受私密直播的乐趣", 210, 12, 62, 14));
  return noAttenttionView_;
}

TableViewCellRef PXFocusController::attenttionNoReplayView() {
  if (attenttionNoReplayView_) return attenttionNoReplayView_;
  attenttionNoReplayView_ = emptyRow();
  attenttionNoReplayView_->contentView()->addSubview(centredLabel("你关注的人中近期暂无直播", 168, 14, 43, 14));
  return attenttionNoReplayView_;
}

void PXFocusController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  auto app = PXAppState::shared();
  // Cleared before any return, so a tap that opens nothing resets it too.
  if (app) app->isEnterLiveControllerFromChatController = false;
  tableView.deselectRowAtIndexPath_animated(ip, true);
  if (!app) return;
  if (!hasFocus_) {
    // Section 0 is the notice here, so a tap on it opens nothing. The row check guards against an
    // index beyond the current recommendations.
    if (ip.section != 1 || ip.row >= recommandArray_.size() || !navigationController()) return;
    const auto& m = *recommandArray_[ip.row];
    if (auto page = feeds::routes::otherHomePage(
            m.uidText(), PXOtherHomePageHeadModel::withRow(m.uid, m.name, m.head, m.level, m.gender)))
      navigationController()->pushViewController_animated(page, true);
    return;
  }
  // For an empty section row 0 gives 0 >= 0, so the tap ends here before the array is read.
  if (ip.row >= rows(ip.section).size()) return;  // a notice row
  const auto& m = *rows(ip.section)[ip.row];
  auto self = std::static_pointer_cast<ViewController>(shared_from_this());
  // The section picks the kind of entry: a live one goes in as type 1 with its stream address, a
  // replay as type 2 with its file. secretAllowed keeps its default, so a fee or a password makes
  // either of them a secret entry.
  if (ip.section == 0) feeds::enterEntry(m, self, 1, m.StreamUrl().str());
  else feeds::enterEntry(m, self, 2, m.url.str());
}
