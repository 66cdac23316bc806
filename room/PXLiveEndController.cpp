/*
 * Builds the page shown after a live or replay from the room model, and handles following, sharing
 * and leaving. The base viewDidLoad runs setUI, which creates the views and lays them out once;
 * viewDidLoad then prepares the share content, hides some share buttons and lays the page out
 * again. The model and the recorded flag must therefore be set before the view loads, as nothing
 * here rebuilds the page later. The close item, Escape, the main button in its leaving state and,
 * when a close block is set, the edge swipe all end in closeButtonClick. The navigation bar's
 * background is swapped out when the page appears and put back when it disappears.
 */
#include "room/PXLiveEndController.h"

#include <cinttypes>
#include <cstdio>

#include "app/session/PXAppState.h"
#include "app/base/PXCommonButton.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXTextManager.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationController.h"
#include "room/PXImageEffects.h"
#include "models/PXLiveRoomModel.h"
#include "app/net/Api.h"

OS_REGISTER(PXLiveEndController) {}

using namespace os::ui;
using os::gfx::AttributedString;
using os::gfx::TextAttachment;
using os::gfx::TextAttributes;

namespace {

// %02 sets a minimum width, so a larger number is printed in full. PRId64 keeps the format matched
// to std::int64_t on every platform.
const char* kDurationFormatShort = "%02" PRId64 ":%02" PRId64;
const char* kDurationFormatLong = "%02" PRId64 ":%02" PRId64 ":%02" PRId64;

// A 64-bit number takes at most 20 characters with its sign, so two of them, a colon and the
// terminator need 42 of the 64 bytes. The three-part version below needs 63 of its 96.
std::string format(const char* fmt, std::int64_t a, std::int64_t b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}
std::string format(const char* fmt, std::int64_t a, std::int64_t b, std::int64_t c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

Color yellow() { return PXAppUtils::colorWithHexString("#ffbe00"); }

// An attributed text lays out by its own paragraph style: centred like the page.
AttributedString centred(AttributedString text) {
  TextAttributes centre;
  centre.paragraphStyle = os::gfx::ParagraphStyle{.alignment = os::gfx::TextAlignment::Center};
  text.addAttributes(centre, {0, text.length()});
  return text;
}

}  // namespace

// For 125 seconds the short form gives "02:05". 3600 is the first value to take the long form,
// "01:00:00", and 3725 gives "01:02:05": one hour, then 125 left over as two minutes and five
// seconds.
std::string PXLiveEndController::durationText(std::int64_t t) {
  std::string d = (t >= -3599 && t <= 3599) ? format(kDurationFormatShort, (t % 3600) / 60, t % 60)
                                            : format(kDurationFormatLong, t / 3600, (t % 3600) / 60, t % 60);
  return "直播时长: " + d;
}

void PXLiveEndController::viewDidLoad() {
  // Has to come first: everything after it touches labels and buttons that setUI creates.
  PXBaseViewController::viewDidLoad();  // builds the page (setUI)

  // The share content and the share buttons.
  line_height = 0.5;
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  // Type 2 selects the private wording; any other type, or no model, selects the public one.
  // Without a text manager shareContent stays null and the three share strings stay empty.
  if (auto texts = PXTextManager::instance()) {
    shareContent = texts->shareTextType_city_name_lid_inviteCode_uid(
        liveRoomModel && liveRoomModel->type == 2 ? PXTextManager::kLivePrivate : PXTextManager::kLivePublic,
        anchor ? anchor->city.str() : std::string(), anchor ? anchor->name.str() : std::string(),
        liveRoomModel ? liveRoomModel->liveId : 0, 0, anchor ? anchor->uid.str() : std::string());
  }
  if (shareContent) {
    shareText = shareContent->contentText();
    shareTitle = shareContent->titleText();
    shareUrl = shareContent->urlText();
  }
  PXShareManager::defaultCloudManger()->setCurrentShareContent(shareContent);
  auto app = PXAppState::shared();
  // Hides the whole row with its heading; the separator line stays.
  if (app && app->isiOSHide) {
    for (auto& b : {weixinButton, friendCricelButton, weiboButton, qqButton, qzoneButton}) b->setHidden(true);
    shareTitleLabel->setHidden(true);
  }
  // The QQ pair is hidden whatever the flag above says. Each hidden button frees 40 points and a
  // gap of 8, so the width falls by 96, from 248 to 152: three buttons, two gaps and a margin of 8
  // at each end.
  qqButton->setHidden(true);
  qzoneButton->setHidden(true);
  shareBgViewWidth -= 96;
  // setUI has already written the title for a finished live; a replay replaces it here.
  if (recorded) endTitleLabel->setText(kRecordedTitle);
  // The layout made in setUI used the old line height, row width and hidden flags, so the frames
  // must be worked out again.
  layoutPage();
}

// Creates every view the page uses and fills it from the model. A missing model or anchor is
// replaced by empty text, zeros and the placeholder picture, so the page still builds.
void PXLiveEndController::setUI() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::setUI();
  auto root = view();
  root->setBackgroundColor(Color::black());
  auto item = navigationItem();
  // With no left item and no back button, the bar offers only the close item, which goes through
  // closeButtonClick and so respects the close block.
  item->setLeftBarButtonItem(nullptr);
  item->setHidesBackButton(true);
  std::weak_ptr<PXLiveEndController> weak = weakSelf<PXLiveEndController>();
  item->setRightBarButtonItem(
      BarButtonItem::withImage(os::gfx::Image::named("btn_close"), BarButtonItemStyle::Plain,
                               os::bindWeak(weak, [](PXLiveEndController& self, BarButtonItem&) {
                                 self.closeButtonClick();
                               })));
  if (auto nav = navigationController()) navigationBarBackground.bar = nav->navigationBar();

  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  std::string uid = anchor ? anchor->uid.str() : std::string();
  std::int64_t level = anchor ? anchor->level : 0;
  // The check for an empty uid matters: without it, a missing anchor and a missing current user
  // would compare equal and the page would pass for the anchor's own.
  bool own = !uid.empty() && uid == PXUserInfoManager::currentUid();

  // The frosted background.
  backgroundImageView = std::make_shared<ImageView>(root->bounds());
  backgroundImageView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  backgroundImageView->setContentMode(ContentMode::ScaleAspectFill);
  backgroundImageView->setClipsToBounds(true);
  // Set before the download starts, so the page has a background while the anchor's picture loads,
  // and keeps it if that picture never arrives.
  backgroundImageView->setImage(PXImageEffects::roomFrost(os::gfx::Image::named("mask_avatarbg_default"), 10));
  std::string headHD = anchor ? anchor->headHD.str() : std::string();
  if (!headHD.empty()) {
    // The handler holds the page weakly because the picture may arrive after the page has gone. A
    // failed load or an empty frost result leaves the default background in place.
    ImageLoader::shared().loadImageWithURL(
        headHD,
        os::bindWeak(weak, [](const std::shared_ptr<PXLiveEndController>& self, ImageRef image, ImageCacheType) {
          if (!image) return;
          if (auto frosted = PXImageEffects::roomFrost(image, 5)) self->backgroundImageView->setImage(frosted);
        }));
  }
  root->addSubview(backgroundImageView);
  // A pale face frosted with a white tint is nearly white: a dark veil over it keeps
  // the white words of the page readable on any face.
  auto veil = std::make_shared<View>(root->bounds());
  veil->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  veil->setBackgroundColor(Color::white(0, 0.45));
  veil->setUserInteractionEnabled(false);
  root->addSubview(veil);

  endTitleLabel = std::make_shared<Label>();
  endTitleLabel->setText("直播已结束");
  endTitleLabel->setFont(Font::systemFont(24));
  endTitleLabel->setTextColor(Color::white());
  endTitleLabel->setTextAlignment(TextAlignment::Center);
  root->addSubview(endTitleLabel);

  headView = std::make_shared<ImageView>(makeRect(0, 0, 80, 80));
  UIImageViewPXExtension::sd_circleImage_placeholder(headView, anchor ? anchor->head.str() : std::string(),
                                                      os::gfx::Image::named("logo_default_1"));
  root->addSubview(headView);
  levelIcon = std::make_shared<ImageView>(makeRect(0, 0, 20, 20));
  levelIcon->setImage(PXAppUtils::fetchLevelIco_isBigIco(level, true));
  root->addSubview(levelIcon);

  // Name, a blank, then the level badge inline.
  nameLabel = std::make_shared<Label>();
  nameLabel->setTextAlignment(TextAlignment::Center);
  std::string name = anchor ? anchor->name.str() : std::string();
  AttributedString nameText(name.empty() ? " " : name,
                            TextAttributes::withFontAndColor(Font::systemFont(16), Color::white()));
  nameText.appendString(" ", TextAttributes::withFontAndColor(Font::systemFont(16), Color::white()));
  nameText.append(AttributedString::withAttachment(
      TextAttachment{PXAppUtils::NewMethodFetchLevelImage(level), makeRect(0, -1, 32, 14)}));
  nameLabel->setAttributedText(centred(nameText));
  root->addSubview(nameLabel);

  timeLabel = std::make_shared<Label>();
  timeLabel->setText(durationText(liveRoomModel ? liveRoomModel->timeLong : 0));
  timeLabel->setFont(Font::systemFont(14));
  timeLabel->setTextColor(Color::white());
  timeLabel->setTextAlignment(TextAlignment::Center);
  root->addSubview(timeLabel);

  // "观看: N人", and for the anchor's own live "  Kernix: N".
  otherLabel = std::make_shared<Label>();
  otherLabel->setTextAlignment(TextAlignment::Center);
  auto plain = TextAttributes::withFontAndColor(Font::systemFont(14), Color::white());
  auto figure = TextAttributes::withFontAndColor(Font::systemFont(14), yellow());
  AttributedString other("观看: ", plain);
  other.appendString(std::to_string(liveRoomModel ? liveRoomModel->num : 0) + "人", figure);
  // Income is added only on the anchor's own page; a viewer sees just the audience figure.
  if (own) {
    other.appendString("  Kernix:", plain);
    other.appendString(" " + std::to_string(liveRoomModel ? liveRoomModel->income : 0), figure);
  }
  otherLabel->setAttributedText(centred(other));
  root->addSubview(otherLabel);

  // The app's large outlined button: its green title shows on the light blur.
  button = std::make_shared<PXCommonBigButton>(makeRect(0, 0, 200, 40));
  button->addAction_forControlEvents(
      os::bindWeak(weak, [](PXLiveEndController& self, Control&, Event*) {
        self.buttonClick();
      }),
      ControlEventTouchUpInside);
  root->addSubview(button);
  // Must follow the button's creation, since it sets the button's title. The button starts out as
  // a way back for the anchor's own live or for an anchor already followed, and otherwise offers
  // to follow.
  setBackIndex(own || (anchor && anchor->focus));

  lineView = std::make_shared<View>();
  lineView->setBackgroundColor(Color::white(1, 0.3));
  root->addSubview(lineView);
  shareTitleLabel = std::make_shared<Label>();
  shareTitleLabel->setText("分享到");
  shareTitleLabel->setFont(Font::systemFont(12));
  shareTitleLabel->setTextColor(Color::white(1, 0.6));
  shareTitleLabel->setTextAlignment(TextAlignment::Center);
  root->addSubview(shareTitleLabel);

  shareBgView = std::make_shared<View>();
  root->addSubview(shareBgView);
  // One row per share button: the member that will hold it, its picture name and the method a tap
  // runs. The loop below builds the buttons from these rows, so a new target needs a row here, its
  // own member and method, and a place in the button lists of layoutPage and viewDidLoad.
  struct Share {
    std::shared_ptr<Button>* slot;
    const char* picture;
    void (PXLiveEndController::*action)();
  };
  const Share shares[] = {
      {&weixinButton, "btn_share_weixin", &PXLiveEndController::weixinShare},
      {&friendCricelButton, "btn_share_pyq", &PXLiveEndController::friendCricle},
      {&weiboButton, "btn_share_weibo", &PXLiveEndController::sinaShare},
      {&qqButton, "btn_share_qq", &PXLiveEndController::qqShare},
      {&qzoneButton, "btn_share_qzone", &PXLiveEndController::qzoneShare},
  };
  for (const Share& s : shares) {
    auto b = std::make_shared<Button>(makeRect(0, 0, 40, 40));
    // The share pictures are drawn larger than the button: as its background they fill
    // its 40 points, and the row keeps its gaps.
    b->setBackgroundImage_forState(os::gfx::Image::named(s.picture), ControlStateNormal);
    b->setBackgroundImage_forState(os::gfx::Image::named(std::string(s.picture) + "_press"), ControlStateHighlighted);
    // Copied out because the handler outlives the table, which is local to this method.
    auto action = s.action;
    b->addAction_forControlEvents(
        [weak, action](Control&, Event*) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ControlEventTouchUpInside);
    shareBgView->addSubview(b);
    *s.slot = b;
  }
  // Five buttons of 40 with gaps of 8: what the background holds before the QQ pair
  // is taken away.
  shareBgViewWidth = 5 * 40 + 4 * 8 + 2 * 8;
  // First pass, with five visible buttons; viewDidLoad repeats it once the row has shrunk.
  layoutPage();
}

// Stacks the page downwards from y 100, centring each row on the root view's width. The picture
// lands at 150, the name at 242, the duration at 272, the audience at 298, the main button at 342,
// the share heading at 422, the line at 446 and the share buttons at 458. It needs every view from
// setUI, and has to run again after a change to a hidden flag, line_height or shareBgViewWidth.
void PXLiveEndController::layoutPage() {
  auto root = view();
  double w = root->bounds().width();
  double y = 100;
  endTitleLabel->setFrame(makeRect(0, y, w, 30));
  y += 50;
  headView->setFrame(makeRect((w - 80) / 2, y, 80, 80));
  // Offset by 60 both ways, the 20-point icon fills the lower right corner of the 80-point
  // picture's frame.
  levelIcon->setFrame(makeRect((w - 80) / 2 + 60, y + 60, 20, 20));
  y += 92;
  nameLabel->setFrame(makeRect(0, y, w, 22));
  y += 30;
  timeLabel->setFrame(makeRect(0, y, w, 20));
  y += 26;
  otherLabel->setFrame(makeRect(0, y, w, 20));
  y += 44;
  button->setFrame(makeRect((w - 200) / 2, y, 200, 40));
  y += 80;
  shareTitleLabel->setFrame(makeRect(0, y, w, 16));
  lineView->setFrame(makeRect(16, y + 24, w - 32, line_height));
  y += 36;
  shareBgView->setFrame(makeRect((w - shareBgViewWidth) / 2, y, shareBgViewWidth, 40));
  // Starts after the left margin and moves 48 for each visible button. With three shown they sit
  // at 8, 56 and 104, the last ending at 144, which leaves the same margin of 8 in a row 152 wide.
  double x = 8;
  for (auto& b : {weixinButton, friendCricelButton, weiboButton, qqButton, qzoneButton}) {
    // A hidden button takes no space, so the visible ones close up.
    if (b->isHidden()) continue;
    b->setFrame(makeRect(x, 0, 40, 40));
    x += 48;
  }
}

// Hiding swaps the bar's background and shadow for clear images and keeps the old ones for the way
// back. The bar belongs to the navigation controller and is held weakly; once it is gone nothing
// happens.
void PXLiveEndController::NavigationBarBackground::setHidden(bool hide) {
  auto b = bar.lock();
  // A repeated hide must stop here, or it would save the clear images as the originals and the bar
  // could not be restored.
  if (!b || hide == hidden) return;
  if (hide) {
    savedBackground = b->backgroundImage();
    savedShadow = b->shadowImage();
    auto clear = os::gfx::Image::filled(Color::clear(), {1, 1});
    b->setBackgroundImage(clear);
    b->setShadowImage(clear);
  } else {
    b->setBackgroundImage(savedBackground);
    b->setShadowImage(savedShadow);
  }
  hidden = hide;
}

void PXLiveEndController::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::viewWillAppear(animated);
  // Looked up again because setUI finds no bar if the view loads before the page has joined a
  // navigation controller.
  if (auto nav = navigationController()) navigationBarBackground.bar = nav->navigationBar();
  navigationBarBackground.setHidden(true);
}

void PXLiveEndController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  // The bar is shared with the other pages of the stack, which would otherwise be left with a
  // clear one.
  navigationBarBackground.setHidden(false);
}

// The flag decides what a tap does and the title says it, so both change here together; setting
// backIndex directly would leave the old title.
void PXLiveEndController::setBackIndex(bool back) {
  backIndex = back;
  button->setTitle_forState(back ? kBackTitle : kFollowTitle, ControlStateNormal);
}

// For an anchor not yet followed, the first tap sends the follow request. Once that succeeds the
// button has become the way back, and the next tap leaves.
void PXLiveEndController::buttonClick() {
  if (backIndex) closeButtonClick();
  else addFocusRequest();
}

// A close block replaces the pop entirely: the page does not remove itself, so the block has to
// take the user away.
void PXLiveEndController::closeButtonClick() {
  if (closeCallback) {
    closeCallback();
    return;
  }
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

bool PXLiveEndController::handleEscape() {
  closeButtonClick();
  return true;
}

bool PXLiveEndController::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  auto nav = navigationController();
  // Only the navigation controller's own edge swipe is intercepted, and only with a close block
  // set; any other recogniser gets the base class's answer.
  if (!closeCallback || !nav || &recognizer != nav->interactivePopGestureRecognizer().get())
    return PXBaseViewController::gestureRecognizerShouldBegin(recognizer);
  // Left on the next turn, once the finger's recogniser has settled.
  os::RunLoop::main().after(0, os::bindWeak(this, &PXLiveEndController::closeButtonClick), os::RunLoopMode::Common);
  // Refusing the gesture stops the interactive pop, and the close queued above takes its place.
  return false;
}

// Asks the server to make the current user follow the anchor. The button keeps its follow title
// until the reply arrives, and a missing user or anchor is sent as an empty string.
void PXLiveEndController::addFocusRequest() {
  auto user = PXUserInfoManager::instance();
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  api::post("mobile.relationsHandle",
            os::Dictionary{{"type", 1},
                           {"uid", PXUserInfoManager::currentUid()},
                           {"tid", anchor ? anchor->uid.str() : std::string()},
                           {"loginKey", user ? user->loginKey : std::string()}},
            weakSelf<PXLiveEndController>(), [](const std::shared_ptr<PXLiveEndController>& self, const api::Reply& r) {
              // A request that failed outright and one the server turned down each show their own
              // message and leave the button ready for another try. Only a reply with state set
              // switches it to the way back.
              if (r.failed()) return PXAppUtils::showMessageOnWindow(r.failureText());
              if (!r.state) return PXAppUtils::showMessageOnWindow(r.msg);
              self->setBackIndex(true);
            });
}

// Shared by the five buttons. It sends the strings prepared in viewDidLoad with the anchor's
// ordinary picture, not the larger one used for the background.
void PXLiveEndController::share(std::int32_t target) {
  if (shareContent) shareContent->shareTo = target;
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  std::string picture = anchor ? anchor->head.str() : std::string();
  auto manager = PXShareManager::defaultCloudManger();
  // The second attempt is for Weibo alone, when the link share reports false: the title goes as
  // the post's text and the share text as the link's description, with no picture. A false result
  // for any other target ends here.
  if (!manager->shareLinkTo(target, shareTitle, shareText, picture, shareUrl) && target == PXShareManager::kSina)
    manager->sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(shareTitle, std::nullopt, shareUrl,
                                                                          std::nullopt, shareText);
}

// These take no arguments so that the button table in setUI can hold them all as one kind of
// member pointer; each only names its target.
void PXLiveEndController::weixinShare() { share(PXShareManager::kWeiXinSession); }
void PXLiveEndController::friendCricle() { share(PXShareManager::kWeiXinTimeline); }
void PXLiveEndController::sinaShare() { share(PXShareManager::kSina); }
void PXLiveEndController::qqShare() { share(PXShareManager::kQQ); }
void PXLiveEndController::qzoneShare() { share(PXShareManager::kQZone); }
