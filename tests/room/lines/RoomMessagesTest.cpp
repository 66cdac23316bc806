// Room messages from the server's topic on a real broker, as the overlay handles each
// type: what joins the chat list, names and colours, entries and their animations,
// watcher counts, likes from others, danmaku lanes, the types the room ignores, the
// end of the live, and the service's warning.

#include "tests/room/lines/LinesFixture.h"

#include "app/utils/PXAppUtils.h"
#include "os/core/Json.h"
#include "os/core/Text.h"
#include "os/im/Topics.h"
#include "os/system/Application.h"
#include "os/ui/FocusedInput.h"
#include "os/ui/Keyboard.h"
#include "room/PXLiveEndController.h"
#include "room/overlay/PXAdminAnimate.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXDanmakuAnimate.h"
#include "room/overlay/PXUserReveal.h"
#include "room/overlay/PXEnterAnimate.h"
#include "room/overlay/PXZanAnimation.h"
#include "tests/support/os/RawMqtt.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayChat.h"
#include "room/overlay/PXLiveSendMessageBar.h"
#include "room/overlay/PXOverlayEntries.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayModeration.h"
#include "room/overlay/PXOverlayRoom.h"

namespace room_messages_test {

using px::test::LinesTest;
using os::gfx::Color;

namespace {

Color hex(const char* text) { return PXAppUtils::colorWithHexString(text); }

std::size_t hearts(const os::ui::ViewRef& v) {
  std::size_t n = 0;
  for (const auto& s : v->subviews()) n += std::dynamic_pointer_cast<PXZanAnimation>(s) ? 1 : 0;
  return n;
}

// The anchor bar's watcher count (a bar is put on the overlay when its screen has none).
std::string watchCount(PXLiveInteractionController& overlay) {
  for (const auto& v : overlay.view()->subviews())
    if (auto bar = std::dynamic_pointer_cast<PXAnchorInfoView>(v)) return bar->watchCountLabel->text();
  return "";
}

void ensureAnchorBar(PXLiveInteractionController& overlay) {
  for (const auto& v : overlay.view()->subviews())
    if (std::dynamic_pointer_cast<PXAnchorInfoView>(v)) return;
  overlay.view()->addSubview(std::make_shared<PXAnchorInfoView>(os::ui::makeRect(10, 26, 120, 36)));
}

// The labels a person sees now holding `words`: neither they nor a view above them
// hidden or faded out, and on the screen where they are presented at this instant
// (running slides and fades included).
std::size_t shownLabelsWith(os::ui::View& root, const std::string& words) {
  std::size_t n = 0;
  os::Rect screen = root.bounds();
  std::function<void(os::ui::View&, os::Point, double)> walk = [&](os::ui::View& v, os::Point at, double opacity) {
    os::ui::LayerState s = v.layer().presentationState();
    opacity *= s.opacity;
    if (s.hidden || opacity < 0.01) return;
    os::Rect frame = os::ui::makeRect(at.x + s.position.x - s.anchorPoint.x * s.bounds.size.width,
                                      at.y + s.position.y - s.anchorPoint.y * s.bounds.size.height,
                                      s.bounds.size.width, s.bounds.size.height);
    if (auto label = dynamic_cast<os::ui::Label*>(&v))
      if (label->text().find(words) != std::string::npos && os::gfx::rectIntersectsRect(frame, screen)) ++n;
    for (const auto& sub : v.subviews())
      walk(*sub, {frame.origin.x - s.bounds.origin.x, frame.origin.y - s.bounds.origin.y}, opacity);
  };
  for (const auto& sub : root.subviews()) walk(*sub, {-root.bounds().origin.x, -root.bounds().origin.y}, 1);
  return n;
}

}  // namespace

TEST_F(LinesTest, EachTypeTakesItsStepAndOnlyLinesJoinTheChatList) {
  struct Case {
    const char* what;
    int type;
    std::int64_t level;
    const char* body;
    bool buffered;
    const char* name;  // as buffered ("" keeps the sender's)
    Color nameColor, bodyColor;
  };
  ensureAnchorBar(*overlay);
  const Color white = Color::white(), system = hex("9DF1B1");
  const std::vector<Case> cases = {
      {"chat line", 1, 59, "b1", true, "", hex("#EDEDED"), white},
      {"line as it comes", 2, 60, "b2", true, "", hex("#FFDC2C"), white},
      {"line as it comes", 3, 95, "b3", true, "", hex("#FFDC2C"), white},
      {"system notice", 5, 96, "b5", true, "系统通知", system, system},
      {"gold line", 12, 96, "b12", true, "", hex("#FFBCBC"), hex("#ffd500")},
      {"like with a text", 11, 20, "b11", true, "", hex("#EDEDED"), hex("#ffd500")},
      {"like without text", 11, 20, "", false, "", {}, {}},
      {"toast", 14, 20, "b14", false, "", {}, {}},
      {"watcher count", 7, 20, "b7", false, "", {}, {}},
      {"unused 13", 13, 20, "b13", false, "", {}, {}},
      {"unused 20", 20, 20, "b20", false, "", {}, {}},
      {"unused 35", 35, 20, "b35", false, "", {}, {}},
      {"unused 0", 0, 20, "b0", false, "", {}, {}},
  };
  for (const Case& c : cases)
    publish({{"type", c.type}, {"uid", "10005"}, {"name", "发言人"}, {"level", c.level}, {"body", c.body},
             {"roomNum", 88}, {"conversationId", "room-1001"}, {"value", 2}, {"isTop2", true}});
  settle();

  for (const Case& c : cases) {
    auto lines = buffered(c.body);
    if (!c.buffered) {
      if (*c.body) {
        EXPECT_TRUE(lines.empty()) << c.what;
      }
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0]->nameText(), *c.name ? c.name : "发言人") << c.what;
    EXPECT_EQ(lines[0]->nameColor, c.nameColor) << c.what;
    EXPECT_EQ(lines[0]->bodyColor, c.bodyColor) << c.what;
    // A buffered copy carries no conversation, rank or top marks.
    EXPECT_TRUE(lines[0]->conversationId.isNil()) << c.what;
    EXPECT_EQ(lines[0]->value, 0) << c.what;
    EXPECT_FALSE(lines[0]->isTop2) << c.what;
  }
  EXPECT_EQ(overlay->messages().bufferMessageArray.size(), 6u);
  EXPECT_EQ(toasts(), std::vector<std::string>{"b14"});
  EXPECT_EQ(watchCount(*overlay), "88人");

  // Two likes from someone else: four hearts each, 0.3 s later.
  EXPECT_EQ(hearts(overlay->room().mainView), 0u);
  loop().advance(0.3);
  EXPECT_EQ(hearts(overlay->room().mainView), 8u);
}

TEST_F(LinesTest, EntriesBelowLevelThirtyShowTheirLineAndFromThirtyTheBigAnimation) {
  ensureAnchorBar(*overlay);
  publish({{"type", 6}, {"uid", "10005"}, {"name", "二十九"}, {"level", 29}, {"body", "来了"}, {"roomNum", 40}});
  publish({{"type", 6}, {"uid", "10006"}, {"name", "三十"}, {"level", 30}, {"body", "来了"}, {"roomNum", 41}});
  publish({{"type", 6}, {"uid", "10007"}, {"name", "五十"}, {"level", 50}, {"body", "来了"}, {"roomNum", 42}});
  // The user's own entry announced by the service: recorded, nothing shown.
  publish({{"type", 6}, {"uid", kOwnUid}, {"name", "看客"}, {"level", 90}, {"body", "来了"},
           {"conversationId", kRoom}, {"roomNum", 43}});
  // Without a conversation id it shows like anyone's.
  publish({{"type", 6}, {"uid", kOwnUid}, {"name", "看客"}, {"level", 20}, {"body", "来了"}, {"roomNum", 44}});
  settle();

  std::vector<std::string> names;
  for (const auto& m : overlay->entries().enterMessageArray) names.push_back(m->nameText());
  EXPECT_EQ(names, (std::vector<std::string>{"二十九", "看客"}));
  EXPECT_EQ(overlay->entries().enterMessageArray[0]->bodyColor, hex("#CED1D4"));
  EXPECT_TRUE(overlay->messages().bufferMessageArray.empty());
  EXPECT_EQ(watchCount(*overlay), "44人");
  bool recorded = false;
  for (const auto& id : xmpp->enterAnimateRoomIDArr()) recorded |= id.isString() && id.str() == kRoom;
  EXPECT_TRUE(recorded);

  // Level 30 plays at once; level 50 waits for it and plays next.
  auto animate = overlay->entries().enterAnimate();
  ASSERT_TRUE(animate);
  EXPECT_TRUE(animate->animating);
  EXPECT_EQ(animate->liveMessage()->nameText(), "三十");
  EXPECT_EQ(overlay->entries().enterAnimateArray.size(), 1u);
  loop().advance(4.1);
  EXPECT_EQ(animate->liveMessage()->nameText(), "五十");
  EXPECT_TRUE(overlay->entries().enterAnimateArray.empty());
}

// The viewer's own entry: a first entry from level thirty plays the big animation at
// once (and is no entry line); an entry the service has already announced in this room
// (type 7) is an entry line.
TEST_F(LinesTest, TheViewersOwnFirstEntryFromLevelThirtyPlaysTheBigAnimation) {
  struct Case {
    std::int64_t level;
    bool announced;
    bool plays;
  } cases[] = {{29, false, false}, {30, false, true}, {90, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    if (auto a = overlay->entries().enterAnimate()) loop().advance(5);  // the previous animation is over
    overlay->entries().enterMessageArray.clear();
    PXUserInfoManager::instance()->userInfo->level = c.level;
    if (c.announced) xmpp->enterAnimateRoomIDArr().push_back(os::Value(std::string(kRoom)));
    overlay->userInteractionPrepared();
    auto animate = overlay->entries().enterAnimate();
    bool playing = animate && animate->animating && animate->liveMessage() &&
                   animate->liveMessage()->uidText() == kOwnUid && animate->liveMessage()->type == 6;
    EXPECT_EQ(playing, c.plays);
    ASSERT_EQ(overlay->entries().enterMessageArray.size(), c.plays ? 0u : 1u);
    if (!c.plays) EXPECT_EQ(overlay->entries().enterMessageArray[0]->type, c.announced ? 7 : 6);
  }
}

// An entry shows once, in one line at a time: from level thirty in the big animation
// only (the entry line under it keeps showing whoever it showed), below that in the
// entry line; the viewer's own entry as anyone's.
TEST_F(LinesTest, AnEntryShowsItsLineOnceInTheBigAnimationOrTheEntryLine) {
  struct Case {
    const char* name;
    std::int64_t level;
    bool own;
    bool big;
  } cases[] = {{"阿杰", 37, false, true}, {"小雨", 20, false, false}, {"看客", 37, true, true}, {"看客", 12, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.level));
    loop().advance(5);  // whatever showed before has gone
    if (c.own) {
      PXUserInfoManager::instance()->userInfo->level = c.level;
      overlay->userInteractionPrepared();
    } else {
      publish({{"type", 6}, {"uid", "10009"}, {"name", c.name}, {"level", c.level}, {"body", "来了"}, {"roomNum", 9}});
      settle();
    }
    std::string line = std::string(c.name) + " 来了";
    std::size_t most = 0;
    bool inBig = false, inLine = false;
    // Every tenth of a second until both the line's fade and the animation's are over.
    for (int step = 0; step <= 45; ++step) {
      most = std::max(most, shownLabelsWith(*window, line));
      auto big = overlay->entries().enterAnimate();
      inBig |= big && big->animating && big->liveMessage() && big->liveMessage()->nameText() == c.name;
      auto entryLine = overlay->entries().enterLabel;
      inLine |= entryLine && entryLine->enterMessage() && entryLine->enterMessage()->nameText() == c.name;
      loop().advance(0.1);
    }
    EXPECT_EQ(most, 1u) << "the entry is seen once at any moment";
    EXPECT_EQ(inBig, c.big);
    EXPECT_EQ(inLine, !c.big);
  }
}

// An appointment restarts the overlay's one banner instead of stacking another; the
// banner leaves five seconds after its first showing.
TEST_F(LinesTest, AnAppointmentRestartsTheOneAdministratorBanner) {
  auto banners = [&] {
    std::size_t n = 0;
    for (const auto& v : overlay->room().mainView->subviews()) n += std::dynamic_pointer_cast<PXAdminAnimate>(v) ? 1 : 0;
    return n;
  };
  publish({{"type", 31}, {"uid", kOwnUid}, {"name", "看客"}, {"body", "x"}});
  settle();
  ASSERT_EQ(banners(), 1u);
  auto banner = overlay->moderation().adminAnimate();
  EXPECT_TRUE(banner->isAnimating());
  EXPECT_EQ(room->admin, 1);
  loop().advance(3);
  publish({{"type", 31}, {"uid", kOwnUid}, {"name", "看客"}, {"body", "x"}});
  settle();
  EXPECT_EQ(banners(), 1u);
  EXPECT_EQ(overlay->moderation().adminAnimate(), banner);
  EXPECT_TRUE(banner->isAnimating());
  loop().advance(2.1);
  EXPECT_EQ(banners(), 0u);
}

TEST_F(LinesTest, AFourthDanmakuWaitsForTheFirstLaneToLand) {
  for (int i = 1; i <= 4; ++i)
    publish({{"type", 4}, {"uid", "10005"}, {"name", "弹幕"}, {"level", 20}, {"body", "d" + std::to_string(i)}});
  settle();
  // A danmaku is also a chat line.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(buffered("d" + std::to_string(i)).size(), 1u);
  auto lanes = {overlay->entries().danmakuAnimate01, overlay->entries().danmakuAnimate02, overlay->entries().danmakuAnimate03};
  std::vector<std::string> flying;
  for (const auto& lane : lanes) {
    ASSERT_TRUE(lane);
    EXPECT_TRUE(lane->isAnimating());
    flying.push_back(lane->liveMessage()->bodyText());
  }
  EXPECT_EQ(flying, (std::vector<std::string>{"d1", "d2", "d3"}));
  ASSERT_EQ(overlay->entries().danmakuMessageArray.size(), 1u);
  loop().advance(10.1);
  EXPECT_TRUE(overlay->entries().danmakuMessageArray.empty());
  int carrying = 0;
  for (const auto& lane : lanes) carrying += lane->isAnimating() && lane->liveMessage()->bodyText() == "d4";
  EXPECT_EQ(carrying, 1);
}

TEST_F(LinesTest, TheEndOfThisLiveOpensTheEndPageAndSendsNoLeaveCommands) {
  // Another live's end, and a body that is no object for this one later.
  publish({{"type", 9}, {"uid", "10000"}, {"roomId", 999}, {"body", R"({"watchCount":5})"}});
  settle();
  EXPECT_FALSE(overlay->isClosed());
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  // A user card open when the live ends goes with it.
  auto card = overlay->cards().userReveal();
  card->show();
  ASSERT_TRUE(card->isShowing());
  publish({{"type", 9}, {"uid", "10000"}, {"roomId", kLiveId},
           {"body", R"({"watchCount":321,"income":45,"timeLong":3600})"}});
  ASSERT_TRUE(waitFor([&] { return nav->viewControllers().size() == 2; }));
  loop().advance(1);
  EXPECT_FALSE(card->isShowing());
  EXPECT_TRUE(overlay->isClosed());
  EXPECT_TRUE(std::dynamic_pointer_cast<PXLiveEndController>(nav->topViewController()));
  EXPECT_EQ(room->num, 321);
  EXPECT_EQ(room->income, 45);
  EXPECT_EQ(room->timeLong, 3600);
  EXPECT_FALSE(xmpp->liveMessageManager());  // no more room messages
  loop().advance(1);
  EXPECT_TRUE(server().calls("live.enterLeave").empty());
  EXPECT_TRUE(server().calls("user.level").empty());

  // An end still on its way when the room has closed shows no second page.
  auto late = PXLiveMessage::fromJSON(os::Value(os::Dictionary{{"type", 9}, {"uid", "10000"}, {"roomId", kLiveId}}));
  xmpp->liveMessageQueue()->async([this, late] { overlay->receivedLiveMessage(late); });
  loop().drainQueues();
  loop().runUntilIdle();
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  // The viewer's close returns to the root screen.
  auto end = std::dynamic_pointer_cast<PXLiveEndController>(nav->topViewController());
  end->closeCallback();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(LinesTest, OnTheAnchorsSideTheEndPageClosesTheBroadcastAndShowsTheServersText) {
  // The broadcasting screen is presented over the app.
  auto below = std::make_shared<os::ui::ViewController>();
  window->setRootViewController(below);
  below->presentViewController_animated_completion(nav, false, nullptr);
  loop().advance(1);
  overlay->setAnchor(true);
  room->msg = std::string("直播时长不足，本场不计收益");
  publish({{"type", 9}, {"uid", "10000"}, {"roomId", kLiveId}, {"body", "{}"}});
  ASSERT_TRUE(waitFor([&] { return nav->viewControllers().size() == 2; }));
  std::dynamic_pointer_cast<PXLiveEndController>(nav->topViewController())->closeCallback();
  loop().advance(1);
  EXPECT_FALSE(below->presentedViewController());
  EXPECT_EQ(alerts(), (std::vector<std::pair<std::string, std::string>>{{"", "直播时长不足，本场不计收益"}}));
}

// A private live started from a chat: the broadcasting screen was pushed on the
// chat's stack, and the end page's close goes back to the chat.
TEST_F(LinesTest, OnTheAnchorsSideAPrivateLiveFromAChatEndsBackInTheChat) {
  auto chat = std::make_shared<os::ui::ViewController>();
  nav->setViewControllers({chat, host});
  loop().advance(1);
  overlay->setAnchor(true);
  publish({{"type", 9}, {"uid", "10000"}, {"roomId", kLiveId}, {"body", "{}"}});
  ASSERT_TRUE(waitFor([&] { return nav->viewControllers().size() == 3; }));
  std::dynamic_pointer_cast<PXLiveEndController>(nav->topViewController())->closeCallback();
  loop().advance(1);
  EXPECT_EQ(nav->topViewController(), chat);
}

TEST_F(LinesTest, ALiveEndWhoseBodyIsNoObjectShowsZeros) {
  room->num = 7;
  publish({{"type", 9}, {"uid", "10000"}, {"roomId", kLiveId}, {"body", "over"}});
  ASSERT_TRUE(waitFor([&] { return nav->viewControllers().size() == 2; }));
  EXPECT_EQ(room->num, 0);
  EXPECT_EQ(room->timeLong, 0);
}

TEST_F(LinesTest, MembersWriteOnlyTheirOwnPlainChatLines) {
  struct Case {
    const char* what;
    const char* writer;
    os::Dictionary body;
    bool shown;
  };
  const std::string html = "<font color=\"#ff0000\">红</font>";
  const std::vector<Case> cases = {
      {"own chat line", "10005", {{"type", 1}, {"uid", "10005"}, {"body", "plain"}}, true},
      {"markup under the system id", "10000", {{"type", 1}, {"uid", "10000"}, {"html", true}, {"body", html}}, true},
      {"a line as another member", "10005", {{"type", 1}, {"uid", "10006"}, {"body", "spoofed"}}, false},
      {"a system notice", "10005", {{"type", 5}, {"uid", "10005"}, {"body", "notice"}}, false},
      {"the end of the live", "10005", {{"type", 9}, {"uid", "10005"}, {"roomId", kLiveId}, {"body", "end"}}, false},
  };
  std::vector<std::unique_ptr<px::test::RawConnection>> writers;
  for (const Case& c : cases) {
    writers.push_back(std::make_unique<px::test::RawConnection>(broker.port(), c.writer,
                                                                std::string(c.writer) + ":W" +
                                                                    std::to_string(writers.size()) + ":t"));
    ASSERT_TRUE(writers.back()->connected()) << c.what;
    os::Dictionary envelope{{"type", 30}, {"body", c.body}};
    EXPECT_GE(writers.back()->publish(os::im::topics::roomFromUser(kRoom, c.writer),
                                      os::json::write(os::Value(envelope)).text),
              0)
        << c.what;
  }
  settle();
  EXPECT_EQ(buffered("plain").size(), 1u);
  ASSERT_EQ(buffered(html).size(), 1u);
  EXPECT_NE(buffered(html)[0]->attributedString().string().find("<font"), std::string::npos);  // as typed
  for (const char* body : {"spoofed", "notice", "end"}) EXPECT_TRUE(buffered(body).empty()) << body;
  EXPECT_FALSE(overlay->isClosed());
}

// The warning comes while one writes in the room: the alert takes the keys, the
// keyboard goes down and no key reaches the field behind the alert.
TEST_F(LinesTest, AWarningShowsItsAlertAndTheKeyboardGoesUnderIt) {
  overlay->chat().sendMessageBarAppear();
  auto field = overlay->chat().sendMessageBar()->textField;
  ASSERT_TRUE(field->isFirstResponder());
  os::ui::FocusedInput::current().type("ab");
  ASSERT_TRUE(os::ui::Keyboard::shared().isVisible());
  relay->publishToUser(kOwnUid, R"({"type":58,"body":{"uid":"10000","type":58,"body":"请注意言行"}})");
  ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
  EXPECT_EQ(alerts(), (std::vector<std::pair<std::string, std::string>>{{"警告", "请注意言行"}}));
  EXPECT_FALSE(os::ui::Keyboard::shared().isVisible());
  EXPECT_FALSE(field->isFirstResponder());
  os::ui::FocusedInput::current().type("c");
  EXPECT_EQ(field->text(), "ab") << "the text written stays, and nothing more is typed into it";
}

TEST_F(LinesTest, AFloodOfLongLinesIsCutAndAtMostAThousandWait) {
  // 1,100 lines of 10 KB with 5,000-character names: each is cut as it arrives, and
  // past 1,000 waiting lines the oldest go.
  const std::string padding(10000, 'x'), longName(5000, 'N');
  for (int i = 0; i < 1100; ++i)
    publish({{"type", 1}, {"uid", "10005"}, {"name", longName}, {"level", 3},
             {"body", "#" + std::to_string(i) + "#" + padding}});
  settle();
  auto& waiting = overlay->messages().bufferMessageArray;
  ASSERT_EQ(waiting.size(), PXOverlayMessageList::kMaxWaitingLines - 1);  // the marker took one place
  EXPECT_EQ(waiting.front()->bodyText().substr(0, 6), "#101#x");
  EXPECT_EQ(waiting.back()->bodyText().substr(0, 7), "#1099#x");
  for (const auto& line : waiting) {
    EXPECT_EQ(os::text::utf16Length(line->bodyText()), 30u);
    EXPECT_EQ(line->nameText(), std::string(16, 'N'));
  }
}

}  // namespace room_messages_test
