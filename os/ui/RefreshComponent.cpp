/*
 * Ties a component to the scroll view it is added to and keeps the refresh state that subclasses
 * build on. Attaching prepares the views once, records the inset and starts observing.
 * beginRefreshing() and endRefreshing() go through the virtual setState(), where a subclass reacts
 * and runs the callback.
 */
#include "os/ui/RefreshComponent.h"

namespace os::ui {

OS_REGISTER(RefreshComponent) {}

RefreshComponent::RefreshComponent() {
  setBackgroundColor(std::nullopt);
  setAutoresizingMask(AutoresizingFlexibleWidth);
}

RefreshComponent::~RefreshComponent() = default;

void RefreshComponent::setRefreshingTarget_refreshingAction(const ObjectRef& target, const std::string& selector) {
  target_ = target;
  selector_ = selector;
}

void RefreshComponent::ensurePrepared() {
  if (prepared_) return;
  prepared_ = true;
  prepare();
}

void RefreshComponent::willMoveToSuperview(View* newSuperview) {
  // Observation of the old scroll view ends first, even when the new superview is null or no
  // scroll view; the component is then left unattached.
  if (auto old = scrollView_.lock()) old->removeObserver(this);
  scrollView_.reset();
  auto sv = newSuperview ? std::dynamic_pointer_cast<ScrollView>(newSuperview->shared_from_this()) : nullptr;
  if (!sv) return;
  ensurePrepared();
  scrollView_ = sv;
  originalInset_ = sv->contentInset();
  setWidth(sv->bounds().width());
  // Shifted back by the left inset, so that the component spans the scroll view's full width.
  setX(-sv->contentInset().left);
  auto self = std::dynamic_pointer_cast<RefreshComponent>(shared_from_this());
  sv->addObserver(std::weak_ptr<ScrollViewObserver>(std::static_pointer_cast<ScrollViewObserver>(self)));
}

void RefreshComponent::didMoveToWindow() {
  // Picks up a refresh that beginRefreshing() had put off for lack of a window.
  if (state_ == RefreshState::WillRefresh && window()) setState(RefreshState::Refreshing);
}

void RefreshComponent::layoutSubviews() {
  View::layoutSubviews();
  ensurePrepared();
  placeSubviews();
}

void RefreshComponent::setState(RefreshState s) {
  state_ = s;
  setNeedsLayout();
}

void RefreshComponent::beginRefreshing() {
  setPullingPercent(1);
  // Off screen the refresh waits until the component is shown.
  if (window()) setState(RefreshState::Refreshing);
  else if (state_ != RefreshState::Refreshing) setState(RefreshState::WillRefresh);
}

void RefreshComponent::endRefreshing() { setState(RefreshState::Idle); }

void RefreshComponent::executeRefreshingCallback() {
  // The callback may remove this component from its superview; the reference keeps it alive until
  // both the action and the selector have run.
  auto keep = shared_from_this();
  if (action_) action_();
  if (!selector_.empty()) {
    if (auto t = target_.lock()) t->performSelector(selector_);
  }
}

std::shared_ptr<Label> RefreshComponent::addStatusLabel() {
  auto label = std::make_shared<Label>();
  label->setFont(Font::boldSystemFont(14));
  label->setTextColor(Color::rgb255(90, 90, 90));
  label->setTextAlignment(TextAlignment::Center);
  addSubview(label);
  return label;
}

}  // namespace os::ui
