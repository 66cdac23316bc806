#pragma once
// The framework's list classes and helpers: table and collection views without
// scroll indicators, a table cell with a hook for its delete confirmation, cell
// identifiers by class name, and making or reusing cells by class.

#include <functional>
#include <memory>
#include <string>

#include "os/ui/CollectionView.h"
#include "os/ui/CollectionViewCell.h"
#include "os/ui/TableView.h"
#include "os/ui/TableViewCell.h"

// A table without scroll indicators.
class KRTableView : public os::ui::TableView {
  OS_CLASS(KRTableView, os::ui::TableView)
 public:
  KRTableView();
  explicit KRTableView(os::ui::TableViewStyle style);
  KRTableView(const os::Rect& frame, os::ui::TableViewStyle style);
};

// A collection view without scroll indicators.
class KRCollectionView : public os::ui::CollectionView {
  OS_CLASS(KRCollectionView, os::ui::CollectionView)
 public:
  KRCollectionView();
  explicit KRCollectionView(os::ui::CollectionViewLayoutRef layout);
  KRCollectionView(const os::Rect& frame, os::ui::CollectionViewLayoutRef layout);
};

// A cell whose owner can restyle the delete confirmation a swipe shows: at every
// layout pass while it is shown, the hook gets the confirmation view and its button
// (so it must be safe to repeat).
class KRTableViewCell : public os::ui::TableViewCell {
  OS_CLASS(KRTableViewCell, os::ui::TableViewCell)
 public:
  using DeleteViewBlock = std::function<void(const os::ui::ViewRef& confirmationView, const os::ui::ViewRef& button)>;
  void setCustomDeleteViewBlock(DeleteViewBlock block) { customDeleteViewBlock_ = std::move(block); }
  void layoutSubviews() override;

 private:
  DeleteViewBlock customDeleteViewBlock_;
};

class KRCollectionViewCell : public os::ui::CollectionViewCell {
  OS_CLASS(KRCollectionViewCell, os::ui::CollectionViewCell)
 public:
  static os::Size size() { return {44, 44}; }
};

// Table helpers.
struct KRUITableView {
  // The table's section index view (the first view of the platform's index class
  // below it), or null.
  static os::ui::ViewRef tableIndexView(const os::ui::TableView& self);
};

// Cells by class. T is the receiving cell class (registered with OS_CLASS so its
// name is known).
struct KRUITableViewCell {
  // A cell class states its row height by defining `static double height()`; the
  // base answers 0.
  static double height() { return 0; }
  template <class T>
  static std::string cellIdWithStyle(os::ui::TableViewCellStyle) {
    return T::staticClassInfo().name();
  }
  template <class T>
  static std::string cellId() {
    return cellIdWithStyle<T>(os::ui::TableViewCellStyle::Default);
  }
  // A reusable cell with the class's identifier, else a new cell of the class with
  // the style and that identifier.
  template <class T>
  static std::shared_ptr<T> cellForTableView_style(os::ui::TableView& table, os::ui::TableViewCellStyle style) {
    std::string id = cellIdWithStyle<T>(style);
    if (auto reused = std::dynamic_pointer_cast<T>(table.dequeueReusableCellWithIdentifier(id))) return reused;
    return os::ui::TableViewCell::make<T>(style, id);
  }
  template <class T>
  static std::shared_ptr<T> cellForTableView(os::ui::TableView& table) {
    return cellForTableView_style<T>(table, os::ui::TableViewCellStyle::Default);
  }
};

struct KRUICollectionViewCell {
  // A cell class states its size by defining `static os::Size size()`; the base
  // answers zero.
  static os::Size size() { return {0, 0}; }
  template <class T>
  static std::string cellId() {
    return T::staticClassInfo().name();
  }
  // Registers the class with the collection view under its identifier the first
  // time it is asked there, then dequeues a cell for the index path.
  template <class T>
  static std::shared_ptr<T> cellForCollectionView_indexPath(os::ui::CollectionView& cv, const os::ui::IndexPath& ip) {
    std::string id = cellId<T>();
    if (!isRegistered(cv, id)) {
      cv.registerClass_forCellWithReuseIdentifier<T>(id);
      markRegistered(cv, id);
    }
    return std::dynamic_pointer_cast<T>(cv.dequeueReusableCellWithReuseIdentifier_forIndexPath(id, ip));
  }
  static bool isRegistered(const os::ui::CollectionView& cv, const std::string& id);
  static void markRegistered(os::ui::CollectionView& cv, const std::string& id);
};
