/*
 * These tests define small model classes, register their properties and check how values get in
 * and out by name. Values enter from dictionaries, a callback or an archive, and leave as
 * dictionaries or archived data. The recurring questions are whether inherited properties take
 * part, what read-only ones accept and how a missing value is shown. Registration decides what the
 * model can see, since plain C++ members are not found by themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/model/KRModel.h"
#include "framework/runtime/KRShareClass.h"

namespace {

class PXTestUser : public KRModel {
  OS_CLASS(PXTestUser, KRModel)
 public:
  os::Value userName;
  os::Value avatar;
  os::Value uid;  // read-only
  // A starting value other than zero makes it visible whether an update left the field alone.
  std::int64_t level = 3;
  void* cookie = nullptr;
};

class PXTestVip : public PXTestUser {
  OS_CLASS(PXTestVip, PXTestUser)
 public:
  os::Value badge;
  int stars = 0;
};

class PXUncached : public KRModel {
  OS_CLASS(PXUncached, KRModel)
 public:
  // Has the property list worked out without the cache, so the slower path is tested too.
  bool cachePropertyList() const override { return false; }
  os::Value title;
};

class PXReadOnlyOnly : public KRModel {
  OS_CLASS(PXReadOnlyOnly, KRModel)
 public:
  os::Value fixed;
};

}  // namespace

// The order here matters: a snapshot lists userName first because it is registered first.
OS_REGISTER(PXTestUser) {
  c.property("userName", &PXTestUser::userName, "NSString");
  c.property("avatar", &PXTestUser::avatar, "NSString");
  c.property("uid", &PXTestUser::uid, "NSString", os::kCopy | os::kReadOnly);
  c.property("level", &PXTestUser::level);
  c.property("cookie", &PXTestUser::cookie);
  // Has no field behind it and no setter; it returns userName when read.
  c.computed("displayName", "T@\"NSString\",R,N", [](const PXTestUser& u) { return u.userName; });
}
OS_REGISTER(PXTestVip) {
  c.property("badge", &PXTestVip::badge, "NSString");
  c.property("stars", &PXTestVip::stars);
}
OS_REGISTER(PXUncached) { c.property("title", &PXUncached::title, "NSString"); }
OS_REGISTER(PXReadOnlyOnly) { c.property("fixed", &PXReadOnlyOnly::fixed, "NSString", os::kCopy | os::kReadOnly); }

TEST(KRModel, UpdateMatchesKeysWithoutCaseAndIgnoresOthers) {
  // Only letter case is forgiven: "user_name" and "_level" match nothing. The text "12" is
  // converted to the integer 12.
  auto u = KRModel::modelWithDictionary<PXTestUser>(os::Dictionary{
      {"USERNAME", "Ann"}, {"user_name", "no"}, {"uid", "99"}, {"level", "12"}, {"_level", 1}, {"displayName", "x"}, {"avatar", os::Value::null()}});
  EXPECT_EQ(u->userName.str(), "Ann");
  EXPECT_TRUE(u->uid.isNil());  // read-only keys are ignored
  EXPECT_EQ(u->level, 12);
  EXPECT_TRUE(u->avatar.isNull());  // the platform null is an ordinary value

  // KRNull stands for no value, so it clears an object property, whereas a number has no such
  // state.
  u->updateWithDictionary(os::Dictionary{{"userName", KRNull()}, {"level", KRNull()}});
  EXPECT_TRUE(u->userName.isNil());
  EXPECT_EQ(u->level, 12);  // a scalar given no value keeps its value

  auto fresh = KRModel::modelWithDictionary<PXTestUser>(os::Value());
  EXPECT_EQ(fresh->level, 3);  // nil leaves init's values

  auto later = KRModel::modelWithDictionary<PXTestUser>(os::Dictionary{{"username", "a"}, {"USERNAME", "b"}});
  EXPECT_EQ(later->userName.str(), "b");  // the last in enumeration order stays
}

TEST(KRModel, InheritedPropertiesAreFilledAndUncachedClassesStillWork) {
  auto v = KRModel::modelWithDictionary<PXTestVip>(os::Dictionary{{"userName", "Bo"}, {"stars", 5}, {"badge", "gold"}});
  EXPECT_EQ(v->userName.str(), "Bo");
  EXPECT_EQ(v->stars, 5);
  // Runs twice so that the second fill also works when nothing was remembered from the first.
  for (int i = 0; i < 2; ++i) {
    auto m = KRModel::modelWithDictionary<PXUncached>(os::Dictionary{{"Title", i}});
    EXPECT_EQ(m->title.toInt(), i);
  }
  // No property of this class can be written, and the update must cope with that.
  auto r = KRModel::modelWithDictionary<PXReadOnlyOnly>(os::Dictionary{{"fixed", "x"}});
  EXPECT_TRUE(r->fixed.isNil());
}

TEST(KRModel, SnapshotsRepresentMissingValues) {
  PXTestUser u;
  int here = 0;
  u.cookie = &here;
  os::Dictionary d = u.dictionary().dict();
  EXPECT_TRUE(d["userName"].isKRNull());
  EXPECT_EQ(d["level"].toInt(), 3);
  EXPECT_EQ(d["cookie"].boxed().pointer, &here);
  EXPECT_FALSE(d.contains("displayName"));  // computed: not visible
  EXPECT_EQ(d.keys()[0].str(), "userName");

  PXTestVip v;
  EXPECT_EQ(v.dictionary().dict().size(), 2u);                    // own class only
  // Two of its own plus five stored ones from the parent; the computed one does not count.
  EXPECT_EQ(v.dictionaryWithRecursive(true).dict().size(), 7u);    // and its ancestors
  // An inherited key is found by name, and the unknown one is left out without an error.
  EXPECT_EQ(v.dictionaryWithKeys({"stars", "userName", "nope"}).dict().size(), 2u);
  KRModel base;
  // A class without properties gives nil, not an empty dictionary.
  EXPECT_TRUE(base.dictionary().isNil());
  EXPECT_TRUE(base.dictionaryWithRecursive(true).isNil());
}

TEST(KRModel, ReplaceTurnsNilObjectsIntoEmptyTextsButNotReadOnlyOnes) {
  PXTestVip v;
  // The last argument includes the ancestors, which is how the inherited userName is reached.
  v.replaceObjectValue_toValue_recursive(os::Value(), "", true);
  EXPECT_EQ(v.userName.str(), "");
  EXPECT_TRUE(v.userName.isString());
  EXPECT_TRUE(v.badge.isString());
  EXPECT_TRUE(v.uid.isNil());
}

TEST(KRModel, FillFromCallbackReachesReadOnlyAndSkipsGoOn) {
  PXTestVip v;
  std::vector<std::string> seen;
  v.setAllValueWithBlock([&](const std::string& name, const std::string& attrs, bool* skip) -> os::Value {
    seen.push_back(name);
    // The first property is skipped, yet the count of 7 below shows that the others are still
    // asked for.
    if (seen.size() == 1) {
      *skip = true;
      return {};
    }
    if (name == "uid") return "u-1";
    if (name == "stars") return 4;
    return {};
  });
  EXPECT_EQ(seen.size(), 7u);
  // Unlike an update from a dictionary, this route also writes read-only properties.
  EXPECT_EQ(v.uid.str(), "u-1");
  EXPECT_EQ(v.stars, 4);
}

TEST(KRModel, ArchiveRoundTripLeavesNilPropertiesOut) {
  auto v = std::make_shared<PXTestVip>();
  v->badge = "gold";
  v->stars = 2;
  v->userName = "inherited";  // own-class archiving: not written
  KRCoder coder;
  v->encodeWithCoder(coder);
  // Only badge and stars are written. Values of the parent class are left out, so userName is nil
  // after reading back.
  EXPECT_EQ(coder.values().size(), 2u);

  auto path = (std::filesystem::temp_directory_path() / "krmodel-archive.plist").string();
  ASSERT_TRUE(KRKeyedArchiver::archiveRootObject_toFile(v, path));
  auto back = std::dynamic_pointer_cast<PXTestVip>(KRKeyedArchiver::unarchiveObjectWithFile(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->badge.str(), "gold");
  EXPECT_EQ(back->stars, 2);
  EXPECT_TRUE(back->userName.isNil());
  std::filesystem::remove(path);

  PXTestUser u;  // the read-only uid of the own class is restored
  u.setValue_forKey("r-1", "uid");
  auto data = KRKeyedArchiver::archivedDataWithRootObject(std::make_shared<PXTestUser>());
  auto withUid = std::make_shared<PXTestUser>();
  // Setting by key gets past the read-only mark, which gives the archive a value to restore.
  withUid->setValue_forKey("r-1", "uid");
  auto restored = std::dynamic_pointer_cast<PXTestUser>(
      KRKeyedArchiver::unarchiveObjectWithData(KRKeyedArchiver::archivedDataWithRootObject(withUid)));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->uid.str(), "r-1");
  // Data that is not an archive yields null.
  EXPECT_FALSE(KRKeyedArchiver::unarchiveObjectWithData(os::Bytes{'x'}));
  // A model whose object properties are all nil still produces an archive.
  EXPECT_FALSE(data.empty());
}

TEST(KRModel, UndefinedKeysReadAsNilAndDescriptionNamesTheClass) {
  PXTestUser u;
  EXPECT_TRUE(u.valueForKey("missing").isNil());
  // Only the start is compared, since the address after it changes from run to run.
  EXPECT_EQ(u.description().rfind("<PXTestUser: 0x", 0), 0u);
}
