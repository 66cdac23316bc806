#pragma once
// os::ui::CollectionViewLayout — where a collection view's items (and supplementary
// views) go: the layout prepares itself (prepareLayout) whenever it is invalidated,
// then answers the attributes of the elements in a rectangle, the content size, and a
// resting offset for a drag (targetContentOffset...). The collection view places its
// cells only from layoutAttributesForElementsInRect, so a custom layout may compute
// everything in prepareLayout.

#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/ui/IndexPath.h"
#include "os/ui/Types.h"

namespace os::ui {

class CollectionView;

enum class CollectionElementCategory { Cell = 0, SupplementaryView = 1, DecorationView = 2 };

inline constexpr const char* kCollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* kCollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

class CollectionViewLayoutAttributes : public os::Object {
  OS_CLASS(CollectionViewLayoutAttributes, os::Object)
 public:
  static std::shared_ptr<CollectionViewLayoutAttributes> forCellWithIndexPath(const IndexPath& ip);
  static std::shared_ptr<CollectionViewLayoutAttributes> forSupplementaryViewOfKind_withIndexPath(
      const std::string& kind, const IndexPath& ip);

  IndexPath indexPath;
  Rect frame;
  double alpha = 1;
  bool hidden = false;
  long zIndex = 0;
  AffineTransform transform;
  CollectionElementCategory representedElementCategory = CollectionElementCategory::Cell;
  std::string representedElementKind;  // empty for cells

  Size size() const { return frame.size; }
  void setSize(Size s) { frame.size = s; }
  Point center() const { return gfx::rectCenter(frame); }
  void setCenter(Point c) { frame.origin = {c.x - frame.width() / 2, c.y - frame.height() / 2}; }
};
using CollectionViewLayoutAttributesRef = std::shared_ptr<CollectionViewLayoutAttributes>;

class CollectionViewLayout : public os::Object {
  OS_CLASS(CollectionViewLayout, os::Object)
 public:
  CollectionViewLayout() = default;
  ~CollectionViewLayout() override = default;

  std::shared_ptr<CollectionView> collectionView() const { return collectionView_.lock(); }

  virtual void prepareLayout() {}
  virtual std::vector<CollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(const Rect& rect) { return {}; }
  virtual CollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const IndexPath& ip) { return nullptr; }
  virtual CollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKind_atIndexPath(
      const std::string& kind, const IndexPath& ip) {
    return nullptr;
  }
  virtual Size collectionViewContentSize() { return {}; }
  virtual Point targetContentOffsetForProposedContentOffset_withScrollingVelocity(Point proposed, Point velocity) {
    return proposed;
  }
  virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds);
  // Makes the collection view prepare the layout again and place its cells.
  void invalidateLayout();

 private:
  friend class CollectionView;
  std::weak_ptr<CollectionView> collectionView_;
};
using CollectionViewLayoutRef = std::shared_ptr<CollectionViewLayout>;

}  // namespace os::ui
