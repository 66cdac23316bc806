#pragma once
// PXLineLayout — the centring carousel layout: items scale down with their distance
// from the visible centre, the one within a point of it is reported, and a swipe
// comes to rest with the nearest item in the centre.

#include <functional>

#include "os/ui/CollectionViewFlowLayout.h"

class PXLineLayout : public os::ui::CollectionViewFlowLayout {
  OS_CLASS(PXLineLayout, os::ui::CollectionViewFlowLayout)
 public:
  std::function<void(long row)> callBackBlock;

  void prepareLayout() override;
  std::vector<os::ui::CollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(const os::Rect& rect) override;
  os::Point targetContentOffsetForProposedContentOffset_withScrollingVelocity(os::Point proposed,
                                                                            os::Point velocity) override;
  bool shouldInvalidateLayoutForBoundsChange(const os::Rect&) override { return true; }
};
