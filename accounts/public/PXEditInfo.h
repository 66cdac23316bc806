#pragma once
// PXEditInfo — the extra facts of a profile, the "userInfo" object of a "user.info"
// reply: the birthday with its star sign (-1 when hidden), the emotion state, the
// mate-selection tags ("," between them), the hometown ("province city") and the job.
// The profile editor changes the opener's object in place.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/model/KRModel.h"

class PXEditInfo : public KRModel {
  OS_CLASS(PXEditInfo, KRModel)
 public:
  os::Value birday;           // "yyyy-M-d" (with or without leading zeros); "" when hidden or unset
  std::int32_t starSign = 0;  // 1-12; -1 hidden; anything else no birthday
  os::Value emotionState;
  os::Value mateSelection;
  os::Value hometown;
  os::Value job;

  // The star sign names by number (1 "水瓶座" ... 12 "摩羯座"); "" for any other.
  static std::string starSignName(std::int64_t number);
  // Year, month and day of a "yyyy-M-d" text: nothing unless it holds three parts of
  // digits (then month and day are their integer values).
  struct Day {
    std::int64_t year = 0, month = 0, day = 0;
  };
  static std::optional<Day> splitBirday(const std::string& text);
  // "%@年%@月%@日,%@" of the birthday and the sign's name when the sign is 1-12,
  // "保密" for -1; nothing otherwise, and nothing for a birthday that does not read.
  static std::optional<std::string> birWithBirday_withStarSign(const std::string& birday, std::int64_t starSign);

  // Texts of the fields ("" when absent or not a text).
  static std::string textOf(const os::Value& v);
};
