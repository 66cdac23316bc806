#pragma once
// PXOverlayModeration — the room's moderation on the overlay: the manage menus and
// the report sheet of the user card, the commands to appoint, remove and silence
// ("admin.operate"), the administrator list, and what the room's announcements of
// them (types 31-34) change in the room and in their own line.

#include <memory>

#include "os/core/Object.h"
#include "os/ui/AlertView.h"
#include "room/overlay/PXOverlayRoom.h"

class PXAdminAnimate;
class PXOverlayCards;

class PXOverlayModeration final : public os::Object {
 public:
  static constexpr long kReportSheetTag = 12;
  static constexpr long kAnchorMenuTag = 13;
  static constexpr long kManagerMenuTag = 14;

  PXOverlayModeration(std::shared_ptr<PXOverlayRoom> room, std::shared_ptr<PXOverlayCards> cards)
      : room_(std::move(room)), cards_(std::move(cards)) {}
  // Sets the card's manage and report buttons to this piece's menus.
  static std::shared_ptr<PXOverlayModeration> create(std::shared_ptr<PXOverlayRoom> room,
                                                     std::shared_ptr<PXOverlayCards> cards);

  // The card's manage button: the manage menu for the viewer's role.
  void managerButtonClick();
  // The card's report button: the report sheet.
  void report();
  // A reason chosen on the report sheet: thanks at once, then "report.add".
  void reportChosenReason(long index);
  // The report sheet (tag 12) and the two manage menus (13 anchor, 14 administrator).
  void actionSheet_clickedButtonAtIndex(os::ui::ActionSheet& sheet, long index);
  // "admin.operate" for the card's user: 1/2 appoint or remove, 3 silence, 4 lift it.
  void add_removeAdmin();
  void silent();
  void cancelSilent();
  // Dismisses the card and pushes the administrator list on the host's stack.
  void adminList();
  // What a room message of types 31-34 does to the room and to itself (before the
  // line is buffered).
  void moderationStepForMessage(PXLiveMessage& message);
  // The banner of a viewer just made an administrator (made on first use).
  void showAdminBanner();
  std::shared_ptr<PXAdminAnimate> adminAnimate();
  // The delegate of the report sheet and the manage menus (forwarding here).
  std::shared_ptr<os::ui::ActionSheetDelegate> moderationSheetDelegate();

 private:
  void adminOperate(int type);
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<PXOverlayCards> cards_;
  std::shared_ptr<os::ui::ActionSheetDelegate> sheetDelegate_;
  std::shared_ptr<PXAdminAnimate> adminAnimate_;
};
