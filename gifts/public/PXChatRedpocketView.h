#pragma once
// PXChatRedpocketView — the notice a chat row shows for a new red pocket ("%@发了一个
// 红包"): a tap anywhere on it tells the delegate the red pocket's id as the room
// message carried it (`repocketID`).
//
// getPXChatRedPocketViewWithName makes one at (4, 4, 210, 70); a name of 6 or more
// characters shows as its first 3 and "...". Main thread only.

#include <memory>
#include <string>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXChatRedpocketViewDelegate {
 public:
  virtual ~PXChatRedpocketViewDelegate() = default;
  virtual void didClickImageView(const std::string& pocketId) {}
};

class PXChatRedpocketView : public os::ui::View {
  OS_CLASS(PXChatRedpocketView, os::ui::View)
 public:
  static constexpr double kWidth = 210;
  static constexpr double kHeight = 70;

  static std::shared_ptr<PXChatRedpocketView> getPXChatRedPocketViewWithName(const std::string& name);
  // "%@发了一个红包" with the name as given.
  static std::string noticeText(const std::string& name);
  // A name of 6 or more characters becomes its first `keep` characters and "...".
  static std::string shortName(const std::string& name, std::size_t keep);

  PXChatRedpocketView();
  void awakeFromNib() override;

  std::shared_ptr<os::ui::ImageView> iconView;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::string repocketID;
  std::weak_ptr<PXChatRedpocketViewDelegate> delegate;

  void clickImageView();
};
