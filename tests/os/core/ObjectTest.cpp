/*
 * Checks that os::Object classes can be described and used by text names at run time. Two small
 * classes register their fields, and one a method, under such names; the tests then go through
 * class info, keys, key paths and selectors and compare the results with the plain C++ members.
 * Registration order matters, because the first test reads the properties back by index.
 */
#include <gtest/gtest.h>

#include "os/core/Object.h"

namespace {

class Pet : public os::Object {
  OS_CLASS(Pet, os::Object)
 public:
  os::Value result;
};

class Owner : public os::Object {
  OS_CLASS(Owner, os::Object)
 public:
  os::Value name;
  std::int64_t age = 5;
  double score = 0;
  bool vip = false;
  std::shared_ptr<Pet> showPet;
  os::Value hello(const os::Value& who) { return "hi " + who.str() + " from " + name.str(); }
};

}  // namespace

OS_REGISTER(Pet) { c.property("result", &Pet::result, "NSString"); }
OS_REGISTER(Owner) {
  c.property("name", &Owner::name, "NSString");
  c.property("age", &Owner::age);
  c.property("score", &Owner::score);
  c.property("vip", &Owner::vip);
  c.property("showPet", &Owner::showPet, "Pet");
  // The 1 is the argument count, and the lambda reads a[0] with no check of its own; a send with
  // an empty list is expected to end in nil and an error.
  c.method("hello", 1, [](Owner& o, const os::Args& a) { return o.hello(a[0]); });
}

TEST(Object, ClassInfoDescribesPropertiesInOrder) {
  const auto& info = Owner::staticClassInfo();
  EXPECT_EQ(info.name(), "Owner");
  EXPECT_EQ(info.superclass(), &os::Object::staticClassInfo());
  ASSERT_EQ(info.properties().size(), 5u);
  // Attributes take the Objective-C runtime's form: T and the type, C for copy or & for retain, N
  // for nonatomic, V and the variable. A scalar such as age (q, a 64-bit integer) has no ownership
  // letter.
  EXPECT_EQ(info.properties()[0].attributes, "T@\"NSString\",C,N,V_name");
  EXPECT_EQ(info.properties()[1].attributes, "Tq,N,V_age");
  EXPECT_EQ(info.properties()[4].attributes, "T@\"Pet\",&,N,V_showPet");
  EXPECT_EQ(os::ClassInfo::named("Owner"), &info);
  auto made = info.create();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->className(), "Owner");
}

TEST(Object, KeyValueCodingReadsTextsAsNumbersForScalars) {
  // One object runs through the cases in order, so each starts from what the last left: age
  // becomes 42, then 7 from 7.9, and "abc" must leave that 7.
  Owner o;
  struct Case { const char* key; os::Value in; os::Value expected; };
  const Case cases[] = {
      {"age", "42", 42}, {"age", 7.9, 7}, {"age", "abc", 7},  // no numeric reading: unchanged
      {"score", "2.5", 2.5}, {"vip", "1", true}, {"vip", os::Value::null(), true},
      {"name", 12, 12},  // object properties take any value as it is
  };
  for (const auto& c : cases) {
    o.setValue_forKey(c.in, c.key);
    EXPECT_TRUE(o.valueForKey(c.key).isEqual(c.expected)) << c.key << " <- " << c.in.description();
  }
  o.setValue_forKey(os::Value(), "age");  // nil keeps a scalar
  EXPECT_EQ(o.age, 7);
  o.setValue_forKey(os::Value(), "name");
  EXPECT_TRUE(o.name.isNil());
  EXPECT_TRUE(o.valueForKey("nothing").isNil());
  o.setValue_forKey(1, "nothing");  // ignored, no crash
}

TEST(Object, KeyPathsAndDynamicSend) {
  auto o = std::make_shared<Owner>();
  o->name = "Ann";
  o->showPet = std::make_shared<Pet>();
  o->showPet->result = "ok";
  EXPECT_EQ(o->valueForKeyPath("showPet.result").str(), "ok");
  EXPECT_TRUE(o->valueForKeyPath("showPet.missing.deeper").isNil());
  EXPECT_EQ(o->performSelector("hello", {"Bo"}).str(), "hi Bo from Ann");
  os::ErrorRef err;
  EXPECT_TRUE(o->performSelector("nope", {}, &err).isNil());
  ASSERT_TRUE(err);
  // Cleared so that the last check can pass only on an error set by the second send.
  err.reset();
  EXPECT_TRUE(o->performSelector("hello", {}, &err).isNil());
  EXPECT_TRUE(err);
}

TEST(Object, AssociatedValuesAreReleasedWithTheObject) {
  auto pet = std::make_shared<Pet>();
  std::weak_ptr<Pet> weak = pet;
  static const char key = 0;
  {
    auto o = std::make_shared<Owner>();
    o->setAssociatedValue(&key, os::Value(pet));
    // Leaves the association as the pet's one owner, so its life now hangs on the Owner's.
    pet.reset();
    EXPECT_FALSE(weak.expired());
  }
  EXPECT_TRUE(weak.expired());
}
