// The room overlay's user card, anchor bar and audience row: who is in the room,
// and following, chatting with, mentioning and visiting them.
#include <iterator>

#include "app/PXAppRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/runloop/Bind.h"
#include "os/ui/NavigationController.h"
#include "models/PXAnchor.h"
#include "models/PXJSONModel.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXWatcherCell.h"
#include "os/ui/CollectionViewFlowLayout.h"
#include "room/overlay/PXUserReveal.h"

using namespace os::ui;

namespace {

void cardsToast(const std::string& text) { UIViewControllerToast::showMessage(text); }

// Used only once ok() has turned out false. A reply that reports failed() has its own failure
// text; any other refusal is explained by the msg it carries.
std::string cardsFailureText(const api::Reply& r) {
  if (r.failed()) return r.failureText();
  return r.msg;
}

// 2 or 3: the other side has blacklisted the viewer.
bool blockedByOther(std::int64_t black) { return black == 2 || black == 3; }

}  // namespace

std::shared_ptr<PXOverlayCards> PXOverlayCards::create(std::shared_ptr<PXOverlayRoom> room) {
  auto cards = std::make_shared<PXOverlayCards>(room);
  auto* c = cards.get();
  // The listeners are attached here and not in the constructor, so an object built with the
  // constructor alone reacts to none of the room's signals.
  listen(room->watcherCountChanged, c, &PXOverlayCards::updateWatcherCount);
  listen(room->watchersDue, c, [](PXOverlayCards& self) {
    // The page counter goes back to 1 together with the row, so that the next scroll to the end
    // asks for page 2 and not for a later page.
    self.WatcherPage = 1;
    self.getWatcherViewWithPageNumber(1);
  });
  listen(room->userTapped, c, &PXOverlayCards::getUserRevealWithTid);
  listen(room->overlayHiding, c, &PXOverlayCards::dismissCard);
  return cards;
}

void PXOverlayCards::dismissCard() {
  // Reads the field and not userReveal(), which would build a card just to dismiss it and would
  // also end editing.
  if (userReveal_) userReveal_->dismiss();
}

std::shared_ptr<PXAnchorInfoView> PXOverlayCards::anchorInfoView() {
  if (!anchorInfoView_) {
    anchorInfoView_ = std::make_shared<PXAnchorInfoView>(makeRect(kAnchorBarX, kAnchorBarY, kAnchorBarWidth, 36));
    // This object owns the bar, so the bar's callbacks hold it weakly; a strong pointer would form
    // a cycle and neither would be freed. The anchor is read from the model at the tap, so a model
    // set or replaced later is the one used.
    std::weak_ptr<PXOverlayCards> weak = weakSelf<PXOverlayCards>();
    anchorInfoView_->setUserRevealShouldShow(os::bindWeak(weak, [](PXOverlayCards& self) {
      if (self.room_->model && self.room_->model->anchor)
        self.getUserRevealWithTid(self.room_->model->anchor->uid.str());
    }));
    anchorInfoView_->setFocusClick(os::bindWeak(weak, &PXOverlayCards::anchorFocusClick));
  }
  return anchorInfoView_;
}

std::shared_ptr<PXUserReveal> PXOverlayCards::userReveal() {
  // Tested first because root is used here without a null check. This runs on each call, not just
  // the one that builds the card, so handlers that only read the card's model end editing as well.
  if (room_->isViewLoaded()) room_->root->endEditing(true);
  if (!userReveal_) {
    userReveal_ = PXUserReveal::userReveal();
    std::weak_ptr<PXOverlayCards> weak = weakSelf<PXOverlayCards>();
    // Turns a member function without arguments into a touch handler. Locking the weak pointer
    // keeps this object alive for the length of the call; once the object is gone, the touch does
    // nothing.
    auto on = [weak](void (PXOverlayCards::*action)()) {
      return [weak, action](Control&, Event*) {
        if (auto self = weak.lock()) ((*self).*action)();
      };
    };
    userReveal_->focusButton->addAction_forControlEvents(on(&PXOverlayCards::addFocus),
                                                         ControlEventTouchUpInside);
    userReveal_->chatButton->addAction_forControlEvents(on(&PXOverlayCards::chat),
                                                        ControlEventTouchUpInside);
    userReveal_->atButton->addAction_forControlEvents(on(&PXOverlayCards::atSomebody),
                                                      ControlEventTouchUpInside);
    userReveal_->indexButton->addAction_forControlEvents(on(&PXOverlayCards::userIndex),
                                                         ControlEventTouchUpInside);
    // The action is looked up at the tap, so setReportAction may be called before or after the
    // card is built. While it is unset the button does nothing. The manager button works the same
    // way.
    userReveal_->reportButton->addAction_forControlEvents(
        os::bindWeak(weak, [](PXOverlayCards& self, Control&, Event*) {
          if (self.reportAction_) self.reportAction_();
        }),
        ControlEventTouchUpInside);
    userReveal_->managerButton->addAction_forControlEvents(
        os::bindWeak(weak, [](PXOverlayCards& self, Control&, Event*) {
          if (self.manageAction_) self.manageAction_();
        }),
        ControlEventTouchUpInside);
    // The card holds the button and the button its handler, so the handler captures the card
    // weakly to avoid keeping it alive through itself.
    userReveal_->closeButton->addAction_forControlEvents(
        [card = std::weak_ptr<PXUserReveal>(userReveal_)](Control&, Event*) {
          if (auto c = card.lock()) c->close();
        },
        ControlEventTouchUpInside);
    // Role and anchor uid are handed over only when the card is built, not on later accesses. With
    // no model at that moment, the manager flag is false and the anchor uid is an empty string.
    userReveal_->setIsAnchor(room_->isAnchor);
    userReveal_->setIsManager(room_->model && room_->model->admin != 0);
    auto anchor = room_->model ? room_->model->anchor : nullptr;
    userReveal_->setAnchorUid(anchor ? anchor->uid.str() : std::string());
  }
  return userReveal_;
}

void PXOverlayCards::getUserRevealWithTid(const std::string& tid) {
  auto anchor = room_->model ? room_->model->anchor : nullptr;
  // Without a model the request still goes out, with an empty anchorId and a liveId of 0.
  os::Dictionary params{{"type", 3},
                        {"uid", PXUserInfoManager::currentUid()},
                        {"tid", tid},
                        {"anchorId", anchor ? anchor->uid.str() : std::string()},
                        {"liveId", room_->model ? room_->model->liveId : 0}};
  api::post("user.infoFree", params, weakSelf<PXOverlayCards>(),
            [](const std::shared_ptr<PXOverlayCards>& self, const api::Reply& r) {
              // The card is touched only after an ok reply, so a failed request shows a toast and
              // leaves a card already on the screen as it was.
              if (!r.ok()) return cardsToast(cardsFailureText(r));
              auto card = self->userReveal();
              // The model is set before show(), so the card does not come up with the previous
              // user's details.
              card->setUserRevealModel(PXJSONModel::modelWithJSON<PXUserRevealModel>(r.dict));
              card->show();
            });
}

// Shared by the bar's follow button and the card's. A refusal is toasted here and `block` is
// skipped, so callers change their own state inside `block` and need no error handling.
void PXOverlayCards::addFocusRequestWithUid_type_block(const std::string& uid, std::int32_t type,
                                                                    std::function<void()> block) {
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"type", type},
                        {"uid", PXUserInfoManager::currentUid()},
                        {"tid", uid},
                        {"loginKey", user ? user->loginKey : std::string()}};
  auto anchor = room_->model ? room_->model->anchor : nullptr;
  // The anchor's uid is turned into text to compare with `uid`. An anchor can only have come from
  // the model, so the model needs no second null test here.
  if (anchor && uid == anchor->uid.str()) params.set("lid", room_->model->liveId);
  api::post("mobile.relationsHandle", params, weakSelf<PXOverlayCards>(),
            [block](const std::shared_ptr<PXOverlayCards>&, const api::Reply& r) {
              if (!r.ok()) return cardsToast(cardsFailureText(r));
              if (block) block();
            });
}

void PXOverlayCards::anchorFollowChanged(bool followed) {
  auto bar = anchorInfoView();
  auto anchor = bar->anchorInfo();
  // The bar's own anchor is preferred; the model's stands in when the bar has not been given one
  // yet. With neither there is nothing to mark and the call ends.
  if (!anchor && room_->model) anchor = room_->model->anchor;
  if (!anchor) return;
  anchor->focus = followed;
  bar->setAnchorInfo(anchor);
  // The audience row is measured from the bar's right edge, so it is placed again after the bar
  // has taken the new state.
  resetWatcherViewOrigin();
}

void PXOverlayCards::anchorFocusClick() {
  if (!room_->model || !room_->model->anchor) return;
  // The refusal is decided from the model already held, before a request is made.
  if (blockedByOther(room_->model->black)) return cardsToast("您已被对方拉黑，无法关注");
  // The bar can only follow, hence the fixed type 1; unfollowing in this class goes through
  // addFocus. The bar changes only when the request has succeeded.
  addFocusRequestWithUid_type_block(room_->model->anchor->uid.str(), 1,
                                    os::bindWeak(this, [](PXOverlayCards& self) {
                                      self.anchorFollowChanged(true);
                                    }));
}

void PXOverlayCards::addFocus() {
  auto card = userReveal();
  auto model = card->userRevealModel();
  if (!model || !model->user) return;
  if (blockedByOther(model->relationBlack)) return cardsToast("您已被对方拉黑，无法关注");
  std::weak_ptr<PXOverlayCards> weak = weakSelf<PXOverlayCards>();
  // The current relation picks the direction: false sends type 1 and becomes true on success, true
  // sends type 2 and becomes false. The flags are flipped in the callback, so a refused request
  // leaves them unchanged.
  addFocusRequestWithUid_type_block(std::to_string(model->user->uid), model->relation ? 2 : 1, [weak, model] {
    auto self = weak.lock();
    if (!self) return;
    // Must be tested before relationBlack is cleared below. The value 1 gets this far because
    // blockedByOther stops only 2 and 3.
    if (model->relationBlack == 1) cardsToast("解除拉黑关系成功");
    model->relation = !model->relation;
    model->relationBlack = 0;
    self->userReveal()->setUserRevealModel(model);
    auto anchor = self->anchorInfoView()->anchorInfo();
    if (anchor) {
      try {
        // The anchor's uid is text and the user's a number, so they are compared as numbers. stoll
        // throws on text that is empty, not numeric or out of range; such a uid simply counts as
        // no match.
        if (std::stoll(anchor->uid.str()) == model->user->uid) self->anchorFollowChanged(model->relation);
      } catch (...) {
      }
    }
  });
}

std::function<void(bool, const std::string&)> PXOverlayCards::anchorFollowWatcher() {
  // Bound weakly, so the chat or home page that receives the callback does not keep this object
  // alive. A change for a user other than the bar's anchor is ignored.
  return os::bindWeak(
      this, [](const std::shared_ptr<PXOverlayCards>& self, bool followed, const std::string& uid) {
        auto anchor = self->anchorInfoView()->anchorInfo();
        if (anchor && anchor->uid.str() == uid) self->anchorFollowChanged(followed);
      });
}

void PXOverlayCards::userIndex() {
  auto card = userReveal();
  auto model = card->userRevealModel();
  if (!model || !model->user) return;
  auto home = room::routes::otherHomePageInRoom(std::to_string(model->user->uid), anchorFollowWatcher());
  // The card goes even when there is no host, page or navigation controller; in that case nothing
  // is pushed.
  card->dismiss();
  auto host = room_->currentController();
  if (host && home && host->navigationController()) host->navigationController()->pushViewController_animated(home, true);
}

void PXOverlayCards::chat() {
  auto card = userReveal();
  auto model = card->userRevealModel();
  if (!model || !model->user) return;
  if (blockedByOther(model->relationBlack)) return cardsToast("您已被对方拉黑，无法私信");
  auto& u = *model->user;
  auto partner = std::make_shared<SimpleUserInfo>();
  partner->uid = std::to_string(u.uid);
  partner->head = u.head;
  partner->name = u.name;
  partner->headHD = u.headHD;
  partner->level = u.level;
  partner->gender = u.gender;
  auto watcher = anchorFollowWatcher();
  // The chat reports the follow state as an integer while the watcher takes a bool: 0 means not
  // followed, any other value followed.
  auto chatScreen = messaging::routes::chat(
      partner, [watcher](std::int64_t followed, const std::string& uid) { watcher(followed != 0, uid); },
      weakSelf<PXOverlayCards>());
  // Tested before the card is dismissed, so the card stays up when no chat screen was made.
  if (!chatScreen) return;
  card->dismiss();
  // The chat runs in the lower half of the room, above the conversation list.
  room_->sheetScreenRequested.send(chatScreen);
}

void PXOverlayCards::atSomebody() {
  auto card = userReveal();
  auto model = card->userRevealModel();
  // A missing model or user, or a name that is not a string, gives an empty name, and a bare "@"
  // is then sent.
  std::string name = model && model->user && model->user->name.isString() ? model->user->name.str() : std::string();
  card->dismiss();
  // Sent last because PXOverlayChat::mentionInSendBar answers it by opening the keyboard. Fetching
  // the card through userReveal() after this could close that keyboard again.
  room_->mentionRequested.send("@" + name);
}

// ---------------------------------------------------------------- the anchor bar on the screen

void PXOverlayCards::placeAnchorBar() {
  auto root = room_->root;
  // The anchor bar stays on the view itself, so it is there on the empty page too.
  auto bar = anchorInfoView();
  if (room_->transfromView) root->insertSubview_aboveSubview(bar, room_->transfromView);
  else root->addSubview(bar);
  // The model may not be there yet; showAnchor() then fills the bar later.
  if (room_->model && room_->model->anchor) bar->setAnchorInfo(room_->model->anchor);
  if (room_->model) bar->updateWatchCount(room_->model->num);
  // The bar has a superview from here on, so its actual right edge is used for the row.
  resetWatcherViewOrigin();
}

void PXOverlayCards::showAnchor() {
  if (!room_->model || !room_->isViewLoaded()) return;
  anchorInfoView()->setAnchorInfo(room_->model->anchor);
  resetWatcherViewOrigin();
  // Comes after placeAnchorBar in effect: updateWatcherCount passes the count on only to a bar
  // that has a superview.
  updateWatcherCount(room_->model->num);
}

// ---------------------------------------------------------------- the audience row

void PXOverlayCards::placeAudienceRow() {
  double W = room_->root->width();
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->scrollDirection = CollectionViewScrollDirection::Horizontal;
  // Starts from the bar's resting place: 8 + 109 + 18 = 135. On a root 375 wide the row is 375 -
  // 10 - 135 = 230 wide. resetWatcherViewOrigin corrects this once the bar is on the screen.
  double stripX = kAnchorBarX + kAnchorBarWidth + kAudienceRowGap;
  watcherView = std::make_shared<CollectionView>(makeRect(stripX, 24, audienceRowWidth(stripX, W), 40), layout);
  watcherView->setBackgroundColor(Color::clear());
  // The row scrolls sideways inside its own area: avatars past its ends are cut
  // there, never drawn over the anchor bar or past the screen's edge.
  watcherView->setClipsToBounds(true);
  watcherView->setShowsHorizontalScrollIndicator(false);
  watcherView->setShowsVerticalScrollIndicator(false);
  watcherView->registerClass_forCellWithReuseIdentifier<PXWatcherCell>(PXWatcherCell::kReuseIdentifier);
  auto me = self<PXOverlayCards>();
  watcherView->setDelegate(me);
  watcherView->setDataSource(me);
  room_->mainView->addSubview(watcherView);
}

double PXOverlayCards::audienceRowWidth(double x, double screenWidth) {
  // Held at zero or above: with x at 320 on a screen 320 wide the sum is -10, and the row gets
  // width 0.
  return std::max(0.0, screenWidth - kAudienceRowRightMargin - x);
}

void PXOverlayCards::resetWatcherViewOrigin() {
  // Calls arrive before the row is built, for example from placeAnchorBar or a count change, and
  // are then ignored.
  if (!watcherView || !room_->root) return;
  double anchorRight = kAnchorBarX + kAnchorBarWidth;
  // A bar that is not on the screen has no edge worth measuring, so the resting edge 8 + 109 = 117
  // stands in and the row starts at 135.
  if (anchorInfoView_ && anchorInfoView_->superview()) anchorRight = anchorInfoView_->right();
  double W = room_->root->width();
  auto strip = watcherView;
  // The block captures the row and plain numbers, not this object. Only x and width change; y and
  // height are kept.
  View::animateWithDuration(0.2, [strip, anchorRight, W] {
    double x = anchorRight + kAudienceRowGap;
    strip->setFrame(makeRect(x, strip->y(), audienceRowWidth(x, W), strip->height()));
  });
}

void PXOverlayCards::updateWatcherCount(std::int64_t count) {
  if (!room_->root) return;
  // Reads the field so that an early count does not build the bar. placeAnchorBar takes the count
  // from the model instead.
  if (anchorInfoView_ && anchorInfoView_->superview()) anchorInfoView_->updateWatchCount(count);
  resetWatcherViewOrigin();
}

std::size_t PXOverlayCards::collectionView_numberOfItemsInSection(CollectionView&, std::size_t) {
  return watcherArray.size();
}

CollectionViewCellRef PXOverlayCards::collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXWatcherCell>(
      cv.dequeueReusableCellWithReuseIdentifier_forIndexPath(PXWatcherCell::kReuseIdentifier, ip));
  // An index past the end returns the dequeued cell without a new message instead of reading
  // outside the array.
  if (cell && ip.item() < watcherArray.size()) cell->setLiveMessage(watcherArray[ip.item()]);
  return cell;
}

void PXOverlayCards::collectionView_didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
  if (ip.item() < watcherArray.size()) getUserRevealWithTid(watcherArray[ip.item()]->uidText());
}

std::optional<os::Size> PXOverlayCards::collectionView_layout_sizeForItemAtIndexPath(CollectionView& cv,
                                                                                     CollectionViewLayout&,
                                                                                     const IndexPath&) {
  // Square cells as high as the row: 40 by 40 at the height set in placeAudienceRow.
  return os::Size{cv.height(), cv.height()};
}

std::optional<os::EdgeInsets> PXOverlayCards::collectionView_layout_insetForSectionAtIndex(CollectionView&,
                                                                                           CollectionViewLayout&,
                                                                                           std::size_t) {
  return os::EdgeInsets{0, 6, 0, 12};
}

std::optional<double> PXOverlayCards::collectionView_layout_minimumLineSpacingForSectionAtIndex(CollectionView&,
                                                                                                CollectionViewLayout&,
                                                                                                std::size_t) {
  // In a flow layout that scrolls sideways, line spacing is the gap between columns. The row is
  // one cell high, so this is the distance between neighbouring avatars.
  return 0.0;
}

std::optional<double> PXOverlayCards::collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  // This gap applies between cells stacked in one column. A cell fills the row's height, so it
  // does not separate the avatars.
  return 10.0;
}

void PXOverlayCards::scrollViewWillBeginDragging(ScrollView& scrollView) {
  if (&scrollView == watcherView.get()) room_->timerActionCont = 0;
}

void PXOverlayCards::scrollViewDidEndDecelerating(ScrollView& scrollView) {
  if (&scrollView != watcherView.get()) return;
  // True within 50 points of the end. Twenty cells make the content 6 + 800 + 12 = 818 wide; in a
  // row 230 wide the next page is asked for from offset 538, the end being 588. Content narrower
  // than the row makes the limit negative, so it is met at offset 0.
  if (watcherView->contentOffset().x >= watcherView->contentSize().width - watcherView->width() - 50) {
    ++WatcherPage;
    getWatcherViewWithPageNumber(WatcherPage);
    room_->timerActionCont = 0;
  }
}

void PXOverlayCards::getWatcherViewWithPageNumber(std::int32_t page) {
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"lid", room_->model ? room_->model->liveId : 0},
                        {"pageIndex", page}};
  api::post("live.watchers", params, weakSelf<PXOverlayCards>(),
            [page](const std::shared_ptr<PXOverlayCards>& self, const api::Reply& r) {
              // A failed page is dropped without a toast. The old row is cleared only further
              // down, so it stays visible.
              if (!r.ok()) return;
              std::vector<PXLiveMessageRef> givers;
              if (page == 1) {
                self->watcherArray.clear();
                for (const auto& g : r.dict.get("userGifts").array())
                  if (auto w = PXLiveMessage::fromJSON(g)) givers.push_back(w);
              }
              // Entries that fromJSON turns down are skipped, so the array holds no null pointers;
              // the tap handler relies on that.
              for (const auto& o : r.dict.get("watchers").array())
                if (auto w = PXLiveMessage::fromJSON(o)) self->watcherArray.push_back(w);
              for (std::size_t i = 0; i < givers.size(); ++i) {
                auto& g = givers[i];
                // For a giver, `value` serves as the rank: 1, 2 and 3 each set one flag, and any
                // other value clears all three.
                g->isTop1 = g->value == 1;
                g->isTop2 = g->value == 2;
                g->isTop3 = g->value == 3;
                // Inserting at i keeps the givers in order: givers A, B before watchers X, Y give
                // A X Y, then A B X Y. Inserting at the front each time would reverse them. For
                // later pages `givers` is empty and the loop does nothing.
                self->watcherArray.insert(self->watcherArray.begin() + static_cast<std::ptrdiff_t>(i), g);
              }
              // Reloaded once, after clearing, appending and inserting are done, so the view's
              // item count matches the array.
              if (self->watcherView) self->watcherView->reloadData();
            });
}
