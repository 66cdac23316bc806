#include "elves/PXLineLayout.h"

#include <cmath>
#include <limits>

#include "os/ui/CollectionView.h"

using namespace os::ui;

OS_REGISTER(PXLineLayout) {}

void PXLineLayout::prepareLayout() {
  scrollDirection = CollectionViewScrollDirection::Horizontal;
  if (auto cv = collectionView()) {
    double w = cv->frame().width();
    double inset = (w - itemSize.width) / 2;
    sectionInset = os::EdgeInsets{0, inset, 0, inset};
    // The centred item's neighbours, drawn smaller by their distance, sit just inside
    // the view's edges: a person sees whole elves beside the chosen one, none cut off.
    // A neighbour at distance d from the centre is scaled by 1 - d / w, so its outer
    // edge w / 2 + d + (1 - d / w) x item / 2 meets the view's edge at the d below.
    if (w > 0 && itemSize.width > 0 && itemSize.width < w) {
      double d = std::floor((w - itemSize.width) * w / (2 * w - itemSize.width));
      minimumLineSpacing = d - itemSize.width;
    }
  }
  CollectionViewFlowLayout::prepareLayout();
}

std::vector<CollectionViewLayoutAttributesRef> PXLineLayout::layoutAttributesForElementsInRect(const os::Rect& rect) {
  auto attrs = CollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
  auto cv = collectionView();
  if (!cv) return attrs;
  double w = cv->frame().width();
  double centre = cv->contentOffset().x + w / 2;
  std::vector<CollectionViewLayoutAttributesRef> out;
  for (const auto& a : attrs) {
    auto copy = CollectionViewLayoutAttributes::forCellWithIndexPath(a->indexPath);
    copy->frame = a->frame;
    copy->zIndex = a->zIndex;
    copy->hidden = a->hidden;
    double d = std::fabs(copy->center().x - centre);
    if (d <= 1) {
      copy->alpha = 1;
      if (callBackBlock) callBackBlock(static_cast<long>(copy->indexPath.row));
    } else {
      copy->alpha = 0.5;
    }
    double s = w > 0 ? 1 - d / w : 1;
    copy->transform = os::gfx::AffineTransform::makeScale(s, s);
    out.push_back(copy);
  }
  return out;
}

os::Point PXLineLayout::targetContentOffsetForProposedContentOffset_withScrollingVelocity(os::Point p, os::Point) {
  auto cv = collectionView();
  if (!cv) return p;
  double w = cv->frame().width();
  auto attrs = CollectionViewFlowLayout::layoutAttributesForElementsInRect(os::Rect{{p.x, 0}, {w, cv->frame().height()}});
  double centre = p.x + w / 2;
  double delta = static_cast<double>(std::numeric_limits<float>::max());
  for (const auto& a : attrs) {
    if (std::fabs(delta) > std::fabs(a->center().x - centre)) {
      delta = a->center().x - centre;
      if (delta == 0) delta = 1;
    }
  }
  if (attrs.empty()) return p;
  return os::Point{p.x + delta, p.y};
}
