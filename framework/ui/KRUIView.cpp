/*
 * Works on a view tree through static functions that keep no state of their own: they walk down
 * the subviews, up the superviews or along the responder chain, or set properties of the view's
 * layer. The class searches, by name or by class, meet in one recursive helper that ends the walk
 * once a limit is reached. The two spacing functions also share a helper, which adds spacer views
 * to the container and ties them to the given views with constraints.
 */
#include "framework/ui/KRUIView.h"

#include "os/ui/Constraints.h"
#include "os/ui/Render.h"

using os::ui::View;
using os::ui::ViewRef;

void KRUIView::removeAllSubviews(View& self) {
  while (!self.subviews().empty()) {
    // The local reference keeps the view alive while it leaves the list that also holds it. The
    // list is read again on each pass because the removal changes it.
    ViewRef last = self.subviews().back();
    last->removeFromSuperview();
  }
}

void KRUIView::removeSubview(View& self, const ViewRef& view) {
  // Without the superview test, a view sitting under another parent would be detached from that
  // parent.
  if (view && view->superview().get() == &self) view->removeFromSuperview();
}

void KRUIView::addSubviewsWithVAList(View& self, std::initializer_list<ViewRef> views) {
  for (auto& v : views) {
    if (!v) break;
    self.addSubview(v);
  }
}

// A view that belongs to another parent is passed over and the loop goes on, but a null ends it:
// of {a, null, b} only a is handled.
void KRUIView::removeSubviewsWithVAList(View& self, std::initializer_list<ViewRef> views) {
  for (auto& v : views) {
    if (!v) break;
    removeSubview(self, v);
  }
}

bool KRUIView::hasSubview(const View& self, const View* view) {
  if (!view) return false;
  for (auto& s : self.subviews()) {
    if (s.get() == view) return true;
    if (hasSubview(*s, view)) return true;
  }
  return false;
}

bool KRUIView::isSubviewForView(const View& self, const View* view) { return view && hasSubview(*view, &self); }

namespace {
// Returns true when the maximum was reached.
bool search(const View& v, const os::ClassInfo& cls, std::size_t max, std::vector<ViewRef>& out) {
  for (auto& s : v.subviews()) {
    if (s->isKindOf(cls)) {
      out.push_back(s);
      // The limit is compared with the size of the whole output, so entries already in a caller's
      // list count towards it: with 2 there and a maximum of 3, one match is added.
      if (max > 0 && out.size() >= max) return true;
    }
    // A matching view is searched as well, so matches nested in each other are both found. The
    // true result is handed up through each level, which stops the siblings still waiting there.
    if (!s->subviews().empty() && search(*s, cls, max, out)) return true;
  }
  return false;
}
}  // namespace

// The result is a copy of the output list, including what a caller's list held before the call. A
// receiver without subviews returns nothing at once and leaves that list as it was.
std::optional<std::vector<ViewRef>> KRUIView::findSubviewWithClassEx_maxCount_mustNil(const View& self,
                                                                                    const os::ClassInfo& cls,
                                                                                    std::size_t maxCount,
                                                                                    std::vector<ViewRef>* list) {
  if (self.subviews().empty()) return std::nullopt;
  std::vector<ViewRef> own;
  std::vector<ViewRef>& out = list ? *list : own;
  if (!list) out.reserve(8);
  search(self, cls, maxCount, out);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<ViewRef>> KRUIView::findSubviewWithClass_maxCount(const View& self, const os::ClassInfo& cls,
                                                                          std::size_t maxCount) {
  return findSubviewWithClassEx_maxCount_mustNil(self, cls, maxCount, nullptr);
}

std::optional<std::vector<ViewRef>> KRUIView::findSubviewWithClassName_maxCount(const View& self,
                                                                              const std::string& className,
                                                                              std::size_t maxCount) {
  const os::ClassInfo* cls = os::ClassInfo::named(className);
  if (!cls) return std::nullopt;
  return findSubviewWithClass_maxCount(self, *cls, maxCount);
}

// The receiver itself is not tested, even when it is of the class.
ViewRef KRUIView::superviewWithClass(const View& self, const os::ClassInfo& cls) {
  for (ViewRef v = self.superview(); v; v = v->superview())
    if (v->isKindOf(cls)) return v;
  return nullptr;
}

void KRUIView::setBorderWithColor_width(View& self, const os::gfx::Color& color, double width) {
  self.layer().setMasksToBounds(true);
  self.layer().setBorderWidth(width);
  self.layer().setBorderColor(color);
}

// Leaves the clipping flag alone. The border and corner functions switch it on, and a layer that
// clips to its bounds also cuts off its shadow.
void KRUIView::setShadowWithColor_offset(View& self, const os::gfx::Color& color, os::Size offset) {
  self.layer().setShadowColor(color);
  self.layer().setShadowOffset(offset);
  self.layer().setShadowOpacity(1.0);
}

void KRUIView::setRoundedRectWithArc(View& self, double radius) {
  self.layer().setCornerRadius(radius);
  self.layer().setMasksToBounds(true);
}

namespace {
using os::ui::ConstraintMaker;
using os::ui::LayoutAttribute;
using os::ui::mas_attr;

// Chains spacer, view, spacer and so on from one edge of the container to the other. With a width
// of 300 and views 50, 60 and 70 wide, the four spacers share 120, so each is 30 and the views
// start at 30, 110 and 200. The views' position across the line is not set here. The spacers stay
// in the container as subviews, and a further call adds new ones.
void distribute(View& self, const std::vector<ViewRef>& views, bool horizontal) {
  if (views.empty()) return;
  ViewRef container = self.selfRef();
  std::vector<ViewRef> spacers;
  // One spacer more than there are views, so that both ends get a gap; hence the <= in the
  // condition.
  for (std::size_t i = 0; i <= views.size(); ++i) {
    auto s = std::make_shared<View>();
    self.addSubview(s);
    s->mas_makeConstraints([&](ConstraintMaker& make) { make.width().equalTo(mas_attr(s, LayoutAttribute::Height)); });
    spacers.push_back(s);
  }
  // Along the line: start, length and end; across it: the centre.
  LayoutAttribute start = horizontal ? LayoutAttribute::Left : LayoutAttribute::Top;
  LayoutAttribute end = horizontal ? LayoutAttribute::Right : LayoutAttribute::Bottom;
  LayoutAttribute length = horizontal ? LayoutAttribute::Width : LayoutAttribute::Height;
  LayoutAttribute across = horizontal ? LayoutAttribute::CenterY : LayoutAttribute::CenterX;
  auto line = [&](ConstraintMaker& make, LayoutAttribute a) -> os::ui::ConstraintBuilder& {
    switch (a) {
      case LayoutAttribute::Left: return make.left();
      case LayoutAttribute::Top: return make.top();
      case LayoutAttribute::Width: return make.width();
      case LayoutAttribute::Height: return make.height();
      case LayoutAttribute::CenterX: return make.centerX();
      case LayoutAttribute::CenterY: return make.centerY();
      case LayoutAttribute::Right: return make.right();
      default: return make.bottom();
    }
  };
  // The first spacer has no view before it, so it starts at the container's edge and takes its
  // cross position from the first view.
  spacers[0]->mas_makeConstraints([&](ConstraintMaker& make) {
    line(make, start).equalTo(mas_attr(container, start));
    line(make, across).equalTo(mas_attr(views[0], across));
  });
  // The spacer placed after one view is the one before the next view, so each pass continues where
  // the last one ended.
  for (std::size_t i = 0; i < views.size(); ++i) {
    ViewRef before = spacers[i], after = spacers[i + 1], v = views[i];
    v->mas_makeConstraints([&](ConstraintMaker& make) { line(make, start).equalTo(mas_attr(before, end)); });
    after->mas_makeConstraints([&](ConstraintMaker& make) {
      line(make, start).equalTo(mas_attr(v, end));
      line(make, across).equalTo(mas_attr(v, across));
      // Tying each later spacer to the first one's length is what makes the gaps equal.
      line(make, length).equalTo(mas_attr(spacers[0], length));
    });
  }
  // Closes the chain at the far edge. Without it nothing would settle the length the spacers
  // share.
  spacers.back()->mas_makeConstraints([&](ConstraintMaker& make) { line(make, end).equalTo(mas_attr(container, end)); });
}
}  // namespace

void KRUIView::distributeSpacingWithHorizontally_edge(View& self, const std::vector<ViewRef>& views,
                                                      const os::EdgeInsets&) {
  distribute(self, views, true);
}

void KRUIView::distributeSpacingWithVertically_edge(View& self, const std::vector<ViewRef>& views,
                                                    const os::EdgeInsets&) {
  distribute(self, views, false);
}

os::ui::ResponderRef KRUIView::responeViewController(const View& self) {
  for (auto r = self.nextResponder(); r; r = r->nextResponder())
    if (r->isViewController()) return r;
  return nullptr;
}

// The superview walk only decides whether there is an answer. The lookup then starts from the
// receiver, not from the matched view, so the controller nearest to the receiver on the responder
// chain is returned.
os::ui::ResponderRef KRUIView::controller(const View& self) {
  const os::ClassInfo* wrapper = os::ClassInfo::named("UIViewControllerWrapperView");
  const os::ClassInfo* container = os::ClassInfo::named("UILayoutContainerView");
  for (ViewRef v = self.superview(); v; v = v->superview()) {
    const os::ClassInfo& c = v->classInfo();
    // Either class may be unknown to the runtime, so each pointer is tested before use. Comparing
    // addresses leaves subclasses out.
    if ((wrapper && &c == wrapper) || (container && &c == container)) return responeViewController(self);
  }
  return nullptr;
}

os::gfx::ImageRef KRUIView::saveAsImage(View& self) { return os::ui::renderView(self, 1); }
