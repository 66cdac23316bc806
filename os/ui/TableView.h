#pragma once
// os::ui::TableView — a scrolling list of rows in sections (the platform's table
// view): a data source gives counts and cells, a delegate gives heights, header and
// footer views and hears selection; cells are reused by identifier (registered by
// class or made by the data source); rows are inserted, deleted and reloaded;
// scrolling to a row, selection, a left swipe that offers deleting a row (with the
// delegate's title), separator lines, and the table's own header and footer views.
//
// Layout is immediate: reloadData (and every insert, delete and reload) asks the
// data source again and places the cells that show at once, and scrolling places the
// rows that come into view (those that leave go back to the reuse pool). In the plain
// style section headers stay at the top while their section scrolls under them.
//
// A tap on a row highlights it while the finger is down and selects it when the
// finger lifts inside it (a drag that starts scrolling cancels the tap).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/ui/IndexPath.h"
#include "os/ui/ScrollView.h"
#include "os/ui/TableViewCell.h"

namespace os::ui {

class TableView;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual std::size_t numberOfSectionsInTableView(TableView& tableView) { return 1; }
  virtual std::size_t tableView_numberOfRowsInSection(TableView& tableView, std::size_t section) = 0;
  virtual TableViewCellRef tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
  virtual std::optional<std::string> tableView_titleForHeaderInSection(TableView& tableView, std::size_t section) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableView_titleForFooterInSection(TableView& tableView, std::size_t section) {
    return std::nullopt;
  }
  virtual bool tableView_canEditRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) { return true; }
  // Whether the data source deletes rows at all (answering commitEditingStyle):
  // a left swipe offers deleting only then.
  virtual bool tableViewSupportsEditing(TableView& tableView) { return false; }
  virtual void tableView_commitEditingStyle_forRowAtIndexPath(TableView& tableView, TableViewCellEditingStyle style,
                                                              const IndexPath& indexPath) {}
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // A negative answer means "not answered": the table's own value is used.
  virtual double tableView_heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) { return -1; }
  virtual double tableView_heightForHeaderInSection(TableView& tableView, std::size_t section) { return -1; }
  virtual double tableView_heightForFooterInSection(TableView& tableView, std::size_t section) { return -1; }
  virtual ViewRef tableView_viewForHeaderInSection(TableView& tableView, std::size_t section) { return nullptr; }
  virtual ViewRef tableView_viewForFooterInSection(TableView& tableView, std::size_t section) { return nullptr; }
  virtual void tableView_willDisplayCell_forRowAtIndexPath(TableView& tableView, TableViewCell& cell,
                                                           const IndexPath& indexPath) {}
  virtual bool tableView_shouldHighlightRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) { return true; }
  // The row to select instead (nothing: no selection).
  virtual std::optional<IndexPath> tableView_willSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    return indexPath;
  }
  virtual void tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {}
  virtual void tableView_didDeselectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {}
  virtual TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(TableView& tableView,
                                                                            const IndexPath& indexPath) {
    return TableViewCellEditingStyle::Delete;
  }
  // The delete button's title; unanswered, the app's own word, "删除".
  virtual std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
      TableView& tableView, const IndexPath& indexPath) {
    return std::nullopt;
  }
  virtual void tableView_accessoryButtonTappedForRowWithIndexPath(TableView& tableView, const IndexPath& indexPath) {}
};

class TableView : public ScrollView {
  OS_CLASS(TableView, ScrollView)
 public:
  using CellFactory = std::function<TableViewCellRef(const std::string& reuseIdentifier)>;
  static constexpr double kDefaultRowHeight = 44;
  static constexpr double kDefaultSectionHeaderHeight = 22;
  // How far a row must be dragged left to show its delete button.
  static constexpr double kSwipeToDeleteDistance = 30;

  TableView();
  explicit TableView(const Rect& frame, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }

  void setDataSource(const std::weak_ptr<TableViewDataSource>& d) { dataSource_ = d; }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(const std::weak_ptr<TableViewDelegate>& d);
  std::shared_ptr<TableViewDelegate> delegate() const { return tableDelegate_.lock(); }

  // ---- sizes ----
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) { rowHeight_ = h; }
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double h) { headerHeight_ = h; }
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double h) { footerHeight_ = h; }
  double estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h; }

  // ---- table header and footer ----
  ViewRef tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(ViewRef v);
  ViewRef tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(ViewRef v);

  // ---- separators ----
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(Color c);
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(EdgeInsets e);

  // ---- reuse ----
  void registerCellFactory_forCellReuseIdentifier(CellFactory factory, const std::string& reuseIdentifier);
  // Cells of class T in the default style.
  template <class T>
  void registerClass_forCellReuseIdentifier(const std::string& reuseIdentifier) {
    registerCellFactory_forCellReuseIdentifier(
        [](const std::string& id) -> TableViewCellRef { return TableViewCell::make<T>(TableViewCellStyle::Default, id); },
        reuseIdentifier);
  }
  // A registered class by its runtime name (the class must derive from TableViewCell).
  bool registerClassNamed_forCellReuseIdentifier(const std::string& className, const std::string& reuseIdentifier);
  // A cell from the reuse pool, else a new one of the registered class, else null.
  TableViewCellRef dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  // The same, for an identifier that must be registered (null when it is not).
  TableViewCellRef dequeueReusableCellWithIdentifier_forIndexPath(const std::string& reuseIdentifier,
                                                                  const IndexPath& indexPath);

  // ---- row heights measured once ----
  // The height of the row at `indexPath` as a cell of `reuseIdentifier` needs it once
  // `configuration` has filled it: a template cell of that identifier (never shown)
  // is made as wide as the table, filled, and asked for its sizeThatFits height. The
  // answer is kept per index path until the rows change (reloadData, row and section
  // updates). 0 when the identifier is not registered.
  double heightForCellWithIdentifier_cacheByIndexPath_configuration(
      const std::string& reuseIdentifier, const IndexPath& indexPath,
      const std::function<void(TableViewCell&)>& configuration);

  // ---- data ----
  void reloadData();
  std::size_t numberOfSections() const { return sections_.size(); }
  std::size_t numberOfRowsInSection(std::size_t section) const;
  // Every row of every section.
  std::size_t totalNumberOfRows() const;
  void beginUpdates() {
    if (updateDepth_++ == 0) batchInserted_ = batchChanged_ = false;
  }
  void endUpdates();
  void insertRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
  void deleteRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
  void reloadRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
  void insertSections_withRowAnimation(const std::vector<std::size_t>& sections, TableViewRowAnimation a);
  void deleteSections_withRowAnimation(const std::vector<std::size_t>& sections, TableViewRowAnimation a);
  void reloadSections_withRowAnimation(const std::vector<std::size_t>& sections, TableViewRowAnimation a);

  // ---- geometry (content coordinates) ----
  Rect rectForSection(std::size_t section) const;
  Rect rectForHeaderInSection(std::size_t section) const;
  Rect rectForFooterInSection(std::size_t section) const;
  Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  TableViewCellRef cellForRowAtIndexPath(const IndexPath& indexPath) const;
  std::vector<TableViewCellRef> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  ViewRef headerViewForSection(std::size_t section) const;
  ViewRef footerViewForSection(std::size_t section) const;
  void scrollToRowAtIndexPath_atScrollPosition_animated(const IndexPath& indexPath, TableViewScrollPosition position,
                                                        bool animated);

  // ---- selection ----
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const { return selected_; }
  void selectRowAtIndexPath_animated_scrollPosition(const IndexPath& indexPath, bool animated,
                                                    TableViewScrollPosition position);
  void deselectRowAtIndexPath_animated(const IndexPath& indexPath, bool animated);

  // ---- editing ----
  bool isEditing() const { return editing_; }
  void setEditing_animated(bool editing, bool animated);
  // The row whose delete button shows, if any.
  std::optional<IndexPath> indexPathShowingDeleteConfirmation() const { return swiped_; }
  // Shows the delete button on a row, as a left swipe does (false when the row
  // cannot be deleted).
  bool showDeleteConfirmationForRowAtIndexPath(const IndexPath& indexPath);
  void hideDeleteConfirmation();

  void layoutSubviews() override;
  void touchesBegan_withEvent(const Touches& touches, Event* event) override;
  void touchesMoved_withEvent(const Touches& touches, Event* event) override;
  void touchesEnded_withEvent(const Touches& touches, Event* event) override;
  void touchesCancelled_withEvent(const Touches& touches, Event* event) override;

 protected:
  void contentOffsetDidChange() override { layoutRows(); }
  bool panShouldScroll(PanGestureRecognizer& pan) override;
  void handleClaimedPan(PanGestureRecognizer& pan) override;

 private:
  struct Section {
    double top = 0;
    double headerHeight = 0, footerHeight = 0;
    std::vector<double> rowTops, rowHeights;
    double bottom = 0;
    std::optional<std::string> headerTitle, footerTitle;
  };
  void computeLayout();
  void layoutRows();
  void recycleAll();
  void enqueue(const TableViewCellRef& cell);
  void placeSupplementary(std::size_t section, bool header, const Rect& visible);
  void applySeparator(TableViewCell& cell, const IndexPath& ip);
  void setRowSelected(const IndexPath& ip, bool selected);
  std::optional<IndexPath> touchRow(const Touches& touches) const;

  TableViewStyle style_ = TableViewStyle::Plain;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = kDefaultRowHeight;
  double headerHeight_, footerHeight_;
  double estimatedRowHeight_ = 0;
  ViewRef tableHeaderView_, tableFooterView_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::rgb255(200, 199, 204);
  EdgeInsets separatorInset_{0, TableViewCell::kMargin, 0, 0};
  std::vector<Section> sections_;
  bool loaded_ = false;
  std::map<IndexPath, TableViewCellRef> visible_;
  std::map<std::size_t, ViewRef> headers_, footers_;
  bool isOwnView(const View* v) const;
  void raiseAboveOwnViews(const ViewRef& v);
  std::unordered_map<std::string, std::vector<TableViewCellRef>> pool_;
  std::unordered_map<std::string, CellFactory> factories_;
  std::unordered_map<std::string, TableViewCellRef> heightTemplates_;
  std::map<IndexPath, double> heightCache_;
  std::vector<IndexPath> selected_;
  bool allowsSelection_ = true, allowsMultipleSelection_ = false, editing_ = false;
  int updateDepth_ = 0;
  // What the current batch of updates did: rows inserted, anything else changed.
  // A batch of inserts alone keeps the rows on screen and makes only the new ones.
  bool batchInserted_ = false, batchChanged_ = false;
  std::optional<IndexPath> touched_;
  std::optional<IndexPath> swiped_;
  std::optional<IndexPath> swipeRow_;
  bool inLayoutRows_ = false;
};
using TableViewRef = std::shared_ptr<TableView>;

}  // namespace os::ui
