#pragma once
// os::ui::PickerView — spinning columns of rows (the platform's picker view): a data
// source gives the number of columns ("components") and of rows in each, a delegate
// gives each row's title or view, the row heights and column widths, and hears when
// the user lands a column on a row.
//
// Each column shows its selected row in the middle band (with a hairline above and
// below it when showsSelectionIndicator is set) and the rows around it. Reloading
// asks the data source and the delegate again; a selected row past the new end of
// its column falls back to the last row (0 when the column is empty).
//
// pickRow_inComponent is what a person's flick does: the column settles on the row
// and the delegate hears pickerView_didSelectRow_inComponent. Selecting in code
// (selectRow_inComponent_animated) tells nobody.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/Label.h"
#include "os/ui/View.h"

namespace os::ui {

class PanGestureRecognizer;

class PickerView;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual long numberOfComponentsInPickerView(PickerView& pickerView) = 0;
  virtual long pickerView_numberOfRowsInComponent(PickerView& pickerView, long component) = 0;
};

class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate() = default;
  // Negative: not answered (the picker's own value is used).
  virtual double pickerView_widthForComponent(PickerView& pickerView, long component) { return -1; }
  virtual double pickerView_rowHeightForComponent(PickerView& pickerView, long component) { return -1; }
  // A view for the row; `reusing` is a view the column no longer shows (may be null).
  // Null: the title is asked instead.
  virtual ViewRef pickerView_viewForRow_forComponent_reusingView(PickerView& pickerView, long row, long component,
                                                                 const ViewRef& reusing) {
    return nullptr;
  }
  virtual std::optional<std::string> pickerView_titleForRow_forComponent(PickerView& pickerView, long row,
                                                                         long component) {
    return std::nullopt;
  }
  virtual void pickerView_didSelectRow_inComponent(PickerView& pickerView, long row, long component) {}
};

class PickerView : public View {
  OS_CLASS(PickerView, View)
 public:
  static constexpr double kDefaultHeight = 216;
  static constexpr double kDefaultRowHeight = 32;

  PickerView();
  explicit PickerView(const Rect& frame);

  void setDataSource(const std::weak_ptr<PickerViewDataSource>& d) { dataSource_ = d; }
  std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDelegate(const std::weak_ptr<PickerViewDelegate>& d) { delegate_ = d; }
  std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }

  bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
  void setShowsSelectionIndicator(bool s) { showsSelectionIndicator_ = s; setNeedsLayout(); }

  long numberOfComponents() const { return static_cast<long>(columns_.size()); }
  long numberOfRowsInComponent(long component) const;
  double rowHeightForComponent(long component) const;

  void reloadAllComponents();
  void reloadComponent(long component);

  // -1 when the column does not exist or has no rows.
  long selectedRowInComponent(long component) const;
  // Moves the column to the row (kept within the column); nobody is told.
  void selectRow_inComponent_animated(long row, long component, bool animated);
  // The view the column shows for a row, when the row is in sight; null otherwise.
  ViewRef viewForRow_forComponent(long row, long component) const;

  // The user lands the column on the row: selected, then the delegate is told.
  // False when there is no such row.
  bool pickRow_inComponent(long row, long component);

  // Turns the column under `point` (the picker's coordinates) by `rows` and lands it.
  bool turnAt(Point point, long rows);

  void layoutSubviews() override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;
  void didMoveToSuperview() override;
  void touchesBegan_withEvent(const Touches& touches, Event* event) override;
  void touchesMoved_withEvent(const Touches& touches, Event* event) override;
  void touchesEnded_withEvent(const Touches& touches, Event* event) override;
  void touchesCancelled_withEvent(const Touches& touches, Event* event) override;

 private:
  long componentAt(double x) const;
  void followFinger(double dy);
  void handlePan(PanGestureRecognizer& pan);
  struct Turn {
    long component = -1;
    long startRow = 0;
    Point start;
    bool moved = false;
    bool panning = false;
  };
  Turn turn_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  struct Column {
    long rows = 0;
    long selected = 0;
    std::shared_ptr<View> container;
    std::vector<std::pair<long, ViewRef>> shown;  // row -> view in sight
  };
  void rebuildColumn(long component);
  void placeColumns();
  ViewRef makeRowView(long row, long component, const ViewRef& reusing);

  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  std::vector<Column> columns_;
  bool showsSelectionIndicator_ = false;
};

}  // namespace os::ui
