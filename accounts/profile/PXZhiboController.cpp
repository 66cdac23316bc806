/*
 * Turns an array of server dictionaries into table rows and opens the room for the one tapped.
 * setUI decides which row class serves the single cell id, and configureCell then fills either
 * kind, both for display and for height measuring. The array is the only data source, so row
 * lookups check their index against it. Its being empty or not also decides on each appearance
 * whether the placeholder is shown.
 */
#include "accounts/profile/PXZhiboController.h"

#include <cstdio>

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/utils/PXAppUtils.h"
#include "os/ui/ImageView.h"

using namespace os::ui;

OS_REGISTER(PXZhiboController) {}

namespace {
const char* kCellId = "PXCellId";

// Nil becomes an empty string, so callers can test for a missing text with empty(); a number or
// other value is shown through its description.
std::string liveText(const os::Value& v) { return v.isString() ? v.str() : v.isNil() ? std::string() : v.description(); }

// A row for an entry when the anchors' live row is not part of the program: the
// title, the watch count and the state tag.
class FallbackLiveRow : public TableViewCell {
 public:
  os::Size sizeThatFits(os::Size size) const override { return {size.width, 70}; }
  void show(const os::Dictionary& live) {
    // The title wins; the name stands in when the title is absent or empty.
    textLabel()->setText(liveText(live.get("title")).empty() ? liveText(live.get("name")) : liveText(live.get("title")));
    std::int64_t watch = live.get("watchCount").toInt();
    char buf[32];
    // Counts up to 99999 are printed in full; above that they are divided by 10000 and given one
    // decimal, so 123456 becomes 12.3万.
    if (watch > 99999) std::snprintf(buf, sizeof buf, "%.1f万", static_cast<double>(watch) / 10000);
    else std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(watch));
    if (detailTextLabel()) detailTextLabel()->setText(buf);
    bool on = live.get("status").toInt() != 0;
    // Type 2 has a tag for both states, while any other type has one only while it is on. An empty
    // tag leads to a null image below.
    std::string tag = live.get("type").toInt() == 2 ? (on ? "tag_simibo_on" : "tag_simibo_off") : (on ? "tag_zhiboing" : "");
    auto view = std::make_shared<ImageView>(tag.empty() ? nullptr : os::gfx::Image::named(tag));
    view->setFrame(makeRect(0, 0, 40, 16));
    setAccessoryView(view);
  }
};
}  // namespace

int PXZhiboController::entryType(const os::Dictionary& live) { return live.get("status").toInt() != 0 ? 1 : 2; }

bool PXZhiboController::entryIsSecret(const os::Dictionary& live) {
  return live.get("pwd").toInt() != 0 || live.get("enterFee").toInt() > 0;
}

void PXZhiboController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("直播");
  auto table = tableView();
  // The anchors' own live row when the program has it; a plain row otherwise.
  usesLiveCell_ = table->registerClassNamed_forCellReuseIdentifier("PXLiveCell", kCellId);
  if (!usesLiveCell_) {
    // Registered under the same id as the named class, so the dequeue and the height measuring
    // need not know which row is in use.
    table->registerCellFactory_forCellReuseIdentifier(
        [](const std::string& id) -> TableViewCellRef {
          return TableViewCell::make<FallbackLiveRow>(TableViewCellStyle::Value1, id);
        },
        kCellId);
  }
  // The list is handed over whole, so there is nothing to pull or page for.
  table->setRefreshHeader(nullptr);
  table->setLoadMoreFooter(nullptr);
}

void PXZhiboController::viewWillAppear(bool animated) {
  PXBaseTableViewController::viewWillAppear(animated);
  showEmptyViewIfNeeded();
}

void PXZhiboController::showEmptyViewIfNeeded() {
  auto placeholder = errorView();
  // Entries may have been set since the last appearance, so a placeholder added earlier is taken
  // off again.
  if (!liveModelArray.empty()) return placeholder->removeFromSuperview();
  if (auto label = placeholder->promptLabel.lock()) label->setText("用直播连接世界");
  if (auto image = placeholder->promptImageView.lock()) image->setImage(os::gfx::Image::named("pic_pexora_link"));
  tableView()->addSubview(placeholder);
}

void PXZhiboController::configureCell(TableViewCell& cell, std::size_t row) {
  os::Dictionary live = liveModelArray[row].dict();
  // The plain row reads the dictionary itself; the model and split line steps below concern only
  // the other row.
  if (auto plain = dynamic_cast<FallbackLiveRow*>(&cell)) return plain->show(live);
  // The anchors' row takes its live model, made by name and filled from the entry.
  if (auto info = os::ClassInfo::named("PXLiveModel")) {
    if (auto model = info->create()) {
      // Keys are copied under their own names except "id", which the model takes as "liveId".
      for (const auto& [key, value] : live) model->setValue_forKey(value, key.str() == "id" ? "liveId" : key.str());
      cell.performSelector("setLiveModel", {os::Value(model)});
    }
  }
  // The last row hides its split line: with 3 entries that is row 2, since 2 + 1 equals the size.
  if (auto split = cell.valueForKey("splitLine").object())
    if (auto v = std::dynamic_pointer_cast<View>(split)) v->setHidden(row + 1 == liveModelArray.size());
}

TableViewCellRef PXZhiboController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell || indexPath.row >= liveModelArray.size()) return cell;
  configureCell(*cell, indexPath.row);
  return cell;
}

double PXZhiboController::tableView_heightForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  if (indexPath.row >= liveModelArray.size()) return 0;
  // Measuring runs the same configureCell as display, so the height matches the content shown. The
  // row is captured by value because indexPath is only a reference parameter.
  return table.heightForCellWithIdentifier_cacheByIndexPath_configuration(
      kCellId, indexPath, [this, row = indexPath.row](TableViewCell& cell) { configureCell(cell, row); });
}

std::shared_ptr<PXAnchor> PXZhiboController::anchorOf(const os::Dictionary& live) {
  auto anchor = std::make_shared<PXAnchor>();
  anchor->head = live.get("head");
  anchor->name = live.get("name");
  // The uid is stored as text whatever type the server sent.
  anchor->uid = os::Value(live.get("uid").plainText());
  anchor->headHD = live.get("cover");
  anchor->level = live.get("level").toInt();
  return anchor;
}

void PXZhiboController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  if (indexPath.row >= liveModelArray.size()) return;
  os::Dictionary live = liveModelArray[indexPath.row].dict();
  // Cleared before the room is opened, so the state already reads false when the route runs.
  if (auto app = PXAppState::shared()) app->isEnterLiveControllerFromChatController = false;
  PXAppRoutes::liveRoom(PXLiveEntry{live.get("id").toInt(), self<PXZhiboController>(), entryType(live), true,
                                    entryIsSecret(live), live.get("url").plainText(), anchorOf(live)});
  table.deselectRowAtIndexPath_animated(indexPath, true);
}
