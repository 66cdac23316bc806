#pragma once
// os::ui::CollectionReusableView and CollectionViewCell — the views a collection view
// reuses: supplementary views (headers, footers) and cells with a content view,
// background views, selection and highlighting.
//
// Like table cells they are made in two steps (std::make_shared, then
// initWithFrame), so a subclass's initWithFrame runs on a whole object and knows its
// size; it calls the base first.

#include <memory>
#include <string>

#include "os/ui/View.h"

namespace os::ui {

class CollectionReusableView : public View {
  OS_CLASS(CollectionReusableView, View)
 public:
  CollectionReusableView() = default;
  // Sets the frame (the layout's size for the element); subclasses build their views.
  virtual void initWithFrame(const Rect& frame);
  bool isInitialized() const { return initialized_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
  virtual void prepareForReuse() {}

  template <class T>
  static std::shared_ptr<T> make(const Rect& frame) {
    auto v = std::make_shared<T>();
    v->initWithFrame(frame);
    return v;
  }

 protected:
  bool initialized_ = false;

 private:
  std::string reuseIdentifier_;
};
using CollectionReusableViewRef = std::shared_ptr<CollectionReusableView>;

class CollectionViewCell : public CollectionReusableView {
  OS_CLASS(CollectionViewCell, CollectionReusableView)
 public:
  CollectionViewCell() = default;
  void initWithFrame(const Rect& frame) override;

  ViewRef contentView() const { return contentView_; }
  ViewRef backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewRef v);
  ViewRef selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(ViewRef v);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);

  void layoutSubviews() override;

 private:
  void refresh();
  ViewRef contentView_, backgroundView_, selectedBackgroundView_;
  bool selected_ = false, highlighted_ = false;
};
using CollectionViewCellRef = std::shared_ptr<CollectionViewCell>;

}  // namespace os::ui
