/*
 * Turns a list's refresh state into what the footer shows. setState hands the new state to the
 * base, then picks the label's text from the title map and starts or stops the spinner. Label and
 * spinner are made on first use, so set-up, state changes and layout can ask for them in whichever
 * order they run.
 */
#include "app/base/PXAutoNormalRefreshFooter.h"

using namespace os::ui;

OS_REGISTER(PXAutoNormalRefreshFooter) {}

std::shared_ptr<PXAutoNormalRefreshFooter> PXAutoNormalRefreshFooter::footerWithRefreshingTarget_refreshingAction(
    const os::ObjectRef& target, const std::string& action) {
  auto f = std::make_shared<PXAutoNormalRefreshFooter>();
  f->setRefreshingTarget_refreshingAction(target, action);
  return f;
}

std::shared_ptr<Label> PXAutoNormalRefreshFooter::stateLabel() {
  if (!stateLabel_) {
    stateLabel_ = addStatusLabel();
  }
  return stateLabel_;
}

std::shared_ptr<ActivityIndicatorView> PXAutoNormalRefreshFooter::loadingView() {
  auto v = loadingView_.lock();
  if (!v) {
    v = std::make_shared<ActivityIndicatorView>(indicatorStyle_);
    v->setHidesWhenStopped(true);
    addSubview(v);
    // Only a weak reference is kept: the superview owns the spinner, so once it is removed from
    // there and released, the next call makes a new one.
    loadingView_ = v;
  }
  return v;
}

void PXAutoNormalRefreshFooter::setActivityIndicatorViewStyle(ActivityIndicatorStyle style) {
  indicatorStyle_ = style;
  // The style is read only when a spinner is made, so the old one is dropped for loadingView() to
  // build another.
  if (auto old = loadingView_.lock()) old->removeFromSuperview();
  loadingView_.reset();
  setNeedsLayout();
}

std::string PXAutoNormalRefreshFooter::titleFor(RefreshState s) const {
  auto it = stateTitles_.find(static_cast<int>(s));
  return it == stateTitles_.end() ? std::string() : it->second;
}

void PXAutoNormalRefreshFooter::setTitle_forState(const std::optional<std::string>& title, RefreshState state) {
  if (!title) return;
  stateTitles_[static_cast<int>(state)] = *title;
  // The label is refreshed for the current state, which may differ from the one just given a
  // title.
  stateLabel()->setText(titleFor(state_));
}

void PXAutoNormalRefreshFooter::prepare() {
  LoadMoreFooter::prepare();
  setTitle_forState(std::string("正在加载更多的数据..."), RefreshState::Refreshing);
  setTitle_forState(std::string("已经全部加载完毕"), RefreshState::NoMoreData);
  setActivityIndicatorViewStyle(ActivityIndicatorStyle::Gray);
}

void PXAutoNormalRefreshFooter::setState(RefreshState s) {
  // A repeated state changes nothing, so a new setRefreshingTitleHidden value reaches the label at
  // the next real change.
  if (s == state_) return;
  LoadMoreFooter::setState(s);
  if (refreshingTitleHidden_ && (s == RefreshState::Refreshing || s == RefreshState::NoMoreData))
    stateLabel()->setText("");
  else
    stateLabel()->setText(titleFor(s));
  if (s == RefreshState::Idle || s == RefreshState::NoMoreData) loadingView()->stopAnimating();
  else if (s == RefreshState::Refreshing) loadingView()->startAnimating();
}

void PXAutoNormalRefreshFooter::placeSubviews() {
  LoadMoreFooter::placeSubviews();
  auto label = stateLabel();
  // Constraints mean the label is laid out elsewhere; the spinner is then left alone too.
  if (!label->installedConstraints().empty()) return;
  label->setFrame(bounds());
  auto spinner = loadingView();
  if (!spinner->installedConstraints().empty()) return;
  // At width 320 the spinner's centre is at 160 with the title hidden, or at 60 to leave room for
  // the text.
  double cx = width() * 0.5 - (refreshingTitleHidden_ ? 0 : 100);
  spinner->setCenter({cx, height() * 0.5});
}
