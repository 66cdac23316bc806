/*
 * Checks KRDate's calendar tests, formatting and time differences, and KRString's text for the
 * current time, against a clock frozen at half past midnight in Shanghai. So close to midnight,
 * the local day and the UTC day differ, and an error in zone handling changes the results. The
 * fixture sets zone and clock before each test and restores both after it.
 */
#include "framework/text/KRDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "framework/text/KRString.h"
#include "os/runloop/Clock.h"

namespace {

// 2023-11-15 00:30:00 in Shanghai (UTC+8, no daylight saving).
constexpr double kNow = 1699979400.0;

class KRDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before setenv, which may invalidate the pointer from getenv. The optional tells
        // an unset TZ from an empty one, so TearDown can put back either.
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        os::Clock::useManual(kNow);
    }
    void TearDown() override {
        os::Clock::useReal();
        if (savedTZ_) setenv("TZ", savedTZ_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static os::Date ago(double seconds) { return os::Date{kNow - seconds}; }

private:
    std::optional<std::string> savedTZ_;
};

} // namespace

TEST_F(KRDateTest, DayTestsFollowTheLocalCalendar) {
    EXPECT_TRUE(KRDate::isToday(ago(0)));
    EXPECT_TRUE(KRDate::isToday(ago(30 * 60)));        // 00:00 local
    EXPECT_FALSE(KRDate::isToday(ago(30 * 60 + 1)));   // 23:59:59 the day before
    EXPECT_TRUE(KRDate::isYesterday(ago(30 * 60 + 1)));
    EXPECT_TRUE(KRDate::isYesterday(ago(24 * 3600)));
    // 25 hours ago is 23:30 two calendar days back.
    EXPECT_FALSE(KRDate::isYesterday(ago(25 * 3600)));
    EXPECT_FALSE(KRDate::isYesterday(ago(0)));
    // 300 days back is 19 January 2023, and 400 days back is 11 October 2022.
    EXPECT_TRUE(KRDate::isThisYear(ago(300 * 24 * 3600.0)));
    EXPECT_FALSE(KRDate::isThisYear(ago(400 * 24 * 3600.0)));
}

TEST_F(KRDateTest, FormattingAndReadingBack) {
    auto start = KRDate::dateWithYMD(ago(0));
    ASSERT_TRUE(start);
    // Midnight local time, thirty minutes before the frozen clock.
    EXPECT_DOUBLE_EQ(start->seconds, kNow - 30 * 60);
    EXPECT_EQ(KRDate::dateStringWithFormat(os::Date{kNow + 59}, "yyyy-MM-dd HH:mm"), "2023-11-15 00:30");
    auto minute = KRDate::dateWithFormat(os::Date{kNow + 59}, "yyyy-MM-dd HH:mm");
    ASSERT_TRUE(minute);
    EXPECT_DOUBLE_EQ(minute->seconds, kNow);
    // Only the fields the format holds survive the read-back.
    auto hour = KRDate::dateWithFormat(ago(0), "HH");
    ASSERT_TRUE(hour);
    EXPECT_DOUBLE_EQ(hour->seconds, -8 * 3600.0);  // 00:00 local on 1970-01-01
    EXPECT_EQ(KRString::getNowTimeString("yyyy/MM/dd HH:mm:ss"), "2023/11/15 00:30:00");
    EXPECT_DOUBLE_EQ(KRDate::nowTimeStamp(), kNow);
    os::Clock::advanceManual(0.25);
    EXPECT_DOUBLE_EQ(KRDate::nowTimeStamp(), kNow + 0.25);
}

TEST_F(KRDateTest, DeltaToNow) {
    // 3723 is 3600 + 2 * 60 + 3. For a date in the future the parts turn negative, and hours are
    // not folded into days.
    EXPECT_EQ(KRDate::deltaToNow(ago(3723)), (KRTimeDelta{1, 2, 3}));
    EXPECT_EQ(KRDate::deltaToNow(ago(-61)), (KRTimeDelta{0, -1, -1}));
    EXPECT_EQ(KRDate::deltaToNow(ago(50 * 3600)), (KRTimeDelta{50, 0, 0}));
}

TEST_F(KRDateTest, TimeZoneChangesAreSeen) {
    setenv("TZ", "UTC", 1);
    tzset();
    // 00:30 in Shanghai is 16:30 UTC on the day before.
    EXPECT_EQ(KRString::getNowTimeString("HH:mm"), "16:30");
    EXPECT_FALSE(KRDate::isToday(ago(17 * 3600)));
}
