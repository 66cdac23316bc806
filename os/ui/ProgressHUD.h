#pragma once
// os::ui::ProgressHUD — the progress overlay: a view covering another view with a
// rounded panel in the middle showing a spinner, a custom view or only text, a label
// and a details label; shown and hidden with a fade, hidden after a delay, or shown
// while work runs on the global queue. While shown it takes the touches of what it
// covers.

#include <functional>

#include "os/runloop/RunLoop.h"
#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

namespace os::ui {

enum class HUDMode { Indeterminate = 0, CustomView = 4, Text = 5 };

class ProgressHUD : public View {
  OS_CLASS(ProgressHUD, View)
 public:
  static constexpr double kFadeDuration = 0.3;

  explicit ProgressHUD(const Rect& frame = {});
  // A HUD the size of the view (not yet added to it).
  static std::shared_ptr<ProgressHUD> makeForView(const ViewRef& view);
  // Makes one, adds it to the view (removed from it when hidden) and shows it.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo_animated(const ViewRef& view, bool animated);
  // The topmost HUD directly on the view, or null.
  static std::shared_ptr<ProgressHUD> HUDForView(const ViewRef& view);
  // Hides the topmost HUD on the view; false when there is none.
  static bool hideHUDForView_animated(const ViewRef& view, bool animated);

  HUDMode mode() const { return mode_; }
  void setMode(HUDMode m) { mode_ = m; refresh(); }
  const std::string& labelText() const { return labelText_; }
  void setLabelText(const std::string& t) { labelText_ = t; refresh(); }
  const std::string& detailsLabelText() const { return detailsText_; }
  void setDetailsLabelText(const std::string& t) { detailsText_ = t; refresh(); }
  const Font& labelFont() const { return labelFont_; }
  void setLabelFont(const Font& f) { labelFont_ = f; refresh(); }
  const Font& detailsLabelFont() const { return detailsFont_; }
  void setDetailsLabelFont(const Font& f) { detailsFont_ = f; refresh(); }
  Color labelColor() const { return labelColor_; }
  void setLabelColor(Color c) { labelColor_ = c; refresh(); }
  Color detailsLabelColor() const { return detailsColor_; }
  void setDetailsLabelColor(Color c) { detailsColor_ = c; refresh(); }
  const ViewRef& customView() const { return customView_; }
  void setCustomView(ViewRef v);
  // The panel's colour (when set, it replaces black at `opacity`).
  std::optional<Color> color() const { return color_; }
  void setColor(std::optional<Color> c) { color_ = c; setNeedsDisplay(); }
  double opacity() const { return opacity_; }
  void setOpacity(double o) { opacity_ = o; setNeedsDisplay(); }
  double margin() const { return margin_; }
  void setMargin(double m) { margin_ = m; setNeedsLayout(); }
  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
  std::function<void()> completionBlock;

  void show(bool animated);
  void hide(bool animated);
  void hide_afterDelay(bool animated, double delay);
  // Shows, runs `work` on the global queue, then hides on the main thread and calls
  // `completion` there.
  void showAnimated_whileExecutingBlock(bool animated, std::function<void()> work, std::function<void()> completion = {});
  bool isShowing() const { return showing_; }
  // The panel's frame (laid out around the content).
  Rect bezelFrame() const { return bezel_; }
  const std::shared_ptr<Label>& label() const { return label_; }
  const std::shared_ptr<Label>& detailsLabel() const { return details_; }
  const std::shared_ptr<ActivityIndicatorView>& indicator() const { return indicator_; }

  void layoutSubviews() override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  void refresh();
  void done();
  HUDMode mode_ = HUDMode::Indeterminate;
  std::string labelText_, detailsText_;
  Font labelFont_ = Font::boldSystemFont(16);
  Font detailsFont_ = Font::boldSystemFont(12);
  Color labelColor_ = Color::white(), detailsColor_ = Color::white();
  ViewRef customView_;
  std::optional<Color> color_;
  double opacity_ = 0.8;
  double margin_ = 20;
  bool removeOnHide_ = false;
  bool showing_ = false;
  std::uint64_t generation_ = 0;  // a newer show or hide makes older fades' ends moot
  TimerRef hideTimer_;
  Rect bezel_;
  std::shared_ptr<Label> label_, details_;
  std::shared_ptr<ActivityIndicatorView> indicator_;
};

}  // namespace os::ui
