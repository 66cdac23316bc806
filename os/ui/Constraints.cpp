/*
 * Turns builder calls into linear constraints and solves them for the frames of a container's
 * subviews. A maker opens one builder per line, the builder creates a constraint for each
 * attribute and fills in its relation and constants, and install() collects the finished ones.
 * applyConstraints() rewrites each usable constraint as a row over the unknown x, y, width and
 * height of the constrained subviews. It feeds the rows to an elimination in order of priority,
 * then adds rows that hold the current values. Because a contradicting row is refused, the order
 * in which rows are added decides which one wins.
 */
#include "os/ui/Constraints.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "os/ui/View.h"

namespace os::ui {

ViewAttribute mas_attr(const ViewRef& view, LayoutAttribute attribute) { return {view, attribute}; }

// Constant, multiplier and priority are left out on purpose of the comparison, so constraints that
// differ only in these count as similar.
bool Constraint::similarTo(const Constraint& o) const {
  return firstView.lock() == o.firstView.lock() && firstAttribute == o.firstAttribute && relation == o.relation &&
         secondView.lock() == o.secondView.lock() && secondAttribute == o.secondAttribute;
}

ConstraintBuilder& ConstraintBuilder::add(LayoutAttribute a) {
  auto c = std::make_shared<Constraint>();
  c->firstView = view_;
  c->firstAttribute = a;
  items_.push_back(c);
  return *this;
}

namespace {
bool isSize(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }
}  // namespace

ConstraintBuilder& ConstraintBuilder::relate(LayoutRelation rel, const ViewRef& view) {
  related_ = true;
  for (auto& c : items_) {
    c->relation = rel;
    c->secondView = view;
    c->secondAttribute = c->firstAttribute;
  }
  return *this;
}

ConstraintBuilder& ConstraintBuilder::relate(LayoutRelation rel, const ViewAttribute& attr) {
  related_ = true;
  for (auto& c : items_) {
    c->relation = rel;
    c->secondView = attr.view;
    // A line with several attributes pairs each with its own counterpart, whatever attribute was
    // passed; only a single-attribute line can cross over, such as top to another view's bottom.
    c->secondAttribute = attr.attribute == LayoutAttribute::None || items_.size() > 1 ? c->firstAttribute : attr.attribute;
  }
  return *this;
}

ConstraintBuilder& ConstraintBuilder::relate(LayoutRelation rel, double value) {
  related_ = true;
  // The superview is looked up now, not when solving, so the view should already be in its parent.
  // Without one, an edge or centre keeps only the constant, which the solver reads as a position
  // in the container's coordinates.
  ViewRef sup = view_ ? view_->superview() : nullptr;
  for (auto& c : items_) {
    c->relation = rel;
    c->constant = value;
    if (!isSize(c->firstAttribute) && sup) {
      c->secondView = sup;
      c->secondAttribute = c->firstAttribute;
    }
  }
  return *this;
}

ConstraintBuilder& ConstraintBuilder::relate(LayoutRelation rel, Size size) {
  related_ = true;
  for (auto& c : items_) {
    c->relation = rel;
    if (c->firstAttribute == LayoutAttribute::Width) c->constant = size.width;
    else if (c->firstAttribute == LayoutAttribute::Height) c->constant = size.height;
  }
  return *this;
}

ConstraintBuilder& ConstraintBuilder::offset(double v) {
  // Adds to the constant, whereas a numeric equalTo() assigns it, so the offset has to come after:
  // equalTo(10).offset(5) gives 15, the reverse order gives 10.
  for (auto& c : items_) c->constant += v;
  return *this;
}

ConstraintBuilder& ConstraintBuilder::insets(const EdgeInsets& e) {
  // With edges() tied to a superview 100 wide and insets of 10, left resolves to 10 and right to
  // 90. Sizes and centres on the line are untouched.
  for (auto& c : items_) {
    switch (c->firstAttribute) {
      case LayoutAttribute::Left:
      case LayoutAttribute::Leading: c->constant += e.left; break;
      case LayoutAttribute::Top: c->constant += e.top; break;
      case LayoutAttribute::Right:
      case LayoutAttribute::Trailing: c->constant -= e.right; break;
      case LayoutAttribute::Bottom: c->constant -= e.bottom; break;
      default: break;
    }
  }
  return *this;
}

ConstraintBuilder& ConstraintBuilder::sizeOffset(Size s) {
  for (auto& c : items_) {
    if (c->firstAttribute == LayoutAttribute::Width) c->constant += s.width;
    if (c->firstAttribute == LayoutAttribute::Height) c->constant += s.height;
  }
  return *this;
}

ConstraintBuilder& ConstraintBuilder::centerOffset(Point p) {
  for (auto& c : items_) {
    if (c->firstAttribute == LayoutAttribute::CenterX) c->constant += p.x;
    if (c->firstAttribute == LayoutAttribute::CenterY) c->constant += p.y;
  }
  return *this;
}

ConstraintBuilder& ConstraintBuilder::multipliedBy(double m) {
  // Replaces any earlier multiplier. The solver scales only the second view's attribute by it,
  // never the constant.
  for (auto& c : items_) c->multiplier = m;
  return *this;
}

ConstraintBuilder& ConstraintBuilder::priority(double p) {
  for (auto& c : items_) c->priority = p;
  return *this;
}

ConstraintBuilder& ConstraintMaker::line() {
  // Builders are held by pointer so that the reference returned here stays valid when the vector
  // grows with later lines.
  lines_.push_back(std::make_unique<ConstraintBuilder>(view_));
  return *lines_.back();
}

std::vector<ConstraintRef> ConstraintMaker::install() {
  std::vector<ConstraintRef> out;
  for (auto& l : lines_) {
    if (!l->related_) continue;
    for (auto& c : l->items_) out.push_back(c);
  }
  return out;
}

// ---------------------------------------------------------------- solver

namespace {

constexpr double kEps = 1e-9;

// One equation: the sum of a[j] * x[j] over all unknowns equals b.
struct Row {
  std::vector<double> a;
  double b = 0;
};

// Incremental Gauss-Jordan elimination: rows are kept fully reduced.
class Elimination {
 public:
  explicit Elimination(std::size_t n) : n_(n) {}
  // False when the row contradicts the rows before it (it is then left out).
  bool add(Row r) {
    // Each stored row has a zero in the other rows' pivot columns, so a single pass clears every
    // known pivot from the new row.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      double f = r.a[pivots_[i]];
      if (std::fabs(f) > kEps) {
        for (std::size_t j = 0; j < n_; ++j) r.a[j] -= f * rows_[i].a[j];
        r.b -= f * rows_[i].b;
      }
    }
    std::size_t p = n_;
    double best = kEps;
    // The largest remaining coefficient becomes the pivot, which keeps the division below well
    // conditioned. If none exceeds kEps, the earlier rows already fix the left side and only b is
    // left to check.
    for (std::size_t j = 0; j < n_; ++j) {
      if (std::fabs(r.a[j]) > best) {
        best = std::fabs(r.a[j]);
        p = j;
      }
    }
    if (p == n_) return std::fabs(r.b) < 1e-7;  // redundant (true) or contradicting (false)
    double d = r.a[p];
    for (auto& v : r.a) v /= d;
    r.b /= d;
    // Clearing the new pivot from the older rows keeps them fully reduced. For example, after x +
    // w = 100, adding w = 40 turns the first row into x = 60.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      double f = rows_[i].a[p];
      if (std::fabs(f) > kEps) {
        for (std::size_t j = 0; j < n_; ++j) rows_[i].a[j] -= f * r.a[j];
        rows_[i].b -= f * r.b;
      }
    }
    rows_.push_back(std::move(r));
    pivots_.push_back(p);
    return true;
  }
  bool determined(std::size_t var) const {
    return std::find(pivots_.begin(), pivots_.end(), var) != pivots_.end();
  }
  std::vector<double> solution() const {
    // With the rows fully reduced, each pivot unknown simply equals its row's b; an unknown
    // without a pivot is taken as 0.
    std::vector<double> x(n_, 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) x[pivots_[i]] = rows_[i].b;
    return x;
  }

 private:
  std::size_t n_;
  std::vector<Row> rows_;
  std::vector<std::size_t> pivots_;
};

struct Linear {
  std::map<std::size_t, double> coef;
  double c = 0;
};

// Rounds to nine decimals so that elimination noise such as 99.9999999999 becomes 100 before it
// reaches a frame.
double snap(double v) { return std::round(v * 1e9) / 1e9; }

}  // namespace

void applyConstraints(View& container) {
  std::vector<View*> vars;
  std::map<const View*, std::size_t> index;
  std::vector<ConstraintRef> all;
  // Only direct subviews with constraints become unknowns. Each owns four consecutive columns: x,
  // y, width and height, at k * 4 + 0 to 3.
  for (auto& s : container.subviews()) {
    if (s->installedConstraints().empty()) continue;
    index[s.get()] = vars.size();
    vars.push_back(s.get());
    for (auto& c : s->installedConstraints()) all.push_back(c);
  }
  if (vars.empty()) return;
  std::size_t n = vars.size() * 4;

  // Expresses an attribute in the container's coordinates: as a combination of unknowns for a
  // solved view (right is x + width, centre is x + width / 2), or as a plain number for any other
  // view. Yields nothing for None.
  auto expr = [&](const View* v, LayoutAttribute a) -> std::optional<Linear> {
    Linear e;
    auto it = index.find(v);
    bool horizontal = a == LayoutAttribute::Left || a == LayoutAttribute::Right || a == LayoutAttribute::Leading ||
                      a == LayoutAttribute::Trailing || a == LayoutAttribute::Width || a == LayoutAttribute::CenterX;
    if (it != index.end()) {
      std::size_t pos = it->second * 4 + (horizontal ? 0 : 1);
      std::size_t len = it->second * 4 + (horizontal ? 2 : 3);
      switch (a) {
        case LayoutAttribute::Left: case LayoutAttribute::Leading: case LayoutAttribute::Top: e.coef[pos] = 1; break;
        case LayoutAttribute::Right: case LayoutAttribute::Trailing: case LayoutAttribute::Bottom:
          e.coef[pos] = 1; e.coef[len] = 1; break;
        case LayoutAttribute::CenterX: case LayoutAttribute::CenterY: e.coef[pos] = 1; e.coef[len] = 0.5; break;
        case LayoutAttribute::Width: case LayoutAttribute::Height: e.coef[len] = 1; break;
        default: return std::nullopt;
      }
      return e;
    }
    // The container's own edges come from its bounds, since its frame is in its parent's
    // coordinates.
    Rect r = v == &container ? container.bounds() : v->convertRect_toView(v->bounds(), &container);
    double p0 = horizontal ? r.minX() : r.minY(), l = horizontal ? r.width() : r.height();
    switch (a) {
      case LayoutAttribute::Left: case LayoutAttribute::Leading: case LayoutAttribute::Top: e.c = p0; break;
      case LayoutAttribute::Right: case LayoutAttribute::Trailing: case LayoutAttribute::Bottom: e.c = p0 + l; break;
      case LayoutAttribute::CenterX: case LayoutAttribute::CenterY: e.c = p0 + l / 2; break;
      case LayoutAttribute::Width: case LayoutAttribute::Height: e.c = l; break;
      default: return std::nullopt;
    }
    return e;
  };

  struct Eq {
    Row row;
    LayoutRelation rel;
    double priority;
  };
  std::vector<Eq> eqs;
  for (auto& c : all) {
    ViewRef first = c->firstView.lock();
    if (!first || first->superview().get() != &container) continue;
    auto lhs = expr(first.get(), c->firstAttribute);
    if (!lhs) continue;
    Linear rhs;
    rhs.c = c->constant;
    if (ViewRef second = c->secondView.lock()) {
      auto s = expr(second.get(), c->secondAttribute);
      if (!s) continue;  // a view in another window or tree: not solvable here
      for (auto& [k, v] : s->coef) rhs.coef[k] += v * c->multiplier;
      rhs.c += s->c * c->multiplier;
    } else if (c->secondView.owner_before(std::weak_ptr<View>{}) || std::weak_ptr<View>{}.owner_before(c->secondView)) {
      continue;  // the other view is gone
    }
    Row row;
    row.a.assign(n, 0);
    for (auto& [k, v] : lhs->coef) row.a[k] += v;
    for (auto& [k, v] : rhs.coef) row.a[k] -= v;
    // Unknowns go left and numbers right. For right = superview's right - 15 in a container 320
    // wide, the row reads x + width = 305.
    row.b = rhs.c - lhs->c;
    eqs.push_back({row, c->relation, c->priority});
  }
  // Higher priorities enter the elimination first and so win conflicts. The sort must be stable to
  // keep equal priorities in the order they were collected.
  std::stable_sort(eqs.begin(), eqs.end(), [](const Eq& a, const Eq& b) { return a.priority > b.priority; });

  auto stayRow = [&](std::size_t var, double value) {
    Row r;
    r.a.assign(n, 0);
    r.a[var] = 1;
    r.b = value;
    return r;
  };

  std::vector<bool> forced(eqs.size(), false);
  std::vector<double> x;
  // Each round starts afresh and turns at most one more inequality into an equality, which is
  // never released, so the loop ends after at most eqs.size() + 1 rounds.
  for (std::size_t round = 0; round <= eqs.size(); ++round) {
    Elimination e(n);
    for (std::size_t i = 0; i < eqs.size(); ++i)
      if (eqs[i].rel == LayoutRelation::Equal || forced[i]) e.add(eqs[i].row);
    // What the constraints leave open keeps its value: sizes first (intrinsic or
    // current), then positions.
    for (std::size_t k = 0; k < vars.size(); ++k) {
      // A negative intrinsic dimension means the view has none. A row added here has no effect
      // where the constraints already fix that size.
      Size intrinsic = vars[k]->intrinsicContentSize();
      Rect f = vars[k]->frame();
      e.add(stayRow(k * 4 + 2, intrinsic.width >= 0 ? intrinsic.width : f.width()));
      e.add(stayRow(k * 4 + 3, intrinsic.height >= 0 ? intrinsic.height : f.height()));
    }
    // Positions come after all sizes so that views move rather than stretch: with only right = 305
    // and an intrinsic width of 40, x becomes 265 and the old x is refused.
    for (std::size_t k = 0; k < vars.size(); ++k) {
      Rect f = vars[k]->frame();
      e.add(stayRow(k * 4 + 0, f.minX()));
      e.add(stayRow(k * 4 + 1, f.minY()));
    }
    x = e.solution();
    bool changed = false;
    for (std::size_t i = 0; i < eqs.size(); ++i) {
      if (eqs[i].rel == LayoutRelation::Equal || forced[i]) continue;
      double lhs = 0;
      for (std::size_t j = 0; j < n; ++j) lhs += eqs[i].row.a[j] * x[j];
      double diff = lhs - eqs[i].row.b;  // >= 0 wanted for GreaterThanOrEqual
      bool violated = eqs[i].rel == LayoutRelation::GreaterThanOrEqual ? diff < -1e-7 : diff > 1e-7;
      if (violated) {
        forced[i] = true;
        changed = true;
        // Stops at the first violation, because solving again with it forced may satisfy the
        // others without forcing them too.
        break;
      }
    }
    if (!changed) break;
  }
  // Frames are written only once the rounds are over, as every round reads the current ones for
  // its held values. Negative sizes are clamped to 0.
  for (std::size_t k = 0; k < vars.size(); ++k) {
    vars[k]->setFrame(makeRect(snap(x[k * 4]), snap(x[k * 4 + 1]), snap(std::max(0.0, x[k * 4 + 2])),
                               snap(std::max(0.0, x[k * 4 + 3]))));
  }
}

}  // namespace os::ui
