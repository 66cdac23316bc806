/*
 * Computes a line-by-line layout once and answers queries from the result. prepareLayout() walks
 * the sections with a running offset along the scrolling direction and stores one attributes
 * object per header, item and footer in all_, along with the content size. The lookups only scan
 * that list and hand out the stored shared objects, so prepareLayout() must run before them and
 * again after data or bounds size change.
 */
#include "os/ui/CollectionViewFlowLayout.h"

#include <algorithm>

#include "os/ui/CollectionView.h"

namespace os::ui {

OS_REGISTER(CollectionViewFlowLayout) {}

void CollectionViewFlowLayout::prepareLayout() {
  all_.clear();
  contentSize_ = {};
  auto cv = collectionView();
  if (!cv) return;
  // Remembered so that shouldInvalidateLayoutForBoundsChange() can tell a resize from plain
  // scrolling, which moves only the origin of the bounds.
  preparedFor_ = cv->bounds().size;
  auto d = cv->delegate();
  bool vertical = scrollDirection == CollectionViewScrollDirection::Vertical;
  // Along: the scrolling direction; across: the other one.
  double across = vertical ? cv->bounds().width() : cv->bounds().height();
  double along = 0;
  for (std::size_t s = 0; s < cv->numberOfSections(); ++s) {
    EdgeInsets in = sectionInset;
    double lineGap = minimumLineSpacing, itemGap = minimumInteritemSpacing;
    Size header = headerReferenceSize, footer = footerReferenceSize;
    // Each delegate answer is optional and replaces one property for this section only; an empty
    // answer keeps the layout's own value.
    if (d) {
      if (auto v = d->collectionView_layout_insetForSectionAtIndex(*cv, *this, s)) in = *v;
      if (auto v = d->collectionView_layout_minimumLineSpacingForSectionAtIndex(*cv, *this, s)) lineGap = *v;
      if (auto v = d->collectionView_layout_minimumInteritemSpacingForSectionAtIndex(*cv, *this, s)) itemGap = *v;
      if (auto v = d->collectionView_layout_referenceSizeForHeaderInSection(*cv, *this, s)) header = *v;
      if (auto v = d->collectionView_layout_referenceSizeForFooterInSection(*cv, *this, s)) footer = *v;
    }
    double headerLen = vertical ? header.height : header.width;
    if (headerLen > 0) {
      auto a = CollectionViewLayoutAttributes::forSupplementaryViewOfKind_withIndexPath(kCollectionElementKindSectionHeader,
                                                                                        IndexPath::forItem(0, s));
      // Headers and footers span the full width across; the section inset applies only to the
      // items between them.
      a->frame = vertical ? makeRect(0, along, across, headerLen) : makeRect(along, 0, headerLen, across);
      all_.push_back(a);
      along += headerLen;
    }
    double startAcross = vertical ? in.left : in.top;
    double endAcross = across - (vertical ? in.right : in.bottom);
    along += vertical ? in.top : in.left;
    double lineStart = along, lineDepth = 0, pos = startAcross;
    bool lineEmpty = true;
    std::size_t n = cv->numberOfItemsInSection(s);
    for (std::size_t i = 0; i < n; ++i) {
      IndexPath ip = IndexPath::forItem(i, s);
      Size sz = itemSize;
      if (d) {
        if (auto v = d->collectionView_layout_sizeForItemAtIndexPath(*cv, *this, ip)) sz = *v;
      }
      // From here w runs across the line and h along the scrolling direction, so one wrapping rule
      // serves both orientations.
      double w = vertical ? sz.width : sz.height;
      double h = vertical ? sz.height : sz.width;
      // With 320 across, no insets, items 100 wide and gaps of 10, items start at 0, 110 and 220;
      // the third ends at 320 and fits, while a fourth at 330 would end at 430 and wraps. The
      // 0.001 absorbs rounding when items fill the line exactly. The lineEmpty test lets an item
      // wider than the line stay on it instead of leaving an empty line behind.
      if (!lineEmpty && pos + w > endAcross + 0.001) {
        lineStart += lineDepth + lineGap;
        lineDepth = 0;
        pos = startAcross;
        lineEmpty = true;
      }
      auto a = CollectionViewLayoutAttributes::forCellWithIndexPath(ip);
      a->frame = vertical ? makeRect(pos, lineStart, sz.width, sz.height) : makeRect(lineStart, pos, sz.width, sz.height);
      all_.push_back(a);
      pos += w + itemGap;
      // The deepest item sets where the next line starts; shallower ones stay aligned to the
      // line's start.
      lineDepth = std::max(lineDepth, h);
      lineEmpty = false;
    }
    // With no items lineStart is still the offset after the leading inset and lineDepth is 0, so
    // an empty section with insets of 10 and 10 still takes 20.
    along = lineStart + lineDepth + (vertical ? in.bottom : in.right);
    double footerLen = vertical ? footer.height : footer.width;
    if (footerLen > 0) {
      auto a = CollectionViewLayoutAttributes::forSupplementaryViewOfKind_withIndexPath(kCollectionElementKindSectionFooter,
                                                                                        IndexPath::forItem(0, s));
      a->frame = vertical ? makeRect(0, along, across, footerLen) : makeRect(along, 0, footerLen, across);
      all_.push_back(a);
      along += footerLen;
    }
  }
  contentSize_ = vertical ? Size{across, along} : Size{along, across};
}

std::vector<CollectionViewLayoutAttributesRef> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& r) {
  std::vector<CollectionViewLayoutAttributesRef> out;
  for (auto& a : all_)
    if (gfx::rectIntersectsRect(a->frame, r)) out.push_back(a);
  return out;
}

CollectionViewLayoutAttributesRef CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const IndexPath& ip) {
  for (auto& a : all_)
    if (a->representedElementCategory == CollectionElementCategory::Cell && a->indexPath == ip) return a;
  return nullptr;
}

CollectionViewLayoutAttributesRef CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind_atIndexPath(
    const std::string& kind, const IndexPath& ip) {
  // Only the section is compared, as there is at most one header and one footer in each; the item
  // index of the path is ignored.
  for (auto& a : all_)
    if (a->representedElementKind == kind && a->indexPath.section == ip.section) return a;
  return nullptr;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) {
  return newBounds.size != preparedFor_;
}

}  // namespace os::ui
