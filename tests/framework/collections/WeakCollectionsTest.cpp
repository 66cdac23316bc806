/*
 * These tests fill the weak collections and the ring buffer through their public calls and check
 * what is left once members die or are overwritten. A weak collection owns nothing, so each weak
 * test keeps its objects alive in locals and kills them by resetting or leaving a scope. Dead
 * entries go on being counted until a cleaning call drops them, which is why counts and reads are
 * checked side by side. The later tests drive the same collections through a stepwise enumeration
 * call, whose state object must be handed back unchanged between steps.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "framework/collections/LoopArray.h"
#include "framework/collections/WeakArray.h"
#include "framework/collections/WeakDictionary.h"
#include "framework/collections/WeakSet.h"

namespace {

using os::ObjectRef;

// The caller holds the only reference. When the result is passed straight to a weak collection,
// the object dies at the end of that statement and leaves a dead entry, which several tests rely
// on.
ObjectRef obj() { return std::make_shared<os::Object>(); }

// Two objects at the same address, one after the other: the second is built where
// the first lived once the first is gone (its ownership record is separate).
struct SameAddress {
  // The storage is part of this struct, so the struct must outlive each reference that make()
  // hands out.
  alignas(os::Object) unsigned char buf[sizeof(os::Object)];
  // Builds in place, so the previous object must be gone before the next call; otherwise two
  // objects would overlap in the buffer.
  ObjectRef make() {
    auto* p = new (buf) os::Object();
    // The deleter runs the destructor alone, because the memory belongs to the buffer and must not
    // go to the heap's delete.
    return ObjectRef(p, [](os::Object* o) { o->~Object(); });
  }
};

TEST(WeakDictionaryTest, DeadEntriesStayCountedUntilRemoved) {
  WeakDictionary d;
  auto a = obj(), b = obj();
  d.setObject_forKey(a, "a");
  d.setObject_forKey(b, "b");
  d.setObject_forKey(nullptr, "nil");  // dead from the start
  EXPECT_EQ(d.objectForKey("a"), a);
  b.reset();
  // Counts a, the dead b and the entry stored as null.
  EXPECT_EQ(d.count(), 3u);
  EXPECT_EQ(d.objectForKey("b"), nullptr);
  EXPECT_EQ(d.allKeys().size(), 3u);
  EXPECT_EQ(d.allKeys()[2].str(), "nil");
  // Values and the plain dictionary copy hold live entries only, so both shrink to 1 while the
  // keys stay at 3.
  EXPECT_EQ(d.allValues().size(), 1u);
  EXPECT_EQ(d.dictionary().size(), 1u);
  EXPECT_TRUE(d.dictionary().contains("a"));
  d.removeInvalidValues();
  EXPECT_EQ(d.count(), 1u);
  // The new object is already dead when the count is read, so the 1 shows that the key was reused
  // and not added again.
  d.setObject_forKey(obj(), "a");  // replacing keeps the key's place
  EXPECT_EQ(d.count(), 1u);
  d.removeObjectForKey("a");
  EXPECT_EQ(d.count(), 0u);
}

TEST(WeakDictionaryTest, EnumerationSkipsDeadAndStopsOnFalse) {
  WeakDictionary d;
  auto a = obj(), c = obj();
  // This entry comes first and is dead at once, so the walk has to step over it to reach "a".
  d.setObject_forKey(obj(), "dead");
  d.setObject_forKey(a, "a");
  d.setObject_forKey(c, "c");
  std::vector<std::string> seen;
  d.enumElementsWithUserParam_block("p", [&](const os::Value& k, const ObjectRef& o, const os::Value& p) {
    EXPECT_EQ(p.str(), "p");
    seen.push_back(k.str());
    // Stops the walk after the first live entry, so "c" is not seen although its object is alive.
    return false;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
  seen.clear();
  d.enumElementsWithUserParam_block({}, [&](const os::Value& k, const ObjectRef&, const os::Value&) {
    seen.push_back(k.str());
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
}

TEST(WeakArrayTest, GrowsByDoublingFromAnyCapacityIncludingZero) {
  // Zero cannot grow by doubling, and 3 is not a power of two; both must still take nine elements.
  for (std::size_t start : {0u, 1u, 3u}) {
    WeakArray a(start);
    std::vector<ObjectRef> keep;
    std::vector<std::size_t> caps;
    for (int i = 0; i < 9; ++i) {
      keep.push_back(obj());
      a.addObject(keep.back());
      // Records a capacity only when it differs from the last one, so the list shows each growth
      // once.
      if (caps.empty() || caps.back() != a.capacity()) caps.push_back(a.capacity());
    }
    EXPECT_EQ(a.count(), 9u) << start;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.objectAtIndex(i), keep[i]) << start;
    if (start == 1) {
      // From 1, the adds numbered 2, 3, 5 and 9 find the array full and double it: 2, 4, 8, 16.
      EXPECT_EQ(caps, (std::vector<std::size_t>{1, 2, 4, 8, 16}));
    } else if (start == 0) {
      // The first add on a zero capacity makes room for one element.
      EXPECT_EQ(caps.front(), 1u);
    }
  }
}

TEST(WeakArrayTest, RemovalByIndexObjectAndNil) {
  auto x = obj(), y = obj(), z = obj();
  WeakArray a;
  // The braced list copies the references, but those copies end with the loop, so they do not keep
  // members alive afterwards.
  for (auto& o : {x, y, z}) a.addObject(o);
  // The later elements move down by one: y goes from 1 to 0 and z from 2 to 1.
  a.removeObjectAtIndex(0);
  EXPECT_EQ(a.count(), 2u);
  EXPECT_EQ(a.objectAtIndex(0), y);
  EXPECT_EQ(a.objectAtIndex(1), z);
  a.removeObjectAtIndex(1);
  EXPECT_EQ(a.count(), 1u);
  a.removeObjectAtIndex(7);  // past the count: nothing
  EXPECT_EQ(a.objectAtIndex(7), nullptr);

  WeakArray b;
  b.addObject(x);
  b.addObject(y);
  b.addObject(x);
  // Only the first match goes: x, y, x becomes y, x.
  b.removeObject(x);
  EXPECT_EQ(b.count(), 2u);
  EXPECT_EQ(b.objectAtIndex(0), y);
  EXPECT_EQ(b.objectAtIndex(1), x);

  WeakArray c;
  c.removeLastObject();
  EXPECT_EQ(c.count(), 0u);
  auto d1 = obj(), d2 = obj();
  c.addObject(x);
  c.addObject(d1);
  c.addObject(d2);
  c.addObject(z);
  d1.reset();
  d2.reset();
  EXPECT_EQ(c.count(), 4u);
  // Iterating gives strong references, with null standing in for a dead element, so positions stay
  // aligned with the indexes.
  std::vector<ObjectRef> walked(c.begin(), c.end());
  EXPECT_EQ(walked, (std::vector<ObjectRef>{x, nullptr, nullptr, z}));
  c.removeAllNilObject();
  EXPECT_EQ(c.count(), 2u);
  EXPECT_EQ(c.objectAtIndex(0), x);
  EXPECT_EQ(c.objectAtIndex(1), z);
  EXPECT_EQ(c.array().size(), 2u);
  c.removeAllObjects();
  EXPECT_EQ(c.count(), 0u);
  // Emptying the array drops its elements but not its room.
  EXPECT_EQ(c.capacity(), 4u);
}

TEST(WeakSetTest, IdentityMembershipAndDeadEntries) {
  WeakSet s;
  auto a = obj();
  s.addObject(a);
  s.addObject(a);
  EXPECT_EQ(s.count(), 1u);
  {
    auto b = obj(), c = obj();
    s.addObject(b);
    s.addObject(c);
  }
  // One live member plus the two that died with the block.
  EXPECT_EQ(s.count(), 3u);
  std::size_t live = 0;
  // Each comparison adds 0 or 1, so this counts the non-null members of the snapshot.
  for (auto o : s.snapshot()) live += o != nullptr;
  EXPECT_EQ(live, 1u);
  s.removeAllNilObject();
  EXPECT_EQ(s.count(), 1u);
  s.removeObject(a);
  EXPECT_EQ(s.count(), 0u);

  WeakSet allDead;
  {
    auto b = obj(), c = obj();
    allDead.addObject(b);
    allDead.addObject(c);
  }
  // The search drops the dead members it passes. With none alive it passes them all, so the count
  // read afterwards is 0; reading it first would give 2.
  EXPECT_EQ(allDead.anyObject(), nullptr);
  EXPECT_EQ(allDead.count(), 0u);
}

TEST(WeakSetTest, NewObjectAtADeadMembersAddressIsAdded) {
  // Declared first so that it is destroyed last, after the references whose objects live in its
  // buffer.
  SameAddress place;
  WeakSet s;
  WeakArray arr;
  auto first = place.make();
  const void* where = first.get();
  s.addObject(first);
  arr.addObject(first);
  first.reset();
  auto second = place.make();
  // The checks below mean something only if the address really was reused, so the test stops here
  // otherwise.
  ASSERT_EQ(second.get(), where);
  s.addObject(second);
  // The dead first member and the newcomer are separate entries. Matching on the address alone
  // would have taken the second for a duplicate and left the count at 1.
  EXPECT_EQ(s.count(), 2u);
  EXPECT_TRUE(s.containsObject(second));
  EXPECT_EQ(s.anyObject(), second);
  EXPECT_EQ(s.count(), 1u) << "the dead entry met on the way is gone";
  EXPECT_EQ(arr.objectAtIndex(0), nullptr) << "the dead element does not open to the newcomer";
}

TEST(WeakSetTest, SnapshotIgnoresChangesAndSkipsMembersThatDie) {
  WeakSet s;
  auto a = obj();
  auto b = obj();
  s.addObject(a);
  s.addObject(b);
  std::vector<ObjectRef> seen;
  auto late = obj();
  for (auto o : s.snapshot()) {
    seen.push_back(o);
    if (seen.size() == 1) {
      s.addObject(late);  // not part of this walk
      b.reset();          // dies before its turn
    }
  }
  // The member that died keeps its turn and reads as null, and the late one is missing.
  EXPECT_EQ(seen, (std::vector<ObjectRef>{a, nullptr}));
  int calls = 0;
  // The first call raises the counter to 1, and 1 < 1 is false, so the walk ends there although a
  // and late are both alive.
  s.enumElementsWithUserParam_block({}, [&](const ObjectRef&, const os::Value&) { return ++calls < 1; });
  EXPECT_EQ(calls, 1);
}

TEST(LoopArrayTest, CursorAdvancesBeforeEachAddAndRead) {
  LoopArray r(3);
  os::Value A("A"), B("B"), C("C"), D("D");
  // A slot that was not yet written reads as KRNull, not as nil.
  EXPECT_TRUE(r.objectAtIndex(0).isKRNull());
  // The cursor starts at 0 and moves before writing, so A lands in slot 1, B in 2 and C wraps
  // round to 0.
  r.addObject(A);
  r.addObject(B);
  r.addObject(C);
  EXPECT_TRUE(r.objectAtIndex(1).isSame(A));
  EXPECT_TRUE(r.objectAtIndex(2).isSame(B));
  EXPECT_TRUE(r.objectAtIndex(0).isSame(C));
  // Indexes wrap at the capacity: 4 modulo 3 is 1.
  EXPECT_TRUE(r.objectAtIndex(4).isSame(A));
  // This read moves the cursor too, from 0 to 1. That is why the D added next goes to slot 2 and
  // replaces B, not A.
  EXPECT_TRUE(r.lastObject().isSame(A)) << "the oldest";
  r.addObject(D);
  EXPECT_TRUE(r.objectAtIndex(2).isSame(D));
  std::vector<std::string> order;
  for (auto& v : r) order.push_back(v.str());
  EXPECT_EQ(order, (std::vector<std::string>{"C", "A", "D"}));
}

TEST(LoopArrayTest, RecapacityRemoveAndDefault) {
  LoopArray r(3);
  os::Value A("A"), B("B"), C("C");
  r.setObject_atIndexedSubscript(A, 0);
  r.setObject_atIndexedSubscript(B, 1);
  r.setObject_atIndexedSubscript(C, 2);
  // Writing by index left the cursor at 0, so this add moves to slot 1 and replaces B.
  r.addObject(A);
  // Growing keeps the old slots where they were, fills the new ones with KRNull and puts the
  // cursor back to 0.
  r.recapacityWithCount(5);
  EXPECT_EQ(r.count(), 5u);
  EXPECT_EQ(r.cursor(), 0u);
  EXPECT_TRUE(r.objectAtIndex(1).isSame(A));
  EXPECT_TRUE(r.objectAtIndex(2).isSame(C));
  EXPECT_TRUE(r.objectAtIndex(3).isKRNull());
  EXPECT_TRUE(r.objectAtIndex(4).isKRNull());
  r.recapacityWithCount(1);
  EXPECT_EQ(r.count(), 1u);
  // With a single slot every index wraps to 0.
  EXPECT_TRUE(r.objectAtIndex(0).isSame(r.objectAtIndex(7)));

  LoopArray s(2);
  s.setObject_atIndexedSubscript(A, 0);
  s.setObject_atIndexedSubscript(A, 1);
  s.removeObject(os::Value::krNull());  // the default object itself: nothing
  EXPECT_TRUE(s.objectAtIndex(0).isSame(A));
  s.setDefaultObject(B);
  s.setDefaultObject(os::Value());  // nil is ignored
  // Both slots hold A and both are cleared, unlike the weak array, which removes one match.
  // Cleared slots take the current default, here B.
  s.removeObject(A);
  EXPECT_TRUE(s.objectAtIndex(0).isSame(B));
  EXPECT_TRUE(s.objectAtIndex(1).isSame(B));

  // With no slots, reads give nil and an add is dropped. The KRNull read after resizing shows that
  // A was not kept.
  LoopArray empty;
  EXPECT_TRUE(empty.objectAtIndex(3).isNil());
  empty.addObject(A);
  EXPECT_TRUE(empty.lastObject().isNil());
  empty.recapacityWithCount(2);
  EXPECT_TRUE(empty.objectAtIndex(0).isKRNull());
}

}  // namespace

// ---- the element-access protocols and their enumeration step ----

namespace {

// One walk with a buffer of `size` slots; `between(step)` runs after each filled step.
template <KRFastEnumeration C>
std::vector<os::Value> walk(C& c, std::size_t size, const std::function<void(int)>& between = {}) {
  std::vector<os::Value> seen, buffer(size);
  // Carries the position from one call to the next, so a single instance serves the whole walk.
  KRFastEnumerationState state;
  int step = 0;
  while (std::size_t n = c.countByEnumeratingWithState_objects_count(state, buffer.data(), size)) {
    EXPECT_LE(n, size);
    // Only the first n slots belong to this step; the rest may hold values from an earlier one.
    seen.insert(seen.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (between) between(step++);
  }
  EXPECT_FALSE(state.extra) << "the end of the walk lets go of what it kept";
  return seen;
}

// Code written against the protocols alone serves every collection adopting them.
template <KRArrayEnumeration C>
void swapEnds(C& c, std::size_t count) {
  // Saved before slot 0 is overwritten, or the first element would be lost.
  auto first = c.objectAtIndexedSubscript(0);
  c.setObject_atIndexedSubscript(c.objectAtIndexedSubscript(count - 1), 0);
  c.setObject_atIndexedSubscript(first, count - 1);
}
template <KRDictionaryEnumeration D>
void moveKey(D& d, const os::Value& from, const os::Value& to) {
  // The value is stored under the second key; the entry under the first is not removed here.
  d.setObject_forKeyedSubscript(d.objectForKeyedSubscript(from), to);
}

// The protocols must also reject types: a set has no indexed access, an array no keyed access, and
// a plain object is no set.
static_assert(!KRArrayEnumeration<WeakSet> && !KRDictionaryEnumeration<WeakArray> && !KRSetEnumeration<os::Object>);

}  // namespace

TEST(KREnumerationTest, ProtocolCodeServesEveryAdoptingCollection) {
  auto a = obj(), b = obj(), c = obj();
  WeakArray weak;
  for (auto& o : {a, b, c}) weak.addObject(o);
  swapEnds(weak, weak.count());
  EXPECT_EQ(walk(weak, 8), (std::vector<os::Value>{c, b, a}));

  LoopArray ring(3);
  ring.setObject_atIndexedSubscript("x", 0);
  ring.setObject_atIndexedSubscript("z", 2);
  swapEnds(ring, ring.count());
  EXPECT_EQ(walk(ring, 8), (std::vector<os::Value>{"z", os::Value::krNull(), "x"}));

  WeakDictionary d;
  d.setObject_forKey(a, "old");
  moveKey(d, "old", "new");
  EXPECT_EQ(d.objectForKeyedSubscript("new"), a);
}

TEST(KREnumerationTest, WeakArrayStepsReadTheStorageAsItStandsAtEachCall) {
  auto a = obj(), dead = obj(), c = obj(), late = obj();
  WeakArray weak;
  for (auto& o : {a, dead, c}) weak.addObject(o);
  dead.reset();
  // With two slots, step 0 yields a and nil. The array then grows to four, so the next step yields
  // c and late.
  auto seen = walk(weak, 2, [&](int step) {
    if (step == 0) weak.addObject(late);  // seen: no mutation is reported
  });
  EXPECT_EQ(seen, (std::vector<os::Value>{a, os::Value(), c, late})) << "a dead element yields nil in its place";
  // The temporary array stays alive until the whole expression ends, which covers the walk.
  EXPECT_TRUE(walk(*WeakArray::arrayWithCapacity(0), 4).empty());
}

TEST(KREnumerationTest, WeakSetWalksTheSnapshotOfItsFirstStep) {
  auto a = obj(), b = obj(), c = obj(), dead = obj();
  WeakSet set;
  for (auto& o : {dead, a, b, c}) set.addObject(o);
  dead.reset();  // dead before the walk: not in the snapshot
  // One slot per step, so the changes run after a was delivered and before b and c.
  auto seen = walk(set, 1, [&](int step) {
    if (step != 0) return;
    set.removeObject(b);  // still walked: the snapshot was taken
    // This object dies at once, yet its entry is still counted below.
    set.addObject(obj());
    c.reset();  // dies after the snapshot: yields nil
  });
  EXPECT_EQ(seen, (std::vector<os::Value>{a, b, os::Value()}));
  EXPECT_EQ(set.count(), 4u);  // dead, a, c (dead now) and the new member
}
