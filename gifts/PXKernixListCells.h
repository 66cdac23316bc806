#pragma once
// The rows of the Kernix contribution ranking: PXTop3ListCell for places 1 to 3
// (142 high: crown, rank tag, place picture, tinted background) and
// PXOtherListCell for the rest (60 high, "NO.n"). Both show the giver's round
// picture, level icon and badge, gender, name and contributed Kernix points.

#include <memory>

#include "app/base/PXBaseCell.h"
#include "gifts/PXKernixListModel.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"


class PXTop3ListCell : public PXBaseCell {
  OS_CLASS(PXTop3ListCell, PXBaseCell)
 public:
  static constexpr double kHeight = 142;

  std::shared_ptr<os::ui::View> splitLine;
  std::shared_ptr<os::ui::ImageView> rankImageView;
  std::shared_ptr<os::ui::ImageView> crownImageView;
  std::shared_ptr<os::ui::Button> headerImageButton;
  std::shared_ptr<os::ui::ImageView> rankHeadImageView;
  std::shared_ptr<os::ui::ImageView> levelIcoImageView;
  std::shared_ptr<os::ui::ImageView> sexImgeView;
  std::shared_ptr<os::ui::ImageView> levelImgeView;
  std::shared_ptr<os::ui::Label> userNameLabel;
  std::shared_ptr<os::ui::Label> kernixCountLabel;
  double buttomLineHeight = 0.5;
  std::shared_ptr<PXKernixListModel> listModel;

  void setCellUI() override;
  void layoutSubviews() override;
  void setListModel(const std::shared_ptr<PXKernixListModel>& model);
  // Background and pictures of place 1, 2 or 3.
  void setPlace(std::size_t place);
};

class PXOtherListCell : public PXBaseCell {
  OS_CLASS(PXOtherListCell, PXBaseCell)
 public:
  static constexpr double kHeight = 60;

  std::shared_ptr<os::ui::Button> headerImageButton;
  std::shared_ptr<os::ui::Label> rankLabel;
  std::shared_ptr<os::ui::View> splitLine;
  std::shared_ptr<os::ui::Label> nickLabel;
  std::shared_ptr<os::ui::Label> kernixCountLabel;
  double buttomLineHeight = 0.5;
  std::shared_ptr<os::ui::ImageView> levelIcoImageView;
  std::shared_ptr<os::ui::ImageView> levelImageView;
  std::shared_ptr<os::ui::ImageView> genderImageView;
  std::shared_ptr<PXKernixListModel> listModel;

  void setCellUI() override;
  void layoutSubviews() override;
  void setListModel(const std::shared_ptr<PXKernixListModel>& model);
};
