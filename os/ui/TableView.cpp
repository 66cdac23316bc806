/*
 * Turns a data source's counts and a delegate's heights into section geometry, then keeps cells
 * only for the rows that meet the visible bounds. computeLayout fills sections_, and layoutRows
 * reads it to recycle, place and request cells, so geometry has to be recomputed before rows are
 * laid out. visible_, headers_ and footers_ hold what is on screen, while pool_ holds cells
 * waiting for reuse. Touches and pans are mapped to index paths through the same geometry, and
 * selection lives in selected_, apart from the cells, so it survives scrolling.
 */
#include "os/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "os/runloop/Bind.h"
#include "os/ui/Label.h"
#include "os/ui/LoadMoreFooter.h"

namespace os::ui {

OS_REGISTER(TableView) {}

namespace {
// The plain title header or footer a table makes for a section title.
ViewRef makeTitleView(const std::string& title, bool header, TableViewStyle style) {
  auto v = std::make_shared<View>();
  v->setBackgroundColor(style == TableViewStyle::Plain ? Color::white(0.97, 1) : std::optional<Color>());
  auto l = std::make_shared<Label>();
  l->setText(title);
  l->setFont(header && style == TableViewStyle::Plain ? Font::boldSystemFont(15) : Font::systemFont(13));
  l->setTextColor(style == TableViewStyle::Plain ? Color::black() : Color::rgb255(109, 109, 114));
  // placeSupplementary finds the label again by this tag to give it a frame; without the tag the
  // label would keep its initial frame.
  l->setTag(1);
  v->addSubview(l);
  return v;
}
}  // namespace

TableView::TableView() : TableView(Rect{}) {}

// The heights chosen here are fallbacks, used by computeLayout when the delegate gives a negative
// height. Footers in the plain style share the header default of 22.
TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
  headerHeight_ = style == TableViewStyle::Grouped ? 18 : kDefaultSectionHeaderHeight;
  footerHeight_ = style == TableViewStyle::Grouped ? 18 : kDefaultSectionHeaderHeight;
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgb255(239, 239, 244) : Color::white());
  setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

// Both references are weak, so the caller has to keep the delegate alive. The same object is
// passed to the scroll view, which needs it as its own delegate type; an expired pointer clears
// both.
void TableView::setDelegate(const std::weak_ptr<TableViewDelegate>& d) {
  tableDelegate_ = d;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

// ---------------------------------------------------------------- header, footer, separators

void TableView::setTableHeaderView(ViewRef v) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(v);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  // The header's height is where the first section starts, so every section has to be recomputed.
  // Before the first load there is nothing to move, and reloadData will take the header into
  // account.
  if (loaded_) {
    computeLayout();
    layoutRows();
  }
}

void TableView::setTableFooterView(ViewRef v) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(v);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (loaded_) {
    computeLayout();
    layoutRows();
  }
}

// Only cells on screen are restyled here. Rows that appear later get the current settings from
// layoutRows, which calls applySeparator on each cell it adds.
void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
  separatorStyle_ = s;
  for (auto& [ip, c] : visible_) applySeparator(*c, ip);
}

void TableView::setSeparatorColor(Color c) {
  separatorColor_ = c;
  for (auto& [ip, cell] : visible_) applySeparator(*cell, ip);
}

void TableView::setSeparatorInset(EdgeInsets e) {
  separatorInset_ = e;
  for (auto& [ip, c] : visible_) applySeparator(*c, ip);
}

void TableView::applySeparator(TableViewCell& cell, const IndexPath&) {
  cell.setSeparatorStyle(separatorStyle_ == TableViewCellSeparatorStyle::SingleLine, separatorColor_);
  cell.setSeparatorInset(separatorInset_);
}

// ---------------------------------------------------------------- reuse

void TableView::registerCellFactory_forCellReuseIdentifier(CellFactory factory, const std::string& reuseIdentifier) {
  factories_[reuseIdentifier] = std::move(factory);
}

// Returns false and registers nothing when the name is unknown, the class is not a TableViewCell,
// or the runtime cannot create it. Otherwise it wraps the class in a factory, so named classes and
// custom factories go through the same path in dequeueReusableCellWithIdentifier.
bool TableView::registerClassNamed_forCellReuseIdentifier(const std::string& className, const std::string& id) {
  const ClassInfo* info = ClassInfo::named(className);
  if (!info || !info->isSubclassOf(TableViewCell::staticClassInfo()) || !info->canCreate()) return false;
  registerCellFactory_forCellReuseIdentifier(
      [info](const std::string& rid) -> TableViewCellRef {
        auto cell = std::dynamic_pointer_cast<TableViewCell>(info->create());
        if (cell) cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, rid);
        return cell;
      },
      id);
  return true;
}

// Takes the most recently pooled cell first. prepareForReuse runs only for pooled cells, since one
// fresh from the factory has no old content to clear.
TableViewCellRef TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
  if (auto it = pool_.find(id); it != pool_.end() && !it->second.empty()) {
    TableViewCellRef c = it->second.back();
    it->second.pop_back();
    c->prepareForReuse();
    return c;
  }
  if (auto f = factories_.find(id); f != factories_.end()) return f->second(id);
  return nullptr;
}

TableViewCellRef TableView::dequeueReusableCellWithIdentifier_forIndexPath(const std::string& id, const IndexPath&) {
  return dequeueReusableCellWithIdentifier(id);
}

// Clears the state that belonged to the old row before the cell can be handed out again. Selection
// is not reset here because layoutRows sets it from selected_ on each cell it places. A cell
// without an identifier is not pooled, as no request could name it, and the table simply lets go
// of it.
void TableView::enqueue(const TableViewCellRef& cell) {
  cell->removeFromSuperview();
  cell->hideDeleteConfirmation();
  cell->setHighlighted(false);
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// Empties the screen but keeps the cells in the pool, so a following layoutRows can refill from
// them. Section headers and footers are not pooled; they are dropped and asked for again.
void TableView::recycleAll() {
  for (auto& [ip, c] : visible_) enqueue(c);
  visible_.clear();
  for (auto& [s, v] : headers_) v->removeFromSuperview();
  for (auto& [s, v] : footers_) v->removeFromSuperview();
  headers_.clear();
  footers_.clear();
  swiped_.reset();
}

// The cache is keyed by index path alone and is checked first, so on a hit neither the identifier
// nor the configuration is looked at.
double TableView::heightForCellWithIdentifier_cacheByIndexPath_configuration(
    const std::string& id, const IndexPath& indexPath, const std::function<void(TableViewCell&)>& configuration) {
  if (auto it = heightCache_.find(indexPath); it != heightCache_.end()) return it->second;
  auto& cell = heightTemplates_[id];
  if (!cell) {
    auto f = factories_.find(id);
    if (f == factories_.end() || !(cell = f->second(id))) {
      // The lookup above already inserted an empty entry; removing it leaves no null template
      // behind when the factory is missing or gives no cell.
      heightTemplates_.erase(id);
      return 0;
    }
  }
  // The template still holds the content of the last row measured. It is reset, given the table's
  // width and laid out before measuring, because wrapped content depends on the width.
  cell->prepareForReuse();
  cell->setFrame(Rect{{0, 0}, {bounds().width(), cell->bounds().height()}});
  if (configuration) configuration(*cell);
  cell->layoutIfNeeded();
  double h = cell->sizeThatFits({bounds().width(), 0}).height;
  heightCache_[indexPath] = h;
  return h;
}

// ---------------------------------------------------------------- data

void TableView::reloadData() {
  // Holds the table for the whole call, in case a data source or delegate callback releases the
  // last outside reference.
  auto keep = shared_from_this();
  loaded_ = true;
  heightCache_.clear();
  recycleAll();
  selected_.clear();
  computeLayout();
  layoutRows();
  if (auto f = loadMoreFooter()) f->updateAutomaticHiding();
}

// Only the outermost end does the layout. With an outer batch open, an insert raises the depth
// from 1 to 2 and its own endUpdates brings it back to 1, so nothing is placed until the caller's
// final endUpdates. The data source has to report the new counts by then. An unmatched call clears
// the height cache and does nothing else.
void TableView::endUpdates() {
  heightCache_.clear();
  if (updateDepth_ > 0 && --updateDepth_ == 0) {
    if (batchInserted_ && !batchChanged_) {
      // The rows on screen moved to their new index paths when the rows were
      // inserted; they stay, with their separators redone (a last row may no longer
      // be last), and only rows new to the screen are asked for.
      computeLayout();
      for (auto& [ip, cell] : visible_) applySeparator(*cell, ip);
    } else {
      // Mixed batches come here, and so does an empty begin and end pair: every cell is recycled
      // and asked for again, which is what refreshes reloaded rows.
      recycleAll();
      computeLayout();
    }
    layoutRows();
    if (auto f = loadMoreFooter()) f->updateAutomaticHiding();
  }
}

namespace {
void shiftAfterInsert(std::vector<IndexPath>& sel, const IndexPath& at) {
  for (auto& p : sel)
    if (p.section == at.section && p.row >= at.row) ++p.row;
}
// Drops the deleted row from the selection, then closes the gap: with rows 2 and 5 selected,
// deleting row 2 leaves only row 4.
void shiftAfterDelete(std::vector<IndexPath>& sel, const IndexPath& at) {
  sel.erase(std::remove(sel.begin(), sel.end(), at), sel.end());
  for (auto& p : sel)
    if (p.section == at.section && p.row > at.row) --p.row;
}
}  // namespace

void TableView::insertRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  std::vector<IndexPath> sorted = paths;
  // Ascending order makes each path mean a position in the final table. Inserting at 2 and 3 moves
  // old row 2 to 3 and then to 4; in the other order it would stop at 3, on top of a new row.
  std::sort(sorted.begin(), sorted.end());
  beginUpdates();
  for (auto& p : sorted) {
    shiftAfterInsert(selected_, p);
    // The cells on screen at or after the new row move down with their rows.
    std::map<IndexPath, TableViewCellRef> moved;
    // The map is rebuilt because its keys cannot be changed in place. Cells keep their content and
    // only change index path; layoutRows later gives them their new frames.
    for (auto& [ip, cell] : visible_) {
      IndexPath to = ip;
      if (ip.section == p.section && ip.row >= p.row) ++to.row;
      moved.emplace(to, cell);
    }
    visible_.swap(moved);
    if (swiped_ && swiped_->section == p.section && swiped_->row >= p.row) ++swiped_->row;
  }
  batchInserted_ = true;
  endUpdates();
}

void TableView::deleteRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  std::vector<IndexPath> sorted = paths;
  // Descending order keeps the remaining paths valid as rows go. Deleting 1 and 3 with row 4
  // selected gives 3, then 2; ascending, row 4 would first become 3 and then be removed as if it
  // had been deleted.
  std::sort(sorted.rbegin(), sorted.rend());
  for (auto& p : sorted) shiftAfterDelete(selected_, p);
  beginUpdates();
  batchChanged_ = true;
  endUpdates();
}

// The paths are not used: marking the batch as changed makes endUpdates recycle all cells. The
// selection is kept, and layoutRows shows it again on the new cells.
void TableView::reloadRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>&, TableViewRowAnimation) {
  beginUpdates();
  batchChanged_ = true;
  endUpdates();
}

void TableView::insertSections_withRowAnimation(const std::vector<std::size_t>&, TableViewRowAnimation) {
  // The selection is cleared rather than shifted, since the paths after the inserted sections
  // would otherwise point into the wrong section.
  selected_.clear();
  beginUpdates();
  batchChanged_ = true;
  endUpdates();
}

void TableView::deleteSections_withRowAnimation(const std::vector<std::size_t>&, TableViewRowAnimation) {
  selected_.clear();
  beginUpdates();
  batchChanged_ = true;
  endUpdates();
}

void TableView::reloadSections_withRowAnimation(const std::vector<std::size_t>&, TableViewRowAnimation) {
  beginUpdates();
  batchChanged_ = true;
  endUpdates();
}

// Answers from the last computed layout, not from the data source, so it can lag behind the model
// until the next reload or update. A section out of range counts as empty.
std::size_t TableView::numberOfRowsInSection(std::size_t section) const {
  return section < sections_.size() ? sections_[section].rowHeights.size() : 0;
}

std::size_t TableView::totalNumberOfRows() const {
  std::size_t n = 0;
  for (auto& s : sections_) n += s.rowHeights.size();
  return n;
}

// Walks the content from top to bottom, with y as the running edge. With a table header 100 high,
// a section header of 22 and two rows of 44, the rows start at 122 and 166, and without a footer
// the section ends at 210. Every row's height is asked for here, visible or not, so the delegate's
// height method should be quick. Without a data source only the table's header and footer count.
void TableView::computeLayout() {
  sections_.clear();
  auto ds = dataSource_.lock();
  auto d = tableDelegate_.lock();
  double y = tableHeaderView_ ? tableHeaderView_->height() : 0;
  if (ds) {
    std::size_t n = ds->numberOfSectionsInTableView(*this);
    sections_.resize(n);
    for (std::size_t s = 0; s < n; ++s) {
      Section& sec = sections_[s];
      sec.top = y;
      sec.headerTitle = ds->tableView_titleForHeaderInSection(*this, s);
      sec.footerTitle = ds->tableView_titleForFooterInSection(*this, s);
      double h = d ? d->tableView_heightForHeaderInSection(*this, s) : -1;
      // In the plain style a section without a title gets no header space by default, so a
      // delegate that supplies its own header view there also has to give its height. An answer of
      // 0 is kept and hides the header.
      if (h < 0) h = (style_ == TableViewStyle::Grouped || sec.headerTitle) ? headerHeight_ : 0;
      sec.headerHeight = h;
      y += h;
      std::size_t rows = ds->tableView_numberOfRowsInSection(*this, s);
      sec.rowTops.reserve(rows);
      sec.rowHeights.reserve(rows);
      for (std::size_t r = 0; r < rows; ++r) {
        double rh = d ? d->tableView_heightForRowAtIndexPath(*this, IndexPath::forRow(r, s)) : -1;
        if (rh < 0) rh = rowHeight_;
        sec.rowTops.push_back(y);
        sec.rowHeights.push_back(rh);
        y += rh;
      }
      double fh = d ? d->tableView_heightForFooterInSection(*this, s) : -1;
      if (fh < 0) fh = (style_ == TableViewStyle::Grouped || sec.footerTitle) ? footerHeight_ : 0;
      sec.footerHeight = fh;
      y += fh;
      sec.bottom = y;
    }
  }
  if (tableFooterView_) y += tableFooterView_->height();
  setContentSize({bounds().width(), y});
}

// ---------------------------------------------------------------- layout

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (!loaded_) {
    reloadData();
    return;
  }
  // A new width changes every row's frame.
  if (std::abs(contentSize().width - bounds().width()) > 0.01) setContentSize({bounds().width(), contentSize().height});
  layoutRows();
}

// Shows, moves or removes one section's header or footer. The delegate is asked for a view only
// when none is held, so a view stays the same while it is on screen and is requested afresh after
// scrolling away or a recycle.
void TableView::placeSupplementary(std::size_t s, bool header, const Rect& visible) {
  const Section& sec = sections_[s];
  auto& map = header ? headers_ : footers_;
  double h = header ? sec.headerHeight : sec.footerHeight;
  Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
  if (header && style_ == TableViewStyle::Plain && h > 0) {
    // The header stays at the top while its section scrolls under it.
    double pinned = contentOffset().y + contentInset().top;
    // The lowest place the header may take without covering the footer or leaving its section. For
    // a section from 0 to 200 with a header of 22 and no footer this is 178, so at offset 190 the
    // header sits at 178 and is pushed out by the next section.
    double maxY = sec.bottom - sec.footerHeight - h;
    r.origin.y = std::max(r.origin.y, std::min(pinned, maxY));
  }
  bool show = h > 0 && gfx::rectIntersectsRect(r, visible);
  auto it = map.find(s);
  if (!show) {
    if (it != map.end()) {
      it->second->removeFromSuperview();
      map.erase(it);
    }
    return;
  }
  ViewRef v;
  if (it != map.end()) {
    v = it->second;
  } else {
    auto d = tableDelegate_.lock();
    v = d ? (header ? d->tableView_viewForHeaderInSection(*this, s) : d->tableView_viewForFooterInSection(*this, s))
          : nullptr;
    const auto& title = header ? sec.headerTitle : sec.footerTitle;
    if (!v && title) v = makeTitleView(*title, header, style_);
    // The height stays reserved even when neither the delegate nor a title provides anything,
    // which leaves an empty band.
    if (!v) return;
    map[s] = v;
  }
  v->setFrame(r);
  // Recognises the views from makeTitleView by their shape, a single label tagged 1. A delegate's
  // view built the same way has its label placed here too.
  if (auto l = v->viewWithTag(1); l && v->subviews().size() == 1 && std::dynamic_pointer_cast<Label>(l))
    l->setFrame(makeRect(TableViewCell::kMargin, 0, std::max(0.0, r.width() - 2 * TableViewCell::kMargin), r.height()));
  if (v->superview().get() != this) addSubview(v);
  raiseAboveOwnViews(v);
}

bool TableView::isOwnView(const View* v) const {
  // Needed before the comparisons below, because an unset table header or footer is null too and
  // would match.
  if (!v) return false;
  if (v == tableHeaderView_.get() || v == tableFooterView_.get()) return true;
  // Any cell counts, whether or not visible_ lists it, so headers also rise above a cell that was
  // just inserted.
  if (dynamic_cast<const TableViewCell*>(v)) return true;
  for (const auto* map : {&headers_, &footers_})
    for (const auto& [section, view] : *map)
      if (view.get() == v) return true;
  return false;
}

// Pinned section headers and a stretching table header lie above the rows that scroll
// under them, but never above what others laid over the table (a placeholder over an
// empty list, a hint): `v` goes just above the top-most of the table's own views.
void TableView::raiseAboveOwnViews(const ViewRef& v) {
  auto subs = subviews();
  std::ptrdiff_t self = -1, top = -1;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (subs[i] == v) self = static_cast<std::ptrdiff_t>(i);
    else if (isOwnView(subs[i].get())) top = static_cast<std::ptrdiff_t>(i);
  }
  // Leaves the order alone when the view is not a subview or already lies above the other own
  // views, which is the usual case while scrolling.
  if (self < 0 || top < self) return;
  insertSubview_aboveSubview(v, subs[top]);
}

void TableView::layoutRows() {
  // Offset changes and callbacks can lead back here while cells are being placed. The nested call
  // is dropped, because visible_ and the subviews are only partly updated at that point.
  if (!loaded_ || inLayoutRows_) return;
  inLayoutRows_ = true;
  auto keep = shared_from_this();
  double w = bounds().width();
  Rect visible = bounds();
  if (tableHeaderView_) tableHeaderView_->setFrame(makeRect(0, 0, w, tableHeaderView_->height()));
  if (tableFooterView_) {
    // The table footer follows the last section, or the table header when there are no sections.
    double top = sections_.empty() ? (tableHeaderView_ ? tableHeaderView_->height() : 0) : sections_.back().bottom;
    tableFooterView_->setFrame(makeRect(0, top, w, tableFooterView_->height()));
  }

  // Rows that left the screen go back to the pool.
  for (auto it = visible_.begin(); it != visible_.end();) {
    Rect r = rectForRowAtIndexPath(it->first);
    // After an update with fewer rows, a path in visible_ may no longer exist;
    // rectForRowAtIndexPath gives an empty rectangle for it, and the cell is recycled.
    bool valid = it->first.section < sections_.size() && it->first.row < sections_[it->first.section].rowHeights.size();
    if (!valid || !gfx::rectIntersectsRect(r, visible)) {
      // The delete button goes away with its row; otherwise swiped_ would keep naming a row that
      // has no cell.
      if (swiped_ == it->first) swiped_.reset();
      enqueue(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  auto ds = dataSource_.lock();
  auto d = tableDelegate_.lock();
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    // No row of this section can show, so the row search is skipped. Its header and footer are
    // still visited, since that is where views that scrolled away are removed.
    if (sec.bottom <= visible.minY() || sec.top >= visible.maxY()) {
      placeSupplementary(s, true, visible);
      placeSupplementary(s, false, visible);
      continue;
    }
    // The first row that reaches into the visible rectangle.
    auto first = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), visible.minY());
    // upper_bound finds the first row starting below the top edge, so the one before it may still
    // reach in. With tops 22, 66 and 110 and the edge at 70 it finds 110, and the loop starts at
    // the row at 66. If the edge is above all rows, it starts at 0.
    std::size_t r = first == sec.rowTops.begin() ? 0 : static_cast<std::size_t>(first - sec.rowTops.begin()) - 1;
    for (; r < sec.rowTops.size() && sec.rowTops[r] < visible.maxY(); ++r) {
      IndexPath ip = IndexPath::forRow(r, s);
      Rect rr = makeRect(0, sec.rowTops[r], w, sec.rowHeights[r]);
      // The starting row can lie wholly above the edge, for instance when only the section's
      // footer still shows.
      if (!gfx::rectIntersectsRect(rr, visible)) continue;
      auto found = visible_.find(ip);
      if (found != visible_.end()) {
        // Rows already on screen just get their frame again; the data source is asked only for
        // rows that are new to it.
        found->second->setFrame(rr);
        continue;
      }
      if (!ds) break;
      TableViewCellRef cell = ds->tableView_cellForRowAtIndexPath(*this, ip);
      // A data source that gives no cell gets an empty row rather than a crash.
      if (!cell) cell = TableViewCell::make(TableViewCellStyle::Default, "");
      if (!cell->isInitialized()) cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "");
      cell->setFrame(rr);
      applySeparator(*cell, ip);
      // A reused cell still carries the state of its former row, so selection and editing are set
      // from the table's own records each time.
      cell->setSelected(std::find(selected_.begin(), selected_.end(), ip) != selected_.end());
      cell->setEditing_animated(editing_, false);
      // Index 0 puts rows beneath every other subview, so headers and whatever lies over the table
      // stay in front.
      insertSubview_atIndex(cell, 0);
      // Recorded before willDisplayCell, so the delegate can already look the cell up. During
      // cellForRowAtIndexPath it is not listed yet, and a lookup of that row gives null.
      visible_[ip] = cell;
      cell->layoutIfNeeded();
      if (d) d->tableView_willDisplayCell_forRowAtIndexPath(*this, *cell, ip);
    }
    placeSupplementary(s, true, visible);
    placeSupplementary(s, false, visible);
  }
  if (tableHeaderView_) raiseAboveOwnViews(tableHeaderView_);
  inLayoutRows_ = false;
}

// ---------------------------------------------------------------- geometry

Rect TableView::rectForSection(std::size_t s) const {
  if (s >= sections_.size()) return {};
  return makeRect(0, sections_[s].top, bounds().width(), sections_[s].bottom - sections_[s].top);
}

Rect TableView::rectForHeaderInSection(std::size_t s) const {
  if (s >= sections_.size()) return {};
  return makeRect(0, sections_[s].top, bounds().width(), sections_[s].headerHeight);
}

Rect TableView::rectForFooterInSection(std::size_t s) const {
  if (s >= sections_.size()) return {};
  return makeRect(0, sections_[s].bottom - sections_[s].footerHeight, bounds().width(), sections_[s].footerHeight);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
  if (ip.section >= sections_.size() || ip.row >= sections_[ip.section].rowHeights.size()) return {};
  const Section& s = sections_[ip.section];
  return makeRect(0, s.rowTops[ip.row], bounds().width(), s.rowHeights[ip.row]);
}

// Only the vertical position counts. A row owns its top edge but not its bottom one: with rows
// from 22 to 66 and 66 to 110, y = 66 is the second row. Points on headers, footers or outside the
// sections give nothing.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (p.y < sec.top || p.y >= sec.bottom) continue;
    for (std::size_t r = 0; r < sec.rowTops.size(); ++r)
      if (p.y >= sec.rowTops[r] && p.y < sec.rowTops[r] + sec.rowHeights[r]) return IndexPath::forRow(r, s);
  }
  return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  for (auto& [ip, c] : visible_)
    if (c.get() == &cell) return ip;
  return std::nullopt;
}

// Null means the row is not on screen; it does not tell whether the row exists.
TableViewCellRef TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

// The map is ordered by index path, so cells come out from top to bottom, not in the order they
// were added.
std::vector<TableViewCellRef> TableView::visibleCells() const {
  std::vector<TableViewCellRef> out;
  for (auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

ViewRef TableView::headerViewForSection(std::size_t s) const {
  auto it = headers_.find(s);
  return it == headers_.end() ? nullptr : it->second;
}

ViewRef TableView::footerViewForSection(std::size_t s) const {
  auto it = footers_.find(s);
  return it == footers_.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath_atScrollPosition_animated(const IndexPath& ip, TableViewScrollPosition position,
                                                                 bool animated) {
  if (!loaded_) reloadData();
  Rect r = rectForRowAtIndexPath(ip);
  // A height of zero alone is not an error: a row that exists but is collapsed can still be
  // scrolled to. Only a missing row ends the call.
  if (r.size.height <= 0 && ip.row >= numberOfRowsInSection(ip.section)) return;
  double visibleH = bounds().height() - contentInset().top - contentInset().bottom;
  double y = contentOffset().y;
  double top = contentOffset().y + contentInset().top;
  switch (position) {
    case TableViewScrollPosition::Top: y = r.minY() - contentInset().top; break;
    case TableViewScrollPosition::Middle: y = r.minY() + r.height() / 2 - visibleH / 2 - contentInset().top; break;
    // Aligns the row with the area left free by the insets. With bounds 600 high and insets of 64
    // and 50, 486 remain; a row ending at 1044 gives 1044 - 486 - 64 = 494.
    case TableViewScrollPosition::Bottom: y = r.maxY() - visibleH - contentInset().top; break;
    // Scrolls by the least amount that brings the row in, and leaves the offset alone when it
    // already shows fully.
    case TableViewScrollPosition::None:
      if (r.minY() < top) y = r.minY() - contentInset().top;
      else if (r.maxY() > top + visibleH) y = r.maxY() - visibleH - contentInset().top;
      break;
  }
  // Rows near either end may not reach the requested position, since the offset stays within the
  // scrollable range.
  y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset_animated({contentOffset().x, y}, animated);
}

// ---------------------------------------------------------------- selection

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // selected_ is in the order of selection, so with several rows selected the topmost is searched
  // for.
  return *std::min_element(selected_.begin(), selected_.end());
}

// Keeps selected_ free of duplicates and updates the cell if it is on screen; a row off screen is
// picked up by layoutRows when it appears. The delegate is not told here, so only the touch path
// reports selection changes.
void TableView::setRowSelected(const IndexPath& ip, bool selected) {
  auto it = std::find(selected_.begin(), selected_.end(), ip);
  if (selected && it == selected_.end()) selected_.push_back(ip);
  if (!selected && it != selected_.end()) selected_.erase(it);
  if (auto c = cellForRowAtIndexPath(ip)) c->setSelected(selected);
}

void TableView::selectRowAtIndexPath_animated_scrollPosition(const IndexPath& ip, bool animated,
                                                             TableViewScrollPosition position) {
  if (!allowsSelection_) return;
  if (!allowsMultipleSelection_) {
    // Loops over a copy, because setRowSelected erases from selected_ and would invalidate the
    // iteration.
    for (auto& p : std::vector<IndexPath>(selected_))
      if (p != ip) setRowSelected(p, false);
  }
  setRowSelected(ip, true);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath_atScrollPosition_animated(ip, position, animated);
}

void TableView::deselectRowAtIndexPath_animated(const IndexPath& ip, bool) { setRowSelected(ip, false); }

std::optional<IndexPath> TableView::touchRow(const Touches& touches) const {
  if (touches.empty()) return std::nullopt;
  return indexPathForRowAtPoint(touches.front()->locationInView(this));
}

void TableView::touchesBegan_withEvent(const Touches& touches, Event*) {
  touched_.reset();
  if (swiped_) {
    // A touch anywhere else puts the delete button away and does nothing more.
    auto row = touchRow(touches);
    if (!(row && row == swiped_)) hideDeleteConfirmation();
    // touched_ stays empty, so the move and end of this touch are ignored and closing the button
    // cannot also select a row.
    return;
  }
  if (!allowsSelection_ || editing_) return;
  touched_ = touchRow(touches);
  if (!touched_) return;
  auto d = tableDelegate_.lock();
  if (d && !d->tableView_shouldHighlightRowAtIndexPath(*this, *touched_)) return;
  if (auto c = cellForRowAtIndexPath(*touched_)) c->setHighlighted(true);
}

void TableView::touchesMoved_withEvent(const Touches& touches, Event*) {
  if (!touched_) return;
  auto row = touchRow(touches);
  // Dragging off the row removes the highlight and dragging back restores it.
  if (auto c = cellForRowAtIndexPath(*touched_)) c->setHighlighted(row == touched_);
}

void TableView::touchesEnded_withEvent(const Touches& touches, Event*) {
  if (!touched_) return;
  IndexPath ip = *touched_;
  touched_.reset();
  if (auto c = cellForRowAtIndexPath(ip)) c->setHighlighted(false);
  // Lifting on another row, or on none, selects nothing, since an empty result also differs from
  // ip.
  if (touchRow(touches) != ip) return;
  auto keep = shared_from_this();
  auto d = tableDelegate_.lock();
  // The delegate may redirect the tap to another row or veto it; from here on only the target
  // counts.
  std::optional<IndexPath> target = d ? d->tableView_willSelectRowAtIndexPath(*this, ip) : ip;
  if (!target) return;
  bool already = std::find(selected_.begin(), selected_.end(), *target) != selected_.end();
  // In multiple selection a second tap turns the row off. In single selection a tap on the
  // selected row keeps it and reports didSelect again.
  if (allowsMultipleSelection_ && already) {
    setRowSelected(*target, false);
    if (d) d->tableView_didDeselectRowAtIndexPath(*this, *target);
    return;
  }
  if (!allowsMultipleSelection_) {
    for (auto& p : std::vector<IndexPath>(selected_)) {
      if (p == *target) continue;
      setRowSelected(p, false);
      if (d) d->tableView_didDeselectRowAtIndexPath(*this, p);
    }
  }
  setRowSelected(*target, true);
  if (d) d->tableView_didSelectRowAtIndexPath(*this, *target);
}

void TableView::touchesCancelled_withEvent(const Touches&, Event*) {
  if (touched_) {
    if (auto c = cellForRowAtIndexPath(*touched_)) c->setHighlighted(false);
  }
  touched_.reset();
}

// ---------------------------------------------------------------- editing

void TableView::setEditing_animated(bool editing, bool animated) {
  editing_ = editing;
  hideDeleteConfirmation();
  for (auto& [ip, c] : visible_) c->setEditing_animated(editing, animated);
}

// The data source has to support deleting and allow this row, and the delegate, if there is one,
// has to answer Delete. The row also has to be on screen, as the button belongs to its cell.
bool TableView::showDeleteConfirmationForRowAtIndexPath(const IndexPath& ip) {
  auto ds = dataSource_.lock();
  if (!ds || !ds->tableViewSupportsEditing(*this) || !ds->tableView_canEditRowAtIndexPath(*this, ip)) return false;
  auto d = tableDelegate_.lock();
  if (d && d->tableView_editingStyleForRowAtIndexPath(*this, ip) != TableViewCellEditingStyle::Delete) return false;
  auto cell = cellForRowAtIndexPath(ip);
  if (!cell) return false;
  // Closes any other open button first, so at most one row shows it and swiped_ can name that row.
  hideDeleteConfirmation();
  std::string title = "删除";
  if (d) {
    if (auto t = d->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip)) title = *t;
  }
  // The weak binding keeps the stored action from owning the table, which would form a cycle
  // through the cell. The button is closed before the data source commits, while the row's cell
  // can still be found.
  cell->showDeleteConfirmation(title, bindWeak(this, [ip](TableView& t) {
    t.hideDeleteConfirmation();
    if (auto source = t.dataSource_.lock())
      source->tableView_commitEditingStyle_forRowAtIndexPath(t, TableViewCellEditingStyle::Delete, ip);
  }));
  swiped_ = ip;
  return true;
}

void TableView::hideDeleteConfirmation() {
  if (!swiped_) return;
  if (auto c = cellForRowAtIndexPath(*swiped_)) c->hideDeleteConfirmation();
  swiped_.reset();
}

// Returning false claims the pan for the table, and handleClaimedPan then finishes it. Mostly
// vertical drags, exact diagonals and rightward drags scroll as usual, unless a delete button is
// open, when any sideways drag closes it.
bool TableView::panShouldScroll(PanGestureRecognizer& pan) {
  Point t = pan.translationInView(nullptr);
  if (std::abs(t.x) <= std::abs(t.y)) return true;
  if (swiped_) {
    // A sideways drag puts the open delete button away.
    hideDeleteConfirmation();
    swipeRow_.reset();
    return false;
  }
  if (t.x >= 0) return true;
  Point now = pan.locationInView(this);
  // Subtracting the translation gives the point where the finger went down: now at (200, 310)
  // after moving (-40, 10) means a start at (240, 300). The row under that point is the one
  // swiped.
  auto row = indexPathForRowAtPoint({now.x - t.x, now.y - t.y});
  auto ds = dataSource_.lock();
  if (!row || !ds || !ds->tableViewSupportsEditing(*this) || !ds->tableView_canEditRowAtIndexPath(*this, *row)) return true;
  swipeRow_ = row;
  return false;
}

// Decides only when the drag is over, by the final distance: ending at -30 or further left shows
// the button, while dragging back to -20 does not. A cancelled pan, or one that only closed a
// button and so left swipeRow_ empty, shows nothing.
void TableView::handleClaimedPan(PanGestureRecognizer& pan) {
  GestureState s = pan.state();
  if (s == GestureState::Began || s == GestureState::Changed) return;
  auto row = swipeRow_;
  swipeRow_.reset();
  if (s == GestureState::Ended && row && pan.translationInView(nullptr).x <= -kSwipeToDeleteDistance)
    showDeleteConfirmationForRowAtIndexPath(*row);
}

}  // namespace os::ui
