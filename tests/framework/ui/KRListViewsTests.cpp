/*
 * Checks the table and collection view subclasses and the helpers that make cells by type. A cell
 * class's own name serves as its reuse identifier; a collection view has that name registered the
 * first time a cell of the type is asked for. The last test follows the delete confirmation hook
 * through the cell's show, layout and hide steps.
 */
#include <gtest/gtest.h>

#include "framework/ui/KRListViews.h"
#include "os/ui/Button.h"
#include "os/ui/CollectionViewFlowLayout.h"

using namespace os;
using namespace os::ui;

namespace {
class NameCell : public KRTableViewCell {
  OS_CLASS(NameCell, KRTableViewCell)
};
class PhotoCell : public KRCollectionViewCell {
  OS_CLASS(PhotoCell, KRCollectionViewCell)
};
// Derives straight from CollectionViewCell, unlike PhotoCell, to show that the cell helper does
// not need the KR base class.
class TagCell : public CollectionViewCell {
  OS_CLASS(TagCell, CollectionViewCell)
};

// Gives the collection view four items in each section and makes their cells through the same
// helper that the tests call directly.
struct Source : CollectionViewDataSource {
  std::size_t collectionView_numberOfItemsInSection(CollectionView&, std::size_t) override { return 4; }
  CollectionViewCellRef collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) override {
    return KRUICollectionViewCell::cellForCollectionView_indexPath<PhotoCell>(cv, ip);
  }
};
}  // namespace

// Nothing is added to the class here; the tests need its name, which becomes the reuse identifier.
OS_REGISTER(NameCell) {}
OS_REGISTER(PhotoCell) {}
OS_REGISTER(TagCell) {}

TEST(KRListViews, NoScrollIndicators) {
  KRTableView plain;
  EXPECT_FALSE(plain.showsVerticalScrollIndicator());
  EXPECT_FALSE(plain.showsHorizontalScrollIndicator());
  KRTableView grouped(TableViewStyle::Grouped);
  // Built from a style alone, the table starts with an empty frame, so its owner has to size it.
  EXPECT_EQ(grouped.frame(), Rect{});
  EXPECT_FALSE(grouped.showsVerticalScrollIndicator());
  KRCollectionView cv(makeRect(0, 0, 100, 100), std::make_shared<CollectionViewFlowLayout>());
  EXPECT_FALSE(cv.showsVerticalScrollIndicator());
  EXPECT_FALSE(cv.showsHorizontalScrollIndicator());
  EXPECT_EQ(KRCollectionViewCell::size(), (Size{44, 44}));
}

TEST(KRListViews, CellsByClassName) {
  auto table = std::make_shared<KRTableView>(makeRect(0, 0, 320, 480), TableViewStyle::Plain);
  EXPECT_EQ(KRUITableViewCell::cellId<NameCell>(), "NameCell");
  // The style is not part of the identifier, so cells of one class share one reuse name whatever
  // their style.
  EXPECT_EQ(KRUITableViewCell::cellIdWithStyle<NameCell>(TableViewCellStyle::Subtitle), "NameCell");
  EXPECT_EQ(KRUITableViewCell::height(), 0);
  auto a = KRUITableViewCell::cellForTableView<NameCell>(*table);
  auto b = KRUITableViewCell::cellForTableView<NameCell>(*table);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // The first cell is still in use, so the second call has to make another one and not hand out
  // the same object twice.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->reuseIdentifier(), "NameCell");
  // A table that shows no index yields null, so callers have to test the result.
  EXPECT_EQ(KRUITableView::tableIndexView(*table), nullptr);
}

TEST(KRListViews, CollectionCellsRegisterOnFirstUse) {
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  auto cv = std::make_shared<KRCollectionView>(makeRect(0, 0, 320, 480), layout);
  auto source = std::make_shared<Source>();
  cv->setDataSource(source);
  // Has to be read before the first cell is asked for. Setting a data source that makes PhotoCells
  // does not register the class by itself.
  EXPECT_FALSE(KRUICollectionViewCell::isRegistered(*cv, "PhotoCell"));
  auto photo = KRUICollectionViewCell::cellForCollectionView_indexPath<PhotoCell>(*cv, IndexPath{0, 0});
  auto tag = KRUICollectionViewCell::cellForCollectionView_indexPath<TagCell>(*cv, IndexPath{0, 1});
  ASSERT_TRUE(photo);
  ASSERT_TRUE(tag);
  EXPECT_EQ(photo->reuseIdentifier(), "PhotoCell");
  EXPECT_EQ(tag->reuseIdentifier(), "TagCell");
  EXPECT_TRUE(KRUICollectionViewCell::isRegistered(*cv, "PhotoCell"));
  EXPECT_TRUE(KRUICollectionViewCell::isRegistered(*cv, "TagCell"));
  EXPECT_EQ(KRUICollectionViewCell::cellId<TagCell>(), "TagCell");
  EXPECT_EQ(KRUICollectionViewCell::size(), (Size{0, 0}));
}

TEST(KRListViews, DeleteConfirmationHookSeesTheViewAndItsButton) {
  auto cell = TableViewCell::make<NameCell>(TableViewCellStyle::Default, "NameCell");
  cell->setFrame(makeRect(0, 0, 320, 44));
  cell->showDeleteConfirmation("删除", [] {});  // without a hook nothing changes
  cell->hideDeleteConfirmation();
  int calls = 0;
  ViewRef seenView, seenButton;
  // The hook gets the confirmation view first and its action button second; both are kept to
  // compare them with the cell's own.
  cell->setCustomDeleteViewBlock([&](const ViewRef& v, const ViewRef& b) {
    ++calls;
    seenView = v;
    seenButton = b;
  });
  cell->showDeleteConfirmation("删除", [] {});
  // Showing may run the hook more than once, so the count is only bounded here and later checks
  // are relative to it.
  EXPECT_GE(calls, 1);
  EXPECT_EQ(seenView, cell->deleteConfirmationView());
  EXPECT_EQ(seenButton, cell->deleteConfirmationView()->actionButton());
  int before = calls;
  // layoutIfNeeded does work only when a layout is pending, so the pass has to be requested first.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_EQ(calls, before + 1);  // again at each layout pass
  cell->hideDeleteConfirmation();
  // With the confirmation hidden, a full layout pass no longer reaches the hook, though the block
  // is still set.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_EQ(calls, before + 1);
}
