/*
 * Checks the object runtime: manual reference counts, shared instances, values attached to
 * objects, clean-up callbacks, field enumeration and simple event slots. Small classes defined
 * here stand for user types, and the OS_REGISTER blocks give the runtime their names and fields.
 * Lifetime is mostly observed from outside, through a weak_ptr that expires or a log that is
 * written on destruction. Attached values live with their owner, so several tests destroy or clear
 * the owner and then look at what remains.
 */
#include <gtest/gtest.h>

#include <thread>

#include "framework/runtime/KRFakeObject.h"
#include "framework/runtime/KRObject.h"
#include "framework/runtime/KRRoot.h"
#include "framework/runtime/KRShareClass.h"
#include "framework/runtime/QWObject.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/MainLoop.h"

namespace {

struct Tracker : os::Object {
  // Borrowed, and written to by the destructor, so the log must outlive the tracker.
  std::vector<std::string>* log;
  explicit Tracker(std::vector<std::string>* l) : log(l) {}
  ~Tracker() override { log->push_back("own clean-up"); }
};

class Holder : public KRRoot {
  KR_ROOT_CLASS(Holder, KRRoot)
 public:
  os::Value field;
};

class KRTestShared : public KRObject {
  OS_CLASS(KRTestShared, KRObject)
};
class KRTestShared2 : public KRObject {
  OS_CLASS(KRTestShared2, KRObject)
};

class IvarBag : public os::Object {
  OS_CLASS(IvarBag, os::Object)
 public:
  int count = 7;
  os::Rect frame{{1, 2}, {3, 4}};
  void* where = nullptr;
  // This field and the next are not registered as ivars below; the fake-object test reads such
  // state through observer() and cachedHash().
  os::Value _observer;
  std::uint64_t _cachedHash = 0;
};

class IvarBagChild : public IvarBag {
  OS_CLASS(IvarBagChild, IvarBag)
 public:
  double extra = 1.5;
};

}  // namespace

OS_REGISTER(KRTestShared) {}
OS_REGISTER(KRTestShared2) {}
OS_REGISTER(IvarBag) {
  c.ivar("_count", &IvarBag::count);
  c.ivar("_frame", &IvarBag::frame);
  c.ivar("_where", &IvarBag::where);
}
OS_REGISTER(IvarBagChild) { c.ivar("_extra", &IvarBagChild::extra); }

TEST(KRRoot, DestroyedExactlyAtTheLastRelease) {
  auto obj = std::make_shared<os::Object>();
  std::weak_ptr<os::Object> weak = obj;
  Holder* h = KRRoot::alloc<Holder>();
  h->field = os::Value(obj);
  // From here the holder's field is the sole owner, so the weak pointer shows when the holder is
  // destroyed.
  obj.reset();
  h->retain();
  EXPECT_EQ(h->retainCount(), 2);
  h->release();
  EXPECT_FALSE(weak.expired());
  // Selector lookup does not list retain, although it can be called directly from C++.
  EXPECT_FALSE(h->respondsToSelector("retain"));
  EXPECT_TRUE(h->isKindOfClass(KRRoot::classObject()));
  EXPECT_FALSE(h->isMemberOfClass(KRRoot::classObject()));
  // Count goes 1 after alloc, 2 after retain, 1, and now 0: the object is destroyed here and h
  // must not be used again.
  h->release();
  EXPECT_TRUE(weak.expired());  // the field's reference went with it
}

TEST(KRRoot, CountsAcrossThreads) {
  Holder* h = KRRoot::alloc<Holder>();
  std::vector<std::thread> threads;
  // Each thread does 10000 balanced pairs while the reference from alloc is still held, so the
  // count cannot reach zero midway. Lost updates would leave something other than 1 after the
  // joins.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([h] {
      for (int i = 0; i < 10000; ++i) {
        h->retain();
        h->release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(h->retainCount(), 1);
  h->release();
}

TEST(KRObject, SharedInstancePerClass) {
  auto a1 = KRObject::shared<KRTestShared>();
  auto a2 = KRObject::shared<KRTestShared>();
  auto b = KRObject::shared<KRTestShared2>();
  EXPECT_EQ(a1, a2);
  // The two pointers have different types, so they are compared as plain addresses.
  EXPECT_NE(static_cast<void*>(a1.get()), static_cast<void*>(b.get()));
}

TEST(SingletonManager, RegistryByClassName) {
  auto m = std::make_shared<SingletonManager>();
  // Stored under the object's runtime class name, which for an os::Dictionary is
  // "NSMutableDictionary".
  m->setSingleton(os::Dictionary());
  EXPECT_TRUE(m->getSingleton("NSMutableDictionary").isDictionary());
  EXPECT_TRUE(m->getSingleton("NSSet").isNil());
  auto made = m->newSingleton(KRTestShared::staticClassInfo());
  EXPECT_EQ(m->getSingleton("KRTestShared").object(), made);
  m->removeSingleton("KRTestShared");
  EXPECT_TRUE(m->getSingleton("KRTestShared").isNil());
  EXPECT_EQ(SingletonManager::shared(), SingletonManager::shared());
}

TEST(ShareClass, DeallocCallbacksRunAfterOwnCleanUp) {
  std::vector<std::string> log;
  auto t = std::make_shared<Tracker>(&log);
  // The returned token is what removeDeallocBlock needs to find this callback again.
  auto first = addDeallocBlock(*t, [&] { log.push_back("first"); });
  addDeallocBlock(*t, [&] { log.push_back("second"); });
  EXPECT_EQ(deallocBlocks(*t).array().size(), 2u);
  removeDeallocBlock(*t, first);
  EXPECT_TRUE(log.empty());  // removing does not run it
  // Destroys the tracker: its own destructor logs first, and the remaining callback runs after it.
  t.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"own clean-up", "second"}));
  os::Object plain;
  // An object that never had a callback gives nil, not an empty array.
  EXPECT_TRUE(deallocBlocks(plain).isNil());
}

TEST(ShareClass, RemoveAssociatedObjectsRunsCallbacksOnce) {
  int runs = 0;
  auto o = std::make_shared<os::Object>();
  addDeallocBlock(*o, [&] { ++runs; });
  setAssociatedObject_key(*o, 1, "k");
  removeAssociatedObjects(*o);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(getAssociatedObjectWithKey(*o, "k").isNil());
  // The callbacks were dropped together with the attachments, so destruction finds nothing to run
  // and the total stays 1.
  o.reset();
  EXPECT_EQ(runs, 1);
}

TEST(ShareClass, WeakAttachmentVanishesWithItsObject) {
  os::Object holder;
  auto target = std::make_shared<os::Object>();
  setWeakAssociatedObject_key(holder, target, "w");
  EXPECT_EQ(getWeakAssociatedObjectWithKey(holder, "w"), target);
  target.reset();
  EXPECT_EQ(getWeakAssociatedObjectWithKey(holder, "w"), nullptr);
  // The slot holds a block wrapping the weak reference, not the target, so it survives the target
  // and goes away when nil is stored.
  EXPECT_TRUE(getAssociatedObjectWithKey(holder, "w").isBlock());  // the box stays
  setAssociatedObject_key(holder, os::Value(), "w");
  EXPECT_TRUE(getAssociatedObjectWithKey(holder, "w").isNil());
}

TEST(KRBlock, ActionCallsTheStoredCallbackWithTheStoredObject) {
  auto b = KRNew<KRBlock>();
  os::Value got;
  b->setSelectorWithParam_block("param", [&](const os::Value& v) { got = v; });
  // The argument given here is dropped; the block receives the value stored with it.
  b->objectSelector("ignored");
  EXPECT_EQ(got.str(), "param");
  EXPECT_EQ(KRPointer::pointerWithAddress(nullptr)->description(), "Pointer: (nil)");
  EXPECT_EQ(KRSelector::selectorWithSelector("reload")->description(), "SEL: reload");
}

TEST(KRFakeObject, ReadsPrivateFieldsAndEnumeratesOwnIvars) {
  auto bag = std::make_shared<IvarBagChild>();
  auto view = KRFakeObject::fakeObjectWithTarget(bag);
  EXPECT_TRUE(view->observer().isNil());
  EXPECT_EQ(view->cachedHash(), 0u);

  std::map<std::string, KRIvarValue> seen;
  KRFakeObject::enumIvarsWithObject_block(*bag, [&](const std::string& n, const KRIvarValue& v) { seen[n] = v; });
  // Registered fields of the base class are not visited, so _count, _frame and _where are missing
  // here.
  ASSERT_EQ(seen.size(), 1u);  // own class only
  EXPECT_EQ(seen["_extra"].value.toDouble(), 1.5);

  IvarBag base;
  seen.clear();
  KRFakeObject::enumIvarsWithObject_block(base, [&](const std::string& n, const KRIvarValue& v) { seen[n] = v; });
  EXPECT_EQ(seen["_count"].value.toInt(), 7);
  EXPECT_EQ(seen["_frame"].value.boxed().rect, (os::Rect{{1, 2}, {3, 4}}));
  // A raw pointer field is reported with a flag, in contrast to the number and the boxed rectangle
  // above.
  EXPECT_TRUE(seen["_where"].pointer);
}

TEST(QWObject, SlotsReceiversAndRowHeight) {
  os::Object o;
  // -1 means no height has been set.
  EXPECT_FLOAT_EQ(qwRowHeight(o), -1.0f);
  setQWRowHeight(o, 44);
  EXPECT_FLOAT_EQ(qwRowHeight(o), 44.0f);

  os::Value block = os::Value::block([](const os::Args&) { return os::Value(1); });
  handlerDefaultEventWithBlock(o, block);
  EXPECT_TRUE(blockForEventWithIdentifier(o, "qwDefaultEventHandler").isSame(block));

  std::vector<std::string> got;
  receiveObject(o, [&](const os::Value& v) { got.push_back("first " + v.str()); });
  // One receiver per identifier: this one replaces the first. "y" goes to "other", which has no
  // receiver, and is dropped, leaving "second x".
  receiveObject(o, [&](const os::Value& v) { got.push_back("second " + v.str()); });
  sendObject(o, "x");
  sendObject_withIdentifier(o, "y", "other");
  EXPECT_EQ(got, (std::vector<std::string>{"second x"}));

  auto attached = std::make_shared<os::Object>();
  std::weak_ptr<os::Object> weak = attached;
  setQWObject(o, os::Value(attached));
  attached.reset();
  // The slot keeps a strong reference until nil is stored in it.
  EXPECT_FALSE(weak.expired());
  setQWObject(o, os::Value());
  EXPECT_TRUE(weak.expired());
}

TEST(QWObject, WorkOffMainCompletionOnMain) {
  px::test::MainLoop loop;
  bool workOffMain = false, completionOnMain = false, workDone = false;
  perform_withCompletionHandler([&] { workOffMain = !os::RunLoop::isMainThread(); workDone = true; },
                                [&] { completionOnMain = os::RunLoop::isMainThread() && workDone; });
  // The work runs on a background queue and the completion on the main loop, so the queues are
  // drained first and the loop is run afterwards. Both blocks write to locals, which must still
  // exist at that point.
  loop.drainQueues();
  loop.runUntilIdle();
  EXPECT_TRUE(workOffMain);
  EXPECT_TRUE(completionOnMain);
}
