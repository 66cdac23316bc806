/*
 * Checks the view helpers: searching and removing subviews, layer styling, equal spacing, finding
 * a view controller and drawing a view to an image. Most tests build a small tree of plain views,
 * call one helper and read the result from the tree, the layer or the drawn pixels. Spacing takes
 * effect at layout, so those tests lay out the container before they read positions.
 */
#include <gtest/gtest.h>

#include "framework/ui/KRUIView.h"
#include "framework/ui/KRViews.h"
#include "os/ui/Label.h"
#include "os/ui/Window.h"

using namespace os;
using namespace os::ui;

namespace {
ViewRef plain(double x = 0, double y = 0, double w = 10, double h = 10) { return std::make_shared<View>(makeRect(x, y, w, h)); }
}  // namespace

TEST(KRUIView, SubviewSearchAndRemoval) {
  auto root = plain();
  auto a = plain(), b = plain(), deep1 = plain(), deep2 = plain();
  auto l1 = std::make_shared<Label>(), l2 = std::make_shared<Label>(), l3 = std::make_shared<Label>();
  // Views after the null are ignored, so only a and b are added.
  KRUIView::addSubviewsWithVAList(*root, {a, b, nullptr, plain()});  // stops at the missing view
  EXPECT_EQ(root->subviews().size(), 2u);
  // The finished tree: a holds l1; b holds deep1 and l3; deep1 holds deep2, which holds l2. That
  // makes seven views below the root, and searches do not count the root itself.
  a->addSubview(l1);
  b->addSubview(deep1);
  deep1->addSubview(deep2);
  deep2->addSubview(l2);
  b->addSubview(l3);
  EXPECT_TRUE(KRUIView::hasSubview(*root, l2.get()));  // three levels down under the second subview
  EXPECT_TRUE(KRUIView::isSubviewForView(*l2, root.get()));
  EXPECT_FALSE(KRUIView::hasSubview(*a, l2.get()));

  // A maximum of 1 ends the search at the first match; 0 further down means no limit.
  auto one = KRUIView::findSubviewWithClass_maxCount(*root, Label::staticClassInfo(), 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (std::vector<ViewRef>{l1}));
  auto all = KRUIView::findSubviewWithClass_maxCount(*root, Label::staticClassInfo(), 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<ViewRef>{l1, l2, l3}));  // depth first
  // No match gives an empty result, not an empty list, so callers have to test it before they
  // dereference it.
  EXPECT_FALSE(KRUIView::findSubviewWithClass_maxCount(*a, Window::staticClassInfo(), 0));
  EXPECT_FALSE(KRUIView::findSubviewWithClassName_maxCount(*root, "UITableViewIndex", 1));
  // Views are kinds of View: every one is found.
  EXPECT_EQ(KRUIView::findSubviewWithClass_maxCount(*root, View::staticClassInfo(), 0)->size(), 7u);
  std::vector<ViewRef> list{root};
  // This form appends to the caller's list: root, put in beforehand, stays first, followed by the
  // matches under b.
  KRUIView::findSubviewWithClassEx_maxCount_mustNil(*b, Label::staticClassInfo(), 0, &list);
  EXPECT_EQ(list, (std::vector<ViewRef>{root, l2, l3}));

  EXPECT_EQ(KRUIView::superviewWithClass(*l2, View::staticClassInfo()), deep2);
  // The search starts at the parent. l2 is a Label itself but has none above it, so nothing is
  // found.
  EXPECT_FALSE(KRUIView::superviewWithClass(*l2, Label::staticClassInfo()));

  KRUIView::removeSubview(*root, l2);  // a grandchild: nothing
  EXPECT_EQ(l2->superview(), deep2);
  // a is a direct child, so it is removed; the call above left l2 alone because its parent is
  // deep2.
  KRUIView::removeSubview(*root, a);
  EXPECT_FALSE(a->superview());
  KRUIView::removeAllSubviews(*b);
  EXPECT_TRUE(b->subviews().empty());
}

TEST(KRUIView, BorderShadowAndRounding) {
  auto v = plain();
  // Setting a border also turns on clipping to the layer's bounds, which affects the view's
  // subviews too.
  KRUIView::setBorderWithColor_width(*v, Color::red(), 2);
  EXPECT_TRUE(v->layer().masksToBounds());
  EXPECT_EQ(v->layer().borderWidth(), 2);
  EXPECT_EQ(v->layer().borderColor(), Color::red());
  KRUIView::setShadowWithColor_offset(*v, Color::black(), {1, 2});
  // The helper makes the shadow fully opaque as well; colour and offset alone would not show one
  // on a layer whose opacity is at its default of 0.
  EXPECT_EQ(v->layer().shadowOpacity(), 1.0);
  EXPECT_EQ(v->layer().shadowOffset(), (Size{1, 2}));
  auto r = plain();
  KRUIView::setRoundedRectWithArc(*r, 5);
  EXPECT_EQ(r->layer().cornerRadius(), 5);
  EXPECT_TRUE(r->layer().masksToBounds());
}

TEST(KRUIView, EqualSpacingMakesEqualGaps) {
  auto container = plain(0, 0, 200, 100);
  std::vector<ViewRef> views{plain(0, 0, 40, 30), plain(0, 0, 40, 30), plain(0, 0, 40, 30)};
  for (auto& v : views) container->addSubview(v);
  // Three views of 40 leave 80 of the 200 points, shared by four gaps including both ends, so each
  // gap is 20 and the views start at 20, 80 and 140.
  KRUIView::distributeSpacingWithHorizontally_edge(*container, views, {});
  container->layoutIfNeeded();
  EXPECT_EQ(views[0]->x(), 20);
  EXPECT_EQ(views[1]->x(), 80);
  EXPECT_EQ(views[2]->x(), 140);
  EXPECT_EQ(views[2]->width(), 40);  // sizes kept
  EXPECT_EQ(container->width() - views[2]->right(), 20);

  auto column = plain(0, 0, 100, 300);
  std::vector<ViewRef> rows{plain(0, 0, 50, 60), plain(0, 0, 50, 60)};
  for (auto& v : rows) column->addSubview(v);
  // (300 - 2 * 60) / 3 gives gaps of 60, so the rows start at 60 and 180. The edges of 5 do not
  // shift these positions.
  KRUIView::distributeSpacingWithVertically_edge(*column, rows, {5, 5, 5, 5});
  column->layoutIfNeeded();
  EXPECT_EQ(rows[0]->y(), 60);
  EXPECT_EQ(rows[1]->y(), 180);
  KRUIView::distributeSpacingWithHorizontally_edge(*column, {}, {});  // nothing
}

TEST(KRUIView, ViewControllerOnTheResponderChain) {
  // The smallest responder that reports itself as a view controller, which is what the search
  // looks for.
  struct Controller : Responder {
    bool isViewController() const override { return true; }
  };
  auto controller = std::make_shared<Controller>();
  auto root = plain(), child = plain();
  root->addSubview(child);
  EXPECT_FALSE(KRUIView::responeViewController(*child));
  // The controller is attached to the root only, so the search from child has to climb one level
  // to find it.
  root->setViewController(controller);
  EXPECT_EQ(KRUIView::responeViewController(*child), controller);
  EXPECT_FALSE(KRUIView::controller(*child));  // no wrapper view on the way up
}

TEST(KRUIView, SaveAsImageAtScaleOne) {
  auto v = plain(0, 0, 20, 10);
  v->setBackgroundColor(Color::green());
  // At scale 1 one point is one pixel, so 20 points give 20 pixels whatever the screen's own
  // scale.
  auto img = KRUIView::saveAsImage(*v);
  EXPECT_EQ(img->scale(), 1);
  EXPECT_EQ(img->pixelWidth(), 20);
  EXPECT_EQ(img->pixelAt(5, 5).argb32(), 0xFF00FF00u);
}

TEST(KRViews, DrawViewUsesItsBlocksAndImageViewFits) {
  auto d = std::make_shared<KRDrawView>(makeRect(0, 0, 10, 10));
  int layouts = 0;
  d->setLayoutSubviewsBlock([&](KRDrawView&) { ++layouts; });
  d->setDrawBlock([](GraphicsContext& ctx, const Rect& r) {
    ctx.setFillColor(Color::blue());
    ctx.fillRect(r);
  });
  // Saving lays the view out before drawing it, so both blocks run without a window; the layout
  // block runs exactly once.
  auto img = KRUIView::saveAsImage(*d);
  EXPECT_EQ(layouts, 1);
  EXPECT_EQ(img->pixelAt(5, 5).argb32(), 0xFF0000FFu);
  EXPECT_EQ(KRImageView().contentMode(), ContentMode::ScaleAspectFit);
  EXPECT_EQ(KRImageView(makeRect(0, 0, 1, 1)).contentMode(), ContentMode::ScaleAspectFit);
  // Built from an image, the view takes the image's size, so no frame has to be given.
  EXPECT_EQ(KRImageView(gfx::Image::filled(Color::red(), {3, 3})).size(), (Size{3, 3}));
}
