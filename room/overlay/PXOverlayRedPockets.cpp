// The room overlay's red pockets: the list of red pockets open in the room with the
// red-pocket button and its badge, room messages 15 and 16, the state query, the
// grab, the luck list and its pages, the dispatch panel with its editing rules and
// the send. Every exchange is "live.packet" (gifts/public/PXRedPocketCommand.h).

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "gifts/public/PXGiftSheetView.h"
#include "gifts/public/PXRedPocketCommand.h"
#include "os/core/Text.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Queue.h"
#include "os/ui/GestureRecognizer.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayRedPockets.h"

using namespace os::ui;

namespace {
constexpr const char* kPocketTimedOut = "超时";
using Pockets = PXOverlayRedPockets;
void pocketToast(const std::string& text) { UIViewControllerToast::showMessage(text); }
// Declared ahead because `askPocketState` calls it from a reply handler placed above the
// definition.
void showPocketState(PXOverlayRedPockets& self, const api::Reply& r);
}  // namespace

// What the red-pocket views and the chat notices report, forwarded to the overlay
// (held weakly: a view outliving its room reports to no one).
class PXOverlayRedPockets::RedPocketViewsDelegate : public PXDispatchRedPocketViewDelegate,
                                                           public PXOpenPocketViewDelegate,
                                                           public PXLuckPocketViewDelegate,
                                                           public PXChatRedpocketViewDelegate {
 public:
  // The piece keeps this object in `redPocketViewsDelegate_`; the weak pointer back avoids a cycle
  // between the two.
  explicit RedPocketViewsDelegate(std::weak_ptr<Pockets> piece) : piece_(std::move(piece)) {}
  void didClickSendRedPocketBtn() override {
    if (auto o = piece_.lock()) o->didClickSendRedPocketBtn();
  }
  void didClickCloseBtn() override {
    if (auto o = piece_.lock()) o->didClickCloseBtn();
  }
  void didClickOpenRedPocketBtn(std::int32_t id) override {
    if (auto o = piece_.lock()) o->didClickOpenRedPocketBtn(id);
  }
  void didClickCheckBtn(std::int32_t id) override {
    if (auto o = piece_.lock()) o->didClickCheckBtn(id);
  }
  void loadMoreData(std::int32_t id) override {
    if (auto o = piece_.lock()) o->loadMoreData(id);
  }
  void didClickImageView(const std::string& id) override {
    if (auto o = piece_.lock()) o->didClickImageView(id);
  }

 private:
  std::weak_ptr<Pockets> piece_;
};

// Subscribes the piece to the room's events once a shared pointer owns it. `room` is copied
// because the subscriptions still need it, while `gifts` is not used again and can be moved.
std::shared_ptr<PXOverlayRedPockets> PXOverlayRedPockets::create(std::shared_ptr<PXOverlayRoom> room,
                                                                 std::shared_ptr<PXOverlayGifts> gifts) {
  auto pockets = std::make_shared<PXOverlayRedPockets>(room, std::move(gifts));
  auto* p = pockets.get();
  listen(room->pocketAnnounced, p, &PXOverlayRedPockets::redPocketAnnounced);
  listen(room->pocketEmptied, p, &PXOverlayRedPockets::redPocketEmptied);
  listen(room->stagePlaced, p, &PXOverlayRedPockets::raiseCardsOn);
  listen(room->keyboardMovedBesideChat, p, &PXOverlayRedPockets::keyboardMoved);
  listen(room->keyboardHiding, p, &PXOverlayRedPockets::keyboardHiding);
  listen(room->closing, p, &PXOverlayRedPockets::stopDispatchTimer);
  return pockets;
}

void PXOverlayRedPockets::stopDispatchTimer() {
  // The timer is held weakly, so the lock fails when it is already gone. Otherwise the pending
  // reset of the dispatch panel is cancelled as the room closes.
  if (auto timer = dispatchTimer_.lock()) timer->invalidate();
}

void PXOverlayRedPockets::raiseCardsOn(View& page) {
  // Reads the members rather than the getters, since a getter would build a card just to raise it.
  // Cards on another page are left alone. Each one raised goes above the one before, so
  // `badLuckView_` ends on top.
  for (const std::shared_ptr<View>& card :
       std::initializer_list<std::shared_ptr<View>>{dispatchView_, openView_, goodLuckView_, badLuckView_})
    if (card && card->superview().get() == &page) page.bringSubviewToFront(card);
}

void PXOverlayRedPockets::keyboardMoved(const os::Rect& end, double duration) {
  // Only the amount field lifts the panel; a keyboard raised for another field leaves it where it
  // is. The null checks come first because the panel may not have been built yet.
  if (!dispatchView_ || !dispatchView_->diamondTF || !dispatchView_->diamondTF->isFirstResponder() ||
      !dispatchView_->pocketView)
    return;
  // The panel lifts by a third of the keyboard, so its send button shows.
  double lift = end.size.height / 3;
  // A keyboard 300 points high moves the panel up by 100. The translation is built from scratch
  // and not added to the present one, so several keyboard moves in a row do not pile up.
  View::animateWithDuration(duration, os::bindWeak(this, [lift](PXOverlayRedPockets& self) {
                              self.dispatchView_->pocketView->setTransform(
                                  os::gfx::AffineTransform::makeTranslation(0, -lift));
                            }));
}

void PXOverlayRedPockets::keyboardHiding(double duration) {
  // The panel comes down with the rest, over the same time.
  View::animateWithDuration(duration + 0.05, os::bindWeak(this, [](PXOverlayRedPockets& self) {
                              // The identity transform undoes whatever lift was set, so this does
                              // not need to know the keyboard's height and does no harm when the
                              // panel was never lifted.
                              if (self.dispatchView_ && self.dispatchView_->pocketView)
                                self.dispatchView_->pocketView->setTransform(os::gfx::AffineTransform::identity());
                            }));
}

std::shared_ptr<PXOverlayRedPockets::RedPocketViewsDelegate> PXOverlayRedPockets::redPocketViewsDelegate() {
  if (!redPocketViewsDelegate_)
    redPocketViewsDelegate_ = std::make_shared<RedPocketViewsDelegate>(weakSelf<PXOverlayRedPockets>());
  return redPocketViewsDelegate_;
}

// The chat list keeps only a weak pointer to this delegate, so the notices work for as long as
// this piece holds the object.
std::shared_ptr<PXChatRedpocketViewDelegate> PXOverlayRedPockets::redPocketNoticeDelegate() {
  return redPocketViewsDelegate();
}

std::int64_t PXOverlayRedPockets::redPocketLiveId() const {
  return room_->model ? room_->model->liveId : 0;
}

// ---- set-up, views and the button ----

void PXOverlayRedPockets::redPocketsDidLoad() {
  // Prepares the room's red pockets in order: the count, the views, the entries to the dispatch
  // panel, and last the request for the list, whose reply needs the button and badge.
  redpockCount_ = 0;
  currPage = 1;
  if (room_->mainView) {
    room_->mainView->addSubview(redpocketBtn());
    redpocketBtn()->addSubview(pointBtn());
  }
  // The anchor puts red pockets into the room from the bottom bar.
  if (room_->isAnchor && room_->bottomView && room_->privateMessageButton && !anchorRedPocketButton) {
    // The check for an existing button above keeps a second call from adding another one. It sits
    // 8 points to the right of the private-message button and exists only for the anchor.
    anchorRedPocketButton = std::make_shared<Button>(makeRect(room_->privateMessageButton->right() + 8, 0, 44, 44));
    anchorRedPocketButton->setBackgroundImage_forState(Image::named("btn_hongbao_normal"), ControlStateNormal);
    anchorRedPocketButton->setBackgroundImage_forState(Image::named("btn_hongbao_press"), ControlStateHighlighted);
    anchorRedPocketButton->addAction_forControlEvents(
        os::bindWeak(this, [](Pockets& self, Control&, Event*) {
          self.giftBtnClick();
        }),
        ControlEventTouchUpInside);
    room_->bottomView->addSubview(anchorRedPocketButton);
  }
  // The gift sheet's red-pocket entry opens the dispatch panel.
  gifts_->setRedPocketEntryBlock(os::bindWeak(this, &Pockets::getPocketInfoRequestion));
  // This also builds all four cards, hidden, because it asks each getter for its mask view.
  tapGestureWithRedpocketMaskView();
  getLivePocketList();
}

namespace {
// A red-pocket card: hidden, the whole screen, on the overlay's content page (the
// page that holds the main view) so that it is modal over everything on that page:
// a gift stage placed later goes beneath it (placeExpensiveGiftStage).
template <class V>
std::shared_ptr<V> pocketCard(std::shared_ptr<V> v, const std::shared_ptr<View>& page) {
  // A card starts hidden, and whoever needs it shows it. With no page it is still built and
  // returned but is in no view tree.
  v->setHidden(true);
  v->setFrame(Screen::main().bounds());
  if (page) page->addSubview(v);
  return v;
}
void roundSenderPicture(const std::shared_ptr<Button>& b) {
  // A radius of 33 makes a full circle of a 66 by 66 button; the clipping then cuts the picture to
  // that shape.
  b->layer().setCornerRadius(33);
  b->setClipsToBounds(true);
}
}  // namespace

// Built on first use and kept. It goes on `richView`, or on the main view when there is none;
// `raiseCardsOn` compares against that same parent later.
std::shared_ptr<PXDispatchRedPocketView> PXOverlayRedPockets::dispatchView() {
  if (dispatchView_) return dispatchView_;
  dispatchView_ = pocketCard(PXDispatchRedPocketView::initWithFrame(Screen::main().bounds()), room_->richView ? room_->richView : room_->mainView);
  dispatchView_->delegate = redPocketViewsDelegate();
  auto field = dispatchView_->diamondTF;
  field->setClearsOnBeginEditing(true);
  setTextFieldRightPadding_forWidth(field, kDispatchFieldPadding);
  field->addAction_forControlEvents(
      os::bindWeak(this, [](Pockets& self, Control& sender, Event*) {
        // The cast holds because this action is attached to the panel's amount field and to no
        // other control.
        self.textFieldValueChanged(static_cast<TextField&>(sender));
      }),
      ControlEventEditingChanged);
  return dispatchView_;
}

// This getter and the two below follow one pattern: return the kept card, or build it hidden, set
// the shared delegate and round the sender's picture. Calling one never shows a card.
std::shared_ptr<PXOpenPocketView> PXOverlayRedPockets::openView() {
  if (openView_) return openView_;
  openView_ = pocketCard(PXOpenPocketView::initWithFrame(Screen::main().bounds()), room_->richView ? room_->richView : room_->mainView);
  openView_->delegate = redPocketViewsDelegate();
  roundSenderPicture(openView_->iconView);
  return openView_;
}

std::shared_ptr<PXGoodLuckPocketView> PXOverlayRedPockets::goodLuckView() {
  if (goodLuckView_) return goodLuckView_;
  goodLuckView_ = pocketCard(PXGoodLuckPocketView::initWithFrame(Screen::main().bounds()), room_->richView ? room_->richView : room_->mainView);
  goodLuckView_->delegate = redPocketViewsDelegate();
  roundSenderPicture(goodLuckView_->iconBtn);
  return goodLuckView_;
}

std::shared_ptr<PXBadLuckPocketView> PXOverlayRedPockets::badLuckView() {
  if (badLuckView_) return badLuckView_;
  badLuckView_ = pocketCard(PXBadLuckPocketView::initWithFrame(Screen::main().bounds()), room_->richView ? room_->richView : room_->mainView);
  badLuckView_->delegate = redPocketViewsDelegate();
  roundSenderPicture(badLuckView_->iconBtn);
  return badLuckView_;
}

std::shared_ptr<PXLiveRedPocketModel> PXOverlayRedPockets::redPocketModel() {
  // Before the terms arrive this gives an empty model, so `textFieldValueChanged` can read a
  // minimum without a null check. `getPocketInfoRequestion` replaces it with the server's.
  if (!redPocketModel_) redPocketModel_ = std::make_shared<PXLiveRedPocketModel>();
  return redPocketModel_;
}

std::shared_ptr<Button> PXOverlayRedPockets::redpocketBtn() {
  if (redpocketBtn_) return redpocketBtn_;
  redpocketBtn_ = std::make_shared<Button>(makeRect(14, 111, 45, 62));
  redpocketBtn_->setBackgroundImage_forState(Image::named("icon_hongbao"), ControlStateNormal);
  // Stays hidden until `redpockCount` finds an id in the list.
  redpocketBtn_->setHidden(true);
  redpocketBtn_->addAction_forControlEvents(
      os::bindWeak(this, [](Pockets& self, Control&, Event*) {
        self.redpocketBtnClick();
      }),
      ControlEventTouchUpInside);
  return redpocketBtn_;
}

std::shared_ptr<Button> PXOverlayRedPockets::pointBtn() {
  if (pointBtn_) return pointBtn_;
  pointBtn_ = std::make_shared<Button>(makeRect(0, 0, 16, 16));
  // The centre lies on the button's top right corner, (45, 0), so the badge hangs half outside the
  // button.
  pointBtn_->setCenter({redpocketBtn()->bounds().width(), 0});
  // A dot that widens into a pill for two digits and "99+".
  pointBtn_->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("icon_hongbaopoint"), ControlStateNormal);
  // The badge covers part of the button; with interaction off it does not take the taps meant for
  // the button.
  pointBtn_->setUserInteractionEnabled(false);
  pointBtn_->setTitle_forState("0", ControlStateNormal);
  pointBtn_->setTitleColor_forState(Color::rgb255(129, 42, 0), ControlStateNormal);
  pointBtn_->setHidden(true);
  return pointBtn_;
}

void PXOverlayRedPockets::setTextFieldRightPadding_forWidth(const std::shared_ptr<TextField>& field,
                                                                    double width) {
  if (!field) return;
  // An empty view on the right serves as padding: it keeps the text `width` points away from the
  // field's edge, whether or not the field is being edited.
  field->setRightView(std::make_shared<View>(makeRect(0, 0, width, field->frame().height())));
  field->setRightViewMode(TextFieldViewMode::Always);
}

// Every mask leads to the same handler, which only puts the keyboard away and closes no card. Each
// call adds new recognisers to the same masks, so it belongs in the set-up and should run once.
void PXOverlayRedPockets::tapGestureWithRedpocketMaskView() {
  std::vector<std::shared_ptr<View>> masks{dispatchView()->maskView, badLuckView()->maskView, openView()->maskView,
                                           goodLuckView()->maskView};
  for (const auto& mask : masks) {
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction(os::bindWeak(this, [](Pockets& self, GestureRecognizer&) {
      self.didClickMaskView();
    }));
    mask->addGestureRecognizer(tap);
  }
}

// ---- the list, the count and the badge ----

std::int32_t PXOverlayRedPockets::redpockCount() {
  // More than a getter: it also brings the button and the badge in line with the list. Both follow
  // the size of `redPocketArray`, not the stored count, so change the array first and call this
  // afterwards.
  bool any = !redPocketArray.empty();
  redpocketBtn()->setHidden(!any);
  pointBtn()->setHidden(!any);
  if (any) updateRedpocketCount();
  return redpockCount_;
}

void PXOverlayRedPockets::updateRedpocketCount() {
  auto badge = pointBtn();
  std::size_t n = redPocketArray.size();
  // Only the size changes below; the origin stays, so the badge grows to the right. A count of 7
  // gives 14 by 14, 42 gives 18 by 14, and 120 gives "99+" at 25 by 16.
  os::Rect f = badge->frame();
  if (n < 99) {
    badge->setTitle_forState(std::to_string(n), ControlStateNormal);
    f.size = {n > 9 ? 18.0 : 14.0, 14.0};
  } else {
    badge->setTitle_forState("99+", ControlStateNormal);
    f.size = {25.0, 16.0};
  }
  badge->setFrame(f);
  badge->layoutIfNeeded();
  badge->setTitleColor_forState(Color::rgb255(129, 42, 0), ControlStateNormal);
  badge->titleLabel()->setFont(Font::systemFont(11));
}

// Takes a pocket off the list once it has nothing more to give. The same pocket can be reported by
// the state query, the grab and the room's announcement; the first report removes it and the later
// ones find nothing and leave the count alone.
void PXOverlayRedPockets::redpocketCountReduceWithPocketID(std::int32_t pocketId) {
  // The list holds ids as text, so the number is compared in its decimal form: 42 matches "42" but
  // not "042".
  const std::string text = std::to_string(pocketId);
  auto first = std::find(redPocketArray.begin(), redPocketArray.end(), text);
  if (first == redPocketArray.end()) return;
  std::erase(redPocketArray, text);  // every copy at once
  // The ids are erased before this because `redpockCount` redraws the badge from the array.
  setRedpockCount(redpockCount() - 1);
}

// Appends the pockets already open in the room to the list; it does not clear it first, so ids
// announced before the reply stay.
void PXOverlayRedPockets::getLivePocketList() {
  api::post(PXRedPocketCommand::kCommand,
            PXRedPocketCommand::listParams(redPocketLiveId(), PXUserInfoManager::currentUid()), weakSelf<Pockets>(),
            [](const std::shared_ptr<Pockets>& self, const api::Reply& r) {
              if (r.failed()) return pocketToast(r.failureText());
              if (!r.state) return pocketToast(r.msg);
              for (const auto& pocket : PXLivePocketModel::modelsWithArray(r.dict.get("packets"))) {
                self->redPocketArray.push_back(pocket->idText());
                // Runs after the push for each pocket, so the button appears with the first one
                // and the badge counts the id just added.
                self->setRedpockCount(self->redpockCount() + 1);
              }
            });
}

void PXOverlayRedPockets::redPocketAnnounced(const PXLiveMessageRef& message) {
  // The id joins the list as the message carried it.
  if (!message || !message->body.isString()) return;
  redPocketArray.push_back(message->body.str());
  setRedpockCount(redpockCount() + 1);
}

void PXOverlayRedPockets::redPocketEmptied(const PXLiveMessageRef& message) {
  // The id is read from the message's text; a missing message or a text that is not an id gives
  // nothing, and the list stays as it is.
  auto id = message ? PXRedPocketCommand::pocketIdFromText(message->bodyText()) : std::nullopt;
  if (id) redpocketCountReduceWithPocketID(*id);
}

// ---- state, grab and luck list ----

void PXOverlayRedPockets::redpocketBtnClick() {
  // The button is hidden while the list is empty, but `back()` on an empty vector is undefined, so
  // the check stays.
  if (redPocketArray.empty()) return;
  // The newest id, read as a number and written in decimal.
  if (auto id = PXRedPocketCommand::pocketIdFromText(redPocketArray.back())) askPocketState(std::to_string(*id));
}

void PXOverlayRedPockets::didClickImageView(const std::string& pocketId) {
  // A chat notice's id goes out as the room message carried it.
  askPocketState(pocketId);
}

// Both ways in, the button and a chat notice, end here. The reply decides which card opens, so
// nothing is shown until it arrives.
void PXOverlayRedPockets::askPocketState(const std::string& packetId) {
  api::post(PXRedPocketCommand::kCommand,
            PXRedPocketCommand::stateParams(PXUserInfoManager::currentUid(), packetId, redPocketLiveId()),
            weakSelf<Pockets>(), [](const std::shared_ptr<Pockets>& self, const api::Reply& r) {
              showPocketState(*self, r);
            });
}

namespace {
// The state query's outcome (type 3 without a page).
void showPocketState(PXOverlayRedPockets& self, const api::Reply& r) {
  if (r.failed()) return pocketToast(r.failureText());
  // A refused state query shows nothing.
  if (!r.state) return;
  auto pocket = PXLivePocketModel::modelWithJSON(r.dict.get("packet"));
  auto model = PXLiveRedPocketModel::modelWithReply(r.dict);
  // State 1 can still be opened and stays in the list. States 2 and 4 show the viewer's outcome,
  // without and with a win, and take the pocket off the list. State 3 only tells that time ran
  // out. Any other value shows nothing.
  switch (model->packetState) {
    case 1: {
      auto v = self.openView();
      v->setHidden(false);
      v->setModel(model);
      v->setPocketModel(pocket);
      break;
    }
    case 2: {
      auto v = self.badLuckView();
      v->setHidden(false);
      v->setModel(model);
      v->setPocketModel(pocket);
      self.redpocketCountReduceWithPocketID(pocket->id);
      break;
    }
    case 3:
      pocketToast(kPocketTimedOut);
      break;
    case 4: {
      auto v = self.goodLuckView();
      v->setHidden(false);
      // Here the card's amount is set directly from `myBonus`, whereas after a grab the card is
      // given the whole model.
      v->diamondCountLabel->setText(std::to_string(model->myBonus));
      v->setPocketModel(pocket);
      self.redpocketCountReduceWithPocketID(pocket->id);
      break;
    }
    default:
      break;
  }
}
}  // namespace

// Sends the grab and turns the reply into one of the two luck cards. A failed or refused grab
// shows only a toast and leaves the open card up, so the viewer can try again.
void PXOverlayRedPockets::didClickOpenRedPocketBtn(std::int32_t pocketId) {
  api::post(PXRedPocketCommand::kCommand,
            PXRedPocketCommand::grabParams(PXUserInfoManager::currentUid(), pocketId, redPocketLiveId()),
            weakSelf<Pockets>(), [](const std::shared_ptr<Pockets>& self, const api::Reply& r) {
              if (r.failed()) return pocketToast(r.failureText());
              auto pocket = PXLivePocketModel::modelWithJSON(r.dict.get("packet"));
              auto model = PXLiveRedPocketModel::modelWithReply(r.dict);
              std::shared_ptr<PXLuckPocketView> target;
              // Checked before `r.state`, because -2 has a card of its own: tested the other way
              // round, a refused reply carrying -2 would end as a toast.
              if (r.result.toInt() == -2) {  // a number or its text
                target = self->badLuckView();
              } else if (!r.state) {
                return pocketToast(r.msg);
              } else {
                // Adds what was won to the balance held here, so the gift sheet is right without
                // another query. A win of 20 on a balance of 100 makes 120.
                self->gifts_->addToBalance(r.dict.get("jewelGet").toInt());
                target = self->goodLuckView();
              }
              self->openView()->setHidden(true);
              target->setHidden(false);
              target->setModel(model);
              target->setPocketModel(pocket);
              self->redpocketCountReduceWithPocketID(pocket->id);
            });
}

void PXOverlayRedPockets::didClickCheckBtn(std::int32_t pocketId) {
  // Set before the request so that the next `loadMoreData` asks for page 2, whatever page an
  // earlier pocket had reached.
  currPage = 1;
  api::post(PXRedPocketCommand::kCommand,
            PXRedPocketCommand::recordsParams(PXUserInfoManager::currentUid(), pocketId, redPocketLiveId(), 1),
            weakSelf<Pockets>(), [](const std::shared_ptr<Pockets>& self, const api::Reply& r) {
              if (r.failed()) return pocketToast(r.failureText());
              if (!r.state) return pocketToast(r.msg);
              // The first page replaces the records, which also clears those of the pocket looked
              // at before; later pages are appended in `loadMoreData`.
              self->redPocketRecordArray = PXLivePocketRecordModel::modelsWithArray(r.dict.get("packetRecords"));
              // The redraw waits for a later turn of the main queue and is bound weakly, so it
              // does nothing if the room has gone by then.
              os::mainQueue()->async(os::bindWeak(self, &Pockets::showRedPocketRecords));
            });
}

void PXOverlayRedPockets::loadMoreData(std::int32_t pocketId) {
  // Counted up before the request, so every way out without a page must count it down again. If
  // page 2 fails, `currPage` returns to 1 and the next load asks for 2 once more.
  ++currPage;
  api::post(PXRedPocketCommand::kCommand,
            PXRedPocketCommand::recordsParams(PXUserInfoManager::currentUid(), pocketId, redPocketLiveId(), currPage),
            weakSelf<Pockets>(), [](const std::shared_ptr<Pockets>& self, const api::Reply& r) {
              // A page that did not come is asked for again by the next load.
              if (r.failed()) {
                --self->currPage;
                return pocketToast(r.failureText());
              }
              if (!r.state) {
                --self->currPage;
                return pocketToast(r.msg);
              }
              os::Value list = r.dict.get("packetRecords");
              // A reply without an array counts as no page and is undone too. An empty array is a
              // valid page: it adds no records, and the page number stays advanced.
              if (!list.isArray()) {
                --self->currPage;
                return;
              }
              for (auto& record : PXLivePocketRecordModel::modelsWithArray(list))
                self->redPocketRecordArray.push_back(record);
              self->showRedPocketRecords();
            });
}

void PXOverlayRedPockets::showRedPocketRecords() {
  // Both luck cards get the same records, since the request does not note which card asked; the
  // hidden one is simply up to date as well.
  for (std::shared_ptr<PXLuckPocketView> v : {std::static_pointer_cast<PXLuckPocketView>(goodLuckView()),
                                              std::static_pointer_cast<PXLuckPocketView>(badLuckView())}) {
    v->setListArray(redPocketRecordArray);
    v->listTableView()->reloadData();
  }
}

// ---- closing and the keyboard ----

void PXOverlayRedPockets::didClickCloseBtn() {
  // Closing takes two steps while the amount is being typed: the first call only puts the keyboard
  // away, the next one hides all four cards and folds the record lists.
  auto field = dispatchView()->diamondTF;
  if (field->isFirstResponder()) {
    field->resignFirstResponder();
    return;
  }
  dispatchView()->setHidden(true);
  goodLuckView()->setHidden(true);
  openView()->setHidden(true);
  badLuckView()->setHidden(true);
  goodLuckView()->hideTheList();
  badLuckView()->hideTheList();
}

bool PXOverlayRedPockets::handleEscape() {
  // Goes through the cards that exist, without building any, and stops at the first visible one
  // that takes the key. False tells the caller that no card used it.
  for (ViewRef card : {ViewRef(dispatchView_), ViewRef(openView_), ViewRef(goodLuckView_), ViewRef(badLuckView_)})
    if (card && !card->isHidden() && card->handleEscape()) return true;
  return false;
}

void PXOverlayRedPockets::didClickMaskView() {
  // The amount field or the chat bar's field, whichever has the keyboard.
  auto field = dispatchView()->diamondTF;
  if (field->isFirstResponder()) {
    field->resignFirstResponder();
    return;
  }
  // Ends editing for whatever field under the root has the keyboard, so this code need not know
  // the chat bar's field.
  if (auto v = room_->root) v->endEditing(true);
}

// ---- the dispatch panel ----

void PXOverlayRedPockets::giftBtnClick() {
  // The panel opens at once and the reply fills in the terms afterwards. From the gift sheet only
  // the request runs, so there the panel appears when the terms have arrived and stays closed if
  // they do not.
  getPocketInfoRequestion();
  dispatchView()->setHidden(false);
}

void PXOverlayRedPockets::getPocketInfoRequestion() {
  api::post(PXRedPocketCommand::kCommand, PXRedPocketCommand::termsParams(redPocketLiveId()), weakSelf<Pockets>(),
            [](const std::shared_ptr<Pockets>& self, const api::Reply& r) {
              if (r.failed()) return pocketToast(r.failureText());
              if (!r.state) return pocketToast(r.msg);
              // Kept here as well as on the panel: `textFieldValueChanged` takes the minimum from
              // this copy, while sending takes it from the panel's. Both must be set from the same
              // reply.
              self->redPocketModel_ = PXLiveRedPocketModel::modelWithReply(r.dict);
              auto panel = self->dispatchView();
              panel->setModel(self->redPocketModel_);
              panel->initialDispatchView(self->redPocketModel_);
              panel->setHidden(false);
            });
}

void PXOverlayRedPockets::textFieldValueChanged(TextField& field) {
  std::string text = field.text();
  // The limit counts UTF-16 units, and the cut uses the same unit. The shortened text is written
  // back to the field, so the field and the label below agree.
  if (os::text::utf16Length(text) > kLongestAmount) {
    text = os::text::substringUtf16(text, {0, kLongestAmount});
    field.setText(text);
  }
  auto panel = dispatchView();
  panel->diamondCountLabel->setText(text);
  // With a minimum of 10, typing "9" turns the send button off and "10" turns it on.
  panel->sendRedpocketBtn->setEnabled(PXRedPocketCommand::amountFromText(text) >= redPocketModel()->minHilt);
  if (text.empty()) {
    // An emptied field does not reset the panel at once; the delay leaves time to type a new
    // amount.
    dispatchTimer_ = os::RunLoop::main().after(kDispatchResetDelay, os::bindWeak(this, &Pockets::resetDispatchView));
  }
}

void PXOverlayRedPockets::resetDispatchView() {
  auto panel = dispatchView();
  // An amount typed during the delay wins: the panel is left as it is.
  if (!panel->diamondTF->text().empty()) return;
  panel->initialDispatchView(panel->model());
  // Emptying the field may have turned the button off, so the panel's starting state needs it
  // turned on again.
  panel->sendRedpocketBtn->setEnabled(true);
}

void PXOverlayRedPockets::didClickSendRedPocketBtn() {
  auto panel = dispatchView();
  // While the keyboard is up, the first tap only puts it away and a second tap sends. This also
  // means the field is not being edited when the request goes out.
  if (panel->diamondTF->isFirstResponder()) {
    panel->diamondTF->resignFirstResponder();
    return;
  }
  // The minimum is checked on the field; what goes out is the amount the panel shows.
  std::int32_t amount = PXRedPocketCommand::amountFromText(panel->diamondTF->text());
  // Before the terms have arrived the panel has no model and the minimum is 0, so only a negative
  // amount would be stopped here.
  std::int32_t minimum = panel->model() ? panel->model()->minHilt : 0;
  if (amount < minimum) return pocketToast("金额不少于" + std::to_string(minimum) + "钻");
  // Off while the request is under way, so a double tap cannot send two red pockets. The reply
  // turns it on again before looking at the outcome, which covers failures too.
  panel->sendRedpocketBtn->setEnabled(false);
  std::string shown = panel->diamondCountLabel->text();
  api::post(PXRedPocketCommand::kCommand,
            PXRedPocketCommand::sendParams(redPocketLiveId(), PXUserInfoManager::currentUid(), shown),
            weakSelf<Pockets>(), [](const std::shared_ptr<Pockets>& self, const api::Reply& r) {
              auto panel = self->dispatchView();
              panel->sendRedpocketBtn->setEnabled(true);
              if (r.failed()) return pocketToast(r.failureText());
              if (!r.state) {
                // A refusal with -1 opens the recharge alert with the server's message instead of
                // a toast.
                if (r.result.toInt() == -1) return self->gifts_->showRechargeAlert(r.msg);  // a number or its text
                return pocketToast(r.msg);
              }
              // Takes the balance the server reports and does not subtract the amount here, so the
              // two cannot drift apart.
              self->gifts_->setBalance(r.dict.get("currJewel").dict().get("jewel").toInt());
              // The cards close only after a successful send; after a failure the panel stays open
              // with its amount. If the viewer has gone back to the amount field meanwhile, this
              // only puts the keyboard away.
              self->didClickCloseBtn();
            });
}
