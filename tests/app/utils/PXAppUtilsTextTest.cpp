#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "app/utils/PXAppUtils.h"
#include "os/runloop/Clock.h"
#include "tests/support/os/MainLoop.h"

namespace {

// ---- text checks ------------------------------------------------------------------

TEST(PXAppUtilsTextChecks, NullAndBlankIgnoreOnlyReturnsLineFeedsAndSpaces) {
  struct Case { std::string text; bool blank; };
  const Case cases[] = {
      {"", true}, {" ", true}, {"\r\n \n", true}, {" a ", false}, {"\t", false}, {"　", false},  // U+3000 is no space here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PXAppUtils::checkTextIsNull(c.text), c.blank) << "[" << c.text << "]";
    EXPECT_EQ(PXAppUtils::checkTextIsBlank(c.text), c.blank) << "[" << c.text << "]";
  }
  EXPECT_FALSE(PXAppUtils::checkTextIsBlank(std::nullopt));
}

TEST(PXAppUtilsTextChecks, PhoneNumberIsElevenDigitsStartingWithOne) {
  struct Case { std::string text; bool ok; };
  const Case cases[] = {
      {"13800138000", true},  {"19912345678", true},
      {"1380013800", false},  {"138001380001", false}, {"23800138000", false}, {"", false},
      // Letters, signs and blanks make no phone number, even at the right length.
      {"1380013800a", false}, {"1abcdefghij", false}, {"1380013800 ", false}, {"1-800-13800", false},
      {"１３８００１３８０００", false},  // full-width digits
  };
  for (const auto& c : cases) EXPECT_EQ(PXAppUtils::isValidatePhoneNum(c.text), c.ok) << c.text;
}

TEST(PXAppUtilsTextChecks, EmailMatchesTheWholeText) {
  struct Case { std::string text; bool ok; };
  const Case cases[] = {
      {"a.b_c%d+e-f@mail.example.com", true}, {"x@y.io", true}, {"x@y.info", true},
      {"x@y.museum", false},   // ending longer than 4 letters
      {"x@y.c", false},        // ending shorter than 2
      {"x@y.c0m", false},      // ending with a digit
      {"@y.com", false},       {"x@.com", false}, {"x@y", false},
      {"x@@y.com", false},     {"x y@z.com", false}, {"x@y.com ", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PXAppUtils::validateEmail(c.text), c.ok) << c.text;
}

TEST(PXAppUtilsTextChecks, PureIntIsOneThirtyTwoBitInteger) {
  struct Case { std::string text; bool ok; };
  const Case cases[] = {
      {"0", true}, {"-12", true}, {"+7", true}, {"  42 \n", true}, {"2147483647", true}, {"-2147483648", true},
      {"2147483648", false}, {"", false}, {" ", false}, {"1.5", false}, {"12a", false}, {"1 2", false}, {"-", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PXAppUtils::isPureInt(c.text), c.ok) << "[" << c.text << "]";
}

// ---- banned words -------------------------------------------------------------------

class BannedWords : public ::testing::Test {
 protected:
  void use(os::Array words) {
    PXAppUtils::setYellowStrArrProvider([words] { return words; });
  }
  void TearDown() override { PXAppUtils::setYellowStrArrProvider(nullptr); }
};

TEST_F(BannedWords, EveryOccurrenceOfEveryWordIsMaskedByItsLength) {
  use(os::Array{"赌博", "bad", ""});
  EXPECT_EQ(PXAppUtils::normalStrWithStr("bad 赌博 and bad again, 赌博赌博"), "*** ** and *** again, ****");
  // Case-sensitive and literal.
  EXPECT_EQ(PXAppUtils::normalStrWithStr("Bad b.d"), "Bad b.d");
  EXPECT_EQ(PXAppUtils::normalStrWithStr(""), "");
}

TEST_F(BannedWords, MaskLengthCountsUtf16UnitsAndWordsApplyInOrder) {
  // An emoji outside the basic plane is two UTF-16 units.
  use(os::Array{"x😀", "ab", "b*"});
  EXPECT_EQ(PXAppUtils::normalStrWithStr("ax😀b"), "a***b");
  // "ab" is masked first, so "b*" later finds the masked text.
  EXPECT_EQ(PXAppUtils::normalStrWithStr("abc"), "**c");
}

TEST_F(BannedWords, TheListIsReadOnEveryCall) {
  EXPECT_EQ(PXAppUtils::normalStrWithStr("枪支"), "枪支");  // no list yet
  os::Array words;
  PXAppUtils::setYellowStrArrProvider([&words] { return words; });
  EXPECT_EQ(PXAppUtils::normalStrWithStr("买枪支"), "买枪支");
  words.add("枪支");
  EXPECT_EQ(PXAppUtils::normalStrWithStr("买枪支"), "买**");
}

// ---- time texts ---------------------------------------------------------------------

// Times read in the device's time zone: the tests pin it.
class TimeTexts : public ::testing::Test {
 protected:
  // Wednesday 2023-11-15 10:30:00 in Shanghai (UTC+8, no daylight saving).
  static constexpr double kNow = 1700015400.0;

  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
  }
  void TearDown() override {
    if (savedTZ_) setenv("TZ", savedTZ_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Puts the manual clock at kNow + offset (the clock may go back between rows).
  static void at(double offset) { os::Clock::useManual(kNow + offset); }

  px::test::MainLoop loop_{kNow};
  std::optional<std::string> savedTZ_;
};

constexpr double kHour = 3600, kDay = 86400;

TEST_F(TimeTexts, NowDateStringAndDateFromStringRoundTrip) {
  EXPECT_EQ(PXAppUtils::nowDateString(), "2023-11-15 10:30:00");
  loop_.advance(61);
  EXPECT_EQ(PXAppUtils::nowDateString(), "2023-11-15 10:31:01");
  auto d = PXAppUtils::dateFromString("2023-11-15 10:30:00");
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->seconds, kNow);
  EXPECT_FALSE(PXAppUtils::dateFromString("2023-11-15"));
  EXPECT_FALSE(PXAppUtils::dateFromString("2023-13-45 10:30:00"));
  EXPECT_FALSE(PXAppUtils::dateFromString("yesterday"));
}

TEST_F(TimeTexts, CardHoursAgoOverTodayAndYesterdayOfTheSameMonth) {
  struct Case { double clockOffset; std::string date; std::string expected; };
  const Case cases[] = {
      {0, "2023-11-15 09:00:00", "1小时前"},
      {0, "2023-11-15 10:29:59", "1小时前"},   // under an hour counts as one
      {0, "2023-11-15 10:30:00", "1小时前"},
      {0, "2023-11-15 02:00:00", "8小时前"},
      {0, "2023-11-14 23:00:00", "11小时前"},  // yesterday: now's hour + 24 - the date's
      {0, "2023-11-14 08:00:00", "26小时前"},
      {0, "2023-11-13 10:00:00", "2023-11-13"},
      {0, "2022-11-15 09:00:00", "2022-11-15"},
      // Yesterday at 23:00, seen today at 01:00.
      {-9 * kHour - 30 * 60, "2023-11-14 23:00:00", "2小时前"},
      // The last day of the previous month, seen on the first day of the month.
      {-14 * kDay - 10 * kHour, "2023-10-31 23:00:00", "2023-10-31"},
      // A time still to come (the device clock behind the server's) is fresh: the
      // hours are now's minus the date's, raised to 1.
      {0, "2023-11-15 12:00:00", "1小时前"},
      {0, "2023-11-15 10:30:01", "1小时前"},
      {0, "2023-11-16 01:00:00", "9小时前"},
      {0, "2023-12-01 01:00:00", "2023-12-01"},
      {0, "not a date", ""},
  };
  for (const auto& c : cases) {
    at(c.clockOffset);
    EXPECT_EQ(PXAppUtils::transform_48Hours_Date(c.date), c.expected) << c.date << " at offset " << c.clockOffset;
  }
}

TEST_F(TimeTexts, ChatLineAndConversationRow) {
  struct Case { double clockOffset; std::string date; std::string chat; std::string row; };
  const Case cases[] = {
      {0, "2023-11-15 08:05:00", "08:05", "08:05"},
      {0, "2023-11-15 00:00:00", "00:00", "00:00"},
      {0, "2023-11-14 21:40:00", "昨天 21:40", "昨天"},
      {0, "2023-11-14 00:00:00", "昨天 00:00", "昨天"},
      // Monday of the same week.
      {0, "2023-11-13 09:00:00", "星期一 09:00", "星期一"},
      // Five days ago, but last week: month and day.
      {0, "2023-11-10 10:00:00", "11月10日 10:00", "11月10日"},
      {0, "2023-03-09 07:00:00", "3月9日 07:00", "3月9日"},
      {0, "2022-12-31 23:59:59", "2022年12月31日 23:59", "2022年12月31日"},
      // Just after midnight the day before is yesterday.
      {14 * kHour, "2023-11-15 23:00:00", "昨天 23:00", "昨天"},
      // A week on, the same weekday is no longer "this week".
      {7 * kDay, "2023-11-15 10:30:00", "11月15日 10:30", "11月15日"},
      // New year: last year's December shows its year.
      {47 * kDay, "2023-12-30 10:00:00", "2023年12月30日 10:00", "2023年12月30日"},
  };
  for (const auto& c : cases) {
    at(c.clockOffset);
    EXPECT_EQ(PXAppUtils::timeOfReceviceMessageWithDate(c.date), c.chat) << c.date << " at offset " << c.clockOffset;
    EXPECT_EQ(PXAppUtils::timeOfMessageListWithDate(c.date), c.row) << c.date << " at offset " << c.clockOffset;
  }
}

TEST_F(TimeTexts, ChatTimeLineEveryFiveMinutes) {
  EXPECT_TRUE(PXAppUtils::showChatTimeWithNowTime_last("2023-11-15 10:30:00", std::nullopt));
  EXPECT_FALSE(PXAppUtils::showChatTimeWithNowTime_last("2023-11-15 10:34:59", "2023-11-15 10:30:00"));
  EXPECT_TRUE(PXAppUtils::showChatTimeWithNowTime_last("2023-11-15 10:35:00", "2023-11-15 10:30:00"));
  // Either order.
  EXPECT_FALSE(PXAppUtils::showChatTimeWithNowTime_last("2023-11-15 10:30:00", "2023-11-15 10:34:59"));
  EXPECT_TRUE(PXAppUtils::showChatTimeWithNowTime_last("2023-11-15 10:30:00", "2023-11-15 10:35:00"));
  // An unreadable time shows the line.
  EXPECT_TRUE(PXAppUtils::showChatTimeWithNowTime_last("2023-11-15 10:30:00", "garbage"));
}

}  // namespace
