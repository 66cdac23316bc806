#pragma once
// PXWaterflowLayout — a waterfall: equally wide items in a fixed number of columns,
// each placed into the currently shortest column (the leftmost of equals), every
// item 27 points taller than wide (a square picture and a caption line). Only the
// first section is laid out.
//
// PXPickPicView / PXPickPicCollectionCell — a strip of chosen pictures, each with a
// caption and a delete button, and an add button.

#include <memory>
#include <optional>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/CollectionView.h"
#include "os/ui/CollectionViewFlowLayout.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXWaterflowLayout;

// Every operation is optional: nothing means "not answered" (the default is used).
class PXWaterflowLayoutDelegate {
 public:
  virtual ~PXWaterflowLayoutDelegate() = default;
  virtual std::optional<double> columnCountInWaterflowLayout(PXWaterflowLayout& layout) { return std::nullopt; }
  virtual std::optional<double> columnMarginInWaterflowLayout(PXWaterflowLayout& layout) { return std::nullopt; }
  virtual std::optional<double> rowMarginInWaterflowLayout(PXWaterflowLayout& layout) { return std::nullopt; }
  virtual std::optional<os::EdgeInsets> edgeInsetsInWaterflowLayout(PXWaterflowLayout& layout) { return std::nullopt; }
};

class PXWaterflowLayout : public os::ui::CollectionViewLayout {
  OS_CLASS(PXWaterflowLayout, os::ui::CollectionViewLayout)
 public:
  static constexpr double kCaptionHeight = 27;

  std::weak_ptr<PXWaterflowLayoutDelegate> delegate;
  std::vector<double>& columnHeights() { return columnHeights_; }
  std::vector<os::ui::CollectionViewLayoutAttributesRef>& attrsArray() { return attrs_; }

  // The delegate's answers, else 0.5 / 0.5 / 2 columns / (0.5, 0.5, 10, 0.5). A
  // column count below 1 is taken as 1 (placement needs a column).
  double rowMargin();
  double columnMargin();
  std::size_t columnCount();
  os::EdgeInsets edgeInsets();

  void prepareLayout() override;
  // Places one item: every call moves the chosen column's bottom down.
  os::ui::CollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const os::ui::IndexPath& ip) override;
  // All of them, whatever the rectangle.
  std::vector<os::ui::CollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(const os::Rect& rect) override {
    return attrs_;
  }
  os::Size collectionViewContentSize() override;

 private:
  std::vector<double> columnHeights_;
  std::vector<os::ui::CollectionViewLayoutAttributesRef> attrs_;
};

class PXPickPicCollectionCell;

class PXPickPicCollectionCellDelegate {
 public:
  virtual ~PXPickPicCollectionCellDelegate() = default;
  virtual void moveImageBtnClick(PXPickPicCollectionCell& cell) {}
};

class PXPickPicCollectionCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXPickPicCollectionCell, os::ui::CollectionViewCell)
 public:
  std::shared_ptr<os::ui::ImageView> imgView;
  std::shared_ptr<os::ui::Label> text;
  std::shared_ptr<os::ui::Button> close;
  std::shared_ptr<os::ui::Button> btn;  // declared for an extra button; not made
  // Not retained; held weakly, so a delegate that went before its cell is not called.
  std::weak_ptr<PXPickPicCollectionCellDelegate> delegate;

  void initWithFrame(const os::Rect& frame) override;
  void closeBtn(os::ui::Control* sender);
};

class PXPickPicView : public os::ui::View,
                      public os::ui::CollectionViewDataSource,
                      public os::ui::CollectionViewDelegate {
  OS_CLASS(PXPickPicView, os::ui::View)
 public:
  static std::shared_ptr<PXPickPicView> create(const os::Rect& frame);
  std::shared_ptr<os::ui::CollectionView> collectionView;
  // Made on first access; the strip does not place it.
  std::shared_ptr<os::ui::Button> addBtn();
  // The pictures shown (none until chosen), one cell each.
  std::vector<os::gfx::ImageRef> pictures;

  void makeUIwithFrame(const os::Rect& frame);
  // Hook: the add button's action.
  virtual void addAction(os::ui::Control* sender) {}

  std::size_t collectionView_numberOfItemsInSection(os::ui::CollectionView& cv, std::size_t section) override;
  os::ui::CollectionViewCellRef collectionView_cellForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                     const os::ui::IndexPath& ip) override;

 private:
  std::shared_ptr<os::ui::Button> addBtn_;
};
