#pragma once
// os::ui::TableViewCell — one row of a table view: the content view, the built-in
// title, detail and image views of the platform's cell styles (default: title at the
// left; value-one: title left, detail right; subtitle: detail under the title), an
// accessory (disclosure indicator, checkmark, detail button, or any view), selection
// and highlighting, the separator line, and the delete confirmation a left swipe
// shows.
//
// Cells are made in two steps so that subclasses' hooks run on a whole object:
// std::make_shared, then initWithStyle_reuseIdentifier (TableViewCell::make does
// both; tables do it for registered classes). A subclass that builds views overrides
// initWithStyle_reuseIdentifier and calls the base first.

#include <functional>
#include <memory>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

namespace os::ui {

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3,
                                        DetailButton = 4 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

// The view a left swipe shows at the right end of a row, with its one button.
class TableViewCellDeleteConfirmationView : public View {
  OS_CLASS(TableViewCellDeleteConfirmationView, View)
 public:
  TableViewCellDeleteConfirmationView();
  std::shared_ptr<Button> actionButton() const { return button_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<Button> button_;
};

// The platform's drawn accessories (chevron, checkmark, info button).
class TableViewCellAccessoryIndicator : public View {
  OS_CLASS(TableViewCellAccessoryIndicator, View)
 public:
  explicit TableViewCellAccessoryIndicator(TableViewCellAccessoryType type);
  TableViewCellAccessoryType type() const { return type_; }
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  TableViewCellAccessoryType type_;
};

class TableViewCell;
using TableViewCellRef = std::shared_ptr<TableViewCell>;

class TableViewCell : public View {
  OS_CLASS(TableViewCell, View)
 public:
  static constexpr double kDefaultHeight = 44;
  static constexpr double kMargin = 15;

  TableViewCell();
  ~TableViewCell() override;

  template <class T = TableViewCell>
  static std::shared_ptr<T> make(TableViewCellStyle style, const std::string& reuseIdentifier) {
    auto c = std::make_shared<T>();
    c->initWithStyle_reuseIdentifier(style, reuseIdentifier);
    return c;
  }
  // Builds the cell's views for the style. Subclasses call the base first.
  virtual void initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier);
  bool isInitialized() const { return static_cast<bool>(contentView_); }

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called when the table hands the cell out again.
  virtual void prepareForReuse() {}

  ViewRef contentView() const { return contentView_; }
  std::shared_ptr<Label> textLabel() const { return textLabel_; }
  // Null in the default style.
  std::shared_ptr<Label> detailTextLabel() const { return detailTextLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType t);
  ViewRef accessoryView() const { return accessoryView_; }
  // A view in place of the accessory type's (null: back to the type's).
  void setAccessoryView(ViewRef v);
  ViewRef backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewRef v);
  ViewRef selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(ViewRef v);

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
  bool isSelected() const { return selected_; }
  virtual void setSelected_animated(bool selected, bool animated);
  void setSelected(bool s) { setSelected_animated(s, false); }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted_animated(bool highlighted, bool animated);
  void setHighlighted(bool h) { setHighlighted_animated(h, false); }
  bool isEditing() const { return editing_; }
  virtual void setEditing_animated(bool editing, bool animated);

  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(EdgeInsets e) { separatorInset_ = e; setNeedsLayout(); }
  // The table shows or hides the line and gives its colour.
  void setSeparatorStyle(bool visible, Color color);
  ViewRef separatorView() const { return separator_; }

  // ---- the delete confirmation (tables drive it) ----
  std::shared_ptr<TableViewCellDeleteConfirmationView> deleteConfirmationView() const { return confirmation_; }
  bool isShowingDeleteConfirmation() const { return static_cast<bool>(confirmation_); }
  void showDeleteConfirmation(const std::string& title, std::function<void()> onDelete);
  void hideDeleteConfirmation();

  void layoutSubviews() override;

 protected:
  void boundsSizeDidChange(Size oldSize) override { setNeedsLayout(); }

 private:
  void refreshSelectionLook();
  ViewRef currentAccessory() const;
  TableViewCellStyle style_ = TableViewCellStyle::Default;
  std::string reuseIdentifier_;
  ViewRef contentView_;
  std::shared_ptr<Label> textLabel_, detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  ViewRef accessoryView_;
  std::shared_ptr<TableViewCellAccessoryIndicator> indicator_;
  ViewRef backgroundView_, selectedBackgroundView_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  bool selected_ = false, highlighted_ = false, editing_ = false;
  EdgeInsets separatorInset_{0, kMargin, 0, 0};
  ViewRef separator_;
  std::shared_ptr<TableViewCellDeleteConfirmationView> confirmation_;
};

}  // namespace os::ui
