/*
 * Builds the shared `PXUserRow` views once per cell, then refills them from each `PXFollowModel`
 * with the name shortened for display.
 */
#include "accounts/relations/PXFollowCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Text.h"

using namespace os::ui;

OS_REGISTER(PXFollowCell) {}

// Counts composed characters, so none is cut in half: six stay whole, while "abcdefg" has its
// seventh starting at 6 and becomes "abcdef...".
std::string PXFollowCell::shownName(const std::string& name) {
  auto chars = os::text::composedCharacters(name);
  if (chars.size() <= 6) return name;
  return os::text::substringUtf16(name, {0, chars[6].location}) + "...";
}

void PXFollowCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  // Read before the base initialiser runs, so that a repeated call on a set-up cell does not add a
  // second set of views.
  bool fresh = !isInitialized();
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  if (!fresh) return;
  buildRow(true);
  bottomLine = std::make_shared<View>();
  for (const ViewRef& v : rowViews()) contentView()->addSubview(v);
  contentView()->addSubview(bottomLine);
}

void PXFollowCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  layoutRow(width(), height(), 200, 90);
}

void PXFollowCell::setFollowModel(const std::shared_ptr<PXFollowModel>& model) {
  followModel = model;
  if (!model) return;
  fillRow(model->head, shownName(model->name.isString() ? model->name.str() : std::string()), model->about, model->gender,
       model->level, model->live);
  setNeedsLayout();
}
