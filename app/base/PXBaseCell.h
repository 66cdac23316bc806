#pragma once
// The application's table cells:
//   PXBaseCell    a cell with a half-point "#dbdbdb" line along its bottom from 12
//                 points in, and a second line from bottomlineX made on demand
//   PXSimpleCell  a row of the "me", settings and profile lists, shown from a
//                 PXSimpleModel: title left, detail right ("HelveticaNeue-Light" 16),
//                 round head and right pictures, a control as the accessory

#include <memory>

#include "models/PXSimpleModel.h"
#include "os/ui/TableViewCell.h"

class PXBaseCell : public os::ui::TableViewCell {
  OS_CLASS(PXBaseCell, os::ui::TableViewCell)
 public:
  std::shared_ptr<os::ui::View> bottomline;
  double bottomlineX = 0;
  // Made on first access with the cell's size at that moment; not laid out again.
  std::shared_ptr<os::ui::View> bottomline2();

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void awakeFromNib() override;
  // Hook: subclasses call the base first, then build their content.
  virtual void setCellUI();
  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::View> bottomline2_;
};

class PXSimpleCell : public PXBaseCell {
  OS_CLASS(PXSimpleCell, PXBaseCell)
 public:
  std::shared_ptr<PXSimpleModel> model() const { return model_; }
  void setModel(const std::shared_ptr<PXSimpleModel>& model);
  std::shared_ptr<os::ui::View> extensionView() const { return extensionView_; }
  void setExtensionView(const std::shared_ptr<os::ui::View>& view);
  // Made on first access with the cell's size at that moment.
  std::shared_ptr<os::ui::Label> detailLabell();
  // The model's callback, with the row's control (or the cell) as the sender.
  void shouldCallback();

  // Always the value-one style, whatever is asked.
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<PXSimpleModel> model_;
  std::shared_ptr<os::ui::View> extensionView_;
  std::shared_ptr<os::ui::Label> detailLabell_;
  std::weak_ptr<os::ui::Control> registeredControl_;
};
