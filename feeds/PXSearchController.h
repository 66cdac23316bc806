#pragma once
// PXSearchController — finds users by user number or nickname as the text is typed
// ("user.infoFree" type 1, paged) and follows them from the result rows. Every
// keystroke sends its own search and none is cancelled: replies are handled in the
// order they arrive, each replacing the rows, so the rows are those of the reply that
// arrived last (which may answer an older keystroke).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"
#include "app/session/PXAttentionModel.h"
#include "os/ui/Button.h"
#include "os/ui/TextField.h"

class PXSearchController : public PXBaseTableViewController, public os::ui::TextFieldDelegate {
  OS_CLASS(PXSearchController, PXBaseTableViewController)
 public:
  PXSearchController() = default;

  void setUI() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // The desktop's Escape leaves the page as its cancel button does (the page shows
  // no back arrow).
  bool handleEscape() override {
    popPage();
    return true;
  }

  // The search field's text changed.
  void searchBar_textDidChange(const std::string& text);
  void getSearchResult();
  void loadMore() override;
  void addFollow(const std::shared_ptr<PXAttentionModel>& model);
  // The search field is about to take the keyboard: the bar shows its scope bar, fits
  // itself to it and lets the editing begin.
  bool searchBarShouldBeginEditing(os::ui::TextField& searchBar);
  // The keyboard's search key: the scope bar goes, the cancel button is enabled, the
  // bar fits itself again, the keyboard goes down and the text is searched.
  void searchBarSearchButtonClicked();
  bool textFieldShouldBeginEditing(os::ui::TextField& field) override { return searchBarShouldBeginEditing(field); }
  // The cancel button: editing ends and the page pops, animated.
  void popPage();
  // A tap on the page ends the search field's editing.
  void hiddenKeyBoard();

  std::shared_ptr<os::ui::TextField> searchBar() const { return searchBar_; }
  // The bar in the navigation bar: the search field and, over its right fifth, the
  // cancel button.
  std::shared_ptr<os::ui::View> searchBarView() const { return searchBarView_; }
  std::shared_ptr<os::ui::Button> cancelButton() const { return cancelButton_; }
  bool showsScopeBar() const { return showsScopeBar_; }
  const std::vector<std::shared_ptr<PXAttentionModel>>& modelArray() const { return modelArray_; }
  std::int64_t currentPage() const { return pages_.page(); }
  bool isAddAttention() const { return isAddAttention_; }
  std::shared_ptr<os::ui::View> promptView();
  void setAttentionChangeCallBack(std::function<void()> cb) { attentionChangeCallBack_ = std::move(cb); }

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView&, std::size_t) override { return modelArray_.size(); }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return 68; }
  // Opens the user's home page.
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

 private:
  std::vector<std::shared_ptr<PXAttentionModel>> modelArray_;
  PXPagedList pages_{1};
  std::shared_ptr<os::ui::TextField> searchBar_;
  std::shared_ptr<os::ui::View> searchBarView_;
  std::shared_ptr<os::ui::Button> cancelButton_;
  std::shared_ptr<os::ui::View> promptView_;
  bool isAddAttention_ = false;
  bool showsScopeBar_ = false;
  bool keyboardRaised_ = false;
  std::function<void()> attentionChangeCallBack_;

  // The bar takes the height of what it shows.
  void sizeSearchBarToFit();
};
