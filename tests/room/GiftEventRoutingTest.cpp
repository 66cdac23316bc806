// Gift events in the room overlay on the manual clock: the chat line, the combo's
// banner copies, the two track queues and the feeder, the expensive stages one after
// another, and events that are no gift.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/utils/PXAppUtils.h"
#include "gifts/public/PXCarAnimate.h"
#include "gifts/public/PXGiftAnimate.h"
#include "gifts/public/PXGiftMessage.h"
#include "gifts/public/PXNormalGifAnimate.h"
#include "gifts/public/PXlanbojiniCarAnimate.h"
#include "app/session/BaseUserSession.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/core/Json.h"
#include "os/runloop/Queue.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXLiveMessage.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"

namespace gift_event_routing_test {

// Each test sets only the fields it cares about by designated initializer, and the rest stay a
// valid single gift: one piece, type 1, total 0. Type 1 is the only type in these tests whose
// single gift gets a banner.
struct Gift {
  std::string fromUid = "30001";
  long long giftCode = 7;
  long long giftNum = 1;
  long long giftType = 1;
  long long total = 0;
  std::string extra = "";  // more members, JSON text after a comma

  // The JSON is pasted together without any escaping, so fromUid and extra must already be
  // JSON-safe. The total is written even when it is 0, so an event from here always carries one.
  std::string body() const {
    std::string s = R"({"fromUid":")" + fromUid + R"(","fromName":"观众","name":"玫瑰","icon":"http://x/rose.png",)" +
                    R"("giftCode":)" + std::to_string(giftCode) + R"(,"giftNum":)" + std::to_string(giftNum) +
                    R"(,"giftType":)" + std::to_string(giftType) + R"(,"total":)" + std::to_string(total);
    // The comma is added here, so extra has to start with its first key and must not end in a
    // comma. An empty extra adds nothing, as a dangling comma would break the object.
    if (!extra.empty()) s += "," + extra;
    return s + "}";
  }
};

// Reads the counts from front to back, which is the order in which the feeder shows the copies.
std::vector<std::int32_t> counts(const std::deque<std::shared_ptr<PXGiftMessage>>& queue) {
  std::vector<std::int32_t> out;
  for (const auto& e : queue) out.push_back(e->giftNum);
  return out;
}

// A viewer's overlay, its view loaded and appeared, on the manual clock; room messages
// reach it on the messaging client's room queue, as in a room.
class GiftEventRoutingTest : public px::test::AppTest {
 protected:
  // The order matters: the queue is fetched only after sign-in because it belongs to that
  // session's client, and the room model is set before the view loads. The anchor's uid differs
  // from the signed-in one, which makes this overlay a viewer's. The last settle leaves the
  // start-up work finished before a test body begins.
  GiftEventRoutingTest() {
    BaseUserSession::provide<PXXMPPManager>();
    // The room queue is the signed-in session's messaging client's.
    px::test::signInAsSampleUser("10001", "看客");
    roomQueue = PXXMPPManager::instance()->liveMessageQueue();
    routes = px::test::TestRoutes::install();
    auto room = std::make_shared<PXLiveRoomModel>();
    room->liveId = 501;
    room->anchor = std::make_shared<PXAnchor>();
    room->anchor->uid = "20001";
    room->conversationId = "room-501";
    overlay = PXLiveInteractionController::create();
    overlay->setLiveRoomModel(room);
    overlay->view();
    overlay->viewWillAppear(false);
    overlay->viewDidAppear(false);
    settle();
  }
  // Runs before the members are released, so the room is closed while the overlay, the routes and
  // the queue still exist.
  ~GiftEventRoutingTest() override { overlay->closeLiveRoomOperation(); }

  // The callers pick the path by type: 10 carries a gift event's JSON as its body, 2 an ordinary
  // chat line and 6 an entry.
  static std::shared_ptr<PXLiveMessage> line(const std::string& body, int type) {
    auto m = std::make_shared<PXLiveMessage>();
    m->uid = "30001";
    m->name = "观众";
    m->body = body;
    m->type = type;
    return m;
  }

  std::shared_ptr<PXLiveMessage> receive(const Gift& g) { return receiveBody(g.body()); }
  // Goes the way a real event does, on to the room queue and from there to the main thread, and
  // drains both before it comes back, so callers can check the result at once. The manual clock
  // does not move, so the feeder takes nothing and the track queues still hold the whole run.
  std::shared_ptr<PXLiveMessage> receiveBody(const std::string& body) {
    auto m = line(body, 10);
    // Head and level travel on the message and are absent from the JSON body; the combo test
    // checks that both reach the banner copies.
    m->head = "http://x/head.png";
    m->level = 23;
    roomQueue->async([this, m] { overlay->gifts().receivedGiftMessage(m); });
    loop().drainQueues();
    return m;
  }
  // Null when the chat list is empty. The tests dereference it unchecked, so a gift must have been
  // received first.
  std::shared_ptr<PXLiveMessage> lastLine() {
    return overlay->messages().bufferMessageArray.empty() ? nullptr : overlay->messages().bufferMessageArray.back();
  }

  // Room messages have to be posted here instead of being handed to the overlay directly,
  // otherwise the hop to the main thread goes untested.
  std::shared_ptr<os::SerialQueue> roomQueue;
  std::shared_ptr<px::test::TestRoutes> routes;
  std::shared_ptr<PXLiveInteractionController> overlay;
};

// A run counts in tens while at least ten remain, then in ones: 25 gives 10, 20, 21 to 25, which
// is 7 copies. Quantities 2 to 10 are expected to leave no banner, so 11 is the smallest run, with
// 10 and 11. At most 200 copies are made: 100000 keeps its last 200 tens, from 98010, and
// 2147483647 keeps 193 tens up to 2147483640 and then 7 ones.
TEST_F(GiftEventRoutingTest, ComboCopiesCountUpInTensThenOnesOnOneTrack) {
  struct Case {
    std::int32_t n;
    std::size_t banners;
    std::int32_t first, last;
  } cases[] = {{2, 0, 0, 0},        {10, 0, 0, 0},       {11, 2, 10, 11},     {25, 7, 10, 25},
               {99, 18, 10, 99},    {520, 52, 10, 520},  {1314, 135, 10, 1314},
               // Past the cap the run starts later and still ends on the whole count.
               {100000, 200, 98010, 100000}, {2147483647, 200, 2147481720, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // The clock stands still, so nothing drains by itself. Without clearing both tracks the copies
    // of the previous case would be counted again and could sway the choice of track.
    overlay->gifts().giftMessageArray01.clear();
    overlay->gifts().giftMessageArray02.clear();
    auto m = receive({.giftNum = c.n});
    auto q = counts(overlay->gifts().giftMessageArray01);
    ASSERT_EQ(q.size(), c.banners);
    EXPECT_TRUE(overlay->gifts().giftMessageArray02.empty());
    if (!q.empty()) {
      EXPECT_EQ(q.front(), c.first);
      EXPECT_EQ(q.back(), c.last);
      // The step depends on what is left after the previous copy. For 99, the copy at 80 has 19
      // left and is followed by 90; that one has 9 left and is followed by 91.
      for (std::size_t i = 1; i < q.size(); ++i) EXPECT_EQ(q[i] - q[i - 1], c.last - q[i - 1] >= 10 ? 10 : 1);
    }
    // One chat line with the whole count, the gift's picture, the gift colour.
    EXPECT_EQ(lastLine()->bodyText(), "赠送了" + std::to_string(c.n) + "个玫瑰");
    EXPECT_EQ(lastLine()->url.str(), "http://x/rose.png");
    EXPECT_EQ(lastLine()->bodyColor, PXAppUtils::colorWithHexString("#fd8baa"));
  }
  // The lambda hands back a copy of the deque, so the track itself still holds the run of 99 for
  // the checks that follow.
  EXPECT_EQ(counts([&] {
              overlay->gifts().giftMessageArray01.clear();
              receive({.giftNum = 99});
              return overlay->gifts().giftMessageArray01;
            }()),
            (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99}));
  // The front copy shows a count of 10, yet its background is the one for 99: the whole quantity
  // picks it, not the copy's own number.
  EXPECT_EQ(overlay->gifts().giftMessageArray01.front()->bgColorStr.str(), "bg_sms_gift_99");
  EXPECT_EQ(overlay->gifts().giftMessageArray01.front()->fromHead.str(), "http://x/head.png");
  EXPECT_EQ(overlay->gifts().giftMessageArray01.front()->level, 23);
}

// For a single gift only type 1 goes to a track. The other types tried get no banner, and their
// chat line ends in a space, which the expected strings include on purpose.
TEST_F(GiftEventRoutingTest, SinglesLinesAndWhereTheyGo) {
  struct Case {
    long long type;
    const char* line;
    bool banner;
  } cases[] = {{1, "赠送了1个玫瑰", true}, {2, "赠送了1个玫瑰 ", false}, {5, "赠送了1个玫瑰 ", false},
               {0, "赠送了1个玫瑰 ", false}, {4, "赠送了1个玫瑰 ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    overlay->gifts().giftMessageArray01.clear();
    receive({.giftType = c.type, .extra = R"("gifUrl":"")"});
    EXPECT_EQ(lastLine()->bodyText(), c.line);
    EXPECT_EQ(overlay->gifts().giftMessageArray01.size(), c.banner ? 1u : 0u);
  }
  // The type 2 case above used the GIF stage, so it must be over before isAnimating below can tell
  // that the quantity left the stage alone.
  loop().runUntilIdle();  // the GIF without an address has ended its stage
  // A quantity of an expensive gift shows banners, not its stage.
  overlay->gifts().giftMessageArray01.clear();
  receive({.giftNum = 11, .giftType = 2});
  // Eleven pieces make the copies 10 and 11, the same as for a type 1 gift.
  EXPECT_EQ(overlay->gifts().giftMessageArray01.size(), 2u);
  EXPECT_FALSE(overlay->gifts().normalGifAnimate->isAnimating());
  EXPECT_TRUE(overlay->gifts().expensiveGiftArray.empty());
}

// Calls the track choice directly, without JSON or queues. A match needs both the same sender and
// the same gift code. With one track busy, a match joins it and anything else takes the free one.
// With both busy, track 2 is tried for a match before track 1, then the shorter queue wins, and a
// tie goes to track 1.
TEST_F(GiftEventRoutingTest, TrackChoice) {
  auto put = [&](const char* uid, long long code = 7) {
    auto e = std::make_shared<PXGiftMessage>();
    e->fromUid = os::Value(uid);
    e->giftCode = code;
    overlay->gifts().giftAnimateWithLiveMessge(e);
  };
  struct Case {
    const char* name;
    std::vector<const char*> q1, q2;  // senders waiting
    const char* sender;
    long long code;
    int track;
  } cases[] = {
      {"both empty", {}, {}, "a", 7, 1},
      {"only 1 busy, no match", {"a"}, {}, "b", 7, 2},
      {"only 1 busy, match", {"a"}, {}, "a", 7, 1},
      {"only 1 busy, other gift", {"a"}, {}, "a", 8, 2},
      {"only 2 busy, match", {}, {"a"}, "a", 7, 2},
      {"only 2 busy, no match", {}, {"a"}, "b", 7, 1},
      {"both busy, matches 2 first", {"a"}, {"a"}, "a", 7, 2},
      {"both busy, matches 1", {"a"}, {"b"}, "a", 7, 1},
      {"new sender, 2 shorter", {"a", "c"}, {"b"}, "d", 7, 2},
      {"new sender, equal", {"a"}, {"b"}, "d", 7, 1},
      {"no sender never matches", {""}, {}, "", 7, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    overlay->gifts().giftMessageArray01.clear();
    overlay->gifts().giftMessageArray02.clear();
    for (auto* s : c.q1) {
      auto e = std::make_shared<PXGiftMessage>();
      // An empty name leaves fromUid unset instead of storing an empty string, which is how the
      // case without a sender is built.
      if (*s) e->fromUid = os::Value(s);
      e->giftCode = 7;
      overlay->gifts().giftMessageArray01.push_back(e);
    }
    for (auto* s : c.q2) {
      auto e = std::make_shared<PXGiftMessage>();
      e->fromUid = os::Value(s);
      e->giftCode = 7;
      overlay->gifts().giftMessageArray02.push_back(e);
    }
    // The queues are already filled by the case, so the checks look at growth. Exactly one track
    // must grow, and by one event.
    std::size_t before1 = overlay->gifts().giftMessageArray01.size(), before2 = overlay->gifts().giftMessageArray02.size();
    if (*c.sender) put(c.sender, c.code);
    else overlay->gifts().giftAnimateWithLiveMessge(std::make_shared<PXGiftMessage>());
    EXPECT_EQ(overlay->gifts().giftMessageArray01.size() - before1, c.track == 1 ? 1u : 0u);
    EXPECT_EQ(overlay->gifts().giftMessageArray02.size() - before2, c.track == 2 ? 1u : 0u);
  }
}

// The 99 run has 18 copies and each half second shows one: tick 1 shows 10, tick 9 shows 90 and
// tick 18 shows 99.
TEST_F(GiftEventRoutingTest, TheFeederGivesEachTrackOneEventEveryHalfSecond) {
  receive({.giftNum = 99});
  loop().advance(0.5);
  EXPECT_EQ(overlay->gifts().giftAnimate01->giftMessage()->giftNum, 10);
  // Another sender meanwhile takes track 2; the combo keeps counting on track 1.
  receive({.fromUid = "30002", .giftNum = 1});
  // Track 1 still has 17 copies of another sender waiting, so the new event goes to the empty
  // track 2.
  EXPECT_EQ(overlay->gifts().giftMessageArray02.size(), 1u);
  // One tick feeds both tracks: the combo moves to 20 and the other sender's banner appears in the
  // same step.
  loop().advance(0.5);
  EXPECT_EQ(overlay->gifts().giftAnimate01->giftMessage()->giftNum, 20);
  EXPECT_EQ(overlay->gifts().giftAnimate02->giftMessage()->fromUid.str(), "30002");
  for (int tick = 3; tick <= 18; ++tick) loop().advance(0.5);
  EXPECT_EQ(overlay->gifts().giftAnimate01->giftMessage()->giftNum, 99);
  EXPECT_EQ(overlay->gifts().giftAnimate01->giftNumLabel->text(), "x99");
  EXPECT_TRUE(overlay->gifts().giftMessageArray01.empty());
  // Drained: the banner fades 1.5 s after its last step.
  loop().advance(2.1);
  // The 2.1 s step covers the 1.5 s wait and leaves 0.6 s for the fade to finish.
  EXPECT_TRUE(overlay->gifts().giftAnimate01->isHidden());
}

// Track 2 is placed from the bottom of richView and track 1 sits 64 above it. The x of -204 puts
// the idle banner left of its parent's edge.
TEST_F(GiftEventRoutingTest, BannerTracksSitInTheirPlaces) {
  ASSERT_TRUE(overlay->gifts().giftAnimate01 && overlay->gifts().giftAnimate02);
  EXPECT_EQ(overlay->gifts().giftAnimate02->superview(), overlay->room().mainView);
  double y2 = overlay->room().richView->height() - 36 - 254;
  EXPECT_DOUBLE_EQ(overlay->gifts().giftAnimate02->frame().origin.y, y2);
  EXPECT_DOUBLE_EQ(overlay->gifts().giftAnimate01->frame().origin.y, y2 - 36 - 28);
  EXPECT_DOUBLE_EQ(overlay->gifts().giftAnimate01->frame().origin.x, -204);
}

// Only one stage plays at a time. The first gift starts at once and never shows up in
// expensiveGiftArray, which holds just those still waiting; each stage that ends pulls the oldest
// one out.
TEST_F(GiftEventRoutingTest, ExpensiveGiftsOneAfterAnotherInArrivalOrder) {
  // A GIF and car pictures the stages read from files.
  auto dir = std::filesystem::path(::testing::TempDir()) / ("px_route_" + std::to_string(::getpid()));
  // The process id in the directory name keeps test runs going on side by side from sharing files.
  std::filesystem::create_directories(dir);
  os::gfx::Image::filled(os::gfx::Color::red(), {30, 10})->writePNG((dir / "car.png").string());
  os::gfx::Image::filled(os::gfx::Color::blue(), {20, 20})->writePNG((dir / "gif.png").string());
  std::string car = "file://" + (dir / "car.png").string(), gif = "file://" + (dir / "gif.png").string();

  receive({.giftType = -2});  // sports car: 8 s
  EXPECT_TRUE(overlay->gifts().lanbojinicarAnimate->isAnimating());
  EXPECT_EQ(overlay->gifts().lanbojinicarAnimate->superview(), overlay->room().richView);
  receive({.giftType = 3, .extra = R"("png1Url":")" + car + R"(","png2Url":")" + car + R"(")"});
  receive({.giftType = 5});  // no stage: dropped, holds nobody up
  receive({.giftType = 2, .extra = R"("gifUrl":")" + gif + R"(","gifTime":1000)"});
  // Four events came in, but the sports car is already playing and type 5 was dropped, which
  // leaves types 3 and 2 in arrival order.
  ASSERT_EQ(overlay->gifts().expensiveGiftArray.size(), 2u);
  EXPECT_EQ(overlay->gifts().expensiveGiftArray[0]->giftType, 3);
  EXPECT_EQ(overlay->gifts().expensiveGiftArray[1]->giftType, 2);

  // Just past the 8 s of the sports car. The drain after it runs whatever the ending stage has
  // queued, so the next stage can be checked.
  loop().advance(8.01);
  loop().drainQueues();
  EXPECT_FALSE(overlay->gifts().lanbojinicarAnimate->isAnimating());
  EXPECT_TRUE(overlay->gifts().carAnimate->isAnimating());  // the oldest waiting starts
  EXPECT_EQ(overlay->gifts().expensiveGiftArray.size(), 1u);
  loop().advance(5.51);
  loop().drainQueues();
  EXPECT_FALSE(overlay->gifts().carAnimate->isAnimating());
  EXPECT_TRUE(overlay->gifts().normalGifAnimate->isAnimating());
  EXPECT_TRUE(overlay->gifts().expensiveGiftArray.empty());
  loop().advance(2.01);  // 1 s on screen, 1 s of rest
  EXPECT_FALSE(overlay->gifts().normalGifAnimate->isAnimating());
  EXPECT_FALSE(overlay->gifts().normalGifAnimate->superview());
  std::filesystem::remove_all(dir);
}

// Expected course: 120 is taken, 90, 0 and -5 are ignored, the big total is taken in full, and the
// one below it is ignored. A counter that followed the latest event would end one lower, and a
// 32-bit one could not hold the value.
TEST_F(GiftEventRoutingTest, TheCounterTakesEachEventsTotalButNeverGoesDown) {
  const long long big = 5000000000LL;  // beyond 32 bits
  // The LL suffixes give the braced list a single element type; mixed with plain ints it would not
  // compile.
  for (long long total : {120LL, 90LL, 0LL, -5LL, big, big - 1}) receive({.total = total});
  EXPECT_EQ(overlay->gifts().kernixCount(), big);
}

// Covers an empty body, an array, broken JSON and a bare JSON string. Each must leave the chat
// list, track 1, the waiting stages and the counter as they were.
TEST_F(GiftEventRoutingTest, ABodyThatIsNoEventShowsNothing) {
  std::int64_t counter = overlay->gifts().kernixCount();
  std::size_t lines = overlay->messages().bufferMessageArray.size();
  for (const char* body : {"", "[1]", "{broken", "\"text\""}) receiveBody(body);
  EXPECT_EQ(overlay->messages().bufferMessageArray.size(), lines);
  EXPECT_TRUE(overlay->gifts().giftMessageArray01.empty());
  EXPECT_TRUE(overlay->gifts().expensiveGiftArray.empty());
  EXPECT_EQ(overlay->gifts().kernixCount(), counter);
}

// A burst goes to the main thread together; a gift event in it keeps its place among
// the chat lines and the entry around it, in the chat list and in the order the
// pieces hear of them.
TEST_F(GiftEventRoutingTest, AGiftInABurstKeepsItsPlaceAmongTheLines) {
  // One shared list for both signals, so the order between entries and lines can be compared and
  // not only the order within each.
  std::vector<std::string> heard;
  overlay->room().entryArrived.listen([&](PXLiveMessage& m) { heard.push_back("entry " + m.bodyText()); });
  overlay->room().lineArrived.listen(
      [&](const PXLiveMessageRef& m) { heard.push_back("line " + std::to_string(m->type)); });
  // All four messages are delivered from a single block on the room queue, so they are pending
  // together before the main thread gets its turn. Using receive() for the gift would drain the
  // queues between them and there would be no burst.
  roomQueue->async([this] {
    overlay->receivedLiveMessage(line("before", 2));
    overlay->receivedLiveMessage(line("来了", 6));
    overlay->gifts().receivedGiftMessage(line(Gift{}.body(), 10));
    overlay->receivedLiveMessage(line("after", 2));
  });
  loop().drainQueues();
  EXPECT_EQ(heard, (std::vector<std::string>{"line 2", "entry 来了", "line 10", "line 2"}));
  const auto& buffered = overlay->messages().bufferMessageArray;
  // Earlier lines may already be in the list, so the checks count back from its end. The entry is
  // not in it, which makes the gift the direct neighbour of both chat lines.
  ASSERT_GE(buffered.size(), 3u);
  EXPECT_EQ(buffered[buffered.size() - 3]->bodyText(), "before");
  EXPECT_EQ(buffered[buffered.size() - 2]->type, 10);
  EXPECT_EQ(buffered.back()->bodyText(), "after");
}

// Unlike the burst, each event is its own block on the room queue, and the tracks reveal the
// order. The first sender takes track 1, the second finds it busy and takes track 2, and the third
// finds both equally long and goes back to track 1.
TEST_F(GiftEventRoutingTest, EventsFromTheRoomQueueReachTheMainThreadInOrder) {
  for (int i = 1; i <= 3; ++i)
    roomQueue->async([this, i] {
      auto m = line(Gift{.fromUid = "3000" + std::to_string(i)}.body(), 10);
      overlay->gifts().receivedGiftMessage(m);
    });
  loop().drainQueues();
  // Has to stop the test on failure, because the lines below index into the queues.
  ASSERT_EQ(overlay->gifts().giftMessageArray01.size() + overlay->gifts().giftMessageArray02.size(), 3u);
  EXPECT_EQ(overlay->gifts().giftMessageArray01[0]->fromUid.str(), "30001");
  EXPECT_EQ(overlay->gifts().giftMessageArray02[0]->fromUid.str(), "30002");
  EXPECT_EQ(overlay->gifts().giftMessageArray01[1]->fromUid.str(), "30003");
}

}  // namespace gift_event_routing_test
