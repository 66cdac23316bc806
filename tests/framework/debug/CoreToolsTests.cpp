/*
 * These tests walk nested containers with a callback and record what it is told, then fill, edit
 * and print a table stored by column. The walk reports a container before its contents, one whole
 * level before the next, and ends early when the callback returns false. The table tests turn on
 * rows of unequal length, where reading one cell and reading a whole row show a gap differently.
 */
#include "framework/debug/CoreTools.h"
#include "framework/debug/KRDataTable.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/collections/WeakArray.h"
#include "framework/collections/WeakDictionary.h"
#include "framework/text/BufferManager.h"

using os::Array;
using os::Dictionary;
using os::Value;

namespace {

struct Report {
    std::uint64_t level;
    std::string key;
    std::string element;
};

// Collects each report in order. Keys are kept as text, so an array index 1 becomes "1". Without
// goOn the walk runs to its end.
std::vector<Report> walk(const Value& v, const std::function<bool(const Value&)>& goOn = nullptr) {
    std::vector<Report> out;
    CoreTools::enumElementsFromObject_userParam_block(
        v, "param", [&](const Value&, std::uint64_t level, const Value& key, const Value& element, const Value& p) {
            EXPECT_EQ(p.str(), "param");
            // An array is noted only as "[]", since its elements get reports of their own.
            out.push_back({level, key.description(), element.isArray() ? "[]" : element.description()});
            return goOn ? goOn(element) : true;
        });
    return out;
}

class Leaf : public os::Object {};

} // namespace

TEST(CoreToolsWalk, ContainerBeforeContents) {
    auto r = walk(Value(Array{1, Array{2, 3}}));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{r[0].element, r[1].element, r[2].element, r[3].element}),
              (std::vector<std::string>{"1", "[]", "2", "3"}));
    EXPECT_EQ(r[1].key, "1");
    EXPECT_EQ(r[1].level, 0u);
    EXPECT_EQ(r[2].level, 1u);
    EXPECT_EQ(r[3].key, "1");
}

TEST(CoreToolsWalk, CallbackStopsTheWholeWalk) {
    int reported = 0;
    bool done = CoreTools::enumElementsFromObject_userParam_block(
        Value(Array{1, Array{2, 3}}), {}, [&](const Value&, std::uint64_t, const Value&, const Value& e, const Value&) {
            ++reported;
            return !(e.isNumber() && e.toInt() == 2);
        });
    // The result tells a stopped walk from one that ran through.
    EXPECT_FALSE(done);
    EXPECT_EQ(reported, 3);  // 1, the inner array, 2 — never 3
}

TEST(CoreToolsWalk, DictionariesAndPlainValues) {
    auto r = walk(Value(Dictionary{{"a", Dictionary{{"b", "x"}}}, {"c", 1}}));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].key, "a");
    // "c" comes before the nested "b", so the outer level is finished before the walk goes down.
    EXPECT_EQ(r[1].key, "c");
    EXPECT_EQ(r[2].key, "b");
    EXPECT_EQ(r[2].level, 1u);
    EXPECT_TRUE(walk(Value("plain text")).empty());
    // A plain value has nothing to enumerate, so the callback that would stop the walk is not
    // called and the result stays true.
    EXPECT_TRUE(CoreTools::enumElementsFromObject_userParam_block(
        Value("plain"), {}, [](auto&&...) { return false; }));
}

TEST(CoreToolsWalk, WeakCollections) {
    auto leaf = std::make_shared<Leaf>();
    auto wa = WeakArray::arrayWithCapacity(2);
    wa->addObject(leaf);
    auto wd = WeakDictionary::dictionaryWithCapacity(2);
    wd->setObject_forKey(wa, "list");
    // Both weak collections rely on the locals: leaf and wa must stay alive until the walk is
    // over, or their entries would be dead.
    auto r = walk(Value(os::ObjectRef(wd)));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].key, "list");
    EXPECT_EQ(r[1].level, 1u);
    EXPECT_EQ(r[1].key, "0");
}

TEST(CoreTools, AvailableMemoryIsWholePages) {
    double free = CoreTools::getAvailableMemory();
    EXPECT_GT(free, 0);
    EXPECT_EQ(std::fmod(free, 4096.0), 0.0);
}

TEST(CoreTools, ClassMarkers) {
    EXPECT_TRUE(CoreTools::__forwarding_check());
    EXPECT_TRUE(BufferManager::__forwarding_check());
}

TEST(KRDataTable, RowsByColumn) {
    auto t = KRDataTable::tableWithColumnCount(3);
    // A short row is accepted. The missing cells read as nil one by one but as KRNull in a whole
    // row, because a row must keep its three places.
    t->addRowWithArray(Array{"a"});
    EXPECT_EQ(t->count(), 1u);
    EXPECT_EQ(t->elementWithRow_column(0, 0).str(), "a");
    EXPECT_TRUE(t->elementWithRow_column(0, 1).isNil());
    Array row = t->objectsAtRow(0);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_TRUE(row[1].isKRNull());
    EXPECT_TRUE(row[2].isKRNull());

    t->addRowWithArray(Array{1, 2, 3, 4});  // the fourth element has no column
    // Storing nil keeps the place in the column, and the row shows it as KRNull.
    t->setElementWithRow_column_value(1, 1, Value());
    EXPECT_TRUE(t->objectsAtRow(1)[1].isKRNull());
    t->setRowWithArray_row(Array{"x", "y"}, 0);
    EXPECT_EQ(t->elementWithRow_column(0, 1).str(), "y");
    // Appending to one column alone.
    t->setElementWithRow_column_value(2, 2, "z");
    EXPECT_EQ(t->elementWithRow_column(2, 2).str(), "z");
    // Column 2 now has three cells and the others two; the longer column does not raise the row
    // count.
    EXPECT_EQ(t->count(), 2u);

    // Takes one cell off the end of each column. Column 2 loses "z" and still holds the 3 at row
    // 1, though the count is down to 1.
    t->removeLastRow();
    EXPECT_EQ(t->count(), 1u);
    EXPECT_EQ(t->elementWithRow_column(1, 2).toInt(), 3);  // column 2 was one longer
    t->removeRow(0);
    EXPECT_EQ(t->count(), 0u);
    t->reset();
    EXPECT_EQ(t->columnCount(), 3u);
    // Outside the table: nil, and writes are ignored.
    EXPECT_TRUE(t->elementWithRow_column(5, 7).isNil());
    // Row 5 lies beyond the end of the empty column, so nothing is stored; a write just past the
    // end would append, as above.
    t->setElementWithRow_column_value(5, 0, 1);
    t->removeRow(9);
    EXPECT_EQ(t->count(), 0u);
}

TEST(KRDataTable, Description) {
    KRDataTable t(2);
    t.addRowWithArray(Array{"a", 1});
    t.addRowWithArray(Array{"b"});
    // Rows follow each other with no separator, and the cell missing from the second one is
    // printed as KRNull.
    EXPECT_EQ(t.description(), "(\n    \"a\",\n    1\n)(\n    \"b\",\n    <KRNull>\n)");
    std::string text = "rows:";
    // Appends to the caller's string and returns that same string, hence the comparison of
    // addresses.
    EXPECT_EQ(&t.descriptionWithNil(text), &text);
    EXPECT_EQ(text.rfind("rows:(", 0), 0u);
}
