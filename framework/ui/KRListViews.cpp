/*
 * Builds list views with their scroll indicators off, and finds platform subviews so that callers
 * can restyle them. The table cell looks for its delete confirmation after each base layout and
 * passes it to the stored hook. Collection cell registration is remembered in a dictionary
 * attached to the collection view itself, so the record is separate for each view.
 */
#include "framework/ui/KRListViews.h"

#include "framework/ui/KRUIView.h"
#include "os/ui/Button.h"

OS_REGISTER(KRTableView) {}
OS_REGISTER(KRCollectionView) {}
OS_REGISTER(KRTableViewCell) {}
OS_REGISTER(KRCollectionViewCell) {}

namespace {
template <class V>
void noIndicators(V& v) {
  v.setShowsVerticalScrollIndicator(false);
  v.setShowsHorizontalScrollIndicator(false);
}
}  // namespace

KRTableView::KRTableView() { noIndicators(*this); }
KRTableView::KRTableView(os::ui::TableViewStyle style) : os::ui::TableView(os::Rect{}, style) { noIndicators(*this); }
KRTableView::KRTableView(const os::Rect& frame, os::ui::TableViewStyle style) : os::ui::TableView(frame, style) {
  noIndicators(*this);
}

KRCollectionView::KRCollectionView() { noIndicators(*this); }
KRCollectionView::KRCollectionView(os::ui::CollectionViewLayoutRef layout) : os::ui::CollectionView(os::Rect{}, std::move(layout)) {
  noIndicators(*this);
}
KRCollectionView::KRCollectionView(const os::Rect& frame, os::ui::CollectionViewLayoutRef layout)
    : os::ui::CollectionView(frame, std::move(layout)) {
  noIndicators(*this);
}

void KRTableViewCell::layoutSubviews() {
  // The base layout runs first, so the search below sees the subviews as that pass leaves them.
  os::ui::TableViewCell::layoutSubviews();
  // The confirmation view and its action button: this platform's classes for the
  // platform's "UITableViewCellDeleteConfirmationView" and "_UITableViewCellActionButton".
  const os::ClassInfo& confirmationClass = os::ui::TableViewCellDeleteConfirmationView::staticClassInfo();
  os::ui::ViewRef confirmation;
  // Only direct subviews are checked, and the first match wins.
  for (auto& s : subviews()) {
    if (s->isKindOf(confirmationClass)) {
      confirmation = s;
      break;
    }
  }
  if (!confirmation) return;
  // One button is enough, so the search is capped at 1. The hook is skipped when no button is
  // found, and front() relies on a present result holding at least one view.
  auto found = KRUIView::findSubviewWithClass_maxCount(*confirmation, os::ui::Button::staticClassInfo(), 1);
  if (!found) return;
  if (customDeleteViewBlock_) customDeleteViewBlock_(confirmation, found->front());
}

// The index view is looked up by class name, so a table without one gives null.
os::ui::ViewRef KRUITableView::tableIndexView(const os::ui::TableView& self) {
  auto found = KRUIView::findSubviewWithClassName_maxCount(self, "UITableViewIndex", 1);
  return found ? found->front() : nullptr;
}

namespace {
// Per collection view, the identifiers registered through cellForCollectionView.
const char kRegisteredKey = 0;
}  // namespace

// A view with nothing attached yet counts as having no registrations.
bool KRUICollectionViewCell::isRegistered(const os::ui::CollectionView& cv, const std::string& id) {
  os::Value v = cv.associatedValue(&kRegisteredKey);
  return v.isDictionary() && v.dict().contains(id);
}

// The dictionary is stored back after the change, which also attaches it on the first
// registration. Call this after registering the class, since a recorded identifier makes later
// calls skip registration.
void KRUICollectionViewCell::markRegistered(os::ui::CollectionView& cv, const std::string& id) {
  os::Value v = cv.associatedValue(&kRegisteredKey);
  os::Dictionary d = v.isDictionary() ? v.dict() : os::Dictionary{};
  d.set(id, true);
  cv.setAssociatedValue(&kRegisteredKey, d);
}
