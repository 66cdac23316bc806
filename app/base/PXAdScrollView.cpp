/*
 * Turns an endless strip of pictures with three image views side by side, resting with the middle
 * one in sight. The timer and the finger only move the scroll offset; scrollViewDidScroll()
 * notices a finished slide, puts the offset back to the middle and changes the page, and
 * reloadImage() refills the three views around it. The picture entries and the caller's objects
 * are kept in the same order, so one page number serves both the display and the tap.
 */
#include "app/base/PXAdScrollView.h"

#include "app/base/ImageInfo.h"
#include "os/runloop/Bind.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageLoader.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXAdScrollView) {}

// setUp() is kept out of the constructor because it calls shared_from_this(), which needs a
// shared_ptr to own the view already.
std::shared_ptr<PXAdScrollView> PXAdScrollView::create() {
  auto v = std::make_shared<PXAdScrollView>();
  v->setUp();
  return v;
}

PXAdScrollView::~PXAdScrollView() { removeTimer(); }

void PXAdScrollView::setUp() {
  timeInterval_ = kDefaultInterval;
  scrollView_ = std::make_shared<ScrollView>();
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setPagingEnabled(true);
  scrollView_->setBounces(true);
  scrollView_->setDelegate(std::static_pointer_cast<PXAdScrollView>(shared_from_this()));
  scrollView_->setScrollsToTop(false);
  addSubview(scrollView_);
  pageControl_ = std::make_shared<PageControl>();
  pageControl_->setHidesForSinglePage(true);
  addSubview(pageControl_);
  for (int i = 0; i < 3; ++i) {
    // A picture of other proportions than the strip (the square placeholder among
    // them) fills it, cropped, instead of being squashed into it.
    auto iv = std::make_shared<ImageView>();
    iv->setContentMode(ContentMode::ScaleAspectFill);
    iv->setClipsToBounds(true);
    scrollView_->addSubview(iv);
    imageViewArray_.push_back(iv);
  }
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->setCancelsTouchesInView(false);
  // The weak binding keeps the recognizer, which the view holds, from owning the view in return.
  tap->addAction(os::bindWeak(this, [](PXAdScrollView& s, GestureRecognizer&) {
    s.tapCallback();
  }));
  addGestureRecognizer(tap);
  addTimer();
}

void PXAdScrollView::layoutSubviews() {
  View::layoutSubviews();
  scrollView_->setFrame(bounds());
  double w = scrollView_->w(), h = scrollView_->h();
  for (std::size_t i = 0; i < imageViewArray_.size(); ++i)
    imageViewArray_[i]->setFrame(makeRect(static_cast<double>(i) * w, 0, w, h));
  scrollView_->setContentSize({3 * w, h});
  pageControl_->setFrame(makeRect(0, h - 5, w, pageControl_->h()));
  // Rests on the middle view: with a width of 100 the views start at 0, 100 and 200 and the offset
  // is 100. A new layout during a slide returns here without changing the page.
  scrollView_->setContentOffset({w, 0});
}

// Wraps to the nearest end and is no modulo: with 5 pictures -1 gives 4 and 5 gives 0, but 7 also
// gives 0. The callers here check for an empty list first.
long PXAdScrollView::convertPage(long page) const {
  long n = static_cast<long>(imageInfoArray_.size());
  if (page < 0) return n - 1;
  if (page > n - 1) return 0;
  return page;
}

void PXAdScrollView::setImageInfoObjectArray_isWebImage_key(const os::Array& objects, bool isWebImage,
                                                           const std::string& key) {
  imageInfoArray_.clear();
  for (const auto& o : objects) {
    std::string url;
    if (key.empty() || o.isString()) url = o.str();
    else if (o.isDictionary()) url = o.dict()[key].str();
    else if (auto obj = o.object()) url = obj->valueForKeyPath(key).str();
    imageInfoArray_.push_back(ImageInfo::imageInfoWithUrl_isWebImage_placeholder(url, isWebImage, ""));
  }
  // Kept index for index with imageInfoArray_, as tapCallback() looks up the tapped object by page
  // number.
  imageInfoObjectArray_ = objects;
  pageControl_->setNumberOfPages(static_cast<long>(imageInfoArray_.size()));
  reloadImage();
}

void PXAdScrollView::reloadImage() {
  if (imageInfoArray_.empty()) return;
  // A shorter list than before: the page kept is wrapped into it.
  if (currentPage_ >= static_cast<long>(imageInfoArray_.size())) setCurrentPage(currentPage_);
  for (int i = 0; i < 3; ++i) {
    // With 5 pictures and page 0 the views get pages 4, 0 and 1; with a single picture all three
    // get page 0.
    long page = convertPage(currentPage_ - 1 + i);
    shownPages_[static_cast<std::size_t>(i)] = page;
    const auto& info = imageInfoArray_[static_cast<std::size_t>(page)];
    const auto& view = imageViewArray_[static_cast<std::size_t>(i)];
    if (info->isWebImage)
      ImageLoader::shared().setImageWithURL(view, info->imageUrl, Image::named("bg_index_pic_normal"));
    else
      view->setImage(Image::named(info->imageUrl));
  }
}

void PXAdScrollView::scrollViewDidScroll(ScrollView& sv) {
  double w = sv.w();
  double x = sv.contentOffset().x;
  // At a width of 100, reaching 200 means the next picture fills the strip. The offset goes back
  // to 100 and the page moves on by one, so the reload below puts that same picture in the middle
  // view and the jump does not show.
  if (w > 0 && x >= 2 * w) {
    sv.setContentOffset({w, 0});
    setCurrentPage(currentPage_ + 1);
  } else if (x <= 0) {
    sv.setContentOffset({w, 0});
    setCurrentPage(currentPage_ - 1);
  }
  reloadImage();
}

// Changes the number and the dots but not the pictures; a caller from outside must follow it with
// reloadImage().
void PXAdScrollView::setCurrentPage(long page) {
  if (imageInfoArray_.empty()) return;
  currentPage_ = convertPage(page);
  pageControl_->setCurrentPage(currentPage_);
}

void PXAdScrollView::setTimeInterval(double seconds) {
  timeInterval_ = seconds <= 0 ? kDefaultInterval : seconds;
  // The interval is fixed when a timer is scheduled, so a new one needs a new timer.
  removeTimer();
  addTimer();
}

void PXAdScrollView::addTimer() {
  // Keeps at most one timer alive, however often this is called.
  removeTimer();
  timer_ = os::RunLoop::main().scheduleTimer(
      timeInterval_, true,
      os::bindWeak(this, [](PXAdScrollView& s, os::Timer&) {
        s.timerSelector();
      }),
      os::RunLoopMode::Common);
}

void PXAdScrollView::removeTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void PXAdScrollView::timerSelector() {
  // A single picture does not turn by itself, though a finger can still drag it.
  if (imageInfoArray_.size() == 1) return;
  // Only starts the slide; the page changes in scrollViewDidScroll() once the offset reaches two
  // widths.
  scrollView_->setContentOffset_animated({2 * scrollView_->w(), 0}, true);
}

void PXAdScrollView::scrollViewWillBeginDragging(ScrollView&) { removeTimer(); }

// Starts a full new interval when the finger lifts, even if the strip is still gliding.
void PXAdScrollView::scrollViewDidEndDragging_willDecelerate(ScrollView&, bool) { addTimer(); }

void PXAdScrollView::tapCallback() {
  auto d = delegate_.lock();
  if (!d || imageInfoArray_.empty()) return;
  // While the strip turns (the timer's slide or a finger's glide) the page number
  // changes only when the slide ends: the picture a person taps is the one that fills
  // most of the strip now.
  long page = currentPage_;
  double w = scrollView_->w(), x = scrollView_->contentOffset().x;
  // At a width of 100, offset 160 counts as the next picture, 40 as the previous, and 50 to 150 as
  // the current one.
  if (w > 0 && x > 1.5 * w) page += 1;
  else if (w > 0 && x < 0.5 * w) page -= 1;
  // The step to a neighbour may pass either end of the list, so the page is wrapped before the
  // lookup.
  d->adScrollView_imageInfoObject(*this, imageInfoObjectArray_.at(static_cast<std::size_t>(convertPage(page))));
}
