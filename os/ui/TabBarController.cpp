/*
 * Keeps a list of child controllers, shows the selected one's view in a container and keeps the
 * tab bar in step. A tap reaches userSelectedIndex through BarDelegate; once the controller's
 * delegate agrees, setSelectedIndex updates the index and the bar, and showSelected swaps the
 * views. Bar items are built in child order, so an index means the same in both lists. Methods
 * that use shared_from_this need the controller to be owned by a shared_ptr already.
 */
#include "os/ui/TabBarController.h"

#include <algorithm>

#include "os/ui/ContainerRootView.h"
#include "os/ui/NavigationController.h"

namespace os::ui {

OS_REGISTER(TabBarController) {}

// Links the bar's delegate calls to the controller. It finds the controller whose item was tapped
// and passes on its index. The owner is weak because the controller owns this object, and a strong
// pointer would keep both alive.
class TabBarController::BarDelegate : public TabBarDelegate {
 public:
  std::weak_ptr<TabBarController> owner;
  bool tabBar_shouldSelectItem(TabBar&, TabBarItem& item) override {
    auto t = owner.lock();
    if (!t) return false;
    auto& vcs = t->viewControllers();
    for (std::size_t i = 0; i < vcs.size(); ++i)
      if (vcs[i]->tabBarItem().get() == &item) {
        t->userSelectedIndex(i);
        // Stops at once, since the selection callbacks may have changed the list being walked.
        break;
      }
    // The controller has set the bar's selection itself.
    return false;
  }
};

TabBarController::TabBarController() = default;
TabBarController::~TabBarController() = default;

TabBarRef TabBarController::tabBar() {
  if (!bar_) setTabBar(std::make_shared<TabBar>());
  return bar_;
}

void TabBarController::setTabBar(const TabBarRef& bar) {
  if (!bar || bar == bar_) return;
  if (bar_) {
    bar_->setDelegate({});
    bar_->removeFromSuperview();
  }
  bar_ = bar;
  // Made once and reused for later bars. The bar keeps only a weak pointer to its delegate, so
  // barDelegate_ is what keeps this object alive.
  if (!barDelegate_) {
    auto d = std::make_shared<BarDelegate>();
    d->owner = std::static_pointer_cast<TabBarController>(shared_from_this());
    barDelegate_ = d;
  }
  bar_->setDelegate(barDelegate_);
  if (auto v = viewIfLoaded()) v->addSubview(bar_);
  tabBarItemsChanged();
  updateTabBarVisibility();
  layoutContent();
}

void TabBarController::setValue_forKey(const Value& value, const std::string& key) {
  if (key == "tabBar") {
    // A value that holds no TabBar leaves the current bar in place and is not passed to the base
    // class.
    if (auto b = value.as<TabBar>()) setTabBar(b);
    return;
  }
  ViewController::setValue_forKey(value, key);
}

Value TabBarController::valueForKey(const std::string& key) const {
  // Reading the key does not create a bar, unlike tabBar().
  if (key == "tabBar") return bar_ ? Value(bar_) : Value();
  return ViewController::valueForKey(key);
}

void TabBarController::loadView() {
  auto v = std::make_shared<ContainerRootView<TabBarController>>(Screen::main().bounds());
  v->owner = std::static_pointer_cast<TabBarController>(shared_from_this());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  v->setBackgroundColor(Color::white());
  // The view is set before tabBar() is called, because a bar created there looks for the loaded
  // view to attach itself to.
  setView(v);
  container_ = std::make_shared<View>(v->bounds());
  container_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  v->addSubview(container_);
  v->addSubview(tabBar());
  // A selection made before loading could not be shown, as showSelected returns without a
  // container; it is shown now.
  if (auto s = selectedViewController()) showSelected(nullptr, s);
  layoutContent();
}

Rect TabBarController::frameForChildView(const ViewController&) const {
  Rect b = container_ ? container_->bounds() : Screen::main().bounds();
  // Only a visible, opaque bar takes space from the child: a height of 568 with a 49-point bar
  // leaves 519. Under a translucent or hidden bar the child gets the full bounds.
  if (bar_ && !bar_->isHidden() && !bar_->isTranslucent())
    return makeRect(b.minX(), b.minY(), b.width(), std::max(0.0, b.height() - bar_->height()));
  return b;
}

void TabBarController::layoutContent() {
  ViewRef v = viewIfLoaded();
  if (!v || !bar_) return;
  Rect b = v->bounds();
  double h = bar_->height() > 0 ? bar_->height() : TabBar::kHeight;
  bar_->setFrame(makeRect(0, b.height() - h, b.width(), h));
  if (auto s = selectedViewController(); s && s->viewIfLoaded() && s->viewIfLoaded()->superview() == container_)
    s->viewIfLoaded()->setFrame(frameForChildView(*s));
}

void TabBarController::setViewControllers_animated(std::vector<ViewControllerRef> controllers, bool) {
  auto keep = shared_from_this();
  ViewControllerRef old = selectedViewController();
  std::vector<ViewControllerRef> list;
  // Null entries, duplicates and this controller itself are dropped; the first occurrence keeps
  // its place.
  for (auto& c : controllers)
    if (c && c.get() != this && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  // Walks a copy, because removeFromParentViewController changes the child list.
  for (auto& c : std::vector<ViewControllerRef>(childViewControllers())) {
    if (std::find(list.begin(), list.end(), c) != list.end()) continue;
    c->willMoveToParentViewController(nullptr);
    if (c == old && c->isShowing() && isViewLoaded()) {
      c->beginAppearanceTransition(false, false);
      if (auto cv = c->viewIfLoaded()) cv->removeFromSuperview();
      c->endAppearanceTransition();
    } else if (auto cv = c->viewIfLoaded(); cv && cv->superview() == container_) {
      cv->removeFromSuperview();
    }
    c->removeFromParentViewController();
  }
  for (auto& c : list) {
    if (c->parentViewController().get() == this) continue;
    addChildViewController(c);
    c->didMoveToParentViewController(this);
  }
  // Puts the children in the requested order, as those kept from before may stand elsewhere in the
  // list.
  children_ = list;
  std::size_t idx = kNotFound;
  if (!list.empty()) {
    auto it = std::find(list.begin(), list.end(), old);
    // The old selection stays selected wherever it moved. If it is gone, the same index is used
    // when it fits, otherwise 0: with index 2 selected, a new list of four selects 2 and a list of
    // two selects 0. An empty list gives kNotFound.
    idx = it != list.end() ? static_cast<std::size_t>(it - list.begin())
                           : (selected_ != kNotFound && selected_ < list.size() ? selected_ : 0);
  }
  selected_ = idx;
  tabBarItemsChanged();
  ViewControllerRef now = selectedViewController();
  if (now != old || (now && isViewLoaded() && now->viewIfLoaded() && now->viewIfLoaded()->superview() != container_))
    showSelected(old && old->parentViewController().get() == this ? old : nullptr, now);
  updateTabBarVisibility();
}

ViewControllerRef TabBarController::selectedViewController() const {
  auto& c = childViewControllers();
  // kNotFound is the largest size_t, so the range check also covers having no selection.
  return selected_ < c.size() ? c[selected_] : nullptr;
}

void TabBarController::setSelectedIndex(std::size_t index) {
  auto& c = childViewControllers();
  if (index >= c.size() || index == selected_) return;
  auto keep = shared_from_this();
  ViewControllerRef from = selectedViewController();
  selected_ = index;
  if (bar_) bar_->setSelectedItem(c[index]->tabBarItem());
  showSelected(from, c[index]);
  updateTabBarVisibility();
}

void TabBarController::setSelectedViewController(const ViewControllerRef& vc) {
  auto& c = childViewControllers();
  auto it = std::find(c.begin(), c.end(), vc);
  if (it != c.end()) setSelectedIndex(static_cast<std::size_t>(it - c.begin()));
}

void TabBarController::userSelectedIndex(std::size_t index) {
  auto& c = childViewControllers();
  if (index >= c.size()) return;
  auto keep = shared_from_this();
  ViewControllerRef vc = c[index];
  if (auto d = delegate_.lock(); d && !d->tabBarController_shouldSelectViewController(*this, *vc)) return;
  // Does nothing when the tab is already selected, yet the delegate is still asked and told, so it
  // can react to a repeated tap.
  setSelectedIndex(index);
  // Locked again, since the calls above may have released or replaced the delegate.
  if (auto d = delegate_.lock()) d->tabBarController_didSelectViewController(*this, *vc);
}

void TabBarController::showSelected(const ViewControllerRef& from, const ViewControllerRef& to) {
  if (!container_) return;
  // Read once, so that each begin call below gets its matching end call even if a callback changes
  // what is showing.
  bool visible = isShowing();
  if (to) {
    ViewRef tv = to->view();
    tv->setFrame(frameForChildView(*to));
    if (tv->superview() != container_) container_->addSubview(tv);
  }
  if (visible) {
    if (from) from->beginAppearanceTransition(false, false);
    if (to) to->beginAppearanceTransition(true, false);
  }
  if (from && from != to) {
    if (auto fv = from->viewIfLoaded(); fv && fv->superview() == container_) fv->removeFromSuperview();
  }
  if (visible) {
    if (from) from->endAppearanceTransition();
    if (to) to->endAppearanceTransition();
  }
}

std::vector<ViewControllerRef> TabBarController::childViewControllersForAppearance() const {
  if (auto s = selectedViewController()) return {s};
  return {};
}

void TabBarController::tabBarItemsChanged() {
  if (!bar_) return;
  std::vector<TabBarItemRef> items;
  for (auto& c : childViewControllers()) items.push_back(c->tabBarItem());
  bar_->setItems(items);
  // setItems drops a selection that is not among the new items, so the selection is set again from
  // the controller.
  if (auto s = selectedViewController()) bar_->setSelectedItem(s->tabBarItem());
}

void TabBarController::updateTabBarVisibility() {
  if (!bar_) tabBar();  // made now: it starts with the right visibility
  bool hide = false;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController())) {
    // One such controller anywhere in the stack is enough, not just the top one.
    for (auto& c : nav->viewControllers())
      if (c->hidesBottomBarWhenPushed()) hide = true;
  }
  if (bar_->isHidden() == hide) return;
  bar_->setHidden(hide);
  // The space left for the child can depend on whether the bar is hidden, so the content is laid
  // out again, followed by the navigation stack's own content.
  layoutContent();
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController())) nav->layoutContent();
}

}  // namespace os::ui
