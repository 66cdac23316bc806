#pragma once
// PXHomePageHeaderView — the header of a user's home page (another user's page and
// the me tab): avatar, nickname, gender, level, id line, signature, location, the
// diamonds sent, the follow / fans / lives counts, the three top contributors and
// the live button, with the back, edit, message and search buttons the two pages
// keep or remove. Made with createView(); filled by setOtherHomePageModel.
//
// The named constraints of its layout are plain numbers here that layoutSubviews
// reads; the pages change them as the constraints are changed.

#include <memory>

#include "app/base/PXCommonButton.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXHomePageHeaderView : public os::ui::View {
  OS_CLASS(PXHomePageHeaderView, os::ui::View)
 public:
  static constexpr double kDesignHeight = 430;

  static std::shared_ptr<PXHomePageHeaderView> createView();
  PXHomePageHeaderView();

  std::shared_ptr<os::ui::ImageView> userHeaderImageView;
  std::shared_ptr<os::ui::Label> nickNameLabel;
  std::shared_ptr<os::ui::ImageView> sexImageView;
  std::shared_ptr<os::ui::ImageView> levelImageView;
  std::shared_ptr<os::ui::ImageView> levelIco;
  std::shared_ptr<os::ui::Label> pexoraId;
  std::shared_ptr<os::ui::Label> signLabel;
  std::shared_ptr<os::ui::ImageView> locationImage;
  std::shared_ptr<os::ui::Label> locationLabel;
  std::shared_ptr<os::ui::ImageView> diamondImg;
  std::shared_ptr<os::ui::Label> sendTextLabel;
  std::shared_ptr<os::ui::Label> jewelSendLabel;
  std::shared_ptr<os::ui::View> fengeLine;
  std::shared_ptr<os::ui::Button> attentionCountButton;
  std::shared_ptr<os::ui::Button> followerCountButton;
  std::shared_ptr<os::ui::Button> liveCountButton;
  std::shared_ptr<os::ui::Button> KernixList;
  std::shared_ptr<os::ui::ImageView> firstUserImage, secondUserImage, thirdUserImage;
  std::shared_ptr<os::ui::ImageView> crownOneImageView, crownTwoImageView, crownThreeImageView;
  std::shared_ptr<os::ui::Button> liveButton;
  std::shared_ptr<os::ui::Button> backButton;
  std::shared_ptr<os::ui::Button> editButton;
  std::shared_ptr<os::ui::Button> messageButton;
  std::shared_ptr<os::ui::Button> messageCountButton;
  std::shared_ptr<os::ui::Button> searchBtn;
  std::shared_ptr<os::ui::View> splitLineView1, splitLineView2;

  // The constraints the pages and the fill change.
  double lineWidth = 1, splitLine2WidthConstraint = 1, lineW = 1;
  double nextBtnTralingContraint = 16;
  double splitLine2LeadingTOfollowButtonTrailingConstraint = 0;
  double followAndAttentionSuperViewConstraint = 0;
  double editButtonWidthConstraint = 65, messageCountButtonHeightConstraint = 16, messageCountButtonWidthConstraint = 16;

  std::shared_ptr<PXOtherHomePageHeadModel> otherHomePageModel;

  void awakeFromNib() override;
  void setOtherHomePageModel(const std::shared_ptr<PXOtherHomePageHeadModel>& model);
  void layoutFollowButtonAndAttentionButton();
  void searchAction() {}
  void layoutSubviews() override;
  void drawRect(os::ui::GraphicsContext& ctx, const os::Rect& rect) override;
  // How much taller than its design the header is pulled (the stretching table header).
  double pulledHeight() const;
  // The coloured band is drawn for the height the header has.
  void boundsSizeDidChange(os::Size) override { setNeedsDisplay(); }

  // "%zd", or "%.1f万" of the count / 10000 above 9999.
  static std::string countText(std::int64_t count);
};
