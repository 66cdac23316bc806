/*
 * Shows the elves of elfArr in a collection view and acts as that view's data source and delegate,
 * so the list, the centred row and the chosen elf live in one object. reloadCollectionViewData()
 * takes a new list. confirmAdoptElfWithModel() has no argument, so the elf it adopts has to come
 * from the view's own state, and hadAdoptElf() is how a delegate receives it.
 */
#pragma once
// PXCanReceiveElfView — the receive carousel: the receivable elves centred one at a
// time, the centred one's description, and the receive button (disabled while the
// carousel moves).

#include <memory>
#include <vector>

#include "app/base/PXBasePromptView.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/Button.h"
#include "os/ui/CollectionView.h"
#include "os/ui/Label.h"

// The header holds just a shared_ptr to the layout, so a forward declaration is enough; code that
// calls the layout needs its full type.
class PXLineLayout;

class PXCanReceiveElfViewDelegate {
 public:
  virtual ~PXCanReceiveElfViewDelegate() = default;
  virtual void hadAdoptElf(const PXMyElfInfoModelRef& m) = 0;
};

class PXCanReceiveElfView : public PXBasePromptView,
                            public os::ui::CollectionViewDataSource,
                            public os::ui::CollectionViewDelegate {
  OS_CLASS(PXCanReceiveElfView, PXBasePromptView)
 public:
  std::shared_ptr<os::ui::Label> remarkLabel;
  std::shared_ptr<os::ui::CollectionView> collectionView;
  std::shared_ptr<os::ui::Button> btn;
  std::shared_ptr<PXLineLayout> layout;
  std::vector<PXMyElfInfoModelRef> elfArr;
  PXMyElfInfoModelRef selectedElfModel;
  long middleRow = 0;
  std::weak_ptr<PXCanReceiveElfViewDelegate> delegate;

  void awakeFromNib() override;
  void reloadCollectionViewData(const std::vector<PXMyElfInfoModelRef>& elves);
  void confirmAdoptElfWithModel();

  std::size_t collectionView_numberOfItemsInSection(os::ui::CollectionView& cv, std::size_t section) override;
  os::ui::CollectionViewCellRef collectionView_cellForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                      const os::ui::IndexPath& ip) override;
  void collectionView_didSelectItemAtIndexPath(os::ui::CollectionView& cv, const os::ui::IndexPath& ip) override;
  void scrollViewWillBeginDragging(os::ui::ScrollView& sv) override;
  void scrollViewDidEndDecelerating(os::ui::ScrollView& sv) override;
};
