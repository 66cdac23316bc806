#pragma once
// PXAutoNormalRefreshFooter — the application's load-more footer: a state label with
// titles per state ("正在加载更多的数据..." while loading, "已经全部加载完毕" at the
// end, none when idle), optionally hidden while loading and at the end, and a grey
// spinner that turns while a page loads.

#include <map>
#include <optional>
#include <string>

#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Label.h"
#include "os/ui/LoadMoreFooter.h"

class PXAutoNormalRefreshFooter : public os::ui::LoadMoreFooter {
  OS_CLASS(PXAutoNormalRefreshFooter, os::ui::LoadMoreFooter)
 public:
  static std::shared_ptr<PXAutoNormalRefreshFooter> footerWithRefreshingTarget_refreshingAction(
      const os::ObjectRef& target, const std::string& action);

  std::shared_ptr<os::ui::Label> stateLabel();
  std::map<int, std::string>& stateTitles() { return stateTitles_; }
  bool isRefreshingTitleHidden() const { return refreshingTitleHidden_; }
  void setRefreshingTitleHidden(bool h) { refreshingTitleHidden_ = h; }
  os::ui::ActivityIndicatorStyle activityIndicatorViewStyle() const { return indicatorStyle_; }
  void setActivityIndicatorViewStyle(os::ui::ActivityIndicatorStyle style);
  std::shared_ptr<os::ui::ActivityIndicatorView> loadingView();

  // A missing title is ignored.
  void setTitle_forState(const std::optional<std::string>& title, os::ui::RefreshState state);
  void setState(os::ui::RefreshState s) override;

 protected:
  void prepare() override;
  void placeSubviews() override;

 private:
  std::string titleFor(os::ui::RefreshState s) const;
  std::shared_ptr<os::ui::Label> stateLabel_;
  std::map<int, std::string> stateTitles_;
  bool refreshingTitleHidden_ = false;
  os::ui::ActivityIndicatorStyle indicatorStyle_ = os::ui::ActivityIndicatorStyle::Gray;
  std::weak_ptr<os::ui::ActivityIndicatorView> loadingView_;
};
