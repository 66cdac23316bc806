/*
 * Ties a scrolling view to a layout that it owns and to a data source and delegate that it holds
 * weakly, so their owners must keep them alive. Counts read from the data source are cached and
 * stay in use until the next reload or item change. Views move between the maps of what is on
 * screen and the pools, while the selection is kept separately as index paths. Item touches are
 * handled here, and changes of offset lead to a new placement pass.
 */
#pragma once
// os::ui::CollectionView — a scrolling set of items placed by a layout (the
// platform's collection view): a data source gives counts, cells and supplementary
// views; a delegate hears selection and, for the flow layout, may give sizes and
// spacings; cells are reused by identifier (registered by class); items are
// inserted, deleted and reloaded (the layout is prepared again); selection.
//
// Placement is immediate, as in TableView: reloadData prepares the layout and places
// the elements that show; scrolling places those that come into view. A drag comes to
// rest where the layout's targetContentOffset... says.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/ui/CollectionViewCell.h"
#include "os/ui/CollectionViewLayout.h"
#include "os/ui/ScrollView.h"

namespace os::ui {

class CollectionView;

// Answers are read at different times: counts when data is reloaded or changed, views when an
// element comes on screen. The two must agree, since counts are not read again during scrolling.
class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  // A data source that does not override this has one section.
  virtual std::size_t numberOfSectionsInCollectionView(CollectionView& cv) { return 1; }
  virtual std::size_t collectionView_numberOfItemsInSection(CollectionView& cv, std::size_t section) = 0;
  // Usually answered with a dequeued cell that has been filled in. Null is allowed and gives a
  // plain, empty cell.
  virtual CollectionViewCellRef collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) = 0;
  // Null means that no view is shown for this element. It is asked for again on later passes, as
  // nothing is remembered.
  virtual CollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(
      CollectionView& cv, const std::string& kind, const IndexPath& ip) {
    return nullptr;
  }
};

// Each method added here has a default, so a delegate overrides just what it needs.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  // Asked when a touch ends on the item where it began, before selecting and, with multiple
  // selection, before deselecting. Selection made in code does not ask.
  virtual bool collectionView_shouldSelectItemAtIndexPath(CollectionView& cv, const IndexPath& ip) { return true; }
  // Sent for touches, not for selectItemAtIndexPath_animated_scrollPosition.
  virtual void collectionView_didSelectItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {}
  // Sent when a touch turns off a selected item, or when a touch on another item replaces it in
  // single selection.
  virtual void collectionView_didDeselectItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {}
  // Sent when a cell is newly placed, after its attributes and selected state are set and it has
  // been added to the view; cells that stay on screen do not cause it again.
  virtual void collectionView_willDisplayCell_forItemAtIndexPath(CollectionView& cv, CollectionViewCell& cell,
                                                                 const IndexPath& ip) {}
  // The flow layout's questions; nothing means "not answered".
  virtual std::optional<Size> collectionView_layout_sizeForItemAtIndexPath(CollectionView& cv, CollectionViewLayout& l,
                                                                           const IndexPath& ip) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> collectionView_layout_insetForSectionAtIndex(CollectionView& cv,
                                                                                 CollectionViewLayout& l,
                                                                                 std::size_t section) {
    return std::nullopt;
  }
  virtual std::optional<double> collectionView_layout_minimumLineSpacingForSectionAtIndex(CollectionView& cv,
                                                                                          CollectionViewLayout& l,
                                                                                          std::size_t section) {
    return std::nullopt;
  }
  virtual std::optional<double> collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
      CollectionView& cv, CollectionViewLayout& l, std::size_t section) {
    return std::nullopt;
  }
  virtual std::optional<Size> collectionView_layout_referenceSizeForHeaderInSection(CollectionView& cv,
                                                                                    CollectionViewLayout& l,
                                                                                    std::size_t section) {
    return std::nullopt;
  }
  virtual std::optional<Size> collectionView_layout_referenceSizeForFooterInSection(CollectionView& cv,
                                                                                    CollectionViewLayout& l,
                                                                                    std::size_t section) {
    return std::nullopt;
  }
};

// Bit flags, so one vertical and one horizontal position can be joined: top with left is 1 | 8 =
// 9.
enum CollectionViewScrollPosition : unsigned {
  // When scrolling to an item this asks for the rectangle to be made visible without a fixed
  // position; when selecting an item it means no scrolling at all.
  CollectionViewScrollPositionNone = 0,
  CollectionViewScrollPositionTop = 1 << 0,
  CollectionViewScrollPositionCenteredVertically = 1 << 1,
  CollectionViewScrollPositionBottom = 1 << 2,
  CollectionViewScrollPositionLeft = 1 << 3,
  CollectionViewScrollPositionCenteredHorizontally = 1 << 4,
  CollectionViewScrollPositionRight = 1 << 5,
};

class CollectionView : public ScrollView {
  OS_CLASS(CollectionView, ScrollView)
 public:
  using ViewFactory = std::function<CollectionReusableViewRef(const Rect& frame)>;

  CollectionView();
  CollectionView(const Rect& frame, CollectionViewLayoutRef layout);
  ~CollectionView() override;

  CollectionViewLayoutRef collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(CollectionViewLayoutRef layout);

  void setDataSource(const std::weak_ptr<CollectionViewDataSource>& d) { dataSource_ = d; }
  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(const std::weak_ptr<CollectionViewDelegate>& d);
  std::shared_ptr<CollectionViewDelegate> delegate() const { return cvDelegate_.lock(); }

  // ---- reuse ----
  void registerFactory_forCellWithReuseIdentifier(ViewFactory f, const std::string& id);
  // T should derive from CollectionViewCell: the dequeue casts to that type and returns null for
  // anything else.
  template <class T>
  void registerClass_forCellWithReuseIdentifier(const std::string& id) {
    registerFactory_forCellWithReuseIdentifier(
        [](const Rect& frame) -> CollectionReusableViewRef { return CollectionReusableView::make<T>(frame); }, id);
  }
  // For classes known by name at run time. Returns false, registering nothing, when the class is
  // unknown, is not a cell or cannot be created.
  bool registerClassNamed_forCellWithReuseIdentifier(const std::string& className, const std::string& id);
  // The same id may be registered under several kinds, as kind and id together form the key.
  void registerFactory_forSupplementaryViewOfKind_withReuseIdentifier(ViewFactory f, const std::string& kind,
                                                                      const std::string& id);
  template <class T>
  void registerClass_forSupplementaryViewOfKind_withReuseIdentifier(const std::string& kind, const std::string& id) {
    registerFactory_forSupplementaryViewOfKind_withReuseIdentifier(
        [](const Rect& frame) -> CollectionReusableViewRef { return CollectionReusableView::make<T>(frame); }, kind, id);
  }
  // A reused or new cell of the registered class, sized for the item; null when the
  // identifier is not registered.
  CollectionViewCellRef dequeueReusableCellWithReuseIdentifier_forIndexPath(const std::string& id, const IndexPath& ip);
  CollectionReusableViewRef dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(
      const std::string& kind, const std::string& id, const IndexPath& ip);

  // ---- data ----
  void reloadData();
  // Taken from the cached counts, so it is zero until they are first read and does not follow the
  // data source by itself.
  std::size_t numberOfSections() const { return counts_.size(); }
  std::size_t numberOfItemsInSection(std::size_t section) const;
  std::size_t totalNumberOfItems() const;
  // The data source must already hold the new items, because its counts are read again during the
  // call. The selection follows the shifted rows.
  void insertItemsAtIndexPaths(const std::vector<IndexPath>& paths);
  // The paths are those from before the deletion, in any order; the data source must already be
  // without the items.
  void deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths);
  void reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths);
  void insertSections(const std::vector<std::size_t>& sections);
  void deleteSections(const std::vector<std::size_t>& sections);
  void reloadSections(const std::vector<std::size_t>& sections);
  void performBatchUpdates_completion(const std::function<void()>& updates, std::function<void(bool)> completion);

  // ---- elements ----
  CollectionViewCellRef cellForItemAtIndexPath(const IndexPath& ip) const;
  std::vector<CollectionViewCellRef> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  // The point is in the same coordinates as the cells' frames, and items that are off screen are
  // not found.
  std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
  CollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const IndexPath& ip) const;
  CollectionReusableViewRef supplementaryViewForElementKind_atIndexPath(const std::string& kind,
                                                                        const IndexPath& ip) const;
  void scrollToItemAtIndexPath_atScrollPosition_animated(const IndexPath& ip, unsigned position, bool animated);

  // ---- selection ----
  bool allowsSelection() const { return allowsSelection_; }
  // Turning this off stops new selection by touch or code but leaves what is already selected.
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  // Turning this off does not trim a larger selection at once; the next selection clears the
  // others.
  void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
  std::vector<IndexPath> indexPathsForSelectedItems() const { return selected_; }
  void selectItemAtIndexPath_animated_scrollPosition(const IndexPath& ip, bool animated, unsigned position);
  void deselectItemAtIndexPath_animated(const IndexPath& ip, bool animated);

  // Prepares the layout again and places the elements (the layout's invalidation).
  void invalidateLayout();

  void layoutSubviews() override;
  void touchesBegan_withEvent(const Touches& touches, Event* event) override;
  void touchesEnded_withEvent(const Touches& touches, Event* event) override;
  void touchesCancelled_withEvent(const Touches& touches, Event* event) override;

 protected:
  // Places elements for the new offset without preparing the layout again, which keeps scrolling
  // cheap.
  void contentOffsetDidChange() override { layoutElements(); }
  Point proposedTargetContentOffset(Point proposed, Point velocity) override;

 private:
  // Friendship is not inherited, so layouts derived from this class do not get the same access.
  friend class CollectionViewLayout;
  void prepare();
  void layoutElements();
  void reloadCounts();
  void recycleAll();
  void setItemSelected(const IndexPath& ip, bool selected);
  std::optional<IndexPath> touchItem(const Touches& touches) const;

  CollectionViewLayoutRef layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> cvDelegate_;
  std::vector<std::size_t> counts_;
  // Set by reloadData; until then layoutElements places nothing and the first layoutSubviews
  // starts the load.
  bool loaded_ = false;
  bool inLayout_ = false;
  Size preparedSize_;
  // Holds just the cells on screen, ordered by index path, which is also the order in which
  // visibleCells returns them.
  std::map<IndexPath, CollectionViewCellRef> visible_;
  std::map<std::pair<std::string, IndexPath>, CollectionReusableViewRef> supplementary_;
  // Views waiting for reuse, by reuse identifier. Supplementary views use kind and id joined, so
  // they do not mix with cells.
  std::unordered_map<std::string, std::vector<CollectionReusableViewRef>> pool_;
  std::unordered_map<std::string, ViewFactory> factories_;
  // What the layout gave in the latest pass, before elements that do not show are filtered out;
  // the dequeue methods read frames from it.
  std::vector<CollectionViewLayoutAttributesRef> lastAttributes_;
  std::vector<IndexPath> selected_;
  bool allowsSelection_ = true, allowsMultipleSelection_ = false;
  // The item under a touch in progress, kept so that its highlight can be removed and the end of
  // the touch compared with its start.
  std::optional<IndexPath> touched_;
};
using CollectionViewRef = std::shared_ptr<CollectionView>;

}  // namespace os::ui
