#include "app/base/PXWaterflowLayout.h"
#include "os/runloop/Bind.h"

#include <algorithm>
#include <cmath>

using namespace os::ui;
using os::EdgeInsets;
using os::Rect;

OS_REGISTER(PXWaterflowLayout) {}
OS_REGISTER(PXPickPicCollectionCell) {}
OS_REGISTER(PXPickPicView) {}

// ---------------------------------------------------------------- PXWaterflowLayout

double PXWaterflowLayout::rowMargin() {
  if (auto d = delegate.lock())
    if (auto v = d->rowMarginInWaterflowLayout(*this)) return *v;
  return 0.5;
}

double PXWaterflowLayout::columnMargin() {
  if (auto d = delegate.lock())
    if (auto v = d->columnMarginInWaterflowLayout(*this)) return *v;
  return 0.5;
}

std::size_t PXWaterflowLayout::columnCount() {
  double n = 2;
  if (auto d = delegate.lock())
    if (auto v = d->columnCountInWaterflowLayout(*this)) n = *v;
  // Truncated toward zero; at least one column.
  double t = std::trunc(n);
  return t < 1 ? 1 : static_cast<std::size_t>(t);
}

EdgeInsets PXWaterflowLayout::edgeInsets() {
  if (auto d = delegate.lock())
    if (auto v = d->edgeInsetsInWaterflowLayout(*this)) return *v;
  return {0.5, 0.5, 10, 0.5};
}

void PXWaterflowLayout::prepareLayout() {
  CollectionViewLayout::prepareLayout();
  columnHeights_.assign(columnCount(), edgeInsets().top);
  attrs_.clear();
  auto cv = collectionView();
  if (!cv || cv->numberOfSections() == 0) return;
  for (std::size_t i = 0; i < cv->numberOfItemsInSection(0); ++i)
    attrs_.push_back(layoutAttributesForItemAtIndexPath(IndexPath::forItem(i, 0)));
}

CollectionViewLayoutAttributesRef PXWaterflowLayout::layoutAttributesForItemAtIndexPath(const IndexPath& ip) {
  auto cv = collectionView();
  std::size_t n = columnCount();
  if (columnHeights_.size() != n) columnHeights_.assign(n, edgeInsets().top);
  EdgeInsets in = edgeInsets();
  double gap = columnMargin();
  double W = cv ? cv->frame().width() : 0;
  double w = (W - in.left - in.right - static_cast<double>(n - 1) * gap) / static_cast<double>(n);
  // The shortest column; a later one only when strictly lower.
  std::size_t col = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (columnHeights_[i] < columnHeights_[col]) col = i;
  double x = in.left + static_cast<double>(col) * (w + gap);
  double y = columnHeights_[col];
  if (y != in.top) y += rowMargin();
  auto a = CollectionViewLayoutAttributes::forCellWithIndexPath(ip);
  a->frame = makeRect(x, y, w, w + kCaptionHeight);
  columnHeights_[col] = y + w + kCaptionHeight;
  return a;
}

os::Size PXWaterflowLayout::collectionViewContentSize() {
  double tallest = columnHeights_.empty() ? edgeInsets().top : *std::max_element(columnHeights_.begin(), columnHeights_.end());
  return {0, tallest + edgeInsets().bottom};
}

// ---------------------------------------------------------------- PXPickPicCollectionCell

void PXPickPicCollectionCell::initWithFrame(const Rect& frame) {
  CollectionViewCell::initWithFrame(frame);
  double w = width();
  imgView = std::make_shared<ImageView>(makeRect(5, 5, w - 10, w - 10));
  text = std::make_shared<Label>(makeRect(5, imgView->frame().maxY(), w - 10, 20));
  text->setTextAlignment(TextAlignment::Center);
  close = Button::buttonWithType(ButtonType::Custom);
  close->setBackgroundColor(Color::red());
  ImageRef pic = os::gfx::Image::named("delete");
  close->setImage_forState(pic, ControlStateNormal);
  os::Size ps = pic ? pic->size() : os::Size{};
  close->setFrame(makeRect(w - ps.width, 0, ps.width, ps.height));
  close->sizeToFit();
  close->addAction_forControlEvents(
      os::bindWeak(this, [](PXPickPicCollectionCell& c, Control& sender, Event*) {
        c.closeBtn(&sender);
      }),
      ControlEventTouchUpInside);
  addSubview(imgView);
  addSubview(text);
  addSubview(close);
}

void PXPickPicCollectionCell::closeBtn(Control*) {
  if (auto d = delegate.lock()) d->moveImageBtnClick(*this);
}

// ---------------------------------------------------------------- PXPickPicView

std::shared_ptr<PXPickPicView> PXPickPicView::create(const Rect& frame) {
  auto v = std::make_shared<PXPickPicView>();
  v->setFrame(frame);
  v->makeUIwithFrame(frame);
  return v;
}

void PXPickPicView::makeUIwithFrame(const Rect& frame) {
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->scrollDirection = CollectionViewScrollDirection::Vertical;
  collectionView = std::make_shared<CollectionView>(makeRect(0, 0, frame.width(), frame.height()), layout);
  auto self = std::static_pointer_cast<PXPickPicView>(shared_from_this());
  collectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  collectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  addSubview(collectionView);
  collectionView->setBackgroundColor(Color::white());
  collectionView->registerClass_forCellWithReuseIdentifier<PXPickPicCollectionCell>("cellID");
}

std::shared_ptr<Button> PXPickPicView::addBtn() {
  if (!addBtn_) {
    addBtn_ = Button::buttonWithType(ButtonType::Custom);
    addBtn_->setFrame(makeRect(0, 0, 40, 40));
    addBtn_->addAction_forControlEvents(
        os::bindWeak(this, [](PXPickPicView& v, Control& sender, Event*) {
          v.addAction(&sender);
        }),
        ControlEventTouchUpInside);
  }
  return addBtn_;
}

std::size_t PXPickPicView::collectionView_numberOfItemsInSection(CollectionView&, std::size_t) { return pictures.size(); }

CollectionViewCellRef PXPickPicView::collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXPickPicCollectionCell>(cv.dequeueReusableCellWithReuseIdentifier_forIndexPath("cellID", ip));
  if (cell && ip.row < pictures.size()) cell->imgView->setImage(pictures[ip.row]);
  return cell;
}
