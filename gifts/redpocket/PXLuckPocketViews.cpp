/*
 * Shows the outcome of opening a red pocket: a card shared by a lucky and an unlucky variant, with
 * a list of who got how much that folds out inside it. The base class builds the card in
 * awakeFromNib and lets each variant add its own amount or apology through addAmountLabel.
 * checkBtnClick and hideTheList switch between the closed and open states, on which isExpend, the
 * height constraint and the table's presence in the card must agree. Rows come from listArray_,
 * and the weak delegate hears of taps and of the list reaching its end.
 */
#include "gifts/public/PXLuckPocketViews.h"

#include "app/utils/PXAppUtils.h"
#include "gifts/public/PXOpenPocketView.h"

using namespace os::ui;

OS_REGISTER(PXDiamondCell) {}
OS_REGISTER(PXLuckPocketView) {}
OS_REGISTER(PXGoodLuckPocketView) {}
OS_REGISTER(PXBadLuckPocketView) {}

namespace luck_views {
// The list's and the rows' background.
Color listColour() { return Color::rgba(239 / 255.0, 232 / 255.0, 230 / 255.0); }
Color gold() { return PXAppUtils::colorWithHexString("#FFDC8C"); }
constexpr const char* kOpenListTitle = "查看手气";
constexpr const char* kCloseListTitle = "收起列表";
}  // namespace luck_views

// ---- PXDiamondCell ----

void PXDiamondCell::awakeFromNib() {
  TableViewCell::awakeFromNib();
  setBackgroundColor(luck_views::listColour());
  auto content = contentView();
  topLine = std::make_shared<ImageView>();
  topLine->setBackgroundColor(PXAppUtils::colorWithHexString("#D8CFCC"));
  content->addSubview(topLine);
  nameLabel = std::make_shared<Label>();
  nameLabel->setFont(Font::systemFont(14));
  nameLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  content->addSubview(nameLabel);
  countLabel = std::make_shared<Label>();
  countLabel->setFont(Font::systemFont(14));
  countLabel->setTextColor(PXAppUtils::colorWithHexString("#E0483E"));
  countLabel->setTextAlignment(TextAlignment::Right);
  content->addSubview(countLabel);
}

void PXDiamondCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = contentView()->bounds().width(), h = contentView()->bounds().height();
  topLine->setFrame(makeRect(15, 0, w - 30, 0.5));
  nameLabel->setFrame(makeRect(15, 0, w * 0.6, h));
  // At a content width of 300 the count starts at 180 and is 105 wide, so it ends at 285, level
  // with the right end of topLine.
  countLabel->setFrame(makeRect(w * 0.6, 0, w * 0.4 - 15, h));
}

void PXDiamondCell::setModel(const std::shared_ptr<PXLivePocketRecordModel>& model) {
  model_ = model;
  if (!model) return;
  nameLabel->setText(model->name.str());
  countLabel->setText(std::to_string(model->jewel));
}

void PXDiamondCell::setSelected_animated(bool selected, bool animated) {
  setSelectionStyle(TableViewCellSelectionStyle::None);
  TableViewCell::setSelected_animated(selected, animated);
}

// ---- the card and the list ----

PXLuckPocketView::PXLuckPocketView() : View(Screen::main().bounds()) {}

void PXLuckPocketView::awakeFromNib() {
  View::awakeFromNib();
  std::weak_ptr<PXLuckPocketView> weak = std::static_pointer_cast<PXLuckPocketView>(shared_from_this());
  // Turns a member function into a button action. The weak pointer avoids a cycle through view,
  // card and button, and a tap after the view has gone is dropped.
  auto on = [weak](void (PXLuckPocketView::*action)()) {
    return [weak, action](Control&, Event*) {
      if (auto v = weak.lock()) ((*v).*action)();
    };
  };
  maskView = std::make_shared<View>(bounds());
  maskView->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
  addSubview(maskView);

  pocketView = std::make_shared<View>(makeRect(0, 0, kCardWidth, kClosedHeight));
  pocketView->setBackgroundColor(PXAppUtils::colorWithHexString("#E0483E"));
  pocketView->layer().setCornerRadius(10);
  pocketView->setClipsToBounds(true);
  addSubview(pocketView);
  // The constraints keep the card centred as its height changes, so layoutSubviews has to place
  // only the backdrop.
  pocketView->mas_makeConstraints([&](ConstraintMaker& make) {
    make.centerX().equalTo(selfRef());
    make.centerY().equalTo(selfRef());
    make.width().equalTo(kCardWidth);
    make.height().equalTo(kClosedHeight);
  });
  // Keeps hold of the height constraint so that unfolding can change its constant later instead of
  // rebuilding the constraints. setCardHeight and hideTheList both skip the change if none was
  // found.
  for (const auto& c : pocketView->installedConstraints())
    if (c->firstAttribute == LayoutAttribute::Height) pocketViewConsHeight = c;

  auto close = std::make_shared<Button>(makeRect(kCardWidth - 40, 6, 34, 34));
  close->setTitle_forState("×", ControlStateNormal);
  close->setTitleColor_forState(luck_views::gold(), ControlStateNormal);
  close->titleLabel()->setFont(Font::systemFont(26));
  close->addAction_forControlEvents(on(&PXLuckPocketView::closeBtnClick), ControlEventTouchUpInside);
  pocketView->addSubview(close);

  iconBtn = std::make_shared<Button>(makeRect((kCardWidth - 66) / 2, 20, 66, 66));
  iconBtn->addAction_forControlEvents(on(&PXLuckPocketView::iconBtnClick), ControlEventTouchUpInside);
  pocketView->addSubview(iconBtn);

  nameLabel = std::make_shared<Label>(makeRect(10, 94, kCardWidth - 20, 22));
  nameLabel->setFont(Font::systemFont(15));
  nameLabel->setTextColor(luck_views::gold());
  nameLabel->setTextAlignment(TextAlignment::Center);
  pocketView->addSubview(nameLabel);

  // Dispatches to the variant's override. This works because awakeFromNib runs after construction;
  // called from the base constructor, it could not reach the derived class.
  addAmountLabel(pocketView);

  checkBtn = std::make_shared<PXCheckBtn>(makeRect((kCardWidth - 140) / 2, 200, 140, 30));
  checkBtn->setTitle_forState(luck_views::kOpenListTitle, ControlStateNormal);
  checkBtn->setImage_forState(Image::named("icon_down"), ControlStateNormal);
  checkBtn->setTitleColor_forState(luck_views::gold(), ControlStateNormal);
  checkBtn->titleLabel()->setFont(Font::systemFont(14));
  checkBtn->addAction_forControlEvents(on(&PXLuckPocketView::checkBtnClick), ControlEventTouchUpInside);
  pocketView->addSubview(checkBtn);
}

void PXLuckPocketView::layoutSubviews() {
  maskView->setFrame(bounds());
  View::layoutSubviews();
}

// Created on first use and then kept, so folding and unfolding the list reuses one table. The view
// owns the table, which is why the table gets only weak pointers back to it.
std::shared_ptr<TableView> PXLuckPocketView::listTableView() {
  if (listTableView_) return listTableView_;
  listTableView_ = std::make_shared<TableView>(makeRect(0, 0, kCardWidth, 0), TableViewStyle::Plain);
  auto self = std::static_pointer_cast<PXLuckPocketView>(shared_from_this());
  listTableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  listTableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  listTableView_->setBounces(false);
  listTableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  listTableView_->setBackgroundColor(luck_views::listColour());
  // A cell made in code has no nib to wake it, so the factory calls awakeFromNib itself; without
  // that, topLine and the labels would still be null when the cell is laid out or given a model.
  listTableView_->registerCellFactory_forCellReuseIdentifier(
      [](const std::string& id) -> TableViewCellRef {
        auto cell = TableViewCell::make<PXDiamondCell>(TableViewCellStyle::Default, id);
        cell->awakeFromNib();
        return cell;
      },
      PXDiamondCell::kReuseIdentifier);
  return listTableView_;
}

void PXLuckPocketView::setPocketModel(const std::shared_ptr<PXLivePocketModel>& pocket) {
  pocketModel_ = pocket;
  if (!pocket) return;
  PXPocketSenderPicture::load(iconBtn, pocket->head.str());
  nameLabel->setText(pocket->name.str());
}

void PXLuckPocketView::setCardHeight(double height) {
  if (pocketViewConsHeight) pocketViewConsHeight->constant = height;
  setNeedsLayout();
  layoutIfNeeded();
}

// Toggles the list. The delegate is told of each tap first, whether the list opens or closes, and
// gets id 0 when no pocket is set.
void PXLuckPocketView::checkBtnClick() {
  if (auto d = delegate.lock()) d->didClickCheckBtn(pocketModel_ ? pocketModel_->id : 0);
  if (isExpend) {
    checkBtn->setTitle_forState(luck_views::kOpenListTitle, ControlStateNormal);
    checkBtn->setImage_forState(Image::named("icon_down"), ControlStateNormal);
    listTableView()->removeFromSuperview();
    setCardHeight(kClosedHeight);
  } else {
    // With no records the card stays closed, and leaving before the flip at the end keeps isExpend
    // false to match.
    if (listArray_.empty()) return;
    double n = static_cast<double>(listArray_.size());
    // Up to five records grow the card by kRecordHeight each, so three give kClosedHeight + 3 *
    // kRecordHeight; from six on the height stays at kTallestHeight.
    setCardHeight(listArray_.size() > 5 ? kTallestHeight : kClosedHeight + kRecordHeight * n);
    checkBtn->setTitle_forState(luck_views::kCloseListTitle, ControlStateNormal);
    checkBtn->setImage_forState(Image::named("icon_up"), ControlStateNormal);
    auto table = listTableView();
    pocketView->addSubview(table);
    auto card = pocketView;
    auto check = checkBtn;
    // Remade rather than added, since the same table comes back here on each unfolding. Its top
    // hangs 13 below the check button and its bottom sits 14 above the card's edge, so its height
    // follows from the card's.
    table->mas_remakeConstraints([&](ConstraintMaker& make) {
      make.leading().equalTo(card);
      make.trailing().equalTo(card);
      make.top().equalTo(mas_attr(check, LayoutAttribute::Bottom)).offset(13);
      make.bottom().equalTo(card).offset(-14);
    });
    // The table was created with zero height, so the card is laid out now to give it its real size
    // before reloadData.
    pocketView->setNeedsLayout();
    pocketView->layoutIfNeeded();
    table->reloadData();
  }
  isExpend = !isExpend;
}

// Folds the list without a tap: the delegate is not told, and a closed list is left alone. The
// constant is changed before the animation and the layout runs inside it, which makes the card
// shrink over 0.7 seconds rather than jump.
void PXLuckPocketView::hideTheList() {
  if (!isExpend) return;
  checkBtn->setTitle_forState(luck_views::kOpenListTitle, ControlStateNormal);
  checkBtn->setImage_forState(Image::named("icon_down"), ControlStateNormal);
  listTableView()->removeFromSuperview();
  if (pocketViewConsHeight) pocketViewConsHeight->constant = kClosedHeight;
  setNeedsLayout();
  View::animateWithDuration(0.7, [this] { layoutIfNeeded(); });
  isExpend = false;
}

void PXLuckPocketView::iconBtnClick() {
  if (auto d = delegate.lock()) d->didClickIconBtn();
}

void PXLuckPocketView::closeBtnClick() {
  if (auto d = delegate.lock()) d->didClickCloseBtn();
}

bool PXLuckPocketView::handleEscape() {
  closeBtnClick();
  return true;
}

std::size_t PXLuckPocketView::tableView_numberOfRowsInSection(TableView&, std::size_t) { return listArray_.size(); }

TableViewCellRef PXLuckPocketView::tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXDiamondCell>(
      tableView.dequeueReusableCellWithIdentifier(PXDiamondCell::kReuseIdentifier));
  // Covers a dequeue that gives nothing or a cell of another class, since the cast then yields
  // null.
  if (!cell) {
    cell = TableViewCell::make<PXDiamondCell>(TableViewCellStyle::Default, PXDiamondCell::kReuseIdentifier);
    cell->awakeFromNib();
  }
  // Set for every row, not only the first, because a reused cell keeps the hidden flag from its
  // previous row.
  cell->topLine->setHidden(indexPath.row != 0);
  if (indexPath.row < listArray_.size()) cell->setModel(listArray_[indexPath.row]);
  return cell;
}

double PXLuckPocketView::tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) { return kRowHeight; }

void PXLuckPocketView::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
  tableView.deselectRowAtIndexPath_animated(indexPath, false);
}

void PXLuckPocketView::scrollViewDidScroll(ScrollView& scrollView) {
  // Resting exactly at its bottom: the owner may bring the next page.
  if (scrollView.contentSize().height == scrollView.contentOffset().y + scrollView.frame().height())
    if (auto d = delegate.lock()) d->loadMoreData(pocketModel_ ? pocketModel_->id : 0);
}

// ---- the two results ----

std::shared_ptr<PXGoodLuckPocketView> PXGoodLuckPocketView::initWithFrame(const os::Rect&) {
  auto v = std::make_shared<PXGoodLuckPocketView>();
  v->awakeFromNib();
  return v;
}

// The amount is right-aligned and ends at 10 + kCardWidth - 60 = kCardWidth - 50, while the unit
// starts at kCardWidth - 48, so longer numbers grow leftwards and stay next to it.
void PXGoodLuckPocketView::addAmountLabel(const std::shared_ptr<View>& card) {
  diamondCountLabel = std::make_shared<Label>(makeRect(10, 122, kCardWidth - 60, 50));
  diamondCountLabel->setFont(Font::boldSystemFont(40));
  diamondCountLabel->setTextColor(luck_views::gold());
  diamondCountLabel->setTextAlignment(TextAlignment::Right);
  card->addSubview(diamondCountLabel);
  auto unit = std::make_shared<Label>(makeRect(kCardWidth - 48, 140, 40, 24));
  unit->setFont(Font::systemFont(15));
  unit->setTextColor(luck_views::gold());
  unit->setText("钻石");
  card->addSubview(unit);
}

void PXGoodLuckPocketView::setModel(const std::shared_ptr<PXLiveRedPocketModel>& model) {
  PXLuckPocketView::setModel(model);
  if (model) diamondCountLabel->setText(std::to_string(model->jewelGet));
}

std::shared_ptr<PXBadLuckPocketView> PXBadLuckPocketView::initWithFrame(const os::Rect&) {
  auto v = std::make_shared<PXBadLuckPocketView>();
  v->awakeFromNib();
  return v;
}

void PXBadLuckPocketView::addAmountLabel(const std::shared_ptr<View>& card) {
  auto sorry = std::make_shared<Label>(makeRect(10, 122, kCardWidth - 20, 26));
  sorry->setFont(Font::systemFont(18));
  sorry->setTextColor(Color::white());
  sorry->setTextAlignment(TextAlignment::Center);
  sorry->setText("手慢了，红包派完了");
  card->addSubview(sorry);
  timeLabel = std::make_shared<Label>(makeRect(10, 152, kCardWidth - 20, 20));
  timeLabel->setFont(Font::systemFont(13));
  timeLabel->setTextColor(Color::white(1, 0.8));
  timeLabel->setTextAlignment(TextAlignment::Center);
  card->addSubview(timeLabel);
}

void PXBadLuckPocketView::setModel(const std::shared_ptr<PXLiveRedPocketModel>& model) {
  PXLuckPocketView::setModel(model);
  if (model) timeLabel->setText(std::to_string(model->endSec) + "秒被抢光");
}
