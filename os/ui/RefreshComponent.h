#pragma once
// os::ui::RefreshComponent — the common part of the pull-to-refresh header and the
// load-more footer of a scroll view: a state machine (idle, pulling, refreshing,
// will-refresh, no-more-data) driven by the scroll view's offset and drags, the
// action run when refreshing starts (a callback, or a selector sent to a target held
// weakly), and the scroll view's insets as they were before the component changed
// them.
//
// A component is installed with ScrollView::setRefreshHeader / setLoadMoreFooter (or
// by adding it as a subview of a scroll view); it follows that scroll view from then
// on. Subclasses hook prepare() (once, when made), placeSubviews() (each layout) and
// setState().

#include <functional>
#include <memory>
#include <string>

#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"

namespace os::ui {

enum class RefreshState { Idle = 1, Pulling = 2, Refreshing = 3, WillRefresh = 4, NoMoreData = 5 };

class RefreshComponent : public View, public ScrollViewObserver {
  OS_CLASS(RefreshComponent, View)
 public:
  using Action = std::function<void()>;
  // How long the insets take to change when refreshing starts or ends.
  static constexpr double kInsetAnimationDuration = 0.25;

  RefreshComponent();
  ~RefreshComponent() override;

  void setRefreshingAction(Action a) { action_ = std::move(a); }
  void setRefreshingTarget_refreshingAction(const ObjectRef& target, const std::string& selector);

  RefreshState state() const { return state_; }
  virtual void setState(RefreshState s);
  bool isRefreshing() const { return state_ == RefreshState::Refreshing || state_ == RefreshState::WillRefresh; }
  virtual void beginRefreshing();
  virtual void endRefreshing();
  // How far the component has come into view (0 ... 1 and beyond).
  double pullingPercent() const { return pullingPercent_; }
  virtual void setPullingPercent(double p) { pullingPercent_ = p; }

  std::shared_ptr<ScrollView> scrollView() const { return scrollView_.lock(); }
  EdgeInsets scrollViewOriginalInset() const { return originalInset_; }

  void willMoveToSuperview(View* newSuperview) override;
  void didMoveToWindow() override;
  void layoutSubviews() override;

 protected:
  // Builds the component's views (called once, on the first layout or install).
  virtual void prepare() {}
  virtual void placeSubviews() {}
  void executeRefreshingCallback();
  void ensurePrepared();
  // A status line in the components' look (bold 14, grey, centred), added to this view.
  std::shared_ptr<Label> addStatusLabel();

  std::weak_ptr<ScrollView> scrollView_;
  EdgeInsets originalInset_;
  RefreshState state_ = RefreshState::Idle;
  double pullingPercent_ = 0;

 private:
  Action action_;
  std::weak_ptr<Object> target_;
  std::string selector_;
  bool prepared_ = false;
};

}  // namespace os::ui
