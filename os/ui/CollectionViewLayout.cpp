/*
 * Builds the attributes objects that layouts fill in, and gives the layout base class its
 * invalidation behaviour: bounds changes are ignored unless a subclass overrides the check, and an
 * explicit invalidation is passed on to the collection view, or dropped when there is none.
 */
#include "os/ui/CollectionViewLayout.h"

#include "os/ui/CollectionView.h"

namespace os::ui {

OS_REGISTER(CollectionViewLayoutAttributes) {}
OS_REGISTER(CollectionViewLayout) {}

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayoutAttributes::forCellWithIndexPath(const IndexPath& ip) {
  auto a = std::make_shared<CollectionViewLayoutAttributes>();
  // Category and kind keep their defaults, Cell and empty, which lookups rely on to tell cells
  // from supplementary views.
  a->indexPath = ip;
  return a;
}

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayoutAttributes::forSupplementaryViewOfKind_withIndexPath(
    const std::string& kind, const IndexPath& ip) {
  auto a = std::make_shared<CollectionViewLayoutAttributes>();
  a->indexPath = ip;
  a->representedElementCategory = CollectionElementCategory::SupplementaryView;
  a->representedElementKind = kind;
  return a;
}

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const Rect&) { return false; }

void CollectionViewLayout::invalidateLayout() {
  if (auto cv = collectionView()) cv->invalidateLayout();
}

}  // namespace os::ui
