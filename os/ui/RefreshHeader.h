#pragma once
// The pull-to-refresh header of a scroll view, in three layers:
//   RefreshHeader       — the state machine: pulled down past its height the state
//                         is pulling; let go while pulling, it refreshes, keeping its
//                         room above the content (the top inset grows by its
//                         height) until endRefreshing gives the room back.
//   RefreshStateHeader  — adds the state label ("下拉可以刷新", "松开立即刷新",
//                         "正在刷新数据中...") and the last-update time label.
//   RefreshGifHeader    — adds a picture per state: a sequence that plays while
//                         pulling or refreshing, and in the idle state the frame
//                         that follows the finger (frame count x pull fraction).

#include <map>
#include <vector>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/RefreshComponent.h"

namespace os::ui {

class RefreshHeader : public RefreshComponent {
  OS_CLASS(RefreshHeader, RefreshComponent)
 public:
  static constexpr double kHeight = 54;

  RefreshHeader();
  void setState(RefreshState s) override;

  void scrollViewContentOffsetDidChange(ScrollView& scrollView) override;
  void scrollViewPanStateDidChange(ScrollView& scrollView, GestureState state) override;
  void willMoveToSuperview(View* newSuperview) override;

 private:
  double insetTopDelta_ = 0;
};

class RefreshStateHeader : public RefreshHeader {
  OS_CLASS(RefreshStateHeader, RefreshHeader)
 public:
  std::shared_ptr<Label> stateLabel();
  std::shared_ptr<Label> lastUpdatedTimeLabel();
  void setTitle_forState(const std::string& title, RefreshState state);
  std::string titleForState(RefreshState state) const;
  void setState(RefreshState s) override;

 protected:
  void prepare() override;
  void placeSubviews() override;

 private:
  std::shared_ptr<Label> stateLabel_, timeLabel_;
  std::map<RefreshState, std::string> titles_;
};

class RefreshGifHeader : public RefreshStateHeader {
  OS_CLASS(RefreshGifHeader, RefreshStateHeader)
 public:
  std::shared_ptr<ImageView> gifView();
  void setImages_duration_forState(std::vector<ImageRef> images, double duration, RefreshState state);
  // Duration: a tenth of a second per frame.
  void setImages_forState(std::vector<ImageRef> images, RefreshState state);
  const std::vector<ImageRef>& imagesForState(RefreshState state) const;
  void setPullingPercent(double p) override;
  void setState(RefreshState s) override;

 protected:
  void placeSubviews() override;

 private:
  std::shared_ptr<ImageView> gif_;
  std::map<RefreshState, std::vector<ImageRef>> images_;
  std::map<RefreshState, double> durations_;
};

}  // namespace os::ui
