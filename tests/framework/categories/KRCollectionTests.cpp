/*
 * Exercises the KRArray and KRDictionary helpers on plain containers: random picks, lookups by
 * class name, identity comparison, nil-ended argument lists, JSON files and archiving through
 * KRData. The helpers are static functions that take the container as an argument, so the tests
 * build small literals and compare whole results, order included. The last test passes weak
 * collections to the same helpers, where an entry may read as nil.
 */
#include "framework/categories/KRArray.h"
#include "framework/categories/KRDictionary.h"
#include "framework/text/KRData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

using os::Array;
using os::Dictionary;
using os::Value;

namespace {

// Gives an empty string when the file cannot be opened.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(KRArrayOps, AnyObject) {
    EXPECT_TRUE(KRArray::anyObject(Array{}).isNil());
    Array a{1, 2, 3};
    std::set<std::int64_t> seen;
    // With even draws the chance of missing one of three elements in 200 tries is about 3 *
    // (2/3)^200, small enough to ignore.
    for (int i = 0; i < 200; ++i) seen.insert(KRArray::anyObject(a).toInt());
    EXPECT_EQ(seen, (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_TRUE(KRDictionary::randomKeyObject(Dictionary{}).isNil());
    EXPECT_TRUE(KRDictionary::randomValueObject(Dictionary{}).isNil());
    // With a single entry the random pick has just one possible result, so it can be compared
    // exactly.
    EXPECT_EQ(KRDictionary::randomValueObject(Dictionary{{"k", "v"}}).str(), "v");
    EXPECT_EQ(KRDictionary::randomKeyObject(Dictionary{{"k", "v"}}).str(), "k");
}

TEST(KRArrayOps, FindElementWithClassType) {
    Array a{"x", 1, "y", Array{}, "z"};
    // The last argument caps the matches: 1 stops after "x", while 0 means no cap and finds "x",
    // "y" and "z". No match gives nullopt, not an empty array.
    auto one = KRArray::findElementWithClassType_maxCount(a, "NSString", 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    auto all = KRArray::findElementWithClassType_maxCount(a, "NSString", 0);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 3u);
    EXPECT_EQ(KRArray::findElementWithClassType_maxCount(a, "NSDictionary", 0), std::nullopt);
    // Matching follows the class hierarchy, so the inner array answers to NSMutableArray and all
    // five elements answer to NSObject.
    EXPECT_EQ(KRArray::findElementWithClassType_maxCount(a, "NSMutableArray", 0)->size(), 1u);
    EXPECT_EQ(KRArray::findElementWithClassType_maxCount(a, "NSObject", 0)->size(), 5u);

    Dictionary d{{"a", 1}, {"b", "s"}, {"c", 2}};
    // The result holds the keys whose values match, in the dictionary's order: "a" and "c" hold
    // numbers, "b" holds a string.
    EXPECT_EQ(KRDictionary::findKeyWithValueClassType_maxCount(d, "NSNumber", 0)->items(),
              (std::vector<Value>{"a", "c"}));
    EXPECT_EQ(KRDictionary::findKeyWithValueClassType_maxCount(d, "NSNumber", 1)->size(), 1u);
    EXPECT_EQ(KRDictionary::findKeyWithValueClassType_maxCount(d, "NSData", 0), std::nullopt);
    EXPECT_EQ(KRDictionary::findValueWithClassType_maxCount(d, "NSString", 0)->items(), (std::vector<Value>{"s"}));
}

TEST(KRArrayOps, IsSameOfArrayComparesIdentity) {
    Value s1("text"), s2("text");
    // The number 1 is built separately for each array and still counts as the same object, so the
    // strings alone decide the outcome.
    Array a{s1, 1}, b{s1, 1}, c{s2, 1};
    EXPECT_TRUE(KRArray::isSameOfArray(a, &a));
    EXPECT_TRUE(KRArray::isSameOfArray(a, &b));   // distinct arrays, same objects
    EXPECT_FALSE(KRArray::isSameOfArray(a, &c));  // equal but distinct strings
    Array empty;
    // A null pointer compares as an empty container: the same as an empty array, different from
    // one with elements.
    EXPECT_TRUE(KRArray::isSameOfArray(empty, static_cast<const Array*>(nullptr)));
    EXPECT_FALSE(KRArray::isSameOfArray(a, static_cast<const Array*>(nullptr)));

    Dictionary d{{s1, Array{}}};
    Dictionary copy{{Value("text"), Array{}}};
    // Reuses both the key and the inner array of d, whereas copy has equal but separate ones.
    // Identity is needed on both sides of an entry.
    Dictionary sameObjects{{s1, d.get(s1)}};
    EXPECT_TRUE(KRDictionary::isSameOfDictionary(d, &d));
    EXPECT_TRUE(KRDictionary::isSameOfDictionary(d, &sameObjects));
    EXPECT_FALSE(KRDictionary::isSameOfDictionary(d, &copy));
    EXPECT_TRUE(KRDictionary::isSameOfDictionary(Dictionary{}, nullptr));
}

TEST(KRArrayOps, DebugScription) {
    EXPECT_EQ(KRArray::debugScription(Array{"a", 1, Array{}}).items(),
              (std::vector<Value>{"NSString", "NSNumber", "NSArray"}));
    Value text("hi");
    // A container is summed up by class and count, other values by class, address and text. The
    // address matches because the value in the dictionary shares its string with the local
    // variable text, which must therefore be the one put in.
    Dictionary s = KRDictionary::debugScription(Dictionary{{"l", Array{1, 2}}, {"t", text}});
    EXPECT_EQ(s.get("l").str(), "NSArray, count=2");
    EXPECT_EQ(s.get("t").str(), "<NSString:" + os::addressText(&text.str()) + "> hi");
}

TEST(KRArrayOps, MutableArrayLists) {
    Array a;
    // A nil ends the list, as in a variadic call, so the 3 after it is not added. A leading nil
    // adds nothing.
    KRArray::addObjectsWithVAList(a, {1, 2, Value(), 3});
    EXPECT_EQ(a.items(), (std::vector<Value>{1, 2}));
    KRArray::addObjectsWithVAList(a, {Value(), 9});
    EXPECT_EQ(a.size(), 2u);

    Array b{"x", 1, "x", 2, 1};
    // Removal goes by equality and takes out repeats: both "x" and both 1 go, leaving 2.
    KRArray::removeObjectsWithVAList(b, {Value("x"), Value(1)});
    EXPECT_EQ(b.items(), (std::vector<Value>{2}));

    Array c{0};
    KRArray::appendArray(c, Value(Array{1, 2}));
    KRArray::appendArray(c, Value(Dictionary{{"k", 3}}));  // a dictionary enumerates its keys
    KRArray::appendArray(c, Value());
    // Appending an array to itself must not chase its own growing end. The four elements held at
    // the start are added once, giving eight.
    KRArray::appendArray(c, Value(c));                   // itself: what it held before
    EXPECT_EQ(c.items(), (std::vector<Value>{0, 1, 2, "k", 0, 1, 2, "k"}));
}

TEST(KRDictionaryOps, ObjectForICaseKey) {
    Dictionary d{{"UserName", "ann"}, {"username", "bob"}, {1, "one"}};
    // Neither spelling equals "USERNAME" exactly, so both match only by folding case, and the
    // earlier entry wins.
    EXPECT_EQ(KRDictionary::objectForICaseKey(d, "USERNAME").str(), "ann");  // first in key order
    EXPECT_EQ(KRDictionary::objectForICaseKey(d, 1).str(), "one");
    EXPECT_TRUE(KRDictionary::objectForICaseKey(d, "other").isNil());
    // Case folding reaches beyond ASCII, so "Ä" matches "ä".
    EXPECT_EQ(KRDictionary::objectForICaseKey(Dictionary{{"ÄBC", 1}}, "äbc").toInt(), 1);
}

TEST(KRDictionaryOps, DictionaryWithKeys) {
    Dictionary d{{"a", 1}, {"b", 2}, {"c", 3}};
    Dictionary cut = KRDictionary::dictionaryWithKeys(d, Value(Array{"c", "x", "a"}));
    // The order comes from the requested list, not from the dictionary, and the unknown "x" is
    // skipped without leaving a gap.
    EXPECT_EQ(cut.keys(), (std::vector<Value>{"c", "a"}));
    EXPECT_TRUE(KRDictionary::dictionaryWithKeys(d, Value(Array{"x"})).empty());
    EXPECT_TRUE(KRDictionary::dictionaryWithKeys(d, Value()).empty());
}

TEST(KRDictionaryOps, GenerateModelPropertyString) {
    Dictionary d{{"uid", 1}, {"name", "x"}, {"tags", Array{}}, {"info", Dictionary{}}, {"when", os::Date{0}}};
    // Integers become assign properties of a plain type, the other kinds strong pointers. Each
    // line starts with its own line break, so an empty dictionary yields an empty string.
    EXPECT_EQ(KRDictionary::generateModelPropertyString(d),
              "\n@property (nonatomic, assign) NSInteger uid;"
              "\n@property (nonatomic, strong) NSString *name;"
              "\n@property (nonatomic, strong) NSArray *tags;"
              "\n@property (nonatomic, strong) NSDictionary *info;"
              "\n@property (nonatomic, strong) NSDate *when;");
    EXPECT_EQ(KRDictionary::generateModelPropertyString(Dictionary{}), "");
}

TEST(KRDictionaryOps, SaveAsJsonFile) {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array.
    char dir[] = "/tmp/krjsonXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/d.json";
    // An empty dictionary is refused, and the check after it shows that no file is created.
    EXPECT_FALSE(KRDictionary::saveAsJsonFile(Dictionary{}, path));
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    ASSERT_TRUE(KRDictionary::saveAsJsonFile(Dictionary{{"a", 1}, {"b", Array{"x"}}}, path));
    EXPECT_EQ(readFile(path), "{\"a\":1,\"b\":[\"x\"]}");
    // A value JSON cannot hold: nothing is written, the earlier file stays.
    EXPECT_FALSE(KRDictionary::saveAsJsonFile(Dictionary{{"d", os::Bytes{1}}}, path));
    EXPECT_EQ(readFile(path), "{\"a\":1,\"b\":[\"x\"]}");
    // rmdir removes only an empty folder, so the file has to go first.
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(KRDictionaryOps, MutableDictionaryLists) {
    Dictionary d{{"a", 1}, {"b", 2}, {"c", 3}};
    // The nil ends the key list here too: "a" is removed, "c" stays.
    KRDictionary::removeObjectsForKeysWithVAList(d, {Value("a"), Value(), Value("c")});
    EXPECT_EQ(d.keys(), (std::vector<Value>{"b", "c"}));
    KRDictionary::removeObjectsForKeysWithVAList(d, {Value(), Value("b")});
    EXPECT_EQ(d.size(), 2u);
    // Appending overwrites existing keys, so "b" goes from 2 to 20, and adds new ones; a nil
    // argument changes nothing.
    KRDictionary::appendDictionary(d, Value(Dictionary{{"b", 20}, {"z", 26}}));
    KRDictionary::appendDictionary(d, Value());
    EXPECT_EQ(d.get("b").toInt(), 20);
    EXPECT_EQ(d.get("z").toInt(), 26);
}

TEST(KRArchive, ArraysAndDictionariesRoundTrip) {
    // Nests a dictionary, a fraction and the KRNull marker, so the round trip has to keep types at
    // depth as well as the outer elements.
    Array a{"x", 1, Dictionary{{"k", Array{2.5, Value::krNull()}}}};
    Value back = KRData::unarchiveData(KRArray::toData(a));
    ASSERT_TRUE(back.isArray());
    EXPECT_TRUE(back.isEqual(Value(a)));
    EXPECT_TRUE(back.array()[2].dict().get("k").array()[1].isKRNull());

    Dictionary d{{"name", "n"}, {"list", Array{1}}};
    EXPECT_TRUE(KRData::unarchiveData(KRDictionary::toData(d)).isEqual(Value(d)));
    // Bytes that are not an archive give nil instead of an exception.
    EXPECT_TRUE(KRData::unarchiveData(os::Bytes{'x'}).isNil());
}

#include "framework/collections/WeakArray.h"
#include "framework/collections/WeakDictionary.h"

TEST(KRCollectionOps, ServeTheWeakCollectionsToo) {
    // The weak array does not keep its entries alive, so this pointer has to last for the whole
    // test.
    auto held = WeakDictionary::dictionaryWithCapacity(1);
    auto wa = WeakArray::arrayWithCapacity(4);
    wa->addObject(held);
    wa->addObject(nullptr);  // a dead entry reads as nil
    std::set<Value::Kind> kinds;
    for (int i = 0; i < 100; ++i) kinds.insert(KRArray::anyObject(*wa).kind());
    EXPECT_EQ(kinds, (std::set<Value::Kind>{Value::Kind::Object, Value::Kind::Nil}));
    EXPECT_EQ(KRArray::findElementWithClassType_maxCount(*wa, "WeakDictionary", 0)->size(), 1u);
    EXPECT_EQ(KRArray::findElementWithClassType_maxCount(*wa, "WeakArray", 0), std::nullopt);
    EXPECT_EQ(KRArray::debugScription(*wa).items(), (std::vector<Value>{"WeakDictionary", "nil"}));
    // The nil entry takes part in the comparison: the dead slot matches a nil Value at the same
    // position.
    Array same{Value(os::ObjectRef(held)), Value()};
    EXPECT_TRUE(KRArray::isSameOfArray(*wa, &same));

    auto wd = WeakDictionary::dictionaryWithCapacity(2);
    // wa is held by the local pointer, so this weak entry stays readable through the lookups
    // below.
    wd->setObject_forKey(wa, "Items");
    EXPECT_TRUE(KRDictionary::objectForICaseKey(*wd, "items").isObject());
    EXPECT_EQ(KRDictionary::dictionaryWithKeys(*wd, Value(Array{"Items", "x"})).size(), 1u);
    EXPECT_EQ(KRDictionary::findKeyWithValueClassType_maxCount(*wd, "WeakArray", 0)->items(),
              (std::vector<Value>{"Items"}));
    EXPECT_EQ(KRDictionary::randomKeyObject(*wd).str(), "Items");
}
