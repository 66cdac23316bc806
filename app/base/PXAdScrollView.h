#pragma once
// PXAdScrollView — a self-turning picture carousel: three image views (previous,
// current, next) serve any number of pictures, the strip wraps at both ends, turns
// every 4.0 s (common modes: it also turns while other views scroll), pauses while a
// finger drags it, and reports a tap with the model object of the picture shown.

#include <memory>
#include <string>
#include <vector>

#include "os/runloop/RunLoop.h"
#include "os/ui/ImageView.h"
#include "os/ui/PageControl.h"
#include "os/ui/ScrollView.h"

class ImageInfo;
class PXAdScrollView;

class PXAdScrollViewDelegate {
 public:
  virtual ~PXAdScrollViewDelegate() = default;
  virtual void adScrollView_imageInfoObject(PXAdScrollView& view, const os::Value& object) = 0;
};

class PXAdScrollView : public os::ui::View, public os::ui::ScrollViewDelegate {
  OS_CLASS(PXAdScrollView, os::ui::View)
 public:
  static constexpr double kDefaultInterval = 4.0;
  // A carousel with no pictures, its timer started.
  static std::shared_ptr<PXAdScrollView> create();
  ~PXAdScrollView() override;

  // The address of each object is the object itself when it is a text (or no key is
  // given), else its value under `key`.
  void setImageInfoObjectArray_isWebImage_key(const os::Array& objects, bool isWebImage, const std::string& key);
  void setDelegate(const std::weak_ptr<PXAdScrollViewDelegate>& d) { delegate_ = d; }
  void setTimeInterval(double seconds);
  double timeInterval() const { return timeInterval_; }
  void setCurrentPage(long page);
  long currentPage() const { return currentPage_; }
  long convertPage(long page) const;

  const std::vector<std::shared_ptr<ImageInfo>>& imageInfoArray() const { return imageInfoArray_; }
  const std::vector<std::shared_ptr<os::ui::ImageView>>& imageViewArray() const { return imageViewArray_; }
  std::shared_ptr<os::ui::ScrollView> scrollView() const { return scrollView_; }
  std::shared_ptr<os::ui::PageControl> pageControl() const { return pageControl_; }
  // The picture index each of the three views shows (-1 with no pictures).
  std::vector<long> shownPages() const { return shownPages_; }

  void layoutSubviews() override;
  void reloadImage();
  void timerSelector();
  void tapCallback();

  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(os::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging_willDecelerate(os::ui::ScrollView& scrollView, bool decelerate) override;

 private:
  void setUp();
  void addTimer();
  void removeTimer();

  std::shared_ptr<os::ui::ScrollView> scrollView_;
  std::shared_ptr<os::ui::PageControl> pageControl_;
  std::vector<std::shared_ptr<os::ui::ImageView>> imageViewArray_;
  std::vector<std::shared_ptr<ImageInfo>> imageInfoArray_;
  os::Array imageInfoObjectArray_;
  std::vector<long> shownPages_{-1, -1, -1};
  long currentPage_ = 0;
  os::TimerRef timer_;
  double timeInterval_ = kDefaultInterval;
  std::weak_ptr<PXAdScrollViewDelegate> delegate_;
};
