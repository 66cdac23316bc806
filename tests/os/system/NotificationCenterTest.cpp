/*
 * Posts notifications through centers local to each test and checks who hears them, on which
 * thread and for how long. Observers come in three forms: a target with a method name, an observer
 * object with a block, and a block alone that is removed through a returned token. Listener serves
 * the first form by recording what its registered methods receive. The last test needs the main
 * loop, because delivery through a queue happens only when that loop runs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/system/NotificationCenter.h"
#include "tests/support/os/MainLoop.h"

namespace {

using os::Notification;
using os::NotificationCenter;

class Listener : public os::Object {
  OS_CLASS(Listener, os::Object)
 public:
  std::vector<std::string> heard;
  os::Value lastObject;
};
// Methods are found by these names at run time, so the strings must match the selectors given to
// the center. The number is the argument count: onNote takes the notification, refresh takes
// nothing and can only record that it ran.
OS_REGISTER(Listener) {
  c.method("onNote", 1, [](Listener& l, const os::Args& a) {
    auto n = a[0].as<Notification>();
    l.heard.push_back(n ? n->name() : "?");
    if (n) l.lastObject = n->object();
    return os::Value();
  });
  c.method("refresh", 0, [](Listener& l, const os::Args&) {
    l.heard.push_back("refresh");
    return os::Value();
  });
}

TEST(NotificationCenterTest, TargetSelectorFormCarriesThePayloadInTheObject) {
  NotificationCenter nc;
  auto l = std::make_shared<Listener>();
  nc.addObserver_selector_name_object(l, "onNote", "KLoginSuccess");
  nc.addObserver_selector_name_object(l, "refresh", "KRefresh");
  os::Dictionary payload{{"uid", 7}};
  nc.postNotificationName("KLoginSuccess", payload);
  nc.postNotificationName("KRefresh");
  nc.postNotificationName("Other");
  EXPECT_EQ(l->heard, (std::vector<std::string>{"KLoginSuccess", "refresh"}));
  EXPECT_EQ(l->lastObject.dict().get("uid").toInt(), 7);
}

// The center must not keep its observers alive: l.reset() drops the last strong reference, after
// which neither the block nor the method form may fire. The count is read after the post and must
// have gone from 2 to 0 without a removeObserver call.
TEST(NotificationCenterTest, DeadObserverReceivesNothingAndIsForgotten) {
  NotificationCenter nc;
  int calls = 0;
  auto l = std::make_shared<Listener>();
  nc.addObserver(l, "n", [&](const Notification&) { ++calls; });
  nc.addObserver_selector_name_object(l, "onNote", "n");
  EXPECT_EQ(nc.observationCount(), 2u);
  l.reset();
  nc.postNotificationName("n");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(nc.observationCount(), 0u);
}

TEST(NotificationCenterTest, RemoveAllForObserverAndByName) {
  NotificationCenter nc;
  auto a = std::make_shared<Listener>();
  auto b = std::make_shared<Listener>();
  nc.addObserver_selector_name_object(a, "onNote", "x");
  nc.addObserver_selector_name_object(a, "onNote", "y");
  nc.addObserver_selector_name_object(b, "onNote", "x");
  // Narrow removal: a stops hearing "y" but keeps "x", which the later post of "x" shows.
  nc.removeObserver_name_object(a.get(), "y");
  nc.postNotificationName("y");
  nc.removeObserver(b);
  nc.postNotificationName("x");
  EXPECT_EQ(a->heard, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(b->heard.empty());
  nc.removeObserver(a);
  EXPECT_EQ(nc.observationCount(), 0u);
}

// Both listeners are of the same class with equal contents, so just the pointer tells them apart.
// Of the three posts, the one from sender counts; the one from other and the one without an object
// do not.
TEST(NotificationCenterTest, ObjectFilterIsByIdentity) {
  NotificationCenter nc;
  auto sender = std::make_shared<Listener>();
  auto other = std::make_shared<Listener>();
  int calls = 0;
  auto token = nc.addObserverForName("n", sender, nullptr, [&](const Notification&) { ++calls; });
  nc.postNotificationName("n", other);
  nc.postNotificationName("n", sender);
  nc.postNotificationName("n");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, BlockFormRunsOnThePostingThreadUntilRemoved) {
  NotificationCenter nc;
  std::thread::id where;
  int calls = 0;
  auto token = nc.addObserverForName("n", [&](const Notification& n) {
    where = std::this_thread::get_id();
    ++calls;
  });
  std::thread t([&] { nc.postNotificationName("n"); });
  // The id has to be taken before join, as a joined thread object reports the empty id.
  std::thread::id poster = t.get_id();
  t.join();
  EXPECT_EQ(where, poster);
  nc.removeObserver(token);
  nc.postNotificationName("n");
  EXPECT_EQ(calls, 1);
}

// The removing block is registered first so that it runs before second's turn in the same post. A
// center that walks a list copied at the start of the post must still check that an entry is
// registered before calling it.
TEST(NotificationCenterTest, ObserverRemovedDuringAPostGetsNothingMore) {
  NotificationCenter nc;
  auto second = std::make_shared<Listener>();
  int secondCalls = 0;
  nc.addObserverForName("n", [&](const Notification&) { nc.removeObserver(second); });
  nc.addObserver(second, "n", [&](const Notification&) { ++secondCalls; });
  nc.postNotificationName("n");
  EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenterTest, BlockFormWithTheMainQueueFromABackgroundThread) {
  px::test::MainLoop loop;
  NotificationCenter nc;
  bool onMain = false;
  auto token = nc.addObserverForName("n", os::Value(), os::mainQueue(),
                                     [&](const Notification&) { onMain = os::RunLoop::isMainThread(); });
  std::thread t([&] { nc.postNotificationName("n"); });
  t.join();
  // The post has finished by now, yet the block has only been queued; it runs once the main loop
  // is turned below.
  EXPECT_FALSE(onMain);
  loop.runUntilIdle();
  EXPECT_TRUE(onMain);
}

}  // namespace
