#pragma once
// The auto-layout helper: constraints between views' edges, sizes and centres, made
// with a small builder, and the solver that places the views.
//
//   label->mas_makeConstraints([&](ConstraintMaker& make) {
//     make.left().equalTo(superview).offset(15);
//     make.top().equalTo(other->mas_bottom()).offset(8);
//     make.size().equalTo(Size{40, 40});
//   });
//
// A constraint is linear: first.attribute (=, >=, <=) second.attribute * multiplier +
// constant. Each view's constraints are solved when its superview lays out
// (View::layoutSubviews): the unknowns are the frames of the superview's subviews that
// have constraints; every other view is a fixed value. Required constraints are met
// first, in the order they were made; one that contradicts those before it is left
// out. What they leave open keeps its value: sizes take the view's intrinsic content
// size when it has one, else its current size; positions keep the current frame.
// Inequalities are met by turning a violated one into an equality. Leading and
// trailing are left and right (left-to-right text).

#include <memory>
#include <optional>
#include <vector>

#include "os/ui/Types.h"

namespace os::ui {

enum class LayoutAttribute { None, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY };
enum class LayoutRelation { Equal, GreaterThanOrEqual, LessThanOrEqual };

// A view's attribute: view->mas_left() and friends.
struct ViewAttribute {
  std::weak_ptr<View> view;
  LayoutAttribute attribute = LayoutAttribute::None;
};
ViewAttribute mas_attr(const ViewRef& view, LayoutAttribute attribute);

class Constraint;
using ConstraintRef = std::shared_ptr<Constraint>;

class Constraint {
 public:
  std::weak_ptr<View> firstView;
  LayoutAttribute firstAttribute = LayoutAttribute::None;
  LayoutRelation relation = LayoutRelation::Equal;
  std::weak_ptr<View> secondView;  // empty: a constant
  LayoutAttribute secondAttribute = LayoutAttribute::None;
  double multiplier = 1;
  double constant = 0;
  double priority = 1000;
  // Same views, attributes and relation (what mas_updateConstraints matches on).
  bool similarTo(const Constraint& o) const;
};

// One line of the builder: one or several attributes of the view being constrained,
// then what they equal, then the offsets.
class ConstraintBuilder {
 public:
  explicit ConstraintBuilder(ViewRef view) : view_(std::move(view)) {}
  ConstraintBuilder& left() { return add(LayoutAttribute::Left); }
  ConstraintBuilder& right() { return add(LayoutAttribute::Right); }
  ConstraintBuilder& top() { return add(LayoutAttribute::Top); }
  ConstraintBuilder& bottom() { return add(LayoutAttribute::Bottom); }
  ConstraintBuilder& leading() { return add(LayoutAttribute::Leading); }
  ConstraintBuilder& trailing() { return add(LayoutAttribute::Trailing); }
  ConstraintBuilder& width() { return add(LayoutAttribute::Width); }
  ConstraintBuilder& height() { return add(LayoutAttribute::Height); }
  ConstraintBuilder& centerX() { return add(LayoutAttribute::CenterX); }
  ConstraintBuilder& centerY() { return add(LayoutAttribute::CenterY); }
  ConstraintBuilder& edges() { return top().left().bottom().right(); }
  ConstraintBuilder& size() { return width().height(); }
  ConstraintBuilder& center() { return centerX().centerY(); }

  // The same attribute of another view (its superview, a sibling ...).
  ConstraintBuilder& equalTo(const ViewRef& view) { return relate(LayoutRelation::Equal, view); }
  ConstraintBuilder& equalTo(const ViewAttribute& attr) { return relate(LayoutRelation::Equal, attr); }
  // A number: sizes equal it; edges and centres equal the superview's plus it.
  ConstraintBuilder& equalTo(double value) { return relate(LayoutRelation::Equal, value); }
  ConstraintBuilder& equalTo(Size size) { return relate(LayoutRelation::Equal, size); }
  ConstraintBuilder& greaterThanOrEqualTo(const ViewRef& view) { return relate(LayoutRelation::GreaterThanOrEqual, view); }
  ConstraintBuilder& greaterThanOrEqualTo(const ViewAttribute& a) { return relate(LayoutRelation::GreaterThanOrEqual, a); }
  ConstraintBuilder& greaterThanOrEqualTo(double v) { return relate(LayoutRelation::GreaterThanOrEqual, v); }
  ConstraintBuilder& lessThanOrEqualTo(const ViewRef& view) { return relate(LayoutRelation::LessThanOrEqual, view); }
  ConstraintBuilder& lessThanOrEqualTo(const ViewAttribute& a) { return relate(LayoutRelation::LessThanOrEqual, a); }
  ConstraintBuilder& lessThanOrEqualTo(double v) { return relate(LayoutRelation::LessThanOrEqual, v); }
  // The same as equalTo(0), for chaining (the framework's `equalToZero`).
  ConstraintBuilder& equalToZero() { return equalTo(0.0); }

  // Adds to the constant of every attribute of the line.
  ConstraintBuilder& offset(double v);
  // Insets: left and top move in by the value, right and bottom by minus it.
  ConstraintBuilder& insets(const EdgeInsets& e);
  ConstraintBuilder& inset(double v) { return insets({v, v, v, v}); }
  ConstraintBuilder& sizeOffset(Size s);
  ConstraintBuilder& centerOffset(Point p);
  ConstraintBuilder& multipliedBy(double m);
  ConstraintBuilder& dividedBy(double d) { return multipliedBy(d != 0 ? 1 / d : 1); }
  ConstraintBuilder& priority(double p);

 private:
  friend class ConstraintMaker;
  ConstraintBuilder& add(LayoutAttribute a);
  ConstraintBuilder& relate(LayoutRelation rel, const ViewRef& view);
  ConstraintBuilder& relate(LayoutRelation rel, const ViewAttribute& attr);
  ConstraintBuilder& relate(LayoutRelation rel, double value);
  ConstraintBuilder& relate(LayoutRelation rel, Size size);
  ViewRef view_;
  std::vector<ConstraintRef> items_;
  bool related_ = false;
};

class ConstraintMaker {
 public:
  explicit ConstraintMaker(ViewRef view) : view_(std::move(view)) {}
  ConstraintBuilder& left() { return line().left(); }
  ConstraintBuilder& right() { return line().right(); }
  ConstraintBuilder& top() { return line().top(); }
  ConstraintBuilder& bottom() { return line().bottom(); }
  ConstraintBuilder& leading() { return line().leading(); }
  ConstraintBuilder& trailing() { return line().trailing(); }
  ConstraintBuilder& width() { return line().width(); }
  ConstraintBuilder& height() { return line().height(); }
  ConstraintBuilder& centerX() { return line().centerX(); }
  ConstraintBuilder& centerY() { return line().centerY(); }
  ConstraintBuilder& edges() { return line().edges(); }
  ConstraintBuilder& size() { return line().size(); }
  ConstraintBuilder& center() { return line().center(); }
  // Every constraint made, complete (lines without a relation are dropped).
  std::vector<ConstraintRef> install();

 private:
  ConstraintBuilder& line();
  ViewRef view_;
  std::vector<std::unique_ptr<ConstraintBuilder>> lines_;
};

// Solves the constraints of the container's subviews and sets their frames.
void applyConstraints(View& container);

}  // namespace os::ui
