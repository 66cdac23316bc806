/*
 * These tests register receivers by message type and check who hears what, in which order and on
 * which thread. Receivers are held weakly, so one may die before or during a delivery and is then
 * passed over. Asynchronous sends are followed by draining the queues before results are read. The
 * last tests send a method call by name, with its arguments taken from an array and, on request, a
 * closing nil.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "framework/dispatch/MsgDispatcher.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/MainLoop.h"

namespace {

class Receiver : public os::Object, public MsgDispatcherDelegate {
 public:
  struct Heard {
    std::string msg;
    MsgDispatcher* from;
    os::Value param;
    bool onMain;
  };
  void didReceivedMessage_msgDispatcher_userParam(const os::Value& msgType, MsgDispatcher* d,
                                                  const os::Value& p) override {
    // Deliveries may come from background threads. The lock is still held while onHear runs, so
    // that callback must not call messages() on the same receiver: the mutex is not recursive.
    std::lock_guard lk(m);
    heard.push_back({msgType.str(), d, p, os::RunLoop::isMainThread()});
    if (onHear) onHear();
  }
  std::vector<std::string> messages() {
    std::lock_guard lk(m);
    std::vector<std::string> out;
    for (auto& h : heard) out.push_back(h.msg);
    return out;
  }
  std::mutex m;
  std::vector<Heard> heard;
  std::function<void()> onHear;
};

TEST(MsgDispatcherTest, AddedTwiceHearsOnceAndGetsTheParameter) {
  auto d = std::make_shared<MsgDispatcher>();
  auto r = std::make_shared<Receiver>();
  EXPECT_TRUE(d->addReceiver_type(r, "login"));
  // The repeated registration also reports success, but the receiver is entered once and hears the
  // message once.
  EXPECT_TRUE(d->addReceiver_type(r, "login"));
  d->dispatchMessage_userParam("login", 42);
  // A type without receivers is simply ignored.
  d->dispatchMessage_userParam("nobody", 1);
  ASSERT_EQ(r->heard.size(), 1u);
  EXPECT_EQ(r->heard[0].msg, "login");
  EXPECT_EQ(r->heard[0].from, d.get());
  EXPECT_EQ(r->heard[0].param.toInt(), 42);
}

TEST(MsgDispatcherTest, DeadReceiverGetsNothingAndRemoveInvalidDropsIt) {
  auto d = std::make_shared<MsgDispatcher>();
  auto live = std::make_shared<Receiver>();
  auto dead = std::make_shared<Receiver>();
  d->addReceiver_type(live, "t");
  d->addReceiver_type(dead, "t");
  std::weak_ptr<Receiver> weak = dead;
  dead.reset();
  EXPECT_TRUE(weak.expired()) << "registration does not keep a receiver";
  d->dispatchMessage_userParam("t", {});
  EXPECT_EQ(live->heard.size(), 1u);
  // The delivery skipped the dead receiver without removing it; only the explicit clean-up takes
  // it out.
  EXPECT_EQ(d->receiverCount("t"), 2u);
  d->removeInvalidReceiver();
  EXPECT_EQ(d->receiverCount("t"), 1u);
  d->removeReceiver(live);
  EXPECT_EQ(d->receiverCount("t"), 0u);
  EXPECT_EQ(d->types().size(), 1u) << "a type's set stays once made";
}

TEST(MsgDispatcherTest, ReceiverDyingDuringADeliveryIsSkipped) {
  auto d = std::make_shared<MsgDispatcher>();
  auto first = std::make_shared<Receiver>();
  auto second = std::make_shared<Receiver>();
  std::weak_ptr<Receiver> weakSecond = second;
  d->addReceiver_type(first, "t");
  d->addReceiver_type(second, "t");
  auto late = std::make_shared<Receiver>();
  // Runs in the middle of a delivery, so registering must work from inside a callback. The order
  // of registration puts this receiver first.
  first->onHear = [&] {
    second.reset();                  // dies before its turn
    d->addReceiver_type(late, "t");  // joins after the delivery started
  };
  d->dispatchMessage_userParam("t", {});
  EXPECT_TRUE(weakSecond.expired());
  EXPECT_TRUE(late->heard.empty());
  EXPECT_EQ(first->heard.size(), 1u);
}

TEST(MsgDispatcherTest, ToAllTellsEachItsTypeOrOneMessageToEveryRegistration) {
  auto d = std::make_shared<MsgDispatcher>();
  auto a = std::make_shared<Receiver>();
  auto b = std::make_shared<Receiver>();
  auto both = std::make_shared<Receiver>();
  d->addReceiver_type(a, "a");
  d->addReceiver_type(b, "b");
  d->addReceiver_type(both, "a");
  d->addReceiver_type(both, "b");
  d->dispatchMessageToAllReceiversWithUserParam("p");
  EXPECT_EQ(a->messages(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(b->messages(), (std::vector<std::string>{"b"}));
  // Registered under two types, it hears one message for each, in the order the types were added.
  EXPECT_EQ(both->messages(), (std::vector<std::string>{"a", "b"}));
  d->dispatchMessageToAllReceivers_Param("M", "p");
  EXPECT_EQ(a->messages().back(), "M");
  // A common message still goes out once per registration, so it arrives twice here.
  EXPECT_EQ(both->messages(), (std::vector<std::string>{"a", "b", "M", "M"}));
}

TEST(MsgDispatcherTest, DeallocNoticeReachesItsReceiversOnceWithNil) {
  auto r = std::make_shared<Receiver>();
  auto other = std::make_shared<Receiver>();
  {
    auto d = std::make_shared<MsgDispatcher>();
    d->addReceiver_type(r, MsgTypeMsgDispatcherDealloc);
    d->addReceiver_type(other, "else");
  }
  // The recorded sender no longer exists at this point, so only the message and the parameter are
  // looked at.
  ASSERT_EQ(r->heard.size(), 1u);
  EXPECT_EQ(r->heard[0].msg, MsgTypeMsgDispatcherDealloc);
  EXPECT_TRUE(r->heard[0].param.isNil());
  EXPECT_TRUE(other->heard.empty());
}

TEST(MsgDispatcherTest, AsyncDeliveryRunsOffMainAndHoldsTheDispatcher) {
  px::test::MainLoop loop;
  auto r = std::make_shared<Receiver>();
  std::weak_ptr<MsgDispatcher> weak;
  {
    // The pending delivery is the only thing that keeps the dispatcher alive after this block.
    auto d = std::make_shared<MsgDispatcher>();
    weak = d;
    d->addReceiver_type(r, "t");
    d->dispatchMessageAsync_userParam("t", "x");
  }
  // Once the queues are empty no delivery is running, so the recorded messages can be read without
  // the lock.
  ASSERT_TRUE(loop.drainQueues());
  ASSERT_EQ(r->heard.size(), 1u);
  EXPECT_FALSE(r->heard[0].onMain);
  EXPECT_EQ(r->heard[0].param.str(), "x");
  EXPECT_TRUE(weak.expired());
}

TEST(MsgDispatcherTest, RegistrationWhileBackgroundDeliveriesRun) {
  px::test::MainLoop loop;
  auto d = std::make_shared<MsgDispatcher>();
  std::vector<std::shared_ptr<Receiver>> keep;
  // Sending, adding and removing overlap with deliveries on other threads. How many messages
  // arrive depends on timing, so none are counted.
  for (int i = 0; i < 200; ++i) {
    d->dispatchMessageAsync_userParam("t", i);
    keep.push_back(std::make_shared<Receiver>());
    d->addReceiver_type(keep.back(), "t");
    // i / 2 is at most i, so the receiver is already in the list; at i = 0 it is the one just
    // added.
    if (i % 3 == 0) d->removeReceiver(keep[i / 2]);
  }
  ASSERT_TRUE(loop.drainQueues());
  SUCCEED();
}

// A target whose operations take object arguments, registered for dynamic send.
class Collector : public os::Object {
  OS_CLASS(Collector, os::Object)
 public:
  os::Args last;
  int calls = 0;
};
OS_REGISTER(Collector) {
  // Registers take0 to take31, each declared with its own number of arguments. take31 serves
  // thirty parameters plus nil, and it means that a refusal of 31 plain parameters is not due to a
  // missing method.
  for (std::size_t n = 0; n <= 31; ++n) {
    c.method("take" + std::to_string(n), n, [](Collector& self, const os::Args& a) {
      self.last = a;
      ++self.calls;
      return os::Value(static_cast<long long>(a.size()));
    });
  }
}

TEST(MsgDispatcherTest, DynamicSendArgumentTable) {
  struct Case {
    std::size_t n;
    bool withNil;
    bool sent;
  };
  // Up to thirty parameters are sent, with or without the extra nil; 31 are refused either way.
  for (Case c : {Case{0, false, true}, Case{0, true, true}, Case{1, true, true}, Case{2, false, true},
                 Case{30, false, true}, Case{30, true, true}, Case{31, false, false}, Case{31, true, false}}) {
    auto t = std::make_shared<Collector>();
    os::Array params;
    // The first parameter is KRNull and the others are their own index, so a conversion of KRNull
    // to nil would show.
    for (std::size_t i = 0; i < c.n; ++i) params.push_back(i == 0 ? os::Value::krNull() : os::Value(int(i)));
    // The nil counts as an argument, so two parameters with nil call take3.
    std::size_t arity = c.n + (c.withNil ? 1 : 0);
    auto result = MsgDispatcher::sendMessageWithNil_target_selector_params(c.withNil, t, "take" + std::to_string(arity),
                                                                           params);
    SCOPED_TRACE(testing::Message() << c.n << (c.withNil ? " with nil" : ""));
    if (!c.sent) {
      EXPECT_TRUE(result.isNil());
      // A refused send must not reach the target at all.
      EXPECT_EQ(t->calls, 0);
      continue;
    }
    EXPECT_EQ(t->calls, 1);
    EXPECT_EQ(result.toInt(), static_cast<long long>(arity));
    ASSERT_EQ(t->last.size(), arity);
    if (c.n > 0) {
      EXPECT_TRUE(t->last[0].isKRNull()) << "KRNull travels as itself";
    }
    if (c.withNil) {
      // The added nil comes after the given parameters.
      EXPECT_TRUE(t->last.back().isNil());
    }
  }
}

TEST(MsgDispatcherTest, AsyncDynamicSendRunsOnTheGlobalQueue) {
  px::test::MainLoop loop;
  auto t = std::make_shared<Collector>();
  // One parameter plus the closing nil makes two arguments, hence take2.
  MsgDispatcher::sendMessageAsyncWithNil_target_selector_params(true, t, "take2", os::Array{os::Value("a")});
  ASSERT_TRUE(loop.drainQueues());
  EXPECT_EQ(t->calls, 1);
  ASSERT_EQ(t->last.size(), 2u);
  EXPECT_EQ(t->last[0].str(), "a");
}

}  // namespace
