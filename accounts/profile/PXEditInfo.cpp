/*
 * Turns a stored birthday and star sign number into the text the profile editor shows.
 * birWithBirday_withStarSign checks the number first, then splits the date with splitBirday and
 * adds the name from starSignName, so unusable input gives no text instead of a partial one.
 */
#include "accounts/public/PXEditInfo.h"

#include <vector>

OS_REGISTER(PXEditInfo) {
  c.property("birday", &PXEditInfo::birday, "NSString");
  c.property("starSign", &PXEditInfo::starSign);
  c.property("emotionState", &PXEditInfo::emotionState, "NSString");
  c.property("mateSelection", &PXEditInfo::mateSelection, "NSString");
  c.property("hometown", &PXEditInfo::hometown, "NSString");
  c.property("job", &PXEditInfo::job, "NSString");
}

std::string PXEditInfo::textOf(const os::Value& v) { return v.isString() ? v.str() : std::string(); }

std::string PXEditInfo::starSignName(std::int64_t number) {
  static const char* names[] = {"水瓶座", "双鱼座", "白羊座", "金牛座", "双子座", "巨蟹座",
                                "狮子座", "处女座", "天秤座", "天蝎座", "射手座", "摩羯座"};
  // Numbers start at 1 while the table starts at 0, so 4 gives names[3], 金牛座.
  if (number < 1 || number > 12) return std::string();
  return names[number - 1];
}

std::optional<PXEditInfo::Day> PXEditInfo::splitBirday(const std::string& text) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '-') parts.emplace_back();
    else parts.back().push_back(c);
  }
  // Checks the shape, not the calendar: three parts of one to six digits. "1990-05-07" gives 1990,
  // 5 and 7.
  if (parts.size() != 3) return std::nullopt;
  std::int64_t values[3];
  for (int i = 0; i < 3; ++i) {
    if (parts[i].empty() || parts[i].size() > 6) return std::nullopt;
    std::int64_t v = 0;
    for (char c : parts[i]) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    values[i] = v;
  }
  return Day{values[0], values[1], values[2]};
}

std::optional<std::string> PXEditInfo::birWithBirday_withStarSign(const std::string& birday, std::int64_t starSign) {
  // A hidden birthday needs no readable date, so this comes before the split.
  if (starSign == -1) return std::string("保密");
  if (starSign < 1 || starSign > 12) return std::nullopt;
  // A birthday without year, month and day gives no text (it would have no parts to show).
  auto day = splitBirday(birday);
  if (!day) return std::nullopt;
  return std::to_string(day->year) + "年" + std::to_string(day->month) + "月" + std::to_string(day->day) + "日," +
         starSignName(starSign);
}
