#pragma once
// PXChatController — one private conversation between the signed-in user and a
// partner (toUserInfo). It shows the stored history (pages of 20 from the message
// database, older pages by pulling), sends texts through the messaging client after
// the send gate (ban, blacklist both ways), shows the partner's messages as they
// arrive, resends failed messages, sends pictures by upload (the server delivers
// them), shows and opens private-live invitations, learns and changes the relation
// (follow, blacklist, unblock, ban check), and places the list, the follow bar, the
// input bar and the panels around the keyboard — full screen, or as the lower-half
// sheet inside a room (PXAppState's isEnterChatControllerOrMessageControllerFrom-
// LiveInteractionController).
//
// Send states: 0 sending, 1 sent, -1 failed; a message is found again by mobileId.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "framework/screen/KRKeyboardManager.h"
#include "messaging/chat/PXMessageCells.h"
#include "messaging/chat/PXPhotoBrowser.h"
#include "messaging/chat/PXSendBar.h"
#include "messaging/public/PXChatControllerDelegate.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/im/Client.h"
#include "os/ui/AlertView.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/TableView.h"

class SimpleUserInfo;
class PXMessageListModel;


class PXChatController : public PXBaseViewController,
                         public os::ui::TableViewDataSource,
                         public os::ui::TableViewDelegate,
                         public InstantMessageManagerDelegate,
                         public PXMessageCellDelegate,
                         public PXSendBarDelegate,
                         public PXMoreViewDelegate,
                         public KRKeyboardManagerDelegate,
                         public os::ui::AlertViewDelegate,
                         public os::ui::ImagePickerControllerDelegate,
                         public PXPhotoBrowserDataSource {
  OS_CLASS(PXChatController, PXBaseViewController)
 public:
  static constexpr double kPanelHeight = 216;
  static constexpr const char* kNotificationAttentionCountDidChange = "attentionCountDidChangeNotification";
  static constexpr const char* kAttentionCountDidChangeKey = "attentionCountDidChangeKey";
  static constexpr const char* kBannedToast = "该用户违规操作被封号";

  PXChatController() = default;
  ~PXChatController() override;

  // ---- set by the opener ----
  void setToUserInfo(const std::shared_ptr<SimpleUserInfo>& partner) { toUserInfo_ = partner; }
  std::function<void(std::int64_t followed, const std::string& uid)> active;
  std::weak_ptr<PXChatControllerDelegate> delegate;
  bool isSystemMessage = false;

  // ---- state ----
  os::im::ConversationRef currentConversation;
  std::shared_ptr<PXMessage> lastMessage;
  std::shared_ptr<PXMessage> unsentMessage;
  bool isFriend = false;
  std::int64_t tidFollow = 0;
  std::int64_t isBlack = 0;
  bool isBlackFriend = false;
  bool isManualAttention = false;
  bool isForbiden = false;
  std::vector<os::gfx::ImageRef> photoArray;
  std::shared_ptr<PXPhotoBrowser> photoBrowser;

  // ---- views ----
  std::shared_ptr<os::ui::TableView> tableView;
  std::shared_ptr<PXSendBar> sendBar;
  std::shared_ptr<PXMoreView> moreView;
  std::shared_ptr<PXEmojiView> emojiView;
  std::shared_ptr<os::ui::View> topView;
  std::shared_ptr<os::ui::Button> blackListButton;
  std::shared_ptr<os::ui::Button> followButton;

  // The rows, oldest first (the first page is read on first use).
  std::vector<std::shared_ptr<PXMessage>>& messageArray();

  // ---- lifecycle ----
  void viewDidLoad() override;
  void setUI() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // ---- messages ----
  void receivedInstantMessage(const std::shared_ptr<PXMessage>& message) override;
  void receivedInstantMessageState(const std::shared_ptr<PXMessage>& message) override;
  std::shared_ptr<SimpleUserInfo> toUserInfo() const override { return toUserInfo_; }
  void sendMessage(const std::shared_ptr<PXMessage>& message);
  void sendThroughClient(const std::shared_ptr<PXMessage>& message);
  // Loads the next older page (a pull past -150 pt does this).
  void loadOlderPage();
  // A full reload of the list, always on the main thread: at once when called there,
  // else queued to it (dropped when the chat has gone by then).
  void reload_tableView();

  // ---- taps of the bubbles, the bars and the panels ----
  void messageCellHeadViewClicked(const std::shared_ptr<PXMessage>& message) override;
  void messageCellClicked_theCellType(const std::shared_ptr<PXMessage>& message, PXBaseMessageCell& cell) override;
  void closeKeyboard() override {}
  void sendButtonClick(os::ui::Button& button) override;
  void moreViewButtonClick(os::ui::Button& button) override;
  void emoticonButtonClick(os::ui::Button& button) override;
  void heightChanged(PXSendBar& bar) override {}
  void pictureButtonClick(os::ui::Button& button) override;
  void shootButtonClick(os::ui::Button& button) override;
  void privateLiveButtonClick(os::ui::Button& button) override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;
  void enterOtherHomePage();
  // The partner as a home page's header (uid, name, head, level, gender).
  std::shared_ptr<PXOtherHomePageHeadModel> partnerHead() const;

  // ---- pictures and invitations ----
  void selectPictureFromPhotoAlbumOrTakePhoto(bool album);
  void imagePickerController_didFinishPickingMediaWithInfo(os::ui::ImagePickerController& picker,
                                                           const os::Dictionary& info) override;
  void imagePickerControllerDidCancel(os::ui::ImagePickerController& picker) override;
  void sendPicture_withMessageModel(const os::gfx::ImageRef& picture, const std::shared_ptr<PXMessage>& message);
  // The broadcasting screen's call once the private live is on air.
  void sendPrivateMessageWithPassword_lid(const std::string& password, std::int64_t lid);
  std::size_t numberOfPhotosInPhotoBrowser(PXPhotoBrowser& browser) override { return photoArray.size(); }
  os::gfx::ImageRef photoBrowser_photoAtIndex(PXPhotoBrowser& browser, std::size_t index) override {
    return index < photoArray.size() ? photoArray[index] : nullptr;
  }

  // ---- relation ----
  void fetchRelation();
  void pullBlack(const os::Value& object);
  void setFollowState();
  void blackListButtonClick();
  void isForbidenUser();

  // ---- layout ----
  void isHiddenTopView(bool hidden);
  void showMoreViewOrShowEmojiView(bool more);
  void keyboardWillChangeFrameNotification(const os::Notification& note) override;
  void keyboardWillHideNotification(const os::Notification& note) override;
  void keyboardWillShowNotification(const os::Notification& note) override {}
  void hiddenBottomView();
  void tapC();
  void dismissChatController();

  // ---- table ----
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(os::ui::ScrollView& scrollView) override;
  bool gestureRecognizerShouldBegin(os::ui::GestureRecognizer& recognizer) override;
  bool gestureRecognizer_shouldReceiveTouch(os::ui::GestureRecognizer& recognizer, os::ui::Touch& touch) override;

 private:
  std::shared_ptr<PXChatController> self();
  bool isMine(const PXMessage& message) const;
  bool halfScreen() const;
  // The send gate; a refusal shows its toast. kind: 0 text, 1 picture, 2 private live.
  bool passesGate(int kind);
  std::shared_ptr<PXMessage> newOwnMessage(std::int32_t type);
  void appendRow(const std::shared_ptr<PXMessage>& message, bool decideTime, bool animatedScroll);
  void tellList(const std::shared_ptr<PXMessage>& message, const std::string& body);
  void scrollToBottom(bool animated);
  void postRelationChange(std::int64_t followed);
  void uploadFinished(const std::shared_ptr<PXMessage>& result);
  double followBarHeight() const;
  os::ui::ViewRef sheet() const;

  std::shared_ptr<SimpleUserInfo> toUserInfo_;
  std::shared_ptr<os::ui::TapGestureRecognizer> tapC_;
  std::vector<std::shared_ptr<PXMessage>> messageArray_;
  bool historyLoaded_ = false;
  long alertTag_ = 0;
};
