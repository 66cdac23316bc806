/*
 * Pins down the exact text that KRArray and KRDictionary produce for nested containers, and the
 * JSON form beside it. Spacing is part of the result: a nested container lines up with the column
 * where it begins, so its indentation depends on the key or text before it.
 */
#include "framework/categories/KRArray.h"
#include "framework/categories/KRDictionary.h"

#include <gtest/gtest.h>

using os::Array;
using os::Dictionary;
using os::Value;

TEST(KRTextForm, ArrayExample) {
    Array a{"a", 1, Array{"b"}};
    EXPECT_EQ(KRArray::description(a),
              "(\n"
              "    \"a\",\n"
              "    1,\n"
              "    (\n"
              "        \"b\"\n"
              "    )\n"
              ")");
}

TEST(KRTextForm, DictionaryExamples) {
    // The inner braces line up under the opening one: 4 spaces, 3 for the quoted key and 3 for " :
    // " put the closing brace at column 10 and the entry at 14.
    EXPECT_EQ(KRDictionary::description(Dictionary{{"a", Dictionary{{"b", 1}}}}),
              "{\n"
              "    \"a\" : {\n"
              "              \"b\" : 1\n"
              "          }\n"
              "}");
    EXPECT_EQ(KRDictionary::description(Dictionary{{"a", "x"}}), "{\n    \"a\" : \"x\"\n}");
    // Strings are written as they are.
    EXPECT_EQ(KRDictionary::description(Dictionary{{"q", "say \"hi\"\nbye"}}),
              "{\n    \"q\" : \"say \"hi\"\nbye\"\n}");
}

TEST(KRTextForm, EmptyContainers) {
    EXPECT_EQ(KRArray::description(Array{}), "(\n)");
    EXPECT_EQ(KRDictionary::description(Dictionary{}), "{\n}");
    EXPECT_EQ(KRArray::description(Array{Array{}, Dictionary{}}),
              "(\n"
              "    (\n"
              "    ),\n"
              "    {\n"
              "    }\n"
              ")");
}

TEST(KRTextForm, NestedMixAndOtherValues) {
    // Mixes key and value kinds: the number key 7 has no quotes, true prints as 1, and the two
    // null values print differently. "list" with quotes takes 6 columns, so its bracket closes at
    // 4 + 6 + 3 = 13.
    Dictionary d{{"list", Array{Dictionary{{"k", Value::null()}}, 2.5}}, {7, true}, {"n", Value::krNull()}};
    EXPECT_EQ(KRDictionary::description(d),
              "{\n"
              "    \"list\" : (\n"
              "                 {\n"
              "                     \"k\" : <null>\n"
              "                 },\n"
              "                 2.5\n"
              "             ),\n"
              "    7 : 1,\n"
              "    \"n\" : <KRNull>\n"
              "}");
}

TEST(KRTextForm, ContainerKeysAndWideCharacters) {
    // A container used as a key begins on the entry line; widths count UTF-16 units.
    Dictionary d{{Array{"中"}, "v"}};
    EXPECT_EQ(KRDictionary::description(d),
              "{\n"
              "    (\n"
              "        \"中\"\n"
              "    ) : \"v\"\n"
              "}");
    // The quoted key counts as 4 units, so the bracket closes at 4 + 4 + 3 = 11. Counting UTF-8
    // bytes would give 15.
    Dictionary wide{{"中文", Array{1}}};
    EXPECT_EQ(KRDictionary::description(wide),
              "{\n"
              "    \"中文\" : (\n"
              "               1\n"
              "           )\n"
              "}");
}

TEST(KRTextForm, AppendingToAGivenText) {
    std::string text = "row: ";
    // The text already there sets the column: "row: " is 5 wide, so the bracket closes at 5 and
    // the element sits at 9.
    KRArray::descriptionWithLocale_indent_mustNil(Array{1}, {}, 0, text);
    EXPECT_EQ(text, "row: (\n         1\n)");

    // The two forms read the last line differently when the text ends in a line
    // break: the array counts what follows it (nothing), the dictionary measures
    // the line before it.
    std::string a = "ab\n";
    KRArray::descriptionWithLocale_indent_mustNil(Array{1}, {}, 1, a);
    EXPECT_EQ(a, "ab\n(\n    1\n)");
    std::string d = "ab\n";
    // The line before the break, "ab", is 2 wide, so the brace closes at 2 and the entry sits at
    // 6. The array above starts again from 0.
    KRDictionary::descriptionWithLocale_indent_mustNil(Dictionary{{"k", 1}}, {}, 1, d);
    EXPECT_EQ(d, "ab\n{\n      \"k\" : 1\n  }");
}

TEST(KRTextForm, ValueDescription) {
    EXPECT_EQ(KRDescription(Value(Array{"x"})), "(\n    \"x\"\n)");
    // A string on its own is returned bare; quotes appear only when it sits inside a container.
    EXPECT_EQ(KRDescription(Value("plain")), "plain");
}

TEST(KRDictionaryJson, ToJsonStringIsPrettyPrinted) {
    // The JSON form indents by a fixed two spaces per level and does not line up with the key.
    EXPECT_EQ(KRDictionary::toJsonString(Dictionary{{"a", 1}}), "{\n  \"a\" : 1\n}");
    auto text = KRDictionary::toJsonString(Dictionary{{"cmd", "user.loginCheck"}, {"p", Array{1, "x"}}});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n  \"cmd\" : \"user.loginCheck\",\n  \"p\" : [\n    1,\n    \"x\"\n  ]\n}");
    // JSON has no date type, so the result is nullopt, not partial text.
    EXPECT_EQ(KRDictionary::toJsonString(Dictionary{{"d", os::Date{1}}}), std::nullopt);
}
