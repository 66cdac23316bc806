// The overlay's 0.3 s pump: one chat line and one entry line per tick, in order,
// nothing before the view has appeared, the list capped at 300 lines, and the list
// left alone for 10 ticks after the user dragged it.

#include "room/overlay/PXEnterMessageLabel.h"
#include "tests/room/overlay/OverlayFixture.h"
#include "room/overlay/PXOverlayEntries.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"

namespace room_pump_test {

namespace {

using LiveMessageRef = PXLiveInteractionController::LiveMessageRef;

// An empty reference reads as "(none)", so a line that never arrived fails the comparison with a
// readable value instead of dereferencing null.
std::string bodyOf(const LiveMessageRef& m) { return m ? m->bodyText() : "(none)"; }

class RoomPumpTest : public px::test::OverlayTest {};

TEST_F(RoomPumpTest, MovesOneLineAndOneEntryPerTickInArrivalOrder) {
  makeOverlay();
  // Asserted, not just expected, because the next line indexes element 0. The sizes checked in the
  // other tests count this line too.
  ASSERT_EQ(overlay->messages().liveMessageArray.size(), 1u) << "the room's welcome line leads the list";
  EXPECT_TRUE(overlay->messages().liveMessageArray[0]->isSystemLine());
  // Filled directly, so whatever leaves these queues was moved by the pump. With two chat lines
  // against one entry, the second tick runs with no entry waiting.
  overlay->messages().bufferMessageArray = {line("一"), line("二")};
  overlay->entries().enterMessageArray = {line("来了", 6)};

  tick();
  ASSERT_EQ(overlay->messages().liveMessageArray.size(), 2u);
  EXPECT_EQ(bodyOf(overlay->messages().liveMessageArray.back()), "一");
  EXPECT_EQ(bodyOf(overlay->entries().enterLabel->enterMessage()), "来了") << "an entry line moves in the same tick";
  // The view's row count has to keep step with the array after each insertion.
  EXPECT_EQ(overlay->messages().messageView->numberOfRowsInSection(0), 2u);

  tick();
  ASSERT_EQ(overlay->messages().liveMessageArray.size(), 3u);
  EXPECT_EQ(bodyOf(overlay->messages().liveMessageArray.back()), "二");
  EXPECT_TRUE(overlay->messages().bufferMessageArray.empty());
  // Ticks on an empty buffer must add nothing.
  tick(5);
  EXPECT_EQ(overlay->messages().liveMessageArray.size(), 3u);
}

TEST_F(RoomPumpTest, WaitsUntilTheViewHasAppeared) {
  makeOverlay(/*appear=*/false);
  overlay->messages().bufferMessageArray = {line("等")};
  tick(20);
  // Still just the welcome line: the buffered one is held, not dropped, and the first tick after
  // the view appears delivers it.
  EXPECT_EQ(overlay->messages().liveMessageArray.size(), 1u);
  EXPECT_EQ(overlay->room().timerActionCont, 0) << "the tick counter does not move either";
  overlay->viewWillAppear(false);
  overlay->viewDidAppear(false);
  tick();
  EXPECT_EQ(overlay->messages().liveMessageArray.size(), 2u);
  EXPECT_EQ(overlay->room().timerActionCont, 1);
}

TEST_F(RoomPumpTest, AboveThreeHundredLinesTheOldestHundredGo) {
  makeOverlay();
  for (int i = 1; i <= 300; ++i) overlay->messages().liveMessageArray.push_back(line(std::to_string(i)));
  // The lines above bypassed the pump, so the view must be told of them before a tick changes its
  // rows.
  overlay->messages().messageView->reloadData();
  ASSERT_EQ(overlay->messages().liveMessageArray.size(), 301u);  // with the welcome line
  overlay->messages().bufferMessageArray = {line("new")};
  tick();
  // 301 lines lose 100, leaving 201, and the new one makes 202. The welcome line was index 0, so
  // "100" stood at index 100 and now leads.
  ASSERT_EQ(overlay->messages().liveMessageArray.size(), 202u);
  EXPECT_EQ(bodyOf(overlay->messages().liveMessageArray.front()), "100") << "the welcome line and lines 1-99 went";
  EXPECT_EQ(bodyOf(overlay->messages().liveMessageArray.back()), "new");
  EXPECT_EQ(overlay->messages().messageView->numberOfRowsInSection(0), 202u);

  // Exactly 300 shown: nothing is dropped yet.
  while (overlay->messages().liveMessageArray.size() < 300) overlay->messages().liveMessageArray.push_back(line("x"));
  overlay->messages().messageView->reloadData();
  overlay->messages().bufferMessageArray = {line("301st")};
  tick();
  // The limit is tested against the size before the new line joins: 300 is not above 300, so the
  // list may reach 301.
  EXPECT_EQ(overlay->messages().liveMessageArray.size(), 301u);
}

TEST_F(RoomPumpTest, ADraggedListStaysPutForTenTicksThenFollowsAgain) {
  makeOverlay();
  // Enough lines to overflow the view, so that the top and the bottom are different offsets.
  for (int i = 0; i < 40; ++i) overlay->messages().liveMessageArray.push_back(line("行 " + std::to_string(i)));
  overlay->messages().messageView->reloadData();
  overlay->messages().messageView->setContentOffset({0, 0});  // scrolled up to the top
  overlay->messages().scrollViewWillBeginDragging(*overlay->messages().messageView);
  EXPECT_EQ(overlay->messages().scrollCount, 10);
  // One line for each of the nine ticks, so every tick has a reason to scroll and the hold is what
  // prevents it.
  for (int i = 0; i < 9; ++i) overlay->messages().bufferMessageArray.push_back(line("b"));
  tick(9);
  EXPECT_EQ(overlay->messages().messageView->contentOffset().y, 0) << "new lines do not pull the list down";
  EXPECT_EQ(overlay->messages().scrollCount, 1);
  // The tenth tick uses up the hold with nothing buffered; the line after it is the first free to
  // scroll the list.
  tick();
  overlay->messages().bufferMessageArray.push_back(line("follow"));
  tick();
  loop().advance(1);  // the scroll's animation
  auto& list = *overlay->messages().messageView;
  // The bottom offset is content height minus visible height; the added 1 tolerates a point of
  // rounding.
  EXPECT_GE(list.contentOffset().y + 1, list.contentSize().height - list.height()) << "the list follows again";
}

}  // namespace

}  // namespace room_pump_test
