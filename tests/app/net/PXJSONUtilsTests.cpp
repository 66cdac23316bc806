/*
 * Checks how JSON is read into os::Value and written back as bytes or text. The two directions
 * fail differently: unreadable input gives a nil value, while a value that JSON cannot hold gives
 * nullopt.
 */
#include "app/net/PXJSONUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace json_utils_test {

namespace {
os::Bytes bytes(std::string_view s) { return os::Bytes(s.begin(), s.end()); }
}

TEST(PXJSONUtils, ReadsReplies) {
    os::Value reply = PXJSONUtils::JsonDataToObject(bytes(R"({"state":true,"msg":"ok","result":{"list":[1,2]}})"));
    ASSERT_TRUE(reply.isDictionary());
    EXPECT_TRUE(reply.dict().get("state").toBool());
    EXPECT_EQ(reply.dict().get("result").dict().get("list").array().size(), 2u);
    // Containers can be changed in place.
    reply.dict().get("result").dict().get("list").array().push_back(3);
    // Counts again from the reply itself, which shows that the chain of get() and dict() reached
    // the stored list and not a copy.
    EXPECT_EQ(reply.dict().get("result").dict().get("list").array().size(), 3u);

    EXPECT_TRUE(PXJSONUtils::JsonDataToObject(os::Bytes{}).isNil());
    os::Value page = PXJSONUtils::JsonDataToObject(bytes("<html><body>502 Bad Gateway</body></html>"));
    EXPECT_TRUE(page.isNil());
    // Looking up a key in a nil reply gives false, so a caller may ask for "state" without first
    // testing whether the reply was readable.
    EXPECT_FALSE(page.dict().get("state").toBool());
    EXPECT_TRUE(PXJSONUtils::JsonDataToObject(bytes(R"({"a":)")).isNil());
    EXPECT_TRUE(PXJSONUtils::JsonDataToObject(os::Value()).isNil());
    // Bytes wrapped in an os::Value are read like plain bytes.
    EXPECT_TRUE(PXJSONUtils::JsonDataToObject(os::Value(bytes("[1]"))).isArray());
}

TEST(PXJSONUtils, ReadsTexts) {
    EXPECT_TRUE(PXJSONUtils::JsonStringToObject(std::nullopt).isNil());
    EXPECT_TRUE(PXJSONUtils::JsonStringToObject(std::string()).isNil());
    EXPECT_EQ(PXJSONUtils::JsonStringToObject(std::string(R"(["中文"])")).array()[0].str(), "中文");
    EXPECT_EQ(PXJSONUtils::JsonDataToNSString(bytes("abc")), "abc");
    // 0xFF cannot occur in UTF-8, so there is no text to return.
    EXPECT_EQ(PXJSONUtils::JsonDataToNSString(os::Bytes{0xFF}), std::nullopt);
}

TEST(PXJSONUtils, WritesPrettyJson) {
    os::Dictionary d{{"cmd", "user.loginCheck"}, {"uid", 7}};
    // The exact layout is fixed: two-space indents, a space on both sides of the colon and no
    // newline at the end.
    EXPECT_EQ(PXJSONUtils::ObjectToJsonString(d), "{\n  \"cmd\" : \"user.loginCheck\",\n  \"uid\" : 7\n}");
    auto data = PXJSONUtils::ObjectToJsonData(os::Array{1, os::Value::null()});
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "[\n  1,\n  null\n]");
    // Round trip.
    EXPECT_TRUE(PXJSONUtils::JsonDataToObject(*PXJSONUtils::ObjectToJsonData(d)).isEqual(os::Value(d)));
}

TEST(PXJSONUtils, RefusesWhatJsonCannotHold) {
    const os::Value cases[] = {
        os::Value("bare text"), os::Value(1), os::Value(),
        os::Value(os::Dictionary{{"d", os::Date{1}}}),
        os::Value(os::Dictionary{{1, "non-text key"}}),
        os::Value(os::Array{os::Bytes{1}}),
        os::Value(os::Array{std::nan("")}),
        os::Value(os::Array{os::Value::krNull()}),
    };
    // The outermost value must be an array or a dictionary, keys must be text, and dates, bytes
    // and NaN have no JSON form. os::Value::krNull() is refused too, although os::Value::null() is
    // written as null.
    for (const auto& c : cases) EXPECT_EQ(PXJSONUtils::ObjectToJsonData(c), std::nullopt) << c.description();
}

}  // namespace json_utils_test
