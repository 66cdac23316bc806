#pragma once
// The framework's date helpers. "Now" is os::Clock::now(); calendar, locale and time
// zone are the process's current ones (TZ, LANG).

#include <optional>
#include <string>

#include "os/core/Value.h"

// A calendar difference split into hours, minutes and seconds.
struct KRTimeDelta {
    long hours = 0;
    long minutes = 0;
    long seconds = 0;
    bool operator==(const KRTimeDelta&) const = default;
};

struct KRDate {
    static bool isToday(os::Date self);
    // True when the whole calendar days from the start of this date's day to the
    // start of today are exactly 1.
    static bool isYesterday(os::Date self);
    static bool isThisYear(os::Date self);
    // The start of the date's day (formatted "yyyy-MM-dd" and read back).
    static std::optional<os::Date> dateWithYMD(os::Date self);
    // The date formatted with `format` and read back; nothing when it cannot be read.
    static std::optional<os::Date> dateWithFormat(os::Date self, const std::string& format);
    // Formatted, read back and formatted again; nothing when it cannot be read back.
    static std::optional<std::string> dateStringWithFormat(os::Date self, const std::string& format);
    // The date formatted with `format` (no read-back).
    static std::string stringWithFormat(os::Date self, const std::string& format);
    // From the date to now in hours, minutes and seconds (negative for a future date).
    static KRTimeDelta deltaToNow(os::Date self);
    // Seconds since 1970-01-01 UTC, fractions included.
    static double nowTimeStamp();
};
