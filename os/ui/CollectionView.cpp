/*
 * Turns a layout's attributes into live views: finds which elements meet the visible bounds, asks
 * the data source for those not yet on screen, and takes the others away into pools for reuse. A
 * data change runs recycleAll, reloadCounts, prepare and layoutElements in that order, because the
 * layout may ask for the counts and placement needs the prepared layout. A change of content
 * offset runs layoutElements alone, which keeps the views that still show. Selection is held as
 * index paths apart from the cells, so it outlives them; touches change it through setItemSelected
 * after asking the delegate.
 */
#include "os/ui/CollectionView.h"

#include <algorithm>
#include <set>

#include "os/ui/CollectionViewFlowLayout.h"
#include "os/ui/LoadMoreFooter.h"

namespace os::ui {

OS_REGISTER(CollectionView) {}

namespace {
// Cells and supplementary views share the factory and pool maps. The separator keeps pairs apart:
// kind "ab" with id "c" and kind "a" with id "bc" would otherwise both give "abc". It also keeps
// these keys from matching ordinary cell identifiers.
std::string supplementaryKey(const std::string& kind, const std::string& id) { return kind + "\x1f" + id; }
}  // namespace

CollectionView::CollectionView() : CollectionView(Rect{}, std::make_shared<CollectionViewFlowLayout>()) {}

// A null layout is replaced by a flow layout, so layout_ is set from the start. The layout's link
// back to this view waits for prepare, since shared_from_this cannot be used during construction.
CollectionView::CollectionView(const Rect& frame, CollectionViewLayoutRef layout)
    : ScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {
  setBackgroundColor(Color::black());
}

CollectionView::~CollectionView() = default;

void CollectionView::setDelegate(const std::weak_ptr<CollectionViewDelegate>& d) {
  cvDelegate_ = d;
  // The base class gets the same object as a scroll delegate; an expired pointer reaches it as an
  // empty one.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

// The old layout loses its link to this view before the swap. If data has been loaded, every view
// is recycled and placed afresh, while counts and selection stay as they were. Passing null or the
// layout already in use changes nothing.
void CollectionView::setCollectionViewLayout(CollectionViewLayoutRef layout) {
  if (!layout || layout == layout_) return;
  if (layout_) layout_->collectionView_.reset();
  layout_ = std::move(layout);
  if (loaded_) {
    recycleAll();
    prepare();
    layoutElements();
  }
}

// ---------------------------------------------------------------- reuse

void CollectionView::registerFactory_forCellWithReuseIdentifier(ViewFactory f, const std::string& id) {
  factories_[id] = std::move(f);
}

// Checks the class before registering, so an unknown name, a class that is not a cell or one that
// cannot be created gives false and leaves any earlier registration in place.
bool CollectionView::registerClassNamed_forCellWithReuseIdentifier(const std::string& className, const std::string& id) {
  const ClassInfo* info = ClassInfo::named(className);
  if (!info || !info->isSubclassOf(CollectionViewCell::staticClassInfo()) || !info->canCreate()) return false;
  registerFactory_forCellWithReuseIdentifier(
      [info](const Rect& frame) -> CollectionReusableViewRef {
        auto v = std::dynamic_pointer_cast<CollectionReusableView>(info->create());
        if (v) v->initWithFrame(frame);
        return v;
      },
      id);
  return true;
}

void CollectionView::registerFactory_forSupplementaryViewOfKind_withReuseIdentifier(ViewFactory f,
                                                                                    const std::string& kind,
                                                                                    const std::string& id) {
  factories_[supplementaryKey(kind, id)] = std::move(f);
}

CollectionViewCellRef CollectionView::dequeueReusableCellWithReuseIdentifier_forIndexPath(const std::string& id,
                                                                                          const IndexPath& ip) {
  Rect frame;
  // When layoutElements asks the data source for a cell, lastAttributes_ already holds the current
  // pass, so the item's frame is found here. An item outside that list leaves the frame empty.
  for (auto& a : lastAttributes_)
    if (a->representedElementCategory == CollectionElementCategory::Cell && a->indexPath == ip) frame = a->frame;
  // Takes the cell pooled last. Its old frame is left alone, because layoutElements applies the
  // item's attributes once the data source has returned it.
  if (auto it = pool_.find(id); it != pool_.end() && !it->second.empty()) {
    auto v = std::dynamic_pointer_cast<CollectionViewCell>(it->second.back());
    it->second.pop_back();
    if (v) {
      v->prepareForReuse();
      return v;
    }
  }
  auto f = factories_.find(id);
  if (f == factories_.end()) return nullptr;
  auto cell = std::dynamic_pointer_cast<CollectionViewCell>(f->second(frame));
  if (cell) {
    // A factory may hand back a cell that is already initialized; the check keeps it from being
    // initialized twice.
    if (!cell->isInitialized()) cell->initWithFrame(frame);
    // This identifier is what sends the cell back to the right pool later; a cell without one is
    // dropped when it leaves the screen.
    cell->setReuseIdentifier(id);
  }
  return cell;
}

CollectionReusableViewRef CollectionView::dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(
    const std::string& kind, const std::string& id, const IndexPath& ip) {
  std::string key = supplementaryKey(kind, id);
  Rect frame;
  for (auto& a : lastAttributes_)
    if (a->representedElementKind == kind && a->indexPath == ip) frame = a->frame;
  if (auto it = pool_.find(key); it != pool_.end() && !it->second.empty()) {
    auto v = it->second.back();
    it->second.pop_back();
    v->prepareForReuse();
    return v;
  }
  auto f = factories_.find(key);
  if (f == factories_.end()) return nullptr;
  auto v = f->second(frame);
  if (v) {
    if (!v->isInitialized()) v->initWithFrame(frame);
    // The combined key, not the bare id, becomes the reuse identifier, so recycling can find the
    // pool without knowing the view's kind.
    v->setReuseIdentifier(key);
  }
  return v;
}

// Empties the screen into the pools. Selection is not touched, and the selected look of a pooled
// cell is set again when layoutElements next places it.
void CollectionView::recycleAll() {
  for (auto& [ip, c] : visible_) {
    c->removeFromSuperview();
    c->setHighlighted(false);
    if (!c->reuseIdentifier().empty()) pool_[c->reuseIdentifier()].push_back(c);
  }
  visible_.clear();
  for (auto& [k, v] : supplementary_) {
    v->removeFromSuperview();
    if (!v->reuseIdentifier().empty()) pool_[v->reuseIdentifier()].push_back(v);
  }
  supplementary_.clear();
}

// ---------------------------------------------------------------- data

void CollectionView::reloadCounts() {
  // Cleared before the data source is looked up, so a data source that has gone away leaves zero
  // sections rather than old counts.
  counts_.clear();
  auto ds = dataSource_.lock();
  if (!ds) return;
  std::size_t n = ds->numberOfSectionsInCollectionView(*this);
  for (std::size_t s = 0; s < n; ++s) counts_.push_back(ds->collectionView_numberOfItemsInSection(*this, s));
}

void CollectionView::prepare() {
  if (!layout_) return;
  // Set on each call and before prepareLayout, so that the layout can reach this view while it
  // works.
  layout_->collectionView_ = std::static_pointer_cast<CollectionView>(shared_from_this());
  layout_->prepareLayout();
  // Remembered so that layoutSubviews can tell a change of size from mere scrolling.
  preparedSize_ = bounds().size;
  setContentSize(layout_->collectionViewContentSize());
}

void CollectionView::reloadData() {
  // Holds a reference to this view until the end, as the data source and delegate calls below
  // could release the last other one.
  auto keep = shared_from_this();
  // Must come before layoutElements, which does nothing while this is false.
  loaded_ = true;
  recycleAll();
  // A full reload drops the selection, since old index paths may now stand for other items. No
  // delegate call is made for it.
  selected_.clear();
  reloadCounts();
  prepare();
  layoutElements();
  if (auto f = loadMoreFooter()) f->updateAutomaticHiding();
}

// Keeps the counts and the views on screen; layoutElements moves those views to their new
// attributes. Before the first load there is nothing to do, as reloadData will prepare the layout.
void CollectionView::invalidateLayout() {
  if (!loaded_) return;
  prepare();
  layoutElements();
}

std::size_t CollectionView::numberOfItemsInSection(std::size_t section) const {
  return section < counts_.size() ? counts_[section] : 0;
}

std::size_t CollectionView::totalNumberOfItems() const {
  std::size_t n = 0;
  for (auto c : counts_) n += c;
  return n;
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  // Moves selected paths along with their items: with row 3 selected, an insertion at row 1 of the
  // same section makes it row 4, while one at row 5 leaves it.
  for (auto& p : paths)
    for (auto& s : selected_)
      if (s.section == p.section && s.row >= p.row) ++s.row;
  recycleAll();
  // Reads the data source at once, so it must already include the new items when this method is
  // called.
  reloadCounts();
  prepare();
  layoutElements();
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  std::vector<IndexPath> sorted = paths;
  // Sorting through reverse iterators gives descending order, so a removal never shifts a path
  // still to be handled. With rows 1 and 3 deleted and rows 3 and 5 selected, 3 is dropped first
  // and 5 becomes 4, then 3. Going upwards, selected row 3 would turn into 2 and miss its own
  // deletion.
  std::sort(sorted.rbegin(), sorted.rend());
  for (auto& p : sorted) {
    selected_.erase(std::remove(selected_.begin(), selected_.end(), p), selected_.end());
    for (auto& s : selected_)
      if (s.section == p.section && s.row > p.row) --s.row;
  }
  recycleAll();
  reloadCounts();
  prepare();
  layoutElements();
}

// The paths are not used: every visible item is recycled and asked for again, and the selection is
// kept.
void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>&) {
  recycleAll();
  reloadCounts();
  prepare();
  layoutElements();
}

// Inserting or deleting sections goes through a full reload, which also clears the selection.
void CollectionView::insertSections(const std::vector<std::size_t>&) { reloadData(); }
void CollectionView::deleteSections(const std::vector<std::size_t>&) { reloadData(); }
// Unlike the two above, keeps the selection; all sections are reloaded whichever are named.
void CollectionView::reloadSections(const std::vector<std::size_t>&) {
  recycleAll();
  reloadCounts();
  prepare();
  layoutElements();
}

// Nothing is gathered or animated. Each change made inside updates takes effect on its own, so the
// data source must match at every step, and completion runs before this method returns.
void CollectionView::performBatchUpdates_completion(const std::function<void()>& updates,
                                                    std::function<void(bool)> completion) {
  auto keep = shared_from_this();
  if (updates) updates();
  if (completion) completion(true);
}

// ---------------------------------------------------------------- layout

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // The first layout pass loads the data if nobody has called reloadData yet.
  if (!loaded_) {
    reloadData();
    return;
  }
  // The layout is asked only when the size differs from the one last prepared for, so scrolling
  // does not prepare it again.
  if (layout_ && bounds().size != preparedSize_ && layout_->shouldInvalidateLayoutForBoundsChange(bounds())) prepare();
  layoutElements();
}

void CollectionView::layoutElements() {
  // The inLayout_ flag turns back a nested call made while views are being placed, for instance
  // when a data source call leads here again; it would otherwise change the maps in the middle of
  // a pass.
  if (!loaded_ || inLayout_ || !layout_) return;
  inLayout_ = true;
  auto keep = shared_from_this();
  Rect visible = bounds();
  lastAttributes_ = layout_->layoutAttributesForElementsInRect(visible);
  std::map<IndexPath, CollectionViewLayoutAttributesRef> cells;
  std::map<std::pair<std::string, IndexPath>, CollectionViewLayoutAttributesRef> supps;
  for (auto& a : lastAttributes_) {
    // The layout may return more than what shows, so each element is tested against the visible
    // rectangle again.
    if (!a || !gfx::rectIntersectsRect(a->frame, visible)) continue;
    if (a->representedElementCategory == CollectionElementCategory::Cell) {
      // Attributes for items beyond the cached counts are dropped, so the data source is not asked
      // for items it did not report.
      if (a->indexPath.section < counts_.size() && a->indexPath.row < counts_[a->indexPath.section]) cells[a->indexPath] = a;
    } else if (a->representedElementCategory == CollectionElementCategory::SupplementaryView) {
      supps[{a->representedElementKind, a->indexPath}] = a;
    }
  }
  // Views that have left the screen go to the pools before new ones are requested, so a cell
  // scrolled off the top can serve the row coming in at the bottom in the same pass.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (cells.count(it->first)) {
      ++it;
      continue;
    }
    auto& c = it->second;
    c->removeFromSuperview();
    c->setHighlighted(false);
    if (!c->reuseIdentifier().empty()) pool_[c->reuseIdentifier()].push_back(c);
    it = visible_.erase(it);
  }
  for (auto it = supplementary_.begin(); it != supplementary_.end();) {
    if (supps.count(it->first)) {
      ++it;
      continue;
    }
    it->second->removeFromSuperview();
    if (!it->second->reuseIdentifier().empty()) pool_[it->second->reuseIdentifier()].push_back(it->second);
    it = supplementary_.erase(it);
  }
  auto ds = dataSource_.lock();
  auto d = cvDelegate_.lock();
  auto apply = [](View& v, const CollectionViewLayoutAttributes& a) {
    // The transform is cleared first so that the frame is set on an untransformed view, then the
    // element's own transform is put on top.
    v.setTransform({});
    v.setFrame(a.frame);
    v.setTransform(a.transform);
    v.setAlpha(a.alpha);
    v.setHidden(a.hidden);
    v.layer().setZPosition(static_cast<double>(a.zIndex));
  };
  for (auto& [ip, a] : cells) {
    auto found = visible_.find(ip);
    if (found != visible_.end()) {
      apply(*found->second, *a);
      continue;
    }
    if (!ds) break;
    CollectionViewCellRef cell = ds->collectionView_cellForItemAtIndexPath(*this, ip);
    // A data source that gives no cell gets an empty one rather than a crash.
    if (!cell) cell = CollectionReusableView::make<CollectionViewCell>(a->frame);
    if (!cell->isInitialized()) cell->initWithFrame(a->frame);
    apply(*cell, *a);
    // A reused cell may still look selected from its last item, so the state is set from selected_
    // each time a cell is placed.
    cell->setSelected(std::find(selected_.begin(), selected_.end(), ip) != selected_.end());
    addSubview(cell);
    visible_[ip] = cell;
    if (d) d->collectionView_willDisplayCell_forItemAtIndexPath(*this, *cell, ip);
  }
  for (auto& [key, a] : supps) {
    auto found = supplementary_.find(key);
    if (found != supplementary_.end()) {
      apply(*found->second, *a);
      continue;
    }
    if (!ds) break;
    auto v = ds->collectionView_viewForSupplementaryElementOfKind_atIndexPath(*this, key.first, key.second);
    // Nothing is recorded for a null view, so the data source is asked again on the next pass
    // while the element still shows.
    if (!v) continue;
    apply(*v, *a);
    addSubview(v);
    supplementary_[key] = v;
  }
  inLayout_ = false;
}

// The layout may move the resting point, for example to line up with an item, but the result is
// held within the scrollable range: with a range of 0 to 400, an answer of 450 becomes 400.
Point CollectionView::proposedTargetContentOffset(Point proposed, Point velocity) {
  if (!layout_) return proposed;
  Point p = layout_->targetContentOffsetForProposedContentOffset_withScrollingVelocity(proposed, velocity);
  Point mn = minimumContentOffset(), mx = maximumContentOffset();
  return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

// ---------------------------------------------------------------- elements

CollectionViewCellRef CollectionView::cellForItemAtIndexPath(const IndexPath& ip) const {
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<CollectionViewCellRef> CollectionView::visibleCells() const {
  std::vector<CollectionViewCellRef> out;
  for (auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::vector<IndexPath> out;
  for (auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
  // Searches the cells on screen in index path order, so where frames overlap the lowest path
  // wins, whatever the z order.
  for (auto& [ip, c] : visible_)
    if (c->frame().contains(p)) return ip;
  return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
  for (auto& [ip, c] : visible_)
    if (c.get() == &cell) return ip;
  return std::nullopt;
}

CollectionViewLayoutAttributesRef CollectionView::layoutAttributesForItemAtIndexPath(const IndexPath& ip) const {
  // The last pass is searched first; items outside it are asked of the layout, which lets
  // scrolling reach items that are not on screen.
  for (auto& a : lastAttributes_)
    if (a->representedElementCategory == CollectionElementCategory::Cell && a->indexPath == ip) return a;
  return layout_ ? layout_->layoutAttributesForItemAtIndexPath(ip) : nullptr;
}

CollectionReusableViewRef CollectionView::supplementaryViewForElementKind_atIndexPath(const std::string& kind,
                                                                                      const IndexPath& ip) const {
  auto it = supplementary_.find({kind, ip});
  return it == supplementary_.end() ? nullptr : it->second;
}

void CollectionView::scrollToItemAtIndexPath_atScrollPosition_animated(const IndexPath& ip, unsigned position,
                                                                       bool animated) {
  if (!loaded_) reloadData();
  auto a = layoutAttributesForItemAtIndexPath(ip);
  if (!a) return;
  Rect r = a->frame;
  Size b = bounds().size;
  Point o = contentOffset();
  // One vertical and one horizontal flag can work together; within an axis the first match wins.
  // For an item at y 900, 100 high, in a view 600 high, top gives 900, centred 650 and bottom 400,
  // before clamping.
  if (position & CollectionViewScrollPositionTop) o.y = r.minY();
  else if (position & CollectionViewScrollPositionCenteredVertically) o.y = r.minY() + r.height() / 2 - b.height / 2;
  else if (position & CollectionViewScrollPositionBottom) o.y = r.maxY() - b.height;
  if (position & CollectionViewScrollPositionLeft) o.x = r.minX();
  else if (position & CollectionViewScrollPositionCenteredHorizontally) o.x = r.minX() + r.width() / 2 - b.width / 2;
  else if (position & CollectionViewScrollPositionRight) o.x = r.maxX() - b.width;
  if (position == CollectionViewScrollPositionNone) {
    scrollRectToVisible_animated(r, animated);
    return;
  }
  Point mn = minimumContentOffset(), mx = maximumContentOffset();
  o = {std::clamp(o.x, mn.x, mx.x), std::clamp(o.y, mn.y, mx.y)};
  setContentOffset_animated(o, animated);
}

// ---------------------------------------------------------------- selection

void CollectionView::setItemSelected(const IndexPath& ip, bool selected) {
  auto it = std::find(selected_.begin(), selected_.end(), ip);
  if (selected && it == selected_.end()) selected_.push_back(ip);
  if (!selected && it != selected_.end()) selected_.erase(it);
  // The path is recorded even when the cell is off screen; layoutElements gives the cell its look
  // when it appears.
  if (auto c = cellForItemAtIndexPath(ip)) c->setSelected(selected);
}

void CollectionView::selectItemAtIndexPath_animated_scrollPosition(const IndexPath& ip, bool animated,
                                                                   unsigned position) {
  if (!allowsSelection_) return;
  // Walks a copy, because setItemSelected erases from selected_. The delegate is not told of
  // changes made through this method.
  if (!allowsMultipleSelection_)
    for (auto& p : std::vector<IndexPath>(selected_))
      if (p != ip) setItemSelected(p, false);
  setItemSelected(ip, true);
  if (position != CollectionViewScrollPositionNone) scrollToItemAtIndexPath_atScrollPosition_animated(ip, position, animated);
}

void CollectionView::deselectItemAtIndexPath_animated(const IndexPath& ip, bool) { setItemSelected(ip, false); }

std::optional<IndexPath> CollectionView::touchItem(const Touches& touches) const {
  if (touches.empty()) return std::nullopt;
  return indexPathForItemAtPoint(touches.front()->locationInView(this));
}

void CollectionView::touchesBegan_withEvent(const Touches& touches, Event*) {
  touched_.reset();
  if (!allowsSelection_) return;
  touched_ = touchItem(touches);
  if (touched_) {
    if (auto c = cellForItemAtIndexPath(*touched_)) c->setHighlighted(true);
  }
}

void CollectionView::touchesEnded_withEvent(const Touches& touches, Event*) {
  if (!touched_) return;
  IndexPath ip = *touched_;
  touched_.reset();
  if (auto c = cellForItemAtIndexPath(ip)) c->setHighlighted(false);
  // The touch must end on the item where it began; ending elsewhere, or on no item, selects
  // nothing.
  if (touchItem(touches) != ip) return;
  auto keep = shared_from_this();
  auto d = cvDelegate_.lock();
  // Asked before a deselection too, so a refusal also keeps a selected item selected.
  if (d && !d->collectionView_shouldSelectItemAtIndexPath(*this, ip)) return;
  bool already = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
  if (allowsMultipleSelection_ && already) {
    setItemSelected(ip, false);
    if (d) d->collectionView_didDeselectItemAtIndexPath(*this, ip);
    return;
  }
  if (!allowsMultipleSelection_) {
    for (auto& p : std::vector<IndexPath>(selected_)) {
      if (p == ip) continue;
      setItemSelected(p, false);
      if (d) d->collectionView_didDeselectItemAtIndexPath(*this, p);
    }
  }
  // In single selection, touching the item already selected leaves selected_ as it is but still
  // reports didSelect.
  setItemSelected(ip, true);
  if (d) d->collectionView_didSelectItemAtIndexPath(*this, ip);
}

void CollectionView::touchesCancelled_withEvent(const Touches&, Event*) {
  if (touched_) {
    if (auto c = cellForItemAtIndexPath(*touched_)) c->setHighlighted(false);
  }
  touched_.reset();
}

}  // namespace os::ui
