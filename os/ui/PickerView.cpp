/*
 * Lays out one clipped container per component and fills it with just the row views near the
 * selected row, asking the data source for counts and the delegate for widths, heights and views.
 * The selected row of a column decides where its rows stand: code that changes it then runs
 * placeColumns, which moves, reuses or creates row views. Touches and the pan share one turn
 * record. Dragging shifts the selection without telling the delegate; the end of the drag reports
 * the final row through pickRow_inComponent. Row counts are read only on a reload.
 */
#include "os/ui/PickerView.h"

#include "os/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace os::ui {

OS_REGISTER(PickerView) {}

PickerView::PickerView() : PickerView(makeRect(0, 0, 320, kDefaultHeight)) {}

PickerView::PickerView(const Rect& frame) : View(frame) {
  setClipsToBounds(true);
  setOpaque(false);

}

long PickerView::numberOfRowsInComponent(long component) const {
  if (component < 0 || component >= numberOfComponents()) return 0;
  return columns_[component].rows;
}

// The delegate's height counts only when it is above zero, which keeps a zero from it out of the
// divisions in placeColumns and the touch code.
double PickerView::rowHeightForComponent(long component) const {
  if (auto d = delegate()) {
    double h = d->pickerView_rowHeightForComponent(const_cast<PickerView&>(*this), component);
    if (h > 0) return h;
  }
  return kDefaultRowHeight;
}

void PickerView::reloadAllComponents() {
  auto source = dataSource();
  long count = source ? std::max(0L, source->numberOfComponentsInPickerView(*this)) : 0;
  // Surplus columns are dropped from the end and missing ones added there, so the columns that
  // stay keep their selected row across a reload.
  while (numberOfComponents() > count) {
    if (columns_.back().container) columns_.back().container->removeFromSuperview();
    columns_.pop_back();
  }
  while (numberOfComponents() < count) {
    Column c;
    c.container = std::make_shared<View>();
    c.container->setClipsToBounds(true);
    c.container->setOpaque(false);
    addSubview(c.container);
    columns_.push_back(std::move(c));
  }
  for (long i = 0; i < count; ++i) rebuildColumn(i);
  placeColumns();
}

void PickerView::reloadComponent(long component) {
  if (component < 0 || component >= numberOfComponents()) return;
  rebuildColumn(component);
  placeColumns();
}

// Refreshes the count and discards the row views but creates none, so the caller must run
// placeColumns afterwards.
void PickerView::rebuildColumn(long component) {
  auto source = dataSource();
  Column& c = columns_[component];
  c.rows = source ? std::max(0L, source->pickerView_numberOfRowsInComponent(*this, component)) : 0;
  // A selection past the new end moves to the last row: row 9 becomes 3 when 4 rows are left. An
  // empty column stores 0, which selectedRowInComponent reports as -1.
  if (c.selected >= c.rows) c.selected = c.rows > 0 ? c.rows - 1 : 0;
  if (c.selected < 0) c.selected = 0;
  // Every row view is asked for again: the titles may have changed.
  for (auto& [row, v] : c.shown) v->removeFromSuperview();
  c.shown.clear();
}

long PickerView::selectedRowInComponent(long component) const {
  if (component < 0 || component >= numberOfComponents() || columns_[component].rows == 0) return -1;
  return columns_[component].selected;
}

// Selection from code: the row is clamped into range, the delegate is not told, and the animated
// flag has no effect.
void PickerView::selectRow_inComponent_animated(long row, long component, bool) {
  if (component < 0 || component >= numberOfComponents()) return;
  Column& c = columns_[component];
  if (c.rows == 0) return;
  c.selected = std::clamp(row, 0L, c.rows - 1);
  placeColumns();
}

// Selection on the user's behalf: a row out of range is refused rather than clamped. The columns
// are placed before the delegate is called, so it already finds the new row selected.
bool PickerView::pickRow_inComponent(long row, long component) {
  if (component < 0 || component >= numberOfComponents()) return false;
  if (row < 0 || row >= columns_[component].rows) return false;
  columns_[component].selected = row;
  placeColumns();
  if (auto d = delegate()) d->pickerView_didSelectRow_inComponent(*this, row, component);
  return true;
}

ViewRef PickerView::viewForRow_forComponent(long row, long component) const {
  if (component < 0 || component >= numberOfComponents()) return nullptr;
  for (auto& [r, v] : columns_[component].shown)
    if (r == row) return v;
  return nullptr;
}

// A view from the delegate wins; otherwise a label shows the title, blank when there is none. A
// reused label keeps its font and alignment, so only its text is set again.
ViewRef PickerView::makeRowView(long row, long component, const ViewRef& reusing) {
  auto d = delegate();
  if (d) {
    if (auto v = d->pickerView_viewForRow_forComponent_reusingView(*this, row, component, reusing)) return v;
  }
  auto label = std::dynamic_pointer_cast<Label>(reusing);
  if (!label) {
    label = std::make_shared<Label>();
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFont(21));
  }
  label->setText(d ? d->pickerView_titleForRow_forComponent(*this, row, component).value_or("") : "");
  return label;
}

void PickerView::placeColumns() {
  double total = width();
  long n = numberOfComponents();
  if (n == 0) return;
  // A width that is not above zero marks the column as open, to be sized from what the others
  // leave.
  std::vector<double> widths(n, -1);
  double given = 0;
  long open = 0;
  auto d = delegate();
  for (long i = 0; i < n; ++i) {
    if (d) widths[i] = d->pickerView_widthForComponent(*this, i);
    if (widths[i] > 0) given += widths[i];
    else ++open;
  }
  // With 320 in all, one column of 100 and two open ones, each open column gets 110. When no
  // column is open, two of 100 are centred and start at x = 60.
  double share = open > 0 ? std::max(0.0, total - given) / static_cast<double>(open) : 0;
  double x = open > 0 ? 0 : std::max(0.0, (total - given) / 2);
  for (long i = 0; i < n; ++i) {
    Column& c = columns_[i];
    double w = widths[i] > 0 ? widths[i] : share;
    c.container->setFrame(makeRect(x, 0, w, height()));
    x += w;
    double rh = rowHeightForComponent(i);
    double mid = height() / 2;
    // Rounded up so that rows cut by the edge are included: height 200 with rows of 40 gives
    // ceil(2.5) = 3 rows on each side of the selected one.
    long reach = static_cast<long>(std::ceil(mid / rh));
    // Rows leaving sight go back as views to reuse.
    std::vector<std::pair<long, ViewRef>> keep, spare;
    for (auto& entry : c.shown) {
      if (c.rows > 0 && std::labs(entry.first - c.selected) <= reach && entry.first < c.rows) keep.push_back(entry);
      else spare.push_back(entry);
    }
    for (auto& [row, v] : spare) v->removeFromSuperview();
    // Must come before the loop below, which looks rows up in shown to tell which ones still need
    // a view.
    c.shown = keep;
    for (long row = c.selected - reach; c.rows > 0 && row <= c.selected + reach; ++row) {
      if (row < 0 || row >= c.rows) continue;
      ViewRef v = viewForRow_forComponent(row, i);
      if (!v) {
        ViewRef reuse;
        if (!spare.empty()) {
          reuse = spare.back().second;
          spare.pop_back();
        }
        v = makeRowView(row, i, reuse);
        c.container->addSubview(v);
        c.shown.emplace_back(row, v);
      }
      // The selected row is centred on mid and the others are stacked from it by whole row
      // heights. Alpha falls to 0.7, then 0.4, and stops at 0.25 from the third row away.
      double offset = static_cast<double>(row - c.selected) * rh;
      v->setFrame(makeRect(0, mid - rh / 2 + offset, w, rh));
      v->setAlpha(row == c.selected ? 1.0 : std::max(0.25, 1.0 - 0.3 * std::fabs(static_cast<double>(row - c.selected))));
    }
  }
  setNeedsDisplay();
}

void PickerView::didMoveToSuperview() {
  View::didMoveToSuperview();
  // This runs on each change of superview, so the check keeps a second pan from being added.
  if (pan_) return;
  pan_ = std::make_shared<PanGestureRecognizer>();
  // Touches keep reaching the view beside the pan, which is why the touch methods check
  // turn_.panning.
  pan_->setCancelsTouchesInView(false);
  // The recogniser lives and dies with this view: its action never outlives it.
  pan_->addAction([this](GestureRecognizer& g) { handlePan(static_cast<PanGestureRecognizer&>(g)); });
  addGestureRecognizer(pan_);
}

long PickerView::componentAt(double x) const {
  for (long i = 0; i < numberOfComponents(); ++i) {
    const Rect f = columns_[i].container->frame();
    // The right edge is excluded, so a point on a shared border belongs to the right-hand column.
    // The margins beside centred columns give -1.
    if (x >= f.minX() && x < f.maxX()) return i;
  }
  return -1;
}

bool PickerView::turnAt(Point point, long rows) {
  long component = componentAt(point.x);
  if (component < 0 || columns_[component].rows == 0 || rows == 0) return false;
  const Column& c = columns_[component];
  // Steps past the end stop at the last row: from row 2 of 5, a turn of 10 lands on 4. When
  // already at that end, the result is false and the delegate hears nothing.
  long row = std::clamp(c.selected + rows, 0L, c.rows - 1);
  if (row == c.selected) return false;
  return pickRow_inComponent(row, component);
}

void PickerView::touchesBegan_withEvent(const Touches& touches, Event*) {
  if (touches.empty()) return;

  Point p = touches.front()->locationInView(this);
  turn_ = Turn{};
  turn_.component = componentAt(p.x);
  turn_.start = p;
  if (turn_.component >= 0) turn_.startRow = columns_[turn_.component].selected;
}

void PickerView::touchesMoved_withEvent(const Touches& touches, Event*) {
  if (touches.empty() || turn_.component < 0) return;
  followFinger(touches.front()->locationInView(this).y - turn_.start.y);
}

// dy is the whole distance from the start of the drag, and the row is worked out from startRow, so
// rounding does not add up over many moves.
void PickerView::followFinger(double dy) {
  if (turn_.component < 0 || turn_.component >= numberOfComponents()) return;
  Column& c = columns_[turn_.component];
  if (c.rows == 0) return;
  // Up to 6 points still counts as a tap. Once passed, moved stays set even if the finger comes
  // back.
  if (std::fabs(dy) > 6) turn_.moved = true;
  if (!turn_.moved) return;
  // The rows follow the finger: dragging up brings the later rows to the middle.
  long rows = std::lround(-dy / rowHeightForComponent(turn_.component));
  long row = std::clamp(turn_.startRow + rows, 0L, c.rows - 1);
  if (row != c.selected) {
    c.selected = row;
    placeColumns();
  }
}

// The drag is the picker's own pan, so that it wins over a scroll view the picker
// lies in (a panel over a list); touches alone would be taken by the list's pan.
void PickerView::handlePan(PanGestureRecognizer& pan) {
  switch (pan.state()) {
    case GestureState::Began: {
      Point p = pan.locationInView(this);
      Point moved = pan.translationInView(this);
      turn_ = Turn{};
      turn_.component = componentAt(p.x);
      // The pan has already travelled when it begins, so its translation is taken off: a finger at
      // y = 90 after moving -12 started at 102. The same translation is then applied at once.
      turn_.start = {p.x - moved.x, p.y - moved.y};
      if (turn_.component >= 0) turn_.startRow = columns_[turn_.component].selected;
      turn_.panning = true;
      followFinger(moved.y);
      return;
    }
    case GestureState::Changed:
      followFinger(pan.translationInView(this).y);
      return;
    case GestureState::Ended: {
      Turn turn = turn_;
      // The record is cleared before pickRow_inComponent calls the delegate, so the turn is
      // already over when the delegate runs.
      turn_ = Turn{};
      if (turn.component < 0 || turn.component >= numberOfComponents()) return;
      const Column& c = columns_[turn.component];
      if (c.rows > 0 && c.selected != turn.startRow) pickRow_inComponent(c.selected, turn.component);
      return;
    }
    case GestureState::Cancelled:
    case GestureState::Failed:
      // Goes on to restore the start row, since the pan's state is now one that
      // touchesCancelled_withEvent lets through.
      touchesCancelled_withEvent({}, nullptr);
      return;
    default:
      return;
  }
}

void PickerView::touchesEnded_withEvent(const Touches& touches, Event*) {
  if (turn_.panning) return;  // the pan lands the column
  Turn turn = turn_;
  turn_ = Turn{};
  if (touches.empty() || turn.component < 0 || turn.component >= numberOfComponents()) return;
  const Column& c = columns_[turn.component];
  if (c.rows == 0) return;
  if (turn.moved) {
    // The row is already in place from the drag; this call is what tells the delegate. A drag that
    // ends on its start row reports nothing.
    if (c.selected != turn.startRow) pickRow_inComponent(c.selected, turn.component);
    return;
  }
  // A tap on a row in sight lands the column on it.
  Point p = touches.front()->locationInView(this);
  // Counts rows from the middle: with height 200 and rows of 40, a tap at y = 150 gives
  // lround(1.25) = 1, the next row. A tap beyond the last row lands on the last row.
  long rows = std::lround((p.y - height() / 2) / rowHeightForComponent(turn.component));
  long row = std::clamp(c.selected + rows, 0L, c.rows - 1);
  if (row != c.selected) pickRow_inComponent(row, turn.component);
}

void PickerView::touchesCancelled_withEvent(const Touches&, Event*) {
  // While the pan is still running it owns the turn, so cancelled touches must not undo the drag.
  if (turn_.panning && pan_ && pan_->state() != GestureState::Cancelled && pan_->state() != GestureState::Failed) return;
  if (turn_.component >= 0 && turn_.component < numberOfComponents() && turn_.moved) {
    // The start row comes back without a delegate call, as the rows passed during the drag were
    // never reported.
    columns_[turn_.component].selected = turn_.startRow;
    placeColumns();
  }
  turn_ = Turn{};
}

void PickerView::layoutSubviews() {
  View::layoutSubviews();
  // Column widths and the middle line depend on the view's size, so the rows are placed again on
  // each layout.
  placeColumns();
}

void PickerView::drawRect(GraphicsContext& ctx, const Rect&) {
  if (!showsSelectionIndicator_ || numberOfComponents() == 0) return;
  // The two lines frame the middle row using the row height of component 0: height 200 with rows
  // of 40 puts them at y = 80 and 119.5.
  double rh = rowHeightForComponent(0);
  double mid = height() / 2;
  ctx.setFillColor(Color::white(0.8, 1));
  ctx.fillRect(makeRect(0, mid - rh / 2, width(), 0.5));
  ctx.fillRect(makeRect(0, mid + rh / 2 - 0.5, width(), 0.5));
}

}  // namespace os::ui
