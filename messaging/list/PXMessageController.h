#pragma once
// PXMessageController — the conversation list ("消息"): one row per chat partner in
// two tabs, "好友" (partners the user follows; the system account "10000" always
// first) and "未关注". Every row lives in the message database; the list re-reads
// it on every change and keeps only its two arrays, the selected tab and the follow
// state of the last relation notification.
//
// It is also the messaging client's conversation receiver (receivedMessage after a
// stored private message) and the chat screen's (selfSendMessage_messageList_isFriend
// after an own send). A tap opens the private chat; a swipe deletes the
// conversation; "忽略未读" clears every unread count.
//
// PXMessageSection is the two-title tab switch in the navigation bar;
// PXMessageListCell one row.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseCell.h"
#include "app/base/PXBaseTableViewController.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXMessageListModel;
class PXChatController;

class PXMessageSectionDelegate {
 public:
  virtual ~PXMessageSectionDelegate() = default;
  virtual void sectionSelect(std::size_t index) = 0;
};

class PXMessageSection : public os::ui::Control {
  OS_CLASS(PXMessageSection, os::ui::Control)
 public:
  // One button per title; selects index 0 (nobody is told: no delegate yet).
  static std::shared_ptr<PXMessageSection> initWithTitles(const std::vector<std::string>& titles);

  std::vector<std::shared_ptr<os::ui::Button>> buttonArray;
  std::size_t selectedSection = 0;
  std::shared_ptr<os::ui::Button> selectedButton;
  std::shared_ptr<os::ui::ImageView> FriendBedgeImageView;
  std::shared_ptr<os::ui::ImageView> noAttentionBedgeImageView;
  std::weak_ptr<PXMessageSectionDelegate> delegate;

  void buttonClick(os::ui::Button& button);
  void setSelectedSection(std::size_t index);
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<os::ui::ImageView>> dots_;
};

class PXMessageListCell : public PXBaseCell {
  OS_CLASS(PXMessageListCell, PXBaseCell)
 public:
  static constexpr const char* kReuseIdentifier = "PXMessageListCell";

  std::shared_ptr<PXMessageListModel> model;
  std::shared_ptr<os::ui::Button> bedgeView;
  std::shared_ptr<os::ui::Label> timeLabel;
  std::shared_ptr<os::ui::ImageView> levelIcon;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void setModel(const std::shared_ptr<PXMessageListModel>& model);
  void layoutSubviews() override;

  // A name longer than 10 characters: its first 10 and "..." (a character that
  // needs two UTF-16 units is never split: the cut moves before it).
  static std::string shortName(const std::string& name);
};

class PXMessageController : public PXBaseTableViewController,
                            public PXMessageSectionDelegate,
                            public MessageManagerDelegate {
  OS_CLASS(PXMessageController, PXBaseTableViewController)
 public:
  static constexpr const char* kNotificationRelationChange = "NotificationRelationChange";
  static constexpr const char* kRelationChangeKey = "NotificationRelationChangeKey";
  static constexpr const char* kRelationChangeWithUidKey = "NotificationRelationChangeWithUidKey";

  // Creation: the legacy split, both tabs from the database, the observers.
  PXMessageController();
  // The observers and the split's request need the shared owner: call once made.
  static std::shared_ptr<PXMessageController> create();
  ~PXMessageController() override;

  bool isFriend = false;
  std::int64_t listType = 0;  // 0 "好友", 1 "未关注"
  std::shared_ptr<PXMessageSection> sectionView;
  // The room whose sheet shows this list, held weakly (the room holds the list).
  void setLiveInteractionController(std::weak_ptr<PXRoomSheetHost> room) { liveInteractionController_ = std::move(room); }
  std::shared_ptr<PXRoomSheetHost> liveInteractionController() const { return liveInteractionController_.lock(); }

  std::vector<std::shared_ptr<PXMessageListModel>>& friendMessageArray() { return friendMessageArray_; }
  std::vector<std::shared_ptr<PXMessageListModel>>& noAttentionMessageArray() { return noAttentionMessageArray_; }
  std::shared_ptr<PXNetworkErrorPromptView> errorViews();

  void setUI() override;
  void viewWillAppear(bool animated) override;

  void receivedMessage(const std::shared_ptr<PXMessage>& message) override;
  void selfSendMessage_messageList_isFriend(const std::shared_ptr<PXMessage>& message,
                                            const std::shared_ptr<PXMessageListModel>& row, bool isFriend) override;
  void sectionSelect(std::size_t index) override;
  void ingoreUnreadMessage();
  void isHiddenRedDot();
  void moveMessageList(const os::Value& object);
  void separateOldMessageListTable();
  void isForbidenUser_andController(const std::shared_ptr<PXMessageListModel>& row,
                                    const std::shared_ptr<PXChatController>& chat);

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  bool tableView_canEditRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override {
    return true;
  }
  bool tableViewSupportsEditing(os::ui::TableView& tableView) override { return true; }
  void tableView_commitEditingStyle_forRowAtIndexPath(os::ui::TableView& tableView,
                                                      os::ui::TableViewCellEditingStyle style,
                                                      const os::ui::IndexPath& indexPath) override;

 private:
  void reloadArrays();
  std::vector<std::shared_ptr<PXMessageListModel>>& selectedArray() {
    return listType == 0 ? friendMessageArray_ : noAttentionMessageArray_;
  }
  void reloadTableIfLoaded();

  std::vector<std::shared_ptr<PXMessageListModel>> friendMessageArray_;
  std::vector<std::shared_ptr<PXMessageListModel>> noAttentionMessageArray_;
  std::weak_ptr<PXRoomSheetHost> liveInteractionController_;
  std::shared_ptr<PXNetworkErrorPromptView> errorViews_;
};
