/*
 * Builds the user search page: a text field and a cancel button laid into the navigation bar,
 * above a table of matching users. An edit of the text or a press of the search key leads to
 * getSearchResult, which asks for page 1 and replaces modelArray_, while loadMore appends further
 * pages. The table reads its rows from that array by index, so each change to it is followed by a
 * reload. A follow made from a row sets isAddAttention_, and viewWillDisappear reads that flag to
 * decide whether to tell whoever opened the page.
 */
#include "feeds/PXSearchController.h"
#include "feeds/FeedsSupport.h"

#include "app/base/PXAttentionCell.h"
#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/StatusBar.h"
#include "os/ui/TableViewCell.h"
#include "os/ui/GestureRecognizer.h"
#include "feeds/public/FeedsRoutes.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXSearchController) {}


// Creates the field and button that the other methods use without a null check. viewDidLoad
// touches searchBar_ right after its base call, so this has to have run by then.
void PXSearchController::setUI() {
  PXBaseTableViewController::setUI();
  navigationItem()->setHidesBackButton(true);
  navigationItem()->setLeftBarButtonItem(nullptr);
  tableView()->setRefreshHeader(nullptr);
  double W = Screen::main().bounds().width();
  // The page owns the field, the button and the view that carries the tap, and these keep the
  // closures below. Strong captures would form a cycle and the page would never be freed.
  std::weak_ptr<PXSearchController> weak = std::static_pointer_cast<PXSearchController>(shared_from_this());
  // The bar fills the navigation bar between its edge margins.
  W -= 2 * NavigationBar::kEdgeMargin;
  searchBarView_ = std::make_shared<View>(makeRect(0, 0, W, 44));
  searchBarView_->setBackgroundColor(Color::clear());
  searchBarView_->setTintColor(PXAppUtils::colorWithHexString("#666666"));
  // The field takes the left 80% of the bar and the button starts where it ends. At 28 high and 8
  // down it sits in the middle of the 44-high bar (8 + 28 + 8).
  searchBar_ = std::make_shared<TextField>(makeRect(0, 8, W * 0.8, 28));
  searchBar_->setPlaceholder("请输入Kelva号或昵称进行搜索");
  searchBar_->setBackgroundColor(Color::rgb255(229, 229, 229));
  // The inner field of a search bar keeps its text off its edge.
  searchBar_->setLeftView(std::make_shared<View>(makeRect(0, 0, 8, 28)));
  searchBar_->setLeftViewMode(TextFieldViewMode::Always);
  searchBar_->setFont(Font::systemFont(14));
  searchBar_->setReturnKeyType(ReturnKeyType::Search);
  // As the field's delegate the page is asked before editing begins; textFieldShouldBeginEditing
  // passes that on to searchBarShouldBeginEditing.
  searchBar_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(weak.lock()));
  searchBar_->addAction_forControlEvents(
      os::bindWeak(weak, [](PXSearchController& s, Control& c, Event*) {
        s.searchBar_textDidChange(static_cast<TextField&>(c).text());
      }),
      ControlEventEditingChanged);
  searchBar_->addAction_forControlEvents(
      os::bindWeak(weak, [](PXSearchController& s, Control&, Event*) {
        s.searchBarSearchButtonClicked();
      }),
      ControlEventEditingDidEndOnExit);
  searchBarView_->addSubview(searchBar_);
  // The cancel button's look (system font 17, grey 102) on the plain button that lies
  // over the right fifth of the bar and pops the page.
  cancelButton_ = std::make_shared<Button>(makeRect(W * 0.8, 0, W * 0.2, 44));
  cancelButton_->setTitle_forState("  取消", ControlStateNormal);
  cancelButton_->setTitleColor_forState(Color::rgb255(102, 102, 102), ControlStateNormal);
  cancelButton_->titleLabel()->setFont(Font::systemFont(17));
  cancelButton_->addAction_forControlEvents(
      os::bindWeak(weak, [](PXSearchController& s, Control&, Event*) {
        s.popPage();
      }),
      ControlEventTouchUpInside);
  searchBarView_->addSubview(cancelButton_);
  navigationItem()->setTitleView(searchBarView_);
  tableView()->setRowHeight(68);
  tableView()->registerClass_forCellReuseIdentifier<PXAttentionCell>("cell");
  // A tap anywhere on the page puts the keyboard away; rows still get their taps.
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXSearchController& s, GestureRecognizer&) {
    s.hiddenKeyBoard();
  }), "hiddenKeyBoard");
  tap->setCancelsTouchesInView(false);
  view()->addGestureRecognizer(tap);
}

void PXSearchController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  StatusBar::setStyle(StatusBarStyle::Default);
  searchBar_->becomeFirstResponder();
}

// The navigation bar belongs to the navigation controller and is shared with its other pages, so
// the light tint is set at each appearance and viewWillDisappear puts the green one back.
void PXSearchController::viewWillAppear(bool animated) {
  PXBaseTableViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->navigationBar()->setBarTintColor(Color::rgb255(255, 255, 240));
  StatusBar::setStyle(StatusBarStyle::Default);
}

void PXSearchController::viewDidAppear(bool animated) {
  PXBaseTableViewController::viewDidAppear(animated);
  // The field can take the keyboard only once it is in a window: the first
  // appearance of the page brings the keyboard up when loading could not.
  if (!keyboardRaised_) {
    // The flag stays set, so coming back from a user's page leaves the keyboard down.
    keyboardRaised_ = true;
    if (!searchBar_->isFirstResponder()) searchBar_->becomeFirstResponder();
  }
}

void PXSearchController::viewWillDisappear(bool animated) {
  PXBaseTableViewController::viewWillDisappear(animated);
  if (searchBar_) searchBar_->resignFirstResponder();
  StatusBar::setStyle(StatusBarStyle::LightContent);
  if (auto nav = navigationController()) nav->navigationBar()->setBarTintColor(PXAppUtils::colorWithHexString("#22CF70"));
  // The flag is not cleared here, so after one follow the callback runs at each later
  // disappearance too and has to bear being repeated.
  if (isAddAttention_ && attentionChangeCallBack_) attentionChangeCallBack_();
}

bool PXSearchController::searchBarShouldBeginEditing(TextField&) {
  showsScopeBar_ = true;
  sizeSearchBarToFit();
  return true;
}

// The search text is not passed along: getSearchResult reads it from the field, which keeps its
// text when the keyboard goes down.
void PXSearchController::searchBarSearchButtonClicked() {
  showsScopeBar_ = false;
  cancelButton_->setEnabled(true);
  sizeSearchBarToFit();
  searchBar_->resignFirstResponder();
  getSearchResult();
}

void PXSearchController::sizeSearchBarToFit() {
  // The page offers no scopes to choose between, so a shown scope bar takes no room:
  // the bar fits in its search row.
  if (searchBarView_) searchBarView_->setHeight(44);
}

void PXSearchController::popPage() {
  view()->endEditing(true);
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PXSearchController::hiddenKeyBoard() { searchBar_->resignFirstResponder(); }

// Built on first use and then kept, so the same view is added and removed for each search. It
// starts 64 points down the screen.
std::shared_ptr<View> PXSearchController::promptView() {
  if (promptView_) return promptView_;
  auto bounds = Screen::main().bounds();
  promptView_ = std::make_shared<View>(makeRect(0, 64, bounds.width(), bounds.height()));
  promptView_->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  auto label = std::make_shared<Label>(makeRect(0, 0, 168, 14));
  label->setText("该用户不存在，请重新搜索");
  label->setTextColor(Color::black());
  label->setFont(Font::systemFont(14));
  // On a 375 by 667 screen the centre is (187.5, 134.75), which puts the label's origin at (103.5,
  // 127.75). The starting width of 168 is twelve characters of 14 points.
  label->setCenter({bounds.width() / 2, (bounds.height() / 2 - 64) / 2});
  Point origin = label->frame().origin;
  label->sizeToFit();
  // The fitted size is put back at the old origin, so the left edge stays where the centring
  // placed it whatever width the text turns out to have.
  label->setFrame(makeRect(origin.x, origin.y, label->w(), label->h()));
  promptView_->addSubview(label);
  return promptView_;
}

// Emptying the field is answered on the spot: the rows go and no request is sent.
void PXSearchController::searchBar_textDidChange(const std::string& text) {
  if (text.empty()) {
    modelArray_.clear();
    tableView()->reloadData();
    return;
  }
  getSearchResult();
}

void PXSearchController::getSearchResult() {
  pages_.first();
  // Every keystroke asks and nothing is cancelled: each reply replaces the list, so
  // the list shows the reply that arrived last.
  api::post(
      "user.infoFree",
      os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"name", searchBar_->text()}, {"type", 1}, {"page", 1}},
      std::static_pointer_cast<PXSearchController>(shared_from_this()),
      [](const std::shared_ptr<PXSearchController>& self, const api::Reply& r) {
        auto table = self->tableView();
        // A failed search keeps the rows already shown, and the error view is added only when
        // there are none for it to cover. A failure may come without an error object, hence the
        // check before the message.
        if (r.failed()) {
          self->pages_.resetFooter(*table);
          if (r.error) UIViewControllerToast::showMessage(r.error->domain);
          if (self->modelArray_.empty()) table->addSubview(self->errorView());
          return;
        }
        // An earlier reply may have left either view over the table, so both go before this reply
        // is shown.
        self->errorView()->removeFromSuperview();
        self->promptView()->removeFromSuperview();
        // The rows are cleared before r.state is looked at, so a refused search also ends with an
        // empty list, and the reload below serves both outcomes.
        self->modelArray_.clear();
        self->pages_.resetFooter(*table);
        if (r.state) {
          os::Array result = r.dict["result"].array();
          for (const auto& e : result) self->modelArray_.push_back(KRModel::modelWithDictionary<PXAttentionModel>(e));
          if (result.empty()) table->addSubview(self->promptView());
        } else {
          UIViewControllerToast::showMessage(r.msg);
        }
        table->reloadData();
      });
}

// Asks for the following page and appends its rows. A failed or refused reply returns early and
// leaves the rows as they are.
void PXSearchController::loadMore() {
  auto page = pages_.next();
  api::post(
      "user.infoFree",
      os::Dictionary{
          {"uid", PXUserInfoManager::currentUid()}, {"name", searchBar_->text()}, {"type", 1}, {"page", page}},
      std::static_pointer_cast<PXSearchController>(shared_from_this()),
      [](const std::shared_ptr<PXSearchController>& self, const api::Reply& r) {
        auto table = self->tableView();
        self->pages_.endFooter(*table);
        self->pages_.resetFooter(*table);
        if (r.failed()) {
          if (r.error) UIViewControllerToast::showMessage(r.error->domain);
          return;
        }
        if (!r.state) return UIViewControllerToast::showMessage(r.msg);
        os::Array result = r.dict["result"].array();
        // A page without entries is taken as the end of the results.
        if (result.empty()) self->pages_.endAtLast(*table);
        for (const auto& e : result) self->modelArray_.push_back(KRModel::modelWithDictionary<PXAttentionModel>(e));
        self->tableView()->reloadData();
      });
}

TableViewCellRef PXSearchController::tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  // The cast relies on setUI having registered PXAttentionCell under this identifier; the result
  // is used unchecked.
  auto row = std::dynamic_pointer_cast<PXAttentionCell>(tableView.dequeueReusableCellWithIdentifier("cell"));
  row->setAttentionModel(modelArray_[ip.row]);
  row->callBack = os::bindWeak(this, &PXSearchController::addFollow);
  // Cells are reused, so the line is set both ways for each row. With five rows, row 4 hides it (4
  // + 1 == 5) and rows 0 to 3 show it.
  row->splitLine->setHidden(ip.row + 1 == modelArray_.size());
  return row;
}

void PXSearchController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
  tableView.deselectRowAtIndexPath_animated(ip, true);
  // The row is deselected before this check, so the highlight goes even when no page can be
  // opened.
  if (ip.row >= modelArray_.size() || !navigationController()) return;
  // The page shows the row's user at once, before its own requests answer.
  const auto& m = *modelArray_[ip.row];
  // The route may yield no page, and then nothing is pushed.
  if (auto page = feeds::routes::otherHomePage(
          m.uidText(), PXOtherHomePageHeadModel::withRow(m.uid, m.name, m.head, m.level, m.gender)))
    navigationController()->pushViewController_animated(page, true);
}

void PXSearchController::addFollow(const std::shared_ptr<PXAttentionModel>& model) {
  // After the follow the rows are redrawn from the models already held; no new search is sent.
  feeds::followUser(shared_from_this(), model, os::bindWeak(this, [](const std::shared_ptr<PXSearchController>& self) {
    self->isAddAttention_ = true;
    self->tableView()->reloadData();
  }));
}
