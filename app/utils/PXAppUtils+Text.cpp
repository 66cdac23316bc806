// PXAppUtils: text checks, banned-word masking and time texts.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "app/utils/PXAppUtils.h"
#include "framework/text/KRDate.h"
#include "os/core/Text.h"
#include "os/runloop/Clock.h"

namespace {

// ---- text checks ---------------------------------------------------------------

bool blankAfterStripping(const std::string& text) {
  // An empty text counts as blank. A tab is not among the stripped characters, so a text of one
  // tab is not blank.
  for (char ch : text)
    if (ch != '\r' && ch != '\n' && ch != ' ') return false;
  return true;
}

// ---- banned words --------------------------------------------------------------

std::mutex& providerMutex() {
  // Made on first use, so it is ready even if another file's static initialiser sets the provider.
  static std::mutex m;
  return m;
}
std::function<os::Array()>& provider() {
  static std::function<os::Array()> p;
  return p;
}

// ---- dates ---------------------------------------------------------------------

constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss";

// The device's time zone, read afresh each time so a change of TZ shows at once.
std::unique_ptr<icu::SimpleDateFormat> formatter(const char* pattern, const icu::Locale& locale) {
  UErrorCode st = U_ZERO_ERROR;
  auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), locale, st);
  if (U_FAILURE(st)) return nullptr;
  // The formatter takes ownership of the zone object, so it must not be deleted here.
  f->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
  // Strict reading: "2015-02-30 10:00:00" is refused instead of rolling over into March.
  f->setLenient(false);
  return f;
}

std::optional<os::Date> parseDate(const std::string& text, const icu::Locale& locale) {
  auto f = formatter(kDateFormat, locale);
  if (!f) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  icu::ParsePosition pos(0);
  UDate d = f->parse(u, pos);
  // The whole text has to be used up, so anything after the seconds makes it unreadable. The
  // position is checked because a failed parse returns 0, which is also a valid time in 1970.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
  // ICU counts in milliseconds and os::Date in seconds; formatDate multiplies back.
  return os::Date{d / 1000.0};
}

std::string formatDate(os::Date d, const char* pattern, const icu::Locale& locale) {
  auto f = formatter(pattern, locale);
  if (!f) return {};
  icu::UnicodeString out;
  f->format(d.seconds * 1000.0, out);
  std::string s;
  out.toUTF8String(s);
  return s;
}

// The current calendar (the device's locale and time zone) set to a date.
std::unique_ptr<icu::Calendar> calendarAt(os::Date d) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(icu::TimeZone::detectHostTimeZone(), st));
  if (U_FAILURE(st)) return nullptr;
  c->setTime(d.seconds * 1000.0, st);
  if (U_FAILURE(st)) return nullptr;
  return c;
}

int field(icu::Calendar& c, UCalendarDateFields f) {
  UErrorCode st = U_ZERO_ERROR;
  return c.get(f, st);
}

// The same week number of the current calendar, and less than a week apart.
bool isThisWeek(os::Date d) {
  os::Date now{os::Clock::now()};
  // 604800 seconds are seven days. Without this test, week 10 of last year would pass for week 10
  // of this year. The distance has no sign, so a date a few days ahead can match too.
  if (std::fabs(now.seconds - d.seconds) >= 604800) return false;
  auto a = calendarAt(d), b = calendarAt(now);
  return a && b && field(*a, UCAL_WEEK_OF_YEAR) == field(*b, UCAL_WEEK_OF_YEAR);
}

const icu::Locale& chineseLocale() {
  // With this locale weekday names come out in Chinese whatever the device's language is.
  static const icu::Locale zh("zh_CN");
  return zh;
}

}  // namespace

bool PXAppUtils::checkTextIsNull(const std::string& text) { return blankAfterStripping(text); }

bool PXAppUtils::checkTextIsBlank(const std::optional<std::string>& text) {
  // A missing text is not blank: nullopt gives false, while "" gives true.
  return text && blankAfterStripping(*text);
}

bool PXAppUtils::isValidatePhoneNum(const std::string& text) {
  // Every character must be a digit: a number with letters in it is no phone number.
  if (text.size() != 11 || text[0] != '1') return false;
  for (char ch : text)
    if (ch < '0' || ch > '9') return false;
  return true;
}

bool PXAppUtils::validateEmail(const std::string& text) {
  // The whole-text match of [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}, read
  // directly: the domain's last dot splits it, since the ending has no dot.
  auto alnum = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; };
  auto alpha = [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; };
  // Splits at the first "@"; a second one lands in the domain, where the character check refuses
  // it.
  std::size_t at = text.find('@');
  if (at == std::string::npos || at == 0) return false;
  for (std::size_t i = 0; i < at; ++i) {
    char ch = text[i];
    if (!(alnum(ch) || ch == '.' || ch == '_' || ch == '%' || ch == '+' || ch == '-')) return false;
  }
  std::string domain = text.substr(at + 1);
  for (char ch : domain)
    if (!(alnum(ch) || ch == '.' || ch == '-')) return false;
  std::size_t dot = domain.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // The length of the ending: "example.com" gives 3 and passes, "example.museum" gives 6 and
  // fails, and a dot at the very end gives 0.
  std::size_t tail = domain.size() - dot - 1;
  if (tail < 2 || tail > 4) return false;
  for (std::size_t i = dot + 1; i < domain.size(); ++i)
    if (!alpha(domain[i])) return false;
  return true;
}

// Accepts blanks around one optional sign and at least one digit: " +42 " passes, "-" and "4 2" do
// not.
bool PXAppUtils::isPureInt(const std::string& text) {
  auto space = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
  std::size_t i = 0, n = text.size();
  while (i < n && space(text[i])) ++i;
  std::size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  std::size_t end = i;
  while (i < n && space(text[i])) ++i;
  if (i != n) return false;
  // A number outside the 32-bit range is not a 32-bit integer.
  std::string number = text.substr(start, end - start);
  // strtoll sets errno only on failure, so an old ERANGE would otherwise make a good number fail.
  errno = 0;
  long long v = std::strtoll(number.c_str(), nullptr, 10);
  // ERANGE catches numbers too long even for 64 bits, the bounds catch the rest: 2147483647 passes
  // and 2147483648 does not.
  return errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
}

void PXAppUtils::setYellowStrArrProvider(std::function<os::Array()> p) {
  std::lock_guard lock(providerMutex());
  provider() = std::move(p);
}

std::string PXAppUtils::normalStrWithStr(const std::string& text) {
  std::function<os::Array()> p;
  {
    std::lock_guard lock(providerMutex());
    // Copied so that the provider runs without the lock held and may set a new provider itself.
    p = provider();
  }
  if (!p) return text;
  // Works in UTF-16 so that each unit becomes one star: a word of two Chinese characters gives
  // "**", and the text keeps its length in units.
  std::u16string out = os::text::toUtf16(text);
  // Words are masked one after another on the same text, so their order matters: with "ab" listed
  // before "abc", the text "abc" becomes "**c" and the longer word no longer matches.
  for (const os::Value& w : p()) {
    // An empty word would be found at every position without moving the search on, and the loop
    // below would never end.
    if (!w.isString() || w.str().empty()) continue;
    std::u16string word = os::text::toUtf16(w.str());
    std::u16string mask(word.size(), u'*');
    // The search goes on behind the mask, so even a listed word made of stars ends the loop.
    for (std::size_t pos = out.find(word); pos != std::u16string::npos; pos = out.find(word, pos + mask.size()))
      out.replace(pos, word.size(), mask);
  }
  return os::text::toUtf8(out);
}

std::string PXAppUtils::nowDateString() { return formatDate(os::Date{os::Clock::now()}, kDateFormat, icu::Locale()); }

std::optional<os::Date> PXAppUtils::dateFromString(const std::string& text) { return parseDate(text, icu::Locale()); }

std::string PXAppUtils::transform_48Hours_Date(const std::string& text) {
  auto date = parseDate(text, icu::Locale());
  if (!date) return {};
  os::Date now{os::Clock::now()};
  // A card a little ahead of the device clock (the server's clock runs ahead) is
  // fresh: it falls in the same day rule and reads "1小时前", not a date.
  auto a = calendarAt(*date), b = calendarAt(now);
  if (!a || !b) return {};
  // Day numbers can be subtracted only within one month of one year; other dates go to the plain
  // date at the end.
  if (field(*a, UCAL_YEAR) == field(*b, UCAL_YEAR) && field(*a, UCAL_MONTH) == field(*b, UCAL_MONTH)) {
    int days = field(*b, UCAL_DATE) - field(*a, UCAL_DATE);
    if (days <= 1) {
      // Only the hour fields count, not the minutes. From 22:00 yesterday to 01:00 today is 1 + 24
      // - 22, so 3 hours; the largest result is 47.
      int hours = days == 1 ? field(*b, UCAL_HOUR_OF_DAY) + 24 - field(*a, UCAL_HOUR_OF_DAY)
                            : field(*b, UCAL_HOUR_OF_DAY) - field(*a, UCAL_HOUR_OF_DAY);
      // The same hour gives 0 and a time ahead gives a negative number; both read as one hour.
      if (hours < 1) hours = 1;
      return std::to_string(hours) + "小时前";
    }
  }
  return formatDate(*date, "yyyy-MM-dd", icu::Locale());
}

std::string PXAppUtils::timeOfReceviceMessageWithDate(const std::string& text) {
  const icu::Locale& zh = chineseLocale();
  auto date = parseDate(text, zh);
  if (!date) return {};
  // The tests run from nearest to farthest and the first match wins. Today also lies in this week
  // and this year, so changing the order would change the texts. An unreadable date has already
  // returned "".
  if (KRDate::isToday(*date)) return formatDate(*date, "HH:mm", zh);
  if (KRDate::isYesterday(*date)) return "昨天 " + formatDate(*date, "HH:mm", zh);
  if (isThisWeek(*date)) return formatDate(*date, "EEEE HH:mm", zh);
  if (KRDate::isThisYear(*date)) return formatDate(*date, "M月d日 HH:mm", zh);
  return formatDate(*date, "yyyy年M月d日 HH:mm", zh);
}

std::string PXAppUtils::timeOfMessageListWithDate(const std::string& text) {
  const icu::Locale& zh = chineseLocale();
  auto date = parseDate(text, zh);
  if (!date) return {};
  // Same order of tests as timeOfReceviceMessageWithDate, but only today's messages show the time
  // of day.
  if (KRDate::isToday(*date)) return formatDate(*date, "HH:mm", zh);
  if (KRDate::isYesterday(*date)) return "昨天";
  if (isThisWeek(*date)) return formatDate(*date, "EEEE", zh);
  if (KRDate::isThisYear(*date)) return formatDate(*date, "M月d日", zh);
  return formatDate(*date, "yyyy年M月d日", zh);
}

bool PXAppUtils::showChatTimeWithNowTime_last(const std::string& nowTime, const std::optional<std::string>& lastTime) {
  // No earlier message to compare with, so the time line is shown.
  if (!lastTime) return true;
  auto a = dateFromString(nowTime), b = dateFromString(*lastTime);
  // A time that cannot be read cannot be compared: the time line is shown.
  if (!a || !b) return true;
  // 300 seconds are five minutes: a gap of 299 hides the time line and 300 shows it. The sign is
  // dropped, so swapped times give the same answer.
  return std::fabs(a->seconds - b->seconds) >= 300;
}
