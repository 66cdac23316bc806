#pragma once
// PXOverlayScreen — the overlay's frame: the shade, the two pages (the empty one a
// viewer's swipe clears the screen to, then the overlay's content page with its
// main view), the bottom bar with the anchor's camera panel, the close button, the
// unread badge, the private-message sheet in the lower half, the banner and the
// room id. It builds the room's frame views; the other pieces put theirs on them.

#include <cstdint>
#include <functional>
#include <memory>

#include "os/core/Object.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "room/overlay/PXOverlayRoom.h"

class PXRoomSheetHost;

class PXOverlayScreen final : public os::Object,
                              public os::ui::ScrollViewDelegate,
                              public os::ui::NavigationControllerDelegate {
 public:
  static constexpr double kBottomBarHeight = 54;

  explicit PXOverlayScreen(std::shared_ptr<PXOverlayRoom> room) : room_(std::move(room)) {}
  static std::shared_ptr<PXOverlayScreen> create(std::shared_ptr<PXOverlayRoom> room);

  // What the host gives: the close control's action, the flash and camera controls'
  // blocks and the flash control's first state (set before the view loads).
  std::function<void()> closeAction, flashBlock;
  std::function<void(const std::shared_ptr<os::ui::Button>&)> cameraBlock;
  bool flashInitialEnabled = true;
  // The room the sheet's conversation list and chats present over.
  std::weak_ptr<PXRoomSheetHost> sheetHost;

  // Builds the frame on `root`: the shade, the pages, the close button, the bottom bar.
  void buildFrame(const std::shared_ptr<os::ui::View>& root);
  // The room id (at `y`, below the audience row); until the stream is up nothing takes input.
  void placeRoomId(double y);
  // The banner on the main view (shown when the room has one).
  void placeBanner();
  void showBanner();
  // The stream is up: the pages and buttons take input.
  void enableControls();
  void closeButtonClick();

  // Unread badge: reloads the count, then lays the badge out.
  void layoutMessageCountButtonFrame();
  void updateMessageUnreadCount();
  // Bottom bar.
  void moreButtonClick();
  void flashButtonClick();
  void cameraButtonClick();
  // The private-message sheet: made on first use, shown by the private-message
  // button and the badge, hidden by a tap beside it.
  std::shared_ptr<os::ui::NavigationController> messageNavController();
  // Tells the sheet (and the screen at its top) that it appears or disappears with the room.
  void forwardSheetAppearance(bool appearing);
  void privateMessageButtonClick();
  void converViewClick();
  // A screen of the sheet that hid the sheet and went back to the conversation list
  // (the chat's close button) takes the cover with it, so the next tap reaches the room.
  void navigationController_didShowViewController_animated(os::ui::NavigationController& nav,
                                                            os::ui::ViewController& vc, bool animated) override;
  // Shows `screen` in the sheet, above the conversation list.
  void showInSheet(const os::ui::ViewControllerRef& screen);
  // The banner (made on first use) and its tap.
  std::shared_ptr<os::ui::ImageView> bannerView();
  void jumpH5();
  // Swiping between the empty page and the overlay page.
  void scrollViewWillBeginDragging(os::ui::ScrollView& scrollView) override;
  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;

  std::shared_ptr<os::ui::Button> messageCountButton, moreButton, flashButton, cameraButton;
  std::shared_ptr<os::ui::ImageView> moreBGImg, topShade;
  std::shared_ptr<os::ui::Label> roomIdLabel;
  std::shared_ptr<os::ui::View> converView;
  // The camera panel opens on the next tap of the more button.
  bool isUpsidedown = false;
  std::uint64_t unreadCount = 0;

 private:
  void addBottomButtons(double W, double H);
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<os::ui::NavigationController> messageNavController_;
  std::shared_ptr<os::ui::ImageView> bannerView_;
};
