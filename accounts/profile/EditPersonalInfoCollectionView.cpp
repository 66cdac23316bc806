/*
 * Shows a grid of tag buttons and turns taps into userPick2, a comma-joined string, in one of two
 * modes picked by noHeader: a single choice that can be cleared, or several tags up to kMaxPicks
 * under a header. Cells are filled from dataArr and userPick2, so the string holds the selection
 * and a button's selected state mirrors it. build() has to run before cells are dequeued;
 * setNoHeader and setDataArr then reload the grid. A tap goes through buttonTapped, which updates
 * the button and the string first and tells the delegate last, so the delegate can read the new
 * state from the button.
 */
#include "accounts/profile/EditPersonalInfoCollectionView.h"

#include <algorithm>

#include "accounts/profile/EditPersonalHeaderView.h"
#include "accounts/profile/PXEditPersonalCollectionViewCell.h"
#include "os/ui/CollectionViewFlowLayout.h"

using namespace os::ui;

OS_REGISTER(EditPersonalInfoCollectionView) {}

namespace {
std::shared_ptr<CollectionViewFlowLayout> tagLayout() {
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->itemSize = {72, 30};
  layout->minimumLineSpacing = 20;
  layout->minimumInteritemSpacing = 10;
  layout->scrollDirection = CollectionViewScrollDirection::Vertical;
  return layout;
}
}  // namespace

EditPersonalInfoCollectionView::EditPersonalInfoCollectionView()
    : CollectionView(makeRect(0, 0, Screen::main().bounds().width(), 190), tagLayout()) {
  setBackgroundColor(Color::rgb255(247, 247, 249));
  setBounces(false);
}

// Kept apart from the constructor because shared_from_this() works only after a shared_ptr owns
// the object.
void EditPersonalInfoCollectionView::build() {
  registerClass_forCellWithReuseIdentifier<PXEditPersonalCollectionViewCell>("cell");
  registerClass_forSupplementaryViewOfKind_withReuseIdentifier<EditPersonalHeaderView>(
      kCollectionElementKindSectionHeader, "header");
  auto self = std::static_pointer_cast<EditPersonalInfoCollectionView>(shared_from_this());
  setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
}

void EditPersonalInfoCollectionView::setDataArr(std::vector<std::string> tags) {
  dataArr = std::move(tags);
  reloadData();
}

// Forgets the remembered button, which belonged to the earlier mode. Building the cells finds it
// again from userPick2, so that string should hold the new choice before the reload.
void EditPersonalInfoCollectionView::setNoHeader(bool n) {
  noHeader = n;
  singleSelectBtn.reset();
  reloadData();
}

// Splits at each comma, so "顾家,可爱" gives two tags. A tag must not contain a comma itself, or it
// would come back as two.
std::vector<std::string> EditPersonalInfoCollectionView::picks() const {
  std::vector<std::string> out;
  if (userPick2.empty()) return out;
  std::string part;
  for (char c : userPick2) {
    if (c == ',') {
      out.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  // The last tag has no comma after it, so the loop leaves it in part.
  out.push_back(part);
  return out;
}

CollectionViewCellRef EditPersonalInfoCollectionView::collectionView_cellForItemAtIndexPath(CollectionView& cv,
                                                                                           const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXEditPersonalCollectionViewCell>(
      cv.dequeueReusableCellWithReuseIdentifier_forIndexPath("cell", ip));
  if (!cell || ip.item() >= dataArr.size()) return cell;
  auto button = cell->detailBtn;
  const std::string& tag = dataArr[ip.item()];
  button->setTitle_forState(tag, ControlStateNormal);
  button->setTag(static_cast<long>(ip.item()));
  auto chosen = picks();
  bool selected = std::find(chosen.begin(), chosen.end(), tag) != chosen.end();
  button->setSelected(selected);
  // The next tap needs this button, either to clear the choice or to unselect it in favour of
  // another.
  if (noHeader && selected) singleSelectBtn = button;
  // Cells are reused: an action left from an earlier fill would run buttonTapped twice for one
  // tap, selecting the tag and unselecting it again.
  button->removeTarget_action_forControlEvents(nullptr, "", ControlEventAllEvents);
  // The button holds this action, so strong captures of the button or the panel would keep them
  // alive in a cycle.
  std::weak_ptr<EditPersonalInfoCollectionView> weak =
      std::static_pointer_cast<EditPersonalInfoCollectionView>(shared_from_this());
  std::weak_ptr<Button> weakButton = button;
  button->addAction_forControlEvents(
      [weak, weakButton](Control&, Event*) {
        auto s = weak.lock();
        auto b = weakButton.lock();
        if (s && b) s->buttonTapped(b);
      },
      ControlEventTouchUpInside);
  return cell;
}

CollectionReusableViewRef EditPersonalInfoCollectionView::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    CollectionView& cv, const std::string& kind, const IndexPath& ip) {
  if (noHeader || kind != kCollectionElementKindSectionHeader) return nullptr;
  return cv.dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, "header", ip);
}

std::optional<os::Size> EditPersonalInfoCollectionView::collectionView_layout_referenceSizeForHeaderInSection(
    CollectionView& cv, CollectionViewLayout&, std::size_t) {
  return noHeader ? os::Size{0, 0} : os::Size{cv.width(), 30};
}

std::optional<os::EdgeInsets> EditPersonalInfoCollectionView::collectionView_layout_insetForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  return os::EdgeInsets{noHeader ? 24.0 : 5.0, 26, 24, 26};
}

void EditPersonalInfoCollectionView::tapItem(std::size_t item) {
  if (item >= dataArr.size()) return;
  auto cell = std::dynamic_pointer_cast<PXEditPersonalCollectionViewCell>(cellForItemAtIndexPath(IndexPath::forItem(item, 0)));
  if (cell) buttonTapped(cell->detailBtn);
}

void EditPersonalInfoCollectionView::buttonTapped(const std::shared_ptr<Button>& button) {
  auto delegate = EditPersonalDelegate.lock();
  std::string tag = button->currentTitle();
  if (noHeader) {
    // Compared before singleSelectBtn changes below, since it decides between clearing the choice
    // and moving it.
    bool wasChosen = singleSelectBtn == button;
    button->setSelected(!button->isSelected());
    if (singleSelectBtn && singleSelectBtn != button) singleSelectBtn->setSelected(false);
    if (wasChosen) {
      singleSelectBtn.reset();
      userPick2.clear();
      if (delegate) delegate->PXCollectionViewBtnClick(nullptr);
    } else {
      singleSelectBtn = button;
      userPick2 = tag;
      if (delegate) delegate->PXCollectionViewBtnClick(button);
    }
    return;
  }
  auto chosen = picks();
  if (button->isSelected()) {
    auto at = std::find(chosen.begin(), chosen.end(), tag);
    if (at != chosen.end()) chosen.erase(at);
    button->setSelected(false);
  } else {
    // Returns before the delegate call, so a tap beyond the limit is not reported and the button
    // stays unselected.
    if (chosen.size() >= kMaxPicks) return;  // a fourth tag changes nothing
    chosen.push_back(tag);
    button->setSelected(true);
  }
  // Joined again in the order of picking: with "顾家,可爱" stored, a tap on 顾家 leaves "可爱", and one on
  // 上进 gives "顾家,可爱,上进".
  userPick2.clear();
  for (std::size_t i = 0; i < chosen.size(); ++i) userPick2 += (i ? "," : "") + chosen[i];
  if (delegate) delegate->PXCollectionViewBtnClick(button);
}
