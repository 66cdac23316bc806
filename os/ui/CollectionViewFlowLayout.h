#pragma once
// os::ui::CollectionViewFlowLayout — items in lines (rows when scrolling vertically,
// columns when horizontally), section by section: header, inset, lines of items,
// footer. Sizes and spacings come from the collection view's delegate when it gives
// them, else from the layout's properties. Items of a line start at the section's
// left inset and keep the minimum spacing between them (lines are not stretched to
// the full width).

#include "os/ui/CollectionViewLayout.h"

namespace os::ui {

enum class CollectionViewScrollDirection { Vertical = 0, Horizontal = 1 };

class CollectionViewFlowLayout : public CollectionViewLayout {
  OS_CLASS(CollectionViewFlowLayout, CollectionViewLayout)
 public:
  Size itemSize{50, 50};
  double minimumLineSpacing = 10;
  double minimumInteritemSpacing = 10;
  EdgeInsets sectionInset;
  Size headerReferenceSize;
  Size footerReferenceSize;
  CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::Vertical;

  void prepareLayout() override;
  std::vector<CollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(const Rect& rect) override;
  CollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const IndexPath& ip) override;
  CollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKind_atIndexPath(const std::string& kind,
                                                                                          const IndexPath& ip) override;
  Size collectionViewContentSize() override { return contentSize_; }
  bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) override;

 private:
  std::vector<CollectionViewLayoutAttributesRef> all_;
  Size contentSize_;
  Size preparedFor_;
};

}  // namespace os::ui
