/*
 * Converts dates to text, calendar fields and differences through ICU, taking seconds from callers
 * and handing ICU milliseconds. A new formatter or calendar is built for each call, and when ICU
 * refuses to make one the public functions answer false, nothing, an empty text or zeros. Rounding
 * a date down to its day, month or similar is done by a round trip: the date is written with a
 * format and read back by the same formatter, which drops whatever the format does not show.
 */
#include "framework/text/KRDate.h"

#include <memory>

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include "framework/text/KRString.h"
#include "os/runloop/Clock.h"

namespace {

// ICU keeps dates as milliseconds.
UDate toUDate(os::Date d) { return d.seconds * 1000.0; }
os::Date fromUDate(UDate u) { return os::Date{u / 1000.0}; }

std::unique_ptr<icu::SimpleDateFormat> formatter(const std::string& format) {
    UErrorCode st = U_ZERO_ERROR;
    // The default locale, and the host's time zone read afresh each time so that a
    // change of TZ is seen at once (ICU's default zone is fixed at its first use).
    auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(format), st);
    if (U_FAILURE(st)) return nullptr;
    // The formatter takes ownership of the detected zone, so it is not deleted here.
    f->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    // Strictness matters for reading: a month of 13 is refused instead of rolling into the next
    // year.
    f->setLenient(false);
    return f;
}

std::string format(icu::SimpleDateFormat& f, os::Date d) {
    icu::UnicodeString out;
    f.format(toUDate(d), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

std::optional<os::Date> parse(icu::SimpleDateFormat& f, const std::string& text) {
    UErrorCode st = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition pos(0);
    // ICU reads into a cleared calendar, so fields absent from the pattern take their 1970
    // defaults; "HH:mm" gives a time on 1 January 1970.
    UDate d = f.parse(u, pos);
    (void)st;
    // The platform's formatter reads the whole text or nothing.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
    return fromUDate(d);
}

std::unique_ptr<icu::Calendar> calendarAt(os::Date d) {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(icu::TimeZone::detectHostTimeZone(), st));
    if (U_FAILURE(st)) return nullptr;
    c->setTime(toUDate(d), st);
    return c;
}

int field(icu::Calendar& c, UCalendarDateFields f) {
    UErrorCode st = U_ZERO_ERROR;
    return c.get(f, st);
}

} // namespace

std::string KRString::getNowTimeString(const std::string& fmt) {
    return KRDate::stringWithFormat(os::Date{os::Clock::now()}, fmt);
}

bool KRDate::isToday(os::Date self) {
    auto a = calendarAt(self), b = calendarAt(os::Date{os::Clock::now()});
    if (!a || !b) return false;
    // The calendar follows the locale, and some calendars restart their year numbers with each
    // era, so equal years alone do not prove the same year.
    return field(*a, UCAL_ERA) == field(*b, UCAL_ERA) && field(*a, UCAL_YEAR) == field(*b, UCAL_YEAR) &&
           field(*a, UCAL_MONTH) == field(*b, UCAL_MONTH) && field(*a, UCAL_DATE) == field(*b, UCAL_DATE);
}

bool KRDate::isYesterday(os::Date self) {
    // Both dates are cut to the start of their day first; otherwise 23:00 yesterday to 01:00 today
    // would count as 0 whole days. Counting in calendar days also keeps a 23-hour day at a clock
    // change equal to 1.
    auto from = dateWithYMD(self);
    auto to = dateWithYMD(os::Date{os::Clock::now()});
    if (!from || !to) return false;
    auto c = calendarAt(*from);
    if (!c) return false;
    UErrorCode st = U_ZERO_ERROR;
    int32_t days = c->fieldDifference(toUDate(*to), UCAL_DATE, st);
    return U_SUCCESS(st) && days == 1;
}

bool KRDate::isThisYear(os::Date self) {
    auto a = calendarAt(self), b = calendarAt(os::Date{os::Clock::now()});
    if (!a || !b) return false;
    return field(*a, UCAL_ERA) == field(*b, UCAL_ERA) && field(*a, UCAL_YEAR) == field(*b, UCAL_YEAR);
}

std::optional<os::Date> KRDate::dateWithYMD(os::Date self) { return dateWithFormat(self, "yyyy-MM-dd"); }

std::optional<os::Date> KRDate::dateWithFormat(os::Date self, const std::string& fmt) {
    auto f = formatter(fmt);
    if (!f) return std::nullopt;
    return parse(*f, format(*f, self));
}

std::optional<std::string> KRDate::dateStringWithFormat(os::Date self, const std::string& fmt) {
    auto f = formatter(fmt);
    if (!f) return std::nullopt;
    // One formatter does both directions, so the locale's own digits and month names can be read
    // back.
    auto back = parse(*f, format(*f, self));
    if (!back) return std::nullopt;
    return format(*f, *back);
}

std::string KRDate::stringWithFormat(os::Date self, const std::string& fmt) {
    auto f = formatter(fmt);
    if (!f) return {};
    return format(*f, self);
}

KRTimeDelta KRDate::deltaToNow(os::Date self) {
    KRTimeDelta d;
    auto c = calendarAt(self);
    if (!c) return d;
    UDate now = toUDate(os::Date{os::Clock::now()});
    UErrorCode st = U_ZERO_ERROR;
    // fieldDifference moves the calendar on by what it counted, so each field
    // counts what is left after the larger ones.
    d.hours = c->fieldDifference(now, UCAL_HOUR_OF_DAY, st);
    // A date 3725 seconds ago gives 1 hour, then 2 minutes, then 5 seconds. Hours are not split
    // into days, so two days count as 48.
    d.minutes = c->fieldDifference(now, UCAL_MINUTE, st);
    d.seconds = c->fieldDifference(now, UCAL_SECOND, st);
    if (U_FAILURE(st)) return KRTimeDelta{};
    return d;
}

double KRDate::nowTimeStamp() { return os::Clock::now(); }
