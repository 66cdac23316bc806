/*
 * Builds a card of four stacked areas, fills it from a model and slides it in and out of the key
 * window. The host sets the viewer's role flags and anchorUid, then the model, then calls show:
 * filling reads the roles, and show reads from the bottom row whether the card is tall or short. A
 * full-window cover carries the card and the tap that dismisses it. showing_ and dismissed_ gate
 * the two animations, and presentation_ tells a finished slide-out whether the card has been shown
 * again meanwhile.
 */
#include "room/overlay/PXUserReveal.h"

#include <algorithm>

#include <cstdio>

#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/session/PXUserValue.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Text.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/Responder.h"
#include "os/ui/Window.h"

// The reply is matched against these strings, so renaming a C++ member must leave its string
// alone. The two object properties also name the class of the nested object, which has to agree
// with the member's type.
OS_REGISTER(PXUserRevealModel) {
  c.property("user", &PXUserRevealModel::user, "PXUserInfo");
  c.property("userValue", &PXUserRevealModel::userValue, "PXUserValue");
  c.property("relationBlack", &PXUserRevealModel::relationBlack);
  c.property("relationAdmin", &PXUserRevealModel::relationAdmin);
  c.property("forbid", &PXUserRevealModel::forbid);
  c.property("relation", &PXUserRevealModel::relation);
}

OS_REGISTER(PXUserReveal) {}

using namespace os::ui;
using os::gfx::AttributedString;
using os::gfx::TextAttachment;
using os::gfx::TextAttributes;

namespace {

// Heights of the areas (the card is 227 high without its bottom row, 271 with it).
constexpr double kTopHeight = 131;
// 131 + 36 + 60 gives the 227 of kHeightWithoutRow, and kRowHeight's 44 makes the 271 of kHeight.
// Changing one area means changing those totals too, because show sizes the card from them and not
// from the areas.
constexpr double kAboutHeight = 36;
constexpr double kAccountHeight = 60;

std::shared_ptr<Label> makeLabel(double size, const os::gfx::Color& color) {
  return Label::make(size, color, TextAlignment::Center);
}

// Returned without a frame: the caller places it one point thick, and awakeFromNib then thins it
// to half a point.
std::shared_ptr<View> makeLine() {
  auto v = std::make_shared<View>();
  v->setBackgroundColor(Color::rgb255(0xe5, 0xe5, 0xe5));
  return v;
}

}  // namespace

// The card has to be owned by a shared_ptr, because show calls shared_from_this.
std::shared_ptr<PXUserReveal> PXUserReveal::userReveal() { return std::make_shared<PXUserReveal>(); }

// Lays everything out for the main screen's width. show later takes the window's width for the
// card and spaces the bottom row again.
PXUserReveal::PXUserReveal() : View(makeRect(0, 0, Screen::main().bounds().width(), kHeight)) {
  OS_ASSERT_MAIN_THREAD();
  setBackgroundColor(Color::clear());
  double w = width();
  backgroundImageView = std::make_shared<ImageView>(makeRect(0, 0, w, kHeight));
  backgroundImageView->setBackgroundColor(Color::white());
  backgroundImageView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(backgroundImageView);

  // Top: avatar with its ring and level icon, the name line, the charm and city line.
  topView = std::make_shared<View>(makeRect(0, 0, w, kTopHeight));
  // The ring is 70 wide at y 10 and the avatar 64 at y 13, so both share a centre and 3 points of
  // ring show all round.
  headBgView = std::make_shared<ImageView>(makeRect((w - 70) / 2, 10, 70, 70));
  headView = std::make_shared<ImageView>(makeRect((w - 64) / 2, 13, 64, 64));
  levelIcon = std::make_shared<ImageView>(makeRect(headView->frame().maxX() - 16, headView->frame().maxY() - 16, 16, 16));
  nameLabel = makeLabel(16, Color::rgb255(0x33, 0x33, 0x33));
  nameLabel->setFrame(makeRect(10, 84, w - 20, 20));
  uidLabel = makeLabel(12, Color::rgba(0.6, 0.6, 0.6));
  uidLabel->setFrame(makeRect(10, 108, w - 20, 14));
  // The city line repeats the charm text; the plain label stays for hosts that read it.
  uidLabel->setHidden(true);
  cityLabel = makeLabel(12, Color::rgba(0.6, 0.6, 0.6));
  cityLabel->setFrame(makeRect(10, 108, w - 20, 14));
  locImg = std::make_shared<ImageView>(makeRect(0, 0, 8, 10));
  locImg->setImage(os::gfx::Image::named("icon_locaticon_gray_8"));
  locImg->setHidden(true);  // the city line carries the picture inline
  closeButton = std::make_shared<Button>(makeRect(w - 40, 8, 32, 32));
  closeButton->setImage_forState(os::gfx::Image::named("btn_close_gray"), ControlStateNormal);
  for (auto& v : std::initializer_list<ViewRef>{headBgView, headView, levelIcon, nameLabel, uidLabel, cityLabel, locImg,
                                                closeButton})
    topView->addSubview(v);
  addSubview(topView);

  // Signature.
  middleView_about = std::make_shared<View>(makeRect(0, 0, w, kAboutHeight));
  aboutLabel = makeLabel(13, Color::rgb255(0x66, 0x66, 0x66));
  aboutLabel->setFrame(makeRect(20, 0, w - 40, kAboutHeight));
  middleView_about->addSubview(aboutLabel);
  addSubview(middleView_about);

  // Counters: fans, income, diamonds sent.
  middleView_account = std::make_shared<View>(makeRect(0, 0, w, kAccountHeight));
  middle_line1 = makeLine();
  middle_line1->setFrame(makeRect(0, 0, w, 1));
  middleView_account->addSubview(middle_line1);
  const char* captions[] = {"粉丝", "收入", "送出"};
  // Same order as the captions; the loop fills the members through these pointers. The third label
  // gets a new frame whenever a model is set, as its text carries a picture.
  std::shared_ptr<Label>* values[] = {&fansCountLabel, &incomeLabel, &giveCountLabel};
  for (int i = 0; i < 3; ++i) {
    *values[i] = makeLabel(15, Color::rgb255(0x33, 0x33, 0x33));
    (*values[i])->setFrame(makeRect(w / 3 * i, 10, w / 3, 20));
    auto caption = makeLabel(12, Color::rgba(0.6, 0.6, 0.6));
    caption->setText(captions[i]);
    caption->setFrame(makeRect(w / 3 * i, 32, w / 3, 16));
    middleView_account->addSubview(*values[i]);
    middleView_account->addSubview(caption);
  }
  addSubview(middleView_account);

  // Bottom row: follow, private chat, @, home page, with separators between them.
  bottomView = std::make_shared<View>(makeRect(0, 0, w, kRowHeight));
  bottom_line1 = makeLine();
  bottom_line1->setFrame(makeRect(0, 0, w, 1));
  bottomView->addSubview(bottom_line1);
  const char* titles[] = {"关注", "私信", "@TA", "主页"};
  // Must keep the order of titles, and show lists the same four buttons in the same order when it
  // spaces them.
  std::shared_ptr<Button>* slots[] = {&focusButton, &chatButton, &atButton, &indexButton};
  for (int i = 0; i < 4; ++i) {
    // The card rests 10 points below the window's edge: the buttons use the row's
    // visible part.
    auto b = std::make_shared<Button>(makeRect(w / 4 * i, 0, w / 4, kRowHeight - 10));
    b->setTitle_forState(titles[i], ControlStateNormal);
    b->setTitleColor_forState(Color::rgb255(0x33, 0x33, 0x33), ControlStateNormal);
    b->titleLabel()->setFont(Font::systemFont(15));
    bottomView->addSubview(b);
    *slots[i] = b;
  }
  bottom_line2 = makeLine();
  bottom_line3 = makeLine();
  line5 = makeLine();
  std::shared_ptr<View> dividers[] = {bottom_line2, bottom_line3, line5};
  for (int i = 0; i < 3; ++i) {
    // With a row of 44 the divider is 18 high and runs from 8 to 26, centred on the 34-point
    // buttons.
    dividers[i]->setFrame(makeRect(w / 4 * (i + 1), 8, 1, kRowHeight - 26));
    bottomView->addSubview(dividers[i]);
  }
  addSubview(bottomView);

  // Report (top left) or manage (same place), never both.
  reportButton = std::make_shared<Button>(makeRect(8, 8, 44, 32));
  reportButton->setTitle_forState("举报", ControlStateNormal);
  reportButton->setTitleColor_forState(Color::rgba(0.6, 0.6, 0.6), ControlStateNormal);
  reportButton->titleLabel()->setFont(Font::systemFont(14));
  managerButton = std::make_shared<Button>(makeRect(8, 8, 44, 32));
  managerButton->setTitle_forState("管理", ControlStateNormal);
  managerButton->setTitleColor_forState(Color::rgba(0.6, 0.6, 0.6), ControlStateNormal);
  managerButton->titleLabel()->setFont(Font::systemFont(14));
  managerButton->setHidden(true);
  topView->addSubview(reportButton);
  topView->addSubview(managerButton);

  // A card made in code is not loaded from a nib, so the constructor runs this step itself. It
  // comes last because it dereferences the separators created above.
  PXUserReveal::awakeFromNib();
}

void PXUserReveal::awakeFromNib() {
  dismissed_ = true;
  middle_line1->setHeight(0.5);
  bottom_line1->setHeight(0.5);
  bottom_line2->setWidth(0.5);
  bottom_line3->setWidth(0.5);
  line5->setWidth(0.5);
}

// Stacks the areas by their heights. A hidden signature area keeps its 36 points, so the counters
// stay in place and the card's two fixed heights hold.
void PXUserReveal::layoutSubviews() {
  View::layoutSubviews();
  topView->setY(0);
  middleView_about->setY(topView->frame().maxY());
  middleView_account->setY(middleView_about->frame().maxY());
  bottomView->setY(middleView_account->frame().maxY());
}

// 99999 gives "99999", 100000 gives "10.00万" and 123456 gives "12.35万". Negative numbers take the
// first branch and are printed whole.
std::string PXUserReveal::countText(std::int64_t n) {
  char buf[48];
  if (n <= 99999) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  else std::snprintf(buf, sizeof buf, "%.2lf万", double(n) / 10000.0);
  return buf;
}

std::string PXUserReveal::shownName(const std::string& name) {
  // Lengths in UTF-16 units as the platform counts them; the cut backs off to a
  // character boundary so that a surrogate pair is never split.
  if (os::text::utf16Length(name) < 13) return name;
  // Looks at the character covering unit 11, the twelfth. If it ends at 12, twelve units are kept;
  // if it is a pair on units 11 and 12 it would end at 13, so the cut falls before it and eleven
  // are kept.
  auto cut = os::text::composedCharacterRange(name, 11);
  std::size_t end = cut.location + cut.length <= 12 ? cut.location + cut.length : cut.location;
  return os::text::substringUtf16(name, {0, end}) + "...";
}

// Refills every part of the card, so nothing of the previous user stays visible. It does not
// resize the card itself: show picks the height from the bottom row's hidden flag, so the model
// has to be set first.
void PXUserReveal::setUserRevealModel(const std::shared_ptr<PXUserRevealModel>& model) {
  OS_ASSERT_MAIN_THREAD();
  model_ = model;
  // A null model, or one without user or counters, is shown through freshly made objects, which
  // spares the steps below their null checks. model_ still keeps exactly what was passed.
  auto user = model && model->user ? model->user : std::make_shared<PXUserInfo>();
  auto counters = model && model->userValue ? model->userValue : std::make_shared<PXUserValue>();

  // 1. Avatar and level icon.
  UIImageViewPXExtension::sd_circleImage_placeholder(headView, user->head.plainText(),
                                                      os::gfx::Image::named("logo_default_1"));
  levelIcon->setImage(PXAppUtils::fetchLevelIco_isBigIco(user->level, true));

  // 2. Name, gender, level badge.
  AttributedString name(shownName(user->name.plainText()));
  // Any gender other than 1, an unset one included, gets the female icon.
  name.append(AttributedString::withAttachment(
      TextAttachment{os::gfx::Image::named(user->gender == 1 ? "icon_male" : "icon_female"), makeRect(4, -1, 14, 14)}));
  name.append(AttributedString::withAttachment(
      TextAttachment{PXAppUtils::NewMethodFetchLevelImage(user->level), makeRect(8, -1, 32, 14)}));
  nameLabel->setAttributedText(name);
  // Centred on the card like the lines below it (an attributed text keeps its own
  // alignment, so the label is fitted and placed).
  nameLabel->sizeToFit();
  // A long name is held to 10 points from either edge; the next line centres whatever width
  // remains.
  nameLabel->setWidth(std::min(nameLabel->width(), width() - 20));
  nameLabel->setFrame(makeRect((width() - nameLabel->width()) / 2, 84, nameLabel->width(), 20));

  // 3, 4. The charm line, and the same with the city.
  char charm[64];
  std::snprintf(charm, sizeof charm, "魅力值: %lld", static_cast<long long>(user->uid));
  uidLabel->setText(charm);
  TextAttributes grey = TextAttributes::withColor(Color::rgba(0.6, 0.6, 0.6));
  AttributedString city(std::string(charm) + " ｜ ", grey);
  city.append(AttributedString::withAttachment(
      TextAttachment{os::gfx::Image::named("icon_locaticon_gray_8"), makeRect(0, -1, 8, 10)}));
  city.appendString(" " + user->city.plainText(), grey);
  cityLabel->setAttributedText(city);
  cityLabel->sizeToFit();
  // sizeToFit changed the width, so x is worked out again from the fitted size.
  cityLabel->setX((width() - cityLabel->width()) / 2);

  // 5. Signature.
  std::string about = user->about.plainText();
  aboutLabel->setText(about);
  middleView_about->setHidden(about.empty());

  // 6. Counters.
  fansCountLabel->setText(countText(counters->fansNum));
  incomeLabel->setText(countText(counters->scoreReceive));
  AttributedString given = AttributedString::withAttachment(
      TextAttachment{os::gfx::Image::named("icon_diamond_16"), makeRect(-2, -2, 14, 12)});
  given.appendString(countText(counters->jewelSend));
  giveCountLabel->setAttributedText(given);
  giveCountLabel->sizeToFit();
  // Centres the fitted label in the third column. On a card 375 wide the column starts at 250 and
  // is 125 wide, so a label of 45 lands at x 290.
  giveCountLabel->setFrame(makeRect(width() / 3 * 2 + (width() / 3 - giveCountLabel->width()) / 2, 10,
                                    giveCountLabel->width(), 20));

  // 7. One's own card has no bottom row.
  auto me = PXUserInfoManager::instance();
  // Without a session user the card counts as someone else's and keeps its bottom row.
  bool own = me && me->userInfo && me->userInfo->uid == user->uid;
  bottomView->setHidden(own);
  bottomView->setHeight(own ? 0 : kRowHeight);

  // 8. Report or manage.
  bool canManage = isManager || isAnchor;
  bool isTheAnchor = false;
  try {
    // std::stoll throws when the text holds no number or one out of range; the handler leaves
    // isTheAnchor false. An empty anchorUid is not parsed at all.
    isTheAnchor = !anchorUid.empty() && std::stoll(anchorUid) == user->uid;
  } catch (...) {
  }
  // Managing needs a viewer who is manager or anchor and a card that is neither the viewer's own
  // nor the anchor's. A manager looking at the anchor therefore gets the report button. The roles
  // are read here and their setters only store, so a later change shows after the model is set
  // again.
  bool manage = !own && !isTheAnchor && canManage;
  reportButton->setHidden(own || manage);
  managerButton->setHidden(!manage);

  // 9. Follow title.
  focusButton->setTitle_forState(model && model->relation ? "已关注" : "关注", ControlStateNormal);
  setNeedsLayout();
}

// The card holds the cover weakly, so the caller must keep it alive until the window does. Passing
// null takes the old cover away; passing the current one again leaves it in place.
void PXUserReveal::setBackCoverView(const std::shared_ptr<View>& cover) {
  auto old = backCoverView();
  if (old && old != cover) old->removeFromSuperview();
  backCoverView_ = cover;
}

// The card is a subview of the cover, so touches on its buttons and labels are offered to the
// cover's tap recognizer too. Comparing the touched view turns those down.
bool PXUserReveal::gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, Touch& touch) {
  auto cover = backCoverView();
  return cover && touch.view() == cover;
}

// Does nothing while a slide-in runs or when there is no key window; both checks come before any
// state changes.
void PXUserReveal::show() {
  if (showing_) return;
  auto window = Window::keyWindow();
  if (!window) return;
  showing_ = true;
  dismissed_ = false;
  // Counted before the new cover is installed, so a slide-out still running from an earlier
  // dismiss can tell that its presentation is over.
  ++presentation_;
  auto cover = std::make_shared<View>(window->bounds());
  cover->setBackgroundColor(Color::clear());
  auto tap = std::make_shared<TapGestureRecognizer>();
  std::weak_ptr<PXUserReveal> weak = weakSelf<PXUserReveal>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXUserReveal& self, GestureRecognizer&) {
    self.dismiss();
  }), "dismiss");
  // Lets touches go on to the views beneath while the recognizer watches them.
  tap->setCancelsTouchesInView(false);
  tap->setDelegate(std::static_pointer_cast<PXUserReveal>(shared_from_this()));
  cover->addGestureRecognizer(tap);
  // On a repeated show the card leaves its old cover first; setBackCoverView then removes that
  // cover from the window.
  removeFromSuperview();
  setBackCoverView(cover);

  setFrame(cover->frame());
  // The frame just copied is the whole window's, so the height is cut back to the card's own.
  setHeight(bottomView->isHidden() ? kHeightWithoutRow : kHeight);
  double w = width();
  std::shared_ptr<Button> row[] = {focusButton, chatButton, atButton, indexButton};
  for (int i = 0; i < 4; ++i) {
    row[i]->setWidth(w / 4);
    // Centres sit at odd eighths of the width: on a window 320 wide they are 40, 120, 200 and 280.
    // The vertical centre is left alone.
    row[i]->setCenter({w * (2 * i + 1) / 8, row[i]->center().y});
  }
  double windowHeight = window->bounds().height();
  setY(windowHeight);
  // From here the window owns the cover; backCoverView_ alone would not keep it past the end of
  // this method.
  window->addSubview(cover);
  cover->addSubview(selfRef());
  setAlpha(0);
  // In a window 667 high the tall card stops at y 406 and ends at 677, 10 points under the edge.
  // The short one stops at 450.
  double top = windowHeight - height() + 10;
  View::animateWithDuration(
      kAnimationDuration,
      [weak, top] {
        // The block holds the card weakly and does nothing if it has gone by the time it runs.
        if (auto self = weak.lock()) {
          self->setY(top);
          self->setAlpha(1);
        }
      },
      os::bindWeak(weak, [](PXUserReveal& self, bool) {
        self.showing_ = false;
      }));
}

// Ignored on a card that is not up. dismissed_ turns true when the slide-out completes, not when
// it starts.
void PXUserReveal::dismiss() {
  if (dismissed_) return;
  std::weak_ptr<PXUserReveal> weak = weakSelf<PXUserReveal>();
  // Taken now because a show during the slide-out replaces backCoverView_; the completion has to
  // remove the cover that belongs to this dismissal.
  std::weak_ptr<View> leaving = backCoverView_;
  // If the first show made this 1 and the card is shown again before the slide-out ends, the
  // completion finds 2, removes the old cover and leaves the card up.
  std::uint64_t presentation = presentation_;
  auto cover = backCoverView();
  // The card's y is measured in the cover, so the cover's height puts it just below the edge. With
  // no cover it moves down by its own height.
  double bottom = cover ? cover->height() : y() + height();
  View::animateWithDuration(
      kAnimationDuration,
      [weak, bottom] {
        if (auto self = weak.lock()) {
          self->setY(bottom);
          self->setAlpha(0);
        }
      },
      [weak, leaving, presentation](bool) {
        auto self = weak.lock();
        if (!self) return;
        auto cover = leaving.lock();
        if (cover) cover->removeFromSuperview();
        // Shown again while sliding out: that presentation has its own cover and
        // stays up.
        if (presentation != self->presentation_) return;
        self->removeFromSuperview();
        self->dismissed_ = true;
        self->backCoverView_.reset();
      });
}
